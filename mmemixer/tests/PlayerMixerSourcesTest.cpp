// Each file source plug-in of the program dumped through the player mixer:
// every frame of the file once (the moving pattern differs from frame to
// frame), in order, with continuous timecodes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mmemixer/MMEPlayerMixer.h"
#include "mmemixer/testdoubles/RecordingTranscoder.h"
#include "mmemixer/tests/PlayerTestSupport.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;

namespace player_mixer_sources_test {
namespace {

// Frames per clip. At 25 frames a second that is 30 * 40 ms = 1200 ms, which the test also sets as
// its upper limit.
constexpr int kFrames = 30;  // 25 frames a second, interlaced

struct Case {
  const char* plugin;
  const char* file;
  std::string args;  // ffmpeg's coding of kFrames frames of testsrc2
  int width;
  int height;
  // Zero means the picture has the coded height. The vsrc_imx case codes 608 lines but must hand
  // over 576, so it needs both numbers.
  int shownHeight = 0;  // the picture's height when not the coded one
};

const Case kCases[] = {
    {"vsrc_mpeg", "take.ts", "-c:v mpeg2video -b:v 8M -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mpegts", 720, 576},
    {"vsrc_xdcamhd", "take.mxf",
     ts::Mpeg2CbrVideo() + "-pix_fmt yuv422p -b:v 50M -maxrate 50M -minrate 50M -bufsize 17825792 -g 12 -bf 2 "
     "-flags +ildct+ilme -top 1 -f mxf",
     1920, 1080},
    {"vsrc_dv", "take.dv", "-c:v dvvideo -pix_fmt yuv420p -f dv", 720, 576},
    {"vsrc_dnxhd", "take.mxf", "-vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf", 1920,
     1080},
    {"vsrc_imx", "take.mxf",
     ts::Mpeg2CbrVideo() + "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
     "-rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme "
     "-top 1 -f mxf_d10",
     720, 608, 576},
    {"vsrc_mjpeg", "take.mov", "-c:v mjpeg -pix_fmt yuvj422p -q:v 2", 720, 576},
    {"vsrc_prores", "take.mov", "-vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le",
     1920, 1080},
};

// The member order matters: members are destroyed in reverse, so the mixer goes first, while the
// transcoder and the recorder it was given as observers still exist. The temporary folder with the
// clip goes last.
class PlayerSources : public ::testing::TestWithParam<Case> {
 protected:
  // Runs after a failed ASSERT too, so a dump cut short is still ended here. The mixer is closed
  // before the transcoder, which serves as its clock and observer, is stopped.
  void TearDown() override {
    mixer.Close(false);
    transcoder.Stop(0);
  }

  ts::TempDir dir;
  CRecordingTranscoder transcoder;
  EventRecorder events;
  CMMEPlayerMixer mixer{true, 3.0, 12, 24, 500.0, TestSources()};
};

TEST_P(PlayerSources, DumpGivesEveryFrameOnceInOrder) {
  const Case& c = GetParam();
  const std::string file = dir.FileString(c.file);
  ts::Ffmpeg("-f lavfi -i testsrc2=size=" + std::to_string(c.width) + "x" + std::to_string(c.height) +
             ":rate=25 -frames:v " + std::to_string(kFrames) + " " + c.args + " '" + file + "'");
  // Has to be on before the dump starts, because the loop at the end compares the pictures of
  // neighbouring frames.
  transcoder.KeepPictures(true);
  mixer.SetClock(&transcoder);
  mixer.AddObserver(&transcoder, false);
  mixer.AddObserver(&events, false);
  ASSERT_TRUE(mixer.Open(file.c_str(), true, c.plugin, nullptr)) << c.plugin;
  ASSERT_TRUE(mixer.HasVideo());
  ASSERT_EQ(mixer.GetVideoSystem(), 3);
  mixer.SetLimits(0.0, kFrames * 40.0);
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  // A stopped mixer alone is not enough: the transcoder must also have counted as many finished
  // frames as it has recorded. Only then are the recorded frames read.
  ASSERT_TRUE(WaitUntil([&] {
    return mixer.GetState() == kStateStop &&
           transcoder.FrameDoneCount() >= static_cast<int>(transcoder.Frames().size());
  }));

  const auto frames = transcoder.Frames();
  // An ASSERT, because a wrong count would make the frame by frame checks below meaningless.
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(frames[i].hasVideo);
    EXPECT_EQ(frames[i].fieldMask, 3);
    EXPECT_EQ(frames[i].width, c.width);
    EXPECT_EQ(frames[i].height, c.shownHeight != 0 ? c.shownHeight : c.height);
    // Timecodes count fields, so each frame lies 2 after the one before, and the last of the 30
    // lies 58 after the first. The start value itself is not checked. The first frame has no
    // predecessor and skips both comparisons.
    if (i > 0) {
      EXPECT_EQ(frames[i].timeCode.GetFieldCount(), frames[i - 1].timeCode.GetFieldCount() + 2);
      EXPECT_FALSE(frames[i].picture == frames[i - 1].picture) << "a frame handed over twice";
    }
  }
  // The recorder keeps every event code it is given, so a single event during opening, positioning
  // or dumping fails the test.
  EXPECT_EQ(events.Codes(), std::vector<int>{});
}

// The plug-in name becomes the test's name. GoogleTest wants these names unique and made of
// letters, digits and underscores, so a second case for the same plug-in would need another naming
// rule.
INSTANTIATE_TEST_SUITE_P(Plugins, PlayerSources, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.plugin); });

}  // namespace

}  // namespace player_mixer_sources_test

// vsrc_h264 with asrc_dv on a QuickTime movie of H.264 and PCM, dumped
// through the player mixer: every frame once, in order, each with a PAL
// frame's worth of audio.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "mmemixer/MMEPlayerMixer.h"
#include "mmemixer/testdoubles/RecordingTranscoder.h"
#include "mmemixer/tests/PlayerTestSupport.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;

namespace player_mixer_h264_audio_test {
namespace {

// At 25 frames per second this is 1.2 s, the length of the generated movie.
constexpr int kFrames = 30;

class PlayerH264Audio : public ::testing::Test {
 protected:
  // The mixer closes before the transcoder stops, since the transcoder is both its clock and one
  // of its observers.
  void TearDown() override {
    mixer.Close(false);
    transcoder.Stop(0);
  }

  ts::TempDir dir;
  CRecordingTranscoder transcoder;
  EventRecorder events;
  // Declared last, so it is destroyed before the observers it refers to.
  CMMEPlayerMixer mixer{true, 3.0, 12, 24, 500.0, TestSources()};
};

TEST_F(PlayerH264Audio, DumpGivesEveryFrameWithItsAudio) {
  const std::string file = dir.FileString("take.mov");
  // B-frames make the decoding order differ from the display order, and a key frame every 12
  // pictures puts several groups into the 30 frames. The channels carry different tones, so
  // swapped channels would show in the sample comparison.
  ts::Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25:d=1.2 -f lavfi -i sine=f=440:r=48000:d=1.2"
             " -f lavfi -i sine=f=1000:r=48000:d=1.2 -filter_complex '[1:a][2:a]amerge=inputs=2[a]'"
             " -map 0:v -map '[a]' -c:v libx264 -preset ultrafast -pix_fmt yuv420p -bf 2 -g 12 -c:a pcm_s24le '" +
             file + "'");
  transcoder.KeepPictures(true);
  mixer.SetClock(&transcoder);
  mixer.AddObserver(&transcoder, false);
  mixer.AddObserver(&events, false);
  ASSERT_TRUE(mixer.Open(file.c_str(), true, "vsrc_h264", "asrc_dv"));
  ASSERT_TRUE(mixer.HasVideo());
  ASSERT_TRUE(mixer.HasAudio());
  ASSERT_EQ(mixer.GetVideoSystem(), 3);
  // A PAL frame lasts 40 ms, so the high limit is 1200 ms.
  mixer.SetLimits(0.0, kFrames * 40.0);
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  // The mixer can stop while the transcoder still has frames to finish, so both conditions are
  // awaited.
  ASSERT_TRUE(WaitUntil([&] {
    return mixer.GetState() == kStateStop &&
           transcoder.FrameDoneCount() >= static_cast<int>(transcoder.Frames().size());
  }));

  const auto frames = transcoder.Frames();
  ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
  // The audio of the frames end to end is ffmpeg's decode of channel 0.
  const std::string raw = dir.FileString("ref.f32");
  ts::Ffmpeg("-i '" + file + "' -af 'pan=mono|c0=c0' -f f32le -c:a pcm_f32le '" + raw + "'");
  const std::string bytes = ts::ReadFile(raw);
  std::vector<float> want(bytes.size() / 4);
  std::memcpy(want.data(), bytes.data(), want.size() * 4);
  std::vector<float> got;
  for (const auto& f : frames) got.insert(got.end(), f.firstChannel.begin(), f.firstChannel.end());
  // 48000 samples per second over 25 frames gives 1920 a frame, 57600 in all.
  ASSERT_EQ(got.size(), size_t(kFrames) * 1920);
  // Guards the loop below, which indexes the reference by the position in the mixer's samples.
  ASSERT_GE(want.size(), got.size());
  size_t differ = 0;
  // The tolerance is about eight steps of 24-bit audio, so a shift by even one sample would show
  // up as many differences.
  for (size_t i = 0; i < got.size(); ++i) differ += std::fabs(got[i] - want[i]) > 1e-6f;
  EXPECT_EQ(differ, 0u) << "of " << got.size() << " samples";
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(frames[i].hasVideo);
    EXPECT_EQ(frames[i].width, 720);
    EXPECT_EQ(frames[i].height, 576);
    ASSERT_TRUE(frames[i].hasAudio);
    EXPECT_EQ(frames[i].samples, 1920u);
    EXPECT_EQ(frames[i].channels, 2u);
    if (i > 0) {
      // Two fields to a frame: a step of 0 would be a repeated frame and 4 a skipped one.
      EXPECT_EQ(frames[i].timeCode.GetFieldCount(), frames[i - 1].timeCode.GetFieldCount() + 2);
      EXPECT_FALSE(frames[i].picture == frames[i - 1].picture) << "a frame handed over twice";
    }
  }
  EXPECT_EQ(events.Codes(), std::vector<int>{});
}

}  // namespace

}  // namespace player_mixer_h264_audio_test

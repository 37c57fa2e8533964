// The player mixer over real source plug-ins loaded by the codec manager.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "mmemixer/MMEPlayerMixer.h"
#include "mmemixer/testdoubles/RecordingTranscoder.h"
#include "mmemixer/tests/PlayerTestSupport.h"
#include "testsupport/SdiFile.h"
#include "testsupport/testsupport.h"

namespace ts = qvn::testsupport;

namespace player_mixer_plugin_test {
namespace {

std::string FieldGapOptions() {
  const std::string file = std::string(QVN_TEST_PLUGIN_DIR) + "/vsrc_fieldgap.so";
  void* h = dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return "(not loaded)";
  auto fn = reinterpret_cast<const char* (*)()>(dlsym(h, "FieldGapLastOpenOptions"));
  std::string text = fn != nullptr ? fn() : "(no export)";
  dlclose(h);
  return text;
}

// The planes of both generated fields of a frame, as the woven picture holds
// them: the first field's picture, then the second's.
std::vector<uint8_t> WovenPattern(uint32_t frame) {
  std::vector<uint8_t> bytes;
  for (int field = 0; field < 2; ++field) {
    const ts::SdiField f = ts::SdiPatternField(frame, field);
    for (const std::vector<uint8_t>* plane : {&f.y, &f.cb, &f.cr}) bytes.insert(bytes.end(), plane->begin(), plane->end());
  }
  return bytes;
}

class PlayerPlugins : public ::testing::Test {
 protected:
  void SetUp() override {
    sdi = dir.File("take.sdi");
    ts::WriteSdiFile(sdi, 100);
  }
  void TearDown() override {
    mixer.Close(false);
    transcoder.Stop(0);
  }
  void Bind() {
    mixer.SetClock(&transcoder);
    mixer.AddObserver(&transcoder, false);
    mixer.AddObserver(&events, false);
  }
  // The transcode ended: the mixer is stopped and every frame handed over.
  bool WaitTranscodeEnd() {
    return WaitUntil([&] {
      return mixer.GetState() == kStateStop &&
             transcoder.FrameDoneCount() >= static_cast<int>(transcoder.Frames().size());
    });
  }

  ts::TempDir dir;
  std::filesystem::path sdi;
  // The mixer goes first: its end detaches the observers.
  CRecordingTranscoder transcoder;
  EventRecorder events;
  CMMEPlayerMixer mixer{true, 3.0, 12, 24, 500.0, TestSources()};
};

// A mixer given a manager opens its sources from that manager's folders, not
// from the process's.
TEST(PlayerSourcesManager, SourcesComeFromTheGivenManagersFolders) {
  const ts::TempDir empty;
  {
    ProcessPluginFolders folders;  // the process's hold the colour source
    CMMEPlayerMixer mixer(true, 3.0, 12, 24, 500.0, std::make_shared<CMMECodecManager>(
                                                        std::vector<std::filesystem::path>{empty.Path()}));
    EXPECT_FALSE(mixer.Open("RGB_10_20_30", true, "vsrc_color", nullptr));
  }
  const auto manager = std::make_shared<CMMECodecManager>(
      std::vector<std::filesystem::path>{empty.Path(), std::filesystem::path(QVN_PROGRAM_DIR) / "plugins"});
  CMMEPlayerMixer mixer(true, 3.0, 12, 24, 500.0, manager);
  ASSERT_TRUE(mixer.Open("RGB_10_20_30", true, "vsrc_color", nullptr));
  EXPECT_TRUE(manager->HasRecord("vsrc_color"));
  mixer.Close(false);
}

TEST_F(PlayerPlugins, OpenHandsTheCodecOptionsAndTheHostTokensToThePlugin) {
  struct Case {
    bool mediaTimecodes;
    std::string options;
  };
  const Case cases[] = {{false, "-x --calc_tc --sync_pts_to_timecode"}, {true, "-x --sync_pts_to_timecode"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    ASSERT_TRUE(mixer.Open(sdi.c_str(), c.mediaTimecodes, "vsrc_fieldgap;-x", nullptr));
    EXPECT_EQ(FieldGapOptions(), c.options);
    EXPECT_TRUE(mixer.HasVideo());
    EXPECT_FALSE(mixer.HasAudio());
    EXPECT_TRUE(mixer.IsOpen());
    mixer.Close(false);
    EXPECT_FALSE(mixer.IsOpen());
  }
  // The program's own SDI plug-in takes the same text.
  ASSERT_TRUE(mixer.Open(sdi.c_str(), false, "vsrc_sdi;-x", nullptr));
  EXPECT_EQ(mixer.GetVideoSystem(), 3);
  EXPECT_DOUBLE_EQ(mixer.GetDuration(), 4000.0);
}

TEST_F(PlayerPlugins, VideoSystemFollowsTheSourceAndSkipfieldHalvesFieldRates) {
  struct Case {
    const char* codec;
    int system;
  };
  const Case cases[] = {
      {"vsrc_color;--videosys 6", 6},           {"vsrc_color;-skipfield --videosys 6", 3},
      {"vsrc_color;--videosys 7 -skipfield", 4}, {"vsrc_color;--videosys 8 -skipfield", 5},
      {"vsrc_color;-skipfield --videosys 3", 3}, {"vsrc_color;--videosys 4", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    ASSERT_TRUE(mixer.Open("RGB_10_20_30", true, c.codec, nullptr));
    EXPECT_EQ(mixer.GetVideoSystem(), c.system);
    mixer.Close(false);
  }
}

TEST_F(PlayerPlugins, AudioAloneOpensAtSystem3FromFieldZero) {
  // The video plug-in cannot open the path; the tone source opens anything.
  const auto missing = dir.File("absent.sdi");
  ASSERT_TRUE(mixer.Open(missing.c_str(), true, "vsrc_sdi", "asrc_tone;--seconds=4"));
  EXPECT_FALSE(mixer.HasVideo());
  EXPECT_TRUE(mixer.HasAudio());
  EXPECT_EQ(mixer.GetVideoSource(), nullptr);
  EXPECT_EQ(mixer.GetVideoSystem(), 3);
  EXPECT_DOUBLE_EQ(mixer.GetDuration(), 4000.0);
  CTimeCode tc;
  mixer.MixerTimeToVideoTC(&tc, 0.0);
  EXPECT_EQ(tc, CTimeCode(0, VrkTbx::VS_PAL));
  EXPECT_DOUBLE_EQ(mixer.MixerTimeToAudioTime(-5.0), -1.0);
  EXPECT_DOUBLE_EQ(mixer.MixerTimeToAudioTime(1500.0), 1.5);

  // Without video, Fetch only snaps the time onto the frame grid, and
  // GotoEnd without a high limit finds nothing to position.
  EXPECT_EQ(mixer.Fetch(130.0, 0), 0);
  EXPECT_DOUBLE_EQ(mixer.GetMixerTime(), 120.0);
  EXPECT_EQ(mixer.GotoEnd(), -1);

  // Neither opens: no mixer.
  mixer.Close(false);
  EXPECT_FALSE(mixer.Open(missing.c_str(), true, "vsrc_sdi", "vsrc_sdi"));
  EXPECT_FALSE(mixer.IsOpen());
  EXPECT_TRUE(mixer.IsAtStart(-1.0));
}

TEST_F(PlayerPlugins, DumpBetweenLimitsDeliversExactlyTheirFramesWhole) {
  Bind();
  transcoder.KeepPictures(true);
  ASSERT_TRUE(mixer.Open(sdi.c_str(), true, "vsrc_sdi", "asrc_tone"));
  ASSERT_TRUE(mixer.HasVideo());
  ASSERT_TRUE(mixer.HasAudio());
  mixer.SetLimits(400.0, 2400.0);  // frames 10 to 59
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  ASSERT_TRUE(WaitTranscodeEnd());

  const auto frames = transcoder.Frames();
  ASSERT_EQ(frames.size(), 50u);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const uint32_t frame = static_cast<uint32_t>(10 + i);
    ASSERT_TRUE(frames[i].hasVideo);
    EXPECT_EQ(frames[i].timeCode.GetFieldCount(), 2 * frame);
    EXPECT_EQ(frames[i].fieldMask, 3);
    EXPECT_EQ(frames[i].width, 720);
    EXPECT_EQ(frames[i].height, 576);
    EXPECT_TRUE(frames[i].picture == WovenPattern(frame)) << "picture of frame " << frame;
    ASSERT_TRUE(frames[i].hasAudio);
    EXPECT_EQ(frames[i].samples, 1920u);
    EXPECT_EQ(frames[i].channels, 2u);
  }
  EXPECT_EQ(events.Codes(), std::vector<int>{});
}

TEST_F(PlayerPlugins, ColourSourceAtSystem4GetsTheNtscCadence) {
  Bind();
  transcoder.SetFrameLimit(11);
  ASSERT_TRUE(mixer.Open("RGB_10_20_30", true, "vsrc_color;--videosys 4", "asrc_tone"));
  ASSERT_EQ(mixer.GetVideoSystem(), 4);
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  ASSERT_TRUE(WaitTranscodeEnd());

  const auto frames = transcoder.Frames();
  ASSERT_EQ(frames.size(), 11u);
  std::vector<int> clock, samples;
  for (size_t i = 0; i < frames.size(); ++i) {
    clock.push_back(frames[i].samplesForFrame);
    samples.push_back(static_cast<int>(frames[i].samples));
    EXPECT_EQ(frames[i].timeCode.GetFieldCount(), 2 * i) << i;
  }
  EXPECT_EQ(clock, (std::vector<int>{1602, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601, 1602}));
  // Each frame's block was read by the tick before it, with that tick's count.
  EXPECT_EQ(samples, (std::vector<int>{1602, 1602, 1602, 1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601}));
}

TEST_F(PlayerPlugins, AMissingFieldInDumpIsAnErrorAndPauses) {
  Bind();
  ASSERT_TRUE(mixer.Open(sdi.c_str(), true, "vsrc_fieldgap;--missing_field=15", "asrc_tone"));
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  ASSERT_TRUE(WaitTranscodeEnd());

  const auto frames = transcoder.Frames();
  ASSERT_EQ(frames.size(), 15u);
  EXPECT_EQ(frames.back().timeCode.GetFieldCount(), 28u);
  EXPECT_EQ(events.Codes(), std::vector<int>{kEventComposeFieldFailed});
  // The output still holds the last whole frame, not half of the next one.
  CVideoTarget* out = mixer.LockVideoOutput();
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->timeCode.GetFieldCount(), 28u);
  const CYUVFrame* picture = static_cast<const CVideoTarget*>(out)->GetFrame();
  const std::vector<uint8_t> want = WovenPattern(14);
  EXPECT_TRUE(picture != nullptr && picture->TotalSize() == want.size() &&
              std::memcmp(picture->buffer, want.data(), want.size()) == 0);
  mixer.UnlockVideoOutput();
}

// The same gap where the source says a read of its file failed is that
// source's failure, not the composition's.
TEST_F(PlayerPlugins, AFieldMissingAfterAFailedReadOfTheFileIsTheSourcesFailure) {
  Bind();
  ASSERT_TRUE(mixer.Open(sdi.c_str(), true, "vsrc_fieldgap;--missing_field=15 --read_failed", "asrc_tone"));
  ASSERT_EQ(mixer.GotoStart(), 0);
  mixer.SetState(kStateDump);
  ASSERT_TRUE(WaitTranscodeEnd());
  EXPECT_EQ(transcoder.Frames().size(), 15u);
  EXPECT_EQ(events.Codes(), std::vector<int>{kEventSourceReadFailed});
}

}  // namespace

}  // namespace player_mixer_plugin_test

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"

using playlisttest::CEventRecorder;
using PlaylistMixerTest = playlisttest::PlaylistMixerTest;
using namespace MMEComposer;

namespace playlist_goto_test {
namespace {

using playlisttest::kTenHours;
using playlisttest::kTwoSeconds;

constexpr const char* kFailing = "src_probe;--fail_open";
// Opens, but its fields end before the clips' IN.
constexpr const char* kOutside = "src_probe;--range=0,100";

// Raises a miss counter while composing, as a source running short would.
class CMissingMixer : public CMMEPlaylistMixer {
 public:
  CMMEPlaylistMixer* Self() { return this; }
  CMissingMixer() : CMMEPlaylistMixer(nullptr, playlisttest::TestPlugins()) {}
  ~CMissingMixer() override {
    for (int n = 0; n < kEventQueueCount; ++n) EventQueue(n).WaitIdle(-1);
  }
  void process_video_play(double, bool) override { ++GetHardResyncer()->VideoMissCounter(); }
};

int Clip(CMMEPlaylistMixer& m, int edit, const char* source, double in = 0) {
  const char* media = std::string(source).rfind("vsrc_color", 0) == 0 ? "RGB 0 0 0" : "clip.mxf";
  return m.CMMEComposer::AddVideo(edit, media, source, in, 2000, kTenHours, kTwoSeconds, 1, 0);
}
int Sound(CMMEPlaylistMixer& m, int edit, const char* source) {
  return m.CMMEComposer::AddAudio(edit, 0, "a.wav", source, 0, 2000, 0, 2, -1);
}
// Sources that position without error.
constexpr const char* kColor = "vsrc_color";
constexpr const char* kRamp = "asrc_ramp";

// Every line the effect probe has recorded.
std::string FxLog() {
  void* h = dlopen(QVN_FX_PROBE, RTLD_NOW);
  auto fn = h != nullptr ? reinterpret_cast<const char* (*)()>(dlsym(h, "FxProbeLog")) : nullptr;
  std::string log = fn != nullptr ? fn() : "";
  if (h != nullptr) dlclose(h);
  return log;
}

// The positions of the audio effects' Process calls in a piece of the log.
std::vector<std::string> AudioProcessPositions(const std::string& log) {
  std::vector<std::string> positions;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("AudioFx#", 0) == 0 && line.find(" Process ") != std::string::npos)
      positions.push_back(line.substr(line.rfind(' ') + 1));
  return positions;
}

}  // namespace

TEST_F(PlaylistMixerTest, GotoResultsSayWhichKindFailedToOpen) {
  const struct {
    const char* video;
    const char* audio;
    int result;
  } cases[] = {
      {kColor, kRamp, 0},
      {kColor, kFailing, 2},
      {kFailing, kRamp, 4},
      {kFailing, kFailing, 6},
      {kOutside, kRamp, 4},
  };
  for (const auto& c : cases) {
    CMMEPlaylistMixer m(nullptr, playlisttest::TestPlugins());
    CEventRecorder recorder;
    m.AddObserver(&recorder, false);
    const int edit = m.CreateEdit(0, -1);
    const int video = Clip(m, edit, c.video);
    const int audio = Sound(m, edit, c.audio);
    EXPECT_EQ(m.Goto(edit, 400.0), c.result) << c.video << " / " << c.audio;
    EXPECT_EQ(m.GetCurrentEditId(), edit);
    // A source that failed to open may be retried (and fail) by the preload pass.
    const int videoStatus = m.GetVideoElementFromIndex(edit, video)->status;
    const int audioStatus = m.GetAudioElementFromIndex(edit, audio)->status;
    EXPECT_EQ(videoStatus == ePreloaded, c.video == kColor) << videoStatus;
    EXPECT_EQ(audioStatus == ePreloaded, c.audio != kFailing) << audioStatus;
    int videoReports = 0, audioReports = 0, missingReports = 0;
    for (const auto& [code, text] : recorder.events) {
      if (code == 5 && text.rfind("Video PUSH ERROR editID = 0 opening element = 1 [clip.mxf]", 0) == 0) ++videoReports;
      if (code == 6 && text.rfind("Audio PUSH ERROR editID = 0 opening element = 1 [a.wav]", 0) == 0) ++audioReports;
      // An element whose fields its source lacks is named, with its IN.
      if (code == kEventSourceFieldsMissing &&
          text == "Video element 1 [clip.mxf]: its file does not hold its first field 10:00:00:00 ")
        ++missingReports;
    }
    EXPECT_EQ(videoReports, c.video == kFailing ? 1 : 0);
    EXPECT_EQ(audioReports, c.audio == kFailing ? 1 : 0);
    if (c.video == kOutside) EXPECT_GE(missingReports, 1);
    else EXPECT_EQ(missingReports, 0);
    m.RemoveObserver(&recorder);
  }
  CMMEPlaylistMixer m(nullptr, playlisttest::TestPlugins());
  EXPECT_EQ(m.Goto(7, 0.0), -1);
  EXPECT_EQ(m.GetCurrentEditId(), -1);
}

// The probe's GotoTC answers an error: the element stays pushed, not preloaded.
TEST_F(PlaylistMixerTest, GotoPositionsHalfAPreloadBackAndLeavesAnUnpositionedSourcePushed) {
  CMMEPlaylistMixer m(nullptr, playlisttest::TestPlugins());
  const int edit = m.CreateEdit(0, -1);
  const int clip = Clip(m, edit, "src_probe");
  ASSERT_EQ(m.Goto(edit, 400.0), 0);
  // 400 ms = 10 frames into the clip; half the preload size (12 frames) back.
  const unsigned wanted = kTenHours.GetFieldCount() + 20;
  const std::string calls = Calls();
  EXPECT_NE(calls.find(" GotoTC " + std::to_string(wanted - 12) + "\n"), std::string::npos) << calls;
  EXPECT_EQ(calls.find(" Preload "), std::string::npos) << calls;
  EXPECT_EQ(m.GetVideoElementFromIndex(edit, clip)->status, ePushed);
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), 400.0);
}

TEST_F(PlaylistMixerTest, GotoClampsIntoTheEditAndSnapsTheRequestedTime) {
  const struct {
    double requested;
  } cases[] = {{2000.0}, {2500.0}, {-100.0}};
  for (const auto& c : cases) {
    CMMEPlaylistMixer m(nullptr, playlisttest::TestPlugins());
    const int edit = m.CreateEdit(0, -1);
    Clip(m, edit, "src_probe");
    ASSERT_EQ(m.Goto(edit, c.requested), 0) << c.requested;
    EXPECT_EQ(m.GetVideoLauncherMapSize(), 1u);
    EXPECT_DOUBLE_EQ(m.GetMixerTime(), m.SnapToFrame(c.requested)) << c.requested;
  }
  EXPECT_NE(Calls().find(" GotoTC " + std::to_string(kTenHours.GetFieldCount()) + "\n"), std::string::npos);
}

TEST_F(PlaylistMixerTest, GotoOpensTwoOverlappingLayersButNotAThird) {
  CMMEPlaylistMixer m(nullptr, playlisttest::TestPlugins());
  const int edit = m.CreateEdit(0, -1);
  const int a = Clip(m, edit, kColor, 0);
  const int b = Clip(m, edit, kColor, 100);
  const int c = Clip(m, edit, kColor, 200);
  ASSERT_EQ(m.Goto(edit, 400.0), 0);
  // The third is left to the preload pass.
  for (int index : {a, b}) {
    EXPECT_TRUE(m_log.Contains("Goto - P edit id = 0 Video element " + std::to_string(index))) << index;
  }
  EXPECT_FALSE(m_log.Contains("Goto - P edit id = 0 Video element " + std::to_string(c)));
  EXPECT_FALSE(m_log.Contains("Goto - editID = 0 opening element = " + std::to_string(c)));
}

TEST_F(PlaylistMixerTest, GotoAnswersOneWhenTheSourcesRunShortAgain) {
  CMissingMixer m;
  const int edit = m.CreateEdit(0, -1);
  Clip(m, edit, kFailing);
  ++m.GetHardResyncer()->AudioMissCounter();
  EXPECT_EQ(m.Goto(edit, 0.0), 1);
  EXPECT_EQ(m.GetHardResyncer()->AudioMissCounter().load(), 0u);
}

// The first frame Goto hands out carries the audio effects as played frames
// do: the clip's effect at the clip's time less its start, then the track's.
// An effect that starts later is not run.
TEST_F(PlaylistMixerTest, GotoRunsTheAudioEffectsOnTheFirstFrame) {
  CMMEPlaylistMixer m(nullptr, playlisttest::TestPlugins());
  const int edit = m.CreateEdit(0, -1);
  const int audio = m.CMMEComposer::AddAudio(edit, 0, "a.wav", kRamp, 200, 1800, 0, 1.8, -1);
  ASSERT_GT(audio, 0);
  ASSERT_GT(m.AddAudioClipFx(edit, audio, "fx_probe", 50, 1000, 0, "<config/>"), 0);
  ASSERT_GT(m.AddAudioClipFx(edit, audio, "fx_probe", 900, 100, 0, "<config/>"), 0);
  ASSERT_GT(m.AddAudioTrackFx(edit, 0, "fx_probe", 100, 1900, 0, "<config/>"), 0);
  const size_t before = FxLog().size();
  ASSERT_EQ(m.Goto(edit, 400.0), 0);
  // 200 ms into the clip, 150 ms into its first effect; 300 ms into the track's.
  EXPECT_EQ(AudioProcessPositions(FxLog().substr(before)), (std::vector<std::string>{"150.000", "300.000"}));
}

}  // namespace playlist_goto_test

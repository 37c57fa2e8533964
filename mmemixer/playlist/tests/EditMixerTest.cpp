#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "mmemixer/playlist/MMEEditMixer.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"

using PlaylistMixerTest = playlisttest::PlaylistMixerTest;
using namespace MMEComposer;
namespace fs = std::filesystem;

namespace edit_mixer_test {
namespace {

using playlisttest::FxLog;
using playlisttest::kElevenHours;
using playlisttest::kOneSecond;
using playlisttest::kTenHours;
using playlisttest::kTwoSeconds;

// The level effect's library, found by its name in a folder of the case's
// own: the recording effect library under that name.
class EditMixerTest : public PlaylistMixerTest {
 protected:
  void SetUp() override {
    PlaylistMixerTest::SetUp();
    m_folder = fs::temp_directory_path() / ("qvn_editmixer_" + std::to_string(::getpid()));
    fs::create_directories(m_folder);
    fs::remove(m_folder / "chanlevel.so");
    fs::create_symlink(QVN_FX_PROBE, m_folder / "chanlevel.so");
  }
  void TearDown() override {
    fs::remove_all(m_folder);
    PlaylistMixerTest::TearDown();
  }
  fs::path m_folder;
};

TEST_F(EditMixerTest, EmptyingLeavesOneFreshEditThatTheNextAdditionsGoTo) {
  CMMEEditMixer m(nullptr, playlisttest::TestPlugins());
  EXPECT_EQ(m.GetEditId(), 0);
  EXPECT_EQ(m.GetEditCount(), 1u);
  EXPECT_DOUBLE_EQ(m.GetDuration(), 0.0);
  IMMEEditMixer& edit = m;
  ASSERT_EQ(edit.AddVideo("RGB 0 0 0", "vsrc_color", 0, 2000, &kTenHours, &kTwoSeconds, 1, 0), 1);
  const int other = m.CreateEdit(1, -1);
  m.CMMEComposer::AddVideo(other, "RGB 0 0 0", "vsrc_color", 0, 1000, kTenHours, kOneSecond, 1, 0);
  // The mixer's edit operations answer for the edit being built, not the
  // whole playlist nor the edit playing.
  m.SetCurrentEditId(other);
  IMMEMixer& mixer = m;
  EXPECT_DOUBLE_EQ(mixer.GetDuration(), 2000.0);
  EXPECT_DOUBLE_EQ(m.GetTotalDuration(), 3000.0);
  EXPECT_TRUE(mixer.HasVideo());
  EXPECT_FALSE(mixer.HasAudio());

  edit.EmptyPlaylist(false);
  EXPECT_EQ(m.GetEditCount(), 1u);
  EXPECT_EQ(m.GetEditId(), 0);
  EXPECT_DOUBLE_EQ(mixer.GetDuration(), 0.0);
  EXPECT_EQ(edit.AddAudio(0, "a.wav", "asrc_ramp", 0, 500, 0, 0.5, -1), 1);
  EXPECT_NE(m.GetAudioElementFromIndex(0, 1), nullptr);
  EXPECT_DOUBLE_EQ(mixer.GetDuration(), 500.0);
  EXPECT_TRUE(mixer.HasAudio());
  EXPECT_FALSE(mixer.HasVideo());
}

TEST_F(EditMixerTest, AudioEffectsBecomeLevelsOnTracksOrOnTheClip) {
  qvn::platform::plugin::SetPluginFolder(m_folder);
  CMMEEditMixer m(nullptr, playlisttest::TestPlugins());
  IMMEEditMixer& edit = m;
  edit.AddAudio(0, "a.wav", "asrc_ramp", 0, 8000, 0, 8, -1);
  edit.AddAudio(1, "a.wav", "asrc_ramp", 0, 8000, 0, 8, -1);
  ASSERT_EQ(edit.AddAudio(2, "a.wav", "asrc_ramp", 4000, 2000, 0, 2, -1), 3);

  // Whole tracks: the start level on both ends for a static gain.
  EXPECT_GT(edit.AddAudioEffect(-3, "GainStatic", CMMEAudioLevels{1000, 500, -6, 0}), 0);
  CMMEComposer::EditPtr e = m.FindEdit(0);
  for (int track = 0; track < 3; ++track) {
    audioTrackElement& t = (*e->audioTracks)[track];
    ASSERT_EQ(t.trackFxs.size(), 1u) << track;
    const audioFxElement& fx = t.trackFxs.begin()->second;
    EXPECT_EQ(fx.fxDll, "chanlevel.dll");
    EXPECT_DOUBLE_EQ(fx.mixerTimeIn, 1000.0);
    EXPECT_DOUBLE_EQ(fx.mixerDuration, 500.0);
    EXPECT_EQ(fx.config, "<config><db_start>-6</db_start><db_stop>-6</db_stop></config>");
  }
  // On the clip, from the clip's start; a fade keeps both levels.
  EXPECT_GT(edit.AddAudioEffect(3, "gainlinear", CMMEAudioLevels{4500, 500, -6, 0}), 0);
  audioElement* clip = m.GetAudioElementFromIndex(0, 3);
  ASSERT_EQ(clip->clipFxs->size(), 1u);
  EXPECT_DOUBLE_EQ(clip->clipFxs->begin()->second.mixerTimeIn, 500.0);
  EXPECT_EQ(clip->clipFxs->begin()->second.config, "<config><db_start>-6</db_start><db_stop>0</db_stop></config>");
  // A clip the edit does not hold: nothing.
  EXPECT_EQ(edit.AddAudioEffect(9, "GainStatic", CMMEAudioLevels{0, 100, 0, 0}), 0);
  EXPECT_EQ(edit.AddAudioEffect(-9, "GainStatic", CMMEAudioLevels{0, 100, 0, 0}), 0);
  EXPECT_EQ((*e->audioTracks)[0].trackFxs.size(), 1u);
}

TEST_F(EditMixerTest, ChannelCountsFollowTheAudioTypes) {
  const struct {
    std::vector<int> types;
    int channels;
  } cases[] = {{{1, 0, 0}, 10}, {{0, 1}, 8}, {{2, 2, 7}, 2}, {{}, 0}};
  CMMEEditMixer m(nullptr, playlisttest::TestPlugins());
  IMMEEditMixer& edit = m;
  for (const auto& c : cases) {
    edit.SetAudioType(c.types);
    std::vector<int> stored;
    edit.GetAudioType(stored);
    EXPECT_EQ(stored, c.types);
    EXPECT_EQ(edit.GetAudioChannelCount(), c.channels) << c.channels;
  }
}

// The edit transcoder's settings over real sources: two clips crossed by a
// transition under a layer effect, and two ramp tracks, dumped frame by
// frame from the start.
TEST_F(EditMixerTest, AnEditIsDumpedFrameByFrame) {
  CMMEEditMixer m(kEditRenderPlaylistMixerConfig, playlisttest::TestPlugins());
  IMMEEditMixer& edit = m;
  ASSERT_EQ(edit.AddVideo("RGB 255 255 255", "vsrc_color", 0, 1000, &kTenHours, &kOneSecond, 1, 0), 1);
  ASSERT_EQ(edit.AddVideo("RGB 0 0 0", "vsrc_color", 800, 1000, &kElevenHours, &kOneSecond, 1, 0), 2);
  ASSERT_GT(edit.AddVideoTransitionFx("fx_probe", 800, 200, "<config/>"), 0);
  ASSERT_GT(edit.AddVideoFx("fx_probe", 0, 1800, 1, "<config/>"), 0);
  ASSERT_GT(edit.AddAudio(0, "a.wav", "asrc_ramp;--clip=1", 0, 1800, 0, 1.8, -1), 0);
  const int second = edit.AddAudio(1, "a.wav", "asrc_ramp;--clip=2", 0, 1800, 0, 1.8, -1);
  ASSERT_GT(second, 0);
  // The second ramp fades in from -12 dB over a second from 200 ms (the
  // level effect's own library, found in the program's plug-in folder).
  ASSERT_GT(edit.AddAudioEffect(second, "GainLinear", CMMEAudioLevels{200, 1000, -12, 0}), 0);
  const double quiet = std::pow(10.0, -12 / 20.0);
  const size_t fxBefore = FxLog().size();
  ASSERT_EQ(m.GotoStart(), 0);
  m.SetSpeed(0.0);
  m.SetState(kStateDump);
  const double step = m.GetFrameDuration_ms();
  for (int frame = 1; frame * step < 1760.0; ++frame) {
    m.Process();
    const double p = frame * step;
    ASSERT_DOUBLE_EQ(m.GetMixerTime(), p);
    CVideoTarget* out = m.LockVideoOutput();
    ASSERT_NE(out, nullptr);
    const uint8_t luma = out->GetFrame()->buffer[0];
    const uint32_t tc = out->timeCode.GetFieldCount();
    m.UnlockVideoOutput();
    // White until the black clip is alone; the timecode turns to the black
    // clip's past the transition's middle.
    EXPECT_EQ(luma, p < 1000.0 ? 235 : 16) << p;
    const uint32_t fields = static_cast<uint32_t>(p / 20.0 + 0.5);
    EXPECT_EQ(tc, p <= 900.0 ? kTenHours.GetFieldCount() + fields : kElevenHours.GetFieldCount() + fields - 40) << p;
    CAudioTarget* audio = m.ForceLockAudioOutput();
    ASSERT_GE(audio->_nSamples, 1u);
    const float first = audio->Channel(0)[0];
    m.UnlockAudioOutput();
    // Both ramps at the frame's first sample, the second at its fade's level.
    const double into = p - 200.0;
    const float gain = into >= 0.0 && into < 1000.0 ? static_cast<float>(quiet + (1.0 - quiet) / 1000.0 * into) : 1.0f;
    EXPECT_FLOAT_EQ(first, 1000.0f + 48.0f * static_cast<float>(p) + (2000.0f + 48.0f * static_cast<float>(p)) * gain)
        << p;
  }
  // The transition at its positions, both fields of each frame.
  std::string transitions;
  std::istringstream lines(FxLog().substr(fxBefore));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Transition#", 0) == 0 && line.find(" Process ") != std::string::npos) {
      transitions += line.substr(line.rfind(' ') + 1) + " ";
    }
  }
  EXPECT_EQ(transitions, "0.000 20.000 40.000 60.000 80.000 100.000 120.000 140.000 160.000 180.000 ");
  EXPECT_FALSE(m_log.Contains("Element not ready"));
}

// A level on one of three ramp tracks scales that track's part of the sum
// only; the channel pairs no track reaches stay silent, frame after frame.
TEST_F(EditMixerTest, ATrackLevelScalesItsTrackInTheDumpedSum) {
  CMMEEditMixer m(kEditRenderPlaylistMixerConfig, playlisttest::TestPlugins());
  IMMEEditMixer& edit = m;
  ASSERT_EQ(edit.AddVideo("RGB 0 0 0", "vsrc_color", 0, 1000, &kTenHours, &kOneSecond, 1, 0), 1);
  for (int t = 0; t < 3; ++t) {
    const std::string source = "asrc_ramp;--clip=" + std::to_string(t + 1);
    ASSERT_GT(edit.AddAudio(t, "a.wav", source.c_str(), 0, 1000, 0, 1.0, -1), 0);
  }
  // Track 0 alone at -6 dB over the whole edit (the real level library).
  ASSERT_GT(edit.AddAudioTrackFx(0, "chanlevel.dll", 0, 1000, 0,
                                 "<config><db_start>-6</db_start><db_stop>-6</db_stop></config>"),
            0);
  const double gain = std::pow(10.0, -6 / 20.0);
  ASSERT_EQ(m.GotoStart(), 0);
  m.SetSpeed(0.0);
  m.SetState(kStateDump);
  const double step = m.GetFrameDuration_ms();
  for (int frame = 1; frame <= 5; ++frame) {
    m.Process();
    const double p = frame * step;
    CAudioTarget* audio = m.ForceLockAudioOutput();
    ASSERT_EQ(audio->_nSamples, 1920u);
    ASSERT_EQ(audio->_nReservedChannels, 16u);
    for (uint32_t k : {0u, 1919u}) {
      const double ramp = 48.0 * p + k;
      const double want = (1000.0 + ramp) * gain + (2000.0 + ramp) + (3000.0 + ramp);
      for (uint32_t c = 0; c < 2; ++c) EXPECT_NEAR(audio->Channel(c)[k], want, want * 1e-5) << p << " " << c << " " << k;
    }
    for (uint32_t c = 2; c < 16; ++c) {
      for (uint32_t k = 0; k < 1920; ++k) ASSERT_EQ(audio->Channel(c)[k], 0.0f) << p << " channel " << c;
    }
    m.UnlockAudioOutput();
  }
}

// States set from another thread while the cycles compose real frames and
// audio: every cycle ends and the position stays inside the edit.
TEST_F(EditMixerTest, StatesSetFromAnotherThreadWhileFramesAreComposed) {
  CMMEEditMixer m(nullptr, playlisttest::TestPlugins());
  IMMEEditMixer& edit = m;
  edit.AddVideo("RGB 255 255 255", "vsrc_color", 0, 1000, &kTenHours, &kOneSecond, 1, 0);
  edit.AddVideo("RGB 0 0 0", "vsrc_color", 600, 1000, &kElevenHours, &kOneSecond, 1, 0);
  edit.AddVideoTransitionFx("fx_probe", 600, 400, "<config/>");
  edit.AddAudio(0, "a.wav", "asrc_ramp;--clip=1", 0, 1600, 0, 1.6, -1);
  ASSERT_EQ(m.GotoStart(), 0);
  m.SetSpeed(1.0);
  m.SetSearchOnceDuration(120.0);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    const int states[] = {kStatePlay, kStatePause, kStateDump, kStateSearchOnce, kStatePlayReverse, kStateSearch};
    for (int i = 0; !stop.load(); ++i) m.SetState(states[i % 6]);
  });
  for (int i = 0; i < 150; ++i) {
    EXPECT_NE(m.Process(), 0);
    const double t = m.GetMixerTime();
    EXPECT_GE(t, 0.0);
    EXPECT_LE(t, 1600.0);
  }
  stop = true;
  setter.join();
}

}  // namespace

}  // namespace edit_mixer_test

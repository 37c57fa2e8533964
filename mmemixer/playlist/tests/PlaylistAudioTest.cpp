#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "mmemixer/MMEPlayListEvent.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"
#include "toolbox/threads/Event.h"

using playlisttest::CEventRecorder;
using PlaylistMixerTest = playlisttest::PlaylistMixerTest;
using namespace MMEComposer;

namespace playlist_audio_test {
namespace {

// Holds the hard resyncer's worker inside the Goto it calls, so that one
// audio resync stays pending while a case counts misses.
class CHeldMixer : public CMMEPlaylistMixer {
 public:
  explicit CHeldMixer(const char* config = nullptr)
      : CMMEPlaylistMixer(config, playlisttest::TestPlugins()), m_owner(std::this_thread::get_id()) {
    m_release.Create(nullptr, true, false, nullptr);
  }
  ~CHeldMixer() override {
    m_release.Set();
    GetHardResyncer()->WaitIdle(-1);
    GetHardResyncer()->WaitQuiet(-1);
    for (int n = 0; n < kEventQueueCount; ++n) EventQueue(n).WaitIdle(-1);
    FxEventQueue().WaitIdle(-1);
  }
  int Goto(int nEditId, double dMixerTime) override {
    if (std::this_thread::get_id() != m_owner) m_release.Wait(VrkTbx::kInfinite);
    return CMMEPlaylistMixer::Goto(nEditId, dMixerTime);
  }

 private:
  std::thread::id m_owner;
  VrkTbx::CEvent m_release;
};

int Sound(CMMEPlaylistMixer& m, int edit, int track, const char* source, double in, double duration,
          double sourceIn = 0.0) {
  return m.CMMEComposer::AddAudio(edit, track, "a.wav", source, in, duration, sourceIn, duration / 1000.0, -1);
}

// The output's first samples of a channel.
std::vector<float> Output(CMMEPlaylistMixer& m, uint32_t channel, uint32_t* samples = nullptr,
                          double* position = nullptr) {
  CAudioTarget* out = m.ForceLockAudioOutput();
  std::vector<float> v;
  if (const float* c = out->Channel(channel)) v.assign(c, c + out->_nSamples);
  if (samples != nullptr) *samples = out->_nSamples;
  if (position != nullptr) *position = out->position;
  m.UnlockAudioOutput();
  return v;
}

}  // namespace

// Ramps name their clip in the thousands and count samples from the source's
// start: the output holds the sum of two tracks, one with two overlapping
// clips, and of a clip that ends 10 ms into the frame.
TEST_F(PlaylistMixerTest, AudioPlaySumsTheElementsOfEveryTrack) {
  CHeldMixer m;
  const int edit = m.CreateEdit(0, -1);
  Sound(m, edit, 0, "asrc_ramp;--clip=1", 0, 2000);
  Sound(m, edit, 0, "asrc_ramp;--clip=3", 200, 1800);
  Sound(m, edit, 1, "asrc_ramp;--clip=2", 0, 410);
  ASSERT_EQ(m.Goto(edit, 400.0), 0);
  m.process_audio_play(400.0, false);
  uint32_t samples = 0;
  double position = 0.0;
  const std::vector<float> left = Output(m, 0, &samples, &position);
  ASSERT_EQ(samples, 1920u);
  EXPECT_DOUBLE_EQ(position, 400.0);
  for (uint32_t k : {0u, 479u, 480u, 1919u}) {
    // 400 ms and 200 ms into the first two, 400 ms into the short one.
    const float expected = (1000.0f + 19200 + k) + (3000.0f + 9600 + k) + (k < 480 ? 2000.0f + 19200 + k : 0.0f);
    EXPECT_FLOAT_EQ(left[k], expected) << k;
  }
  EXPECT_EQ(Output(m, 1), left);
  // The ramps are stereo: the next channel pair of the output stays silent.
  for (float s : Output(m, 2)) ASSERT_EQ(s, 0.0f);
}

// Past the middle of an edit transition the audio comes from the side the
// playlist event chooses, at the time from the transition's start: a repeat
// reads the same clip through its repeat slot.
TEST_F(PlaylistMixerTest, PastAnEditTransitionsMiddleTheAudioComesFromTheRepetition) {
  const struct {
    bool repeatEvent;
    double position;
    float first;
  } cases[] = {{false, 1950.0, 1000.0f + 93600}, {true, 150.0, 1000.0f + 7200}};
  for (const auto& c : cases) {
    CHeldMixer m;
    const int edit = m.CreateEdit(0, -1);
    const int clip = Sound(m, edit, 0, "asrc_ramp;--clip=1", 0, 2000);
    ASSERT_GT(m.CMMEComposer::AddEditVideoTransitionFx(edit, "fx_probe", 1800, 200, "<config/>"), 0);
    CMMEPlayListEvent event(&m, CMMEPlayListEvent::kRepeat, 2);
    if (c.repeatEvent) {
      ASSERT_GT(m.AddPlayListEvent(edit, &event), 0);
    }
    ASSERT_EQ(m.Goto(edit, 1900.0), 0);
    audioElement* element = m.GetAudioElementFromIndex(edit, clip);
    element->statusForRepeat = ePreloadAsked;
    m.AskAudioPreload();
    m._audioPreload(m.FindEdit(edit), clip, 0, true);
    ASSERT_EQ(element->statusForRepeat, ePreloaded);
    m.process_playlist_event_play(edit);
    m.process_audio_play(1950.0, false);
    double position = 0.0;
    const std::vector<float> left = Output(m, 0, nullptr, &position);
    ASSERT_FALSE(left.empty());
    EXPECT_FLOAT_EQ(left[0], c.first) << c.repeatEvent;
    EXPECT_DOUBLE_EQ(position, c.position);
  }
}

// A source that delivers no samples: the 13th failing frame asks one audio
// hard resync in play, the 49th discards the element in play and dump;
// pause keeps trying without either. The edit render settings discard on
// the second.
TEST_F(PlaylistMixerTest, MissedAudioAsksAResyncThenDiscardsTheElement) {
  const struct {
    int state;
    const char* config;
    int resyncAt;
    int discardAt;
  } cases[] = {
      {kStatePlay, nullptr, 13, 49},
      {kStateDump, nullptr, 0, 49},
      {kStatePause, nullptr, 0, 0},
      {kStateDump, kEditRenderPlaylistMixerConfig, 0, 2},
  };
  for (const auto& c : cases) {
    CHeldMixer m(c.config);
    CEventRecorder recorder;
    m.AddObserver(&recorder, false);
    const int edit = m.CreateEdit(0, -1);
    const int clip = Sound(m, edit, 0, "src_probe;--empty_target", 0, 2000);
    m.Goto(edit, 0.0);
    audioElement* element = m.GetAudioElementFromIndex(edit, clip);
    ASSERT_EQ(element->status, ePushed);
    m.SetState(c.state);
    int resyncAt = 0, discardAt = 0;
    for (int i = 1; i <= 60; ++i) {
      m.process_audio_play(400.0, c.state == kStateDump);
      std::lock_guard<std::mutex> g(recorder.m_lock);
      for (const auto& [code, text] : recorder.events) {
        if (code == 2 && resyncAt == 0) resyncAt = i;
        if (code == 6 && discardAt == 0) {
          discardAt = i;
          EXPECT_EQ(text, "Due to repeated Audio HardResync on element 1 [a.wav], this element has been discarded "
                          "for further access");
        }
      }
    }
    EXPECT_EQ(resyncAt, c.resyncAt) << c.state;
    EXPECT_EQ(discardAt, c.discardAt) << c.state;
    EXPECT_EQ(element->status, c.discardAt != 0 ? eDiscarded : ePushed) << c.state;
    EXPECT_EQ(element->missCount, c.discardAt != 0 ? c.discardAt : 60) << c.state;
    // The frame is silence where the source gave nothing.
    for (float s : Output(m, 0)) ASSERT_EQ(s, 0.0f);
    m.RemoveObserver(&recorder);
  }
  EXPECT_TRUE(m_log.Contains("WARN CMMEPlaylistMixer::process_audiotrack_play - Failed to get audio samples from "
                             "source 1 [a.wav][ts: 0.40001- mixertime: 400] Count4Resync: 0 repeatEdit: 0"));
}

// Search once reads each cycle's audio at the position plus the travel done;
// only the first cycle releases the samples before it.
TEST_F(PlaylistMixerTest, SearchOnceReadsTheShiftedTimeAndReleasesOnTheFirstCycleOnly) {
  CHeldMixer m;
  const int edit = m.CreateEdit(0, -1);
  Sound(m, edit, 0, "src_probe", 0, 2000);
  m.Goto(edit, 400.0);
  m.SetSpeed(1.0);
  m.SetSearchOnceDuration(200.0);
  m.SetState(kStateSearchOnce);
  const size_t before = Calls().size();
  m.Process();
  m.Process();
  const std::string calls = Calls().substr(before);
  const size_t first = calls.find(" LockAudio 0.440 1920 0 0\n");
  const size_t firstRelease = calls.find(" UnlockAudio 0.440\n");
  const size_t second = calls.find(" LockAudio 0.480 1920 0 0\n");
  const size_t secondRelease = calls.find(" UnlockAudio -1.000\n");
  ASSERT_NE(second, std::string::npos) << calls;
  EXPECT_LT(first, firstRelease) << calls;
  EXPECT_LT(firstRelease, second) << calls;
  EXPECT_LT(second, secondRelease) << calls;
  double position = 0.0;
  Output(m, 0, nullptr, &position);
  EXPECT_DOUBLE_EQ(position, 440.0);
}

TEST_F(PlaylistMixerTest, AudioTypesOfAnEditAreLoggedByName) {
  CHeldMixer m;
  const int edit = m.CreateEdit(0, -1);
  const std::vector<int> types{0, 0, 1};
  m.SetAudioType(edit, &types);
  std::vector<int> stored;
  m.GetAudioType(edit, stored);
  EXPECT_EQ(stored, types);
  EXPECT_TRUE(m_log.Contains("INFO CMMEPlaylistMixer::SetAudioType - audio type = Stereo Stereo 5.1 "));
}

}  // namespace playlist_audio_test

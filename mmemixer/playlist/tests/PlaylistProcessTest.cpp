/*
 * Runs whole playlist mixer cycles through Process and checks which position is composed, on which
 * thread, and where position and state end up. The mixer under test replaces the per-state audio
 * and video work with entries in a locked list, and the tests compare what Take returns with the
 * positions they expect. A test builds an edit, sets position, speed and state, and only then
 * calls Process. Goto is overridden as well, so that two events can hold the hard resyncer in the
 * middle of a resync.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"
#include "toolbox/threads/Event.h"

using PlaylistMixerTest = playlisttest::PlaylistMixerTest;

namespace playlist_process_test {
namespace {

using playlisttest::kOneSecond;
using playlisttest::kTenHours;

// Records the per-state work of each cycle with the position and whether it
// ran on the caller's thread; its Goto can be held to keep the hard resyncer
// busy.
class CRecordingMixer : public CMMEPlaylistMixer {
 public:
  CRecordingMixer() : CMMEPlaylistMixer(nullptr, playlisttest::TestPlugins()), m_caller(std::this_thread::get_id()) {
    // Manual-reset and signalled from the start, so Goto passes straight through until a test
    // resets it.
    m_release.Create(nullptr, true, true, nullptr);
    m_entered.Create(nullptr, true, false, nullptr);
  }
  ~CRecordingMixer() override {
    // A Goto still held would keep the hard resyncer from going idle, so it is released before the
    // unbounded waits. The waits belong here because the overrides and the recorded list are gone
    // once this destructor has ended.
    m_release.Set();
    // The queued preloads call back into the mixer: let them end first.
    GetHardResyncer()->WaitIdle(-1);
    for (int n = 0; n < kEventQueueCount; ++n) EventQueue(n).WaitIdle(-1);
    FxEventQueue().WaitIdle(-1);
  }

  struct Work {
    std::string what;
    double time;
    bool onCaller;
    bool operator==(const Work&) const = default;
  };
  // Empties the list as it hands it over, so each check sees only the work recorded since the
  // previous Take.
  std::vector<Work> Take() {
    std::lock_guard<std::mutex> g(m_lock);
    return std::exchange(m_work, {});
  }
  void process_video_play(double t, bool inl) override { Add(inl ? "video inline" : "video", t); }
  void process_video_search(double t) override { Add("video search", t); }
  void process_audio_play(double t, bool inl) override { Add(inl ? "audio inline" : "audio", t); }
  void process_audio_search_once(double t) override { Add("audio search once", t); }
  int Goto(int nEditId, double dMixerTime) override {
    // Signalled before blocking: a test that has seen m_entered knows the resync is under way and
    // will stay so until m_release is set.
    m_entered.Set();
    m_release.Wait(VrkTbx::kInfinite);
    return CMMEPlaylistMixer::Goto(nEditId, dMixerTime);
  }
  VrkTbx::CEvent m_release, m_entered;

 private:
  void Add(const char* what, double t) {
    std::lock_guard<std::mutex> g(m_lock);
    m_work.push_back({what, t, std::this_thread::get_id() == m_caller});
  }
  std::thread::id m_caller;
  std::mutex m_lock;
  std::vector<Work> m_work;
};

using W = CRecordingMixer::Work;

// One second of video, and audio when asked, in the current edit.
int BuildEdit(CRecordingMixer& m, bool withAudio) {
  const int edit = m.CreateEdit(0, -1);
  m.CMMEComposer::AddVideo(edit, "clip.mxf", "src_probe", 0, 1000, kTenHours, kOneSecond, 1, 0);
  if (withAudio) m.CMMEComposer::AddAudio(edit, 0, "a.wav", "src_probe", 0, 1000, 0, 1, -1);
  m.SetCurrentEditId(edit);
  return edit;
}

}  // namespace

TEST_F(PlaylistMixerTest, PlayComposesTheSetPositionFirstThenStepsOnThePlaylistThreads) {
  CRecordingMixer m;
  BuildEdit(m, true);
  const double step = m.GetFrameDuration_ms();
  m.SetPosition(410.0);  // snapped to the frame grid by SetState(play)
  m.SetState(kStatePlay);
  const double start = m.SnapToFrame(410.0);
  EXPECT_NE(m.Process(), 0);
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), start);
  m.Process();
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), start + step);
  std::vector<W> work = m.Take();
  // The audio and video threads may record in either order, so the entries are sorted by time and
  // then by name before the comparison.
  std::sort(work.begin(), work.end(), [](const W& a, const W& b) { return a.time != b.time ? a.time < b.time : a.what < b.what; });
  EXPECT_EQ(work, (std::vector<W>{{"audio", start, false}, {"video", start, false}, {"audio", start + step, false},
                                  {"video", start + step, false}}));
}

TEST_F(PlaylistMixerTest, PlayAtTheEndParksOneStepBeforeItAndPauses) {
  CRecordingMixer m;
  BuildEdit(m, false);
  const double step = m.GetFrameDuration_ms();
  m.SetPosition(1000.0 - 2 * step);
  m.SetState(kStatePlay);
  // With 40 ms steps the start is 920: the cycles compose 920 and 960, then reach the end at 1000,
  // fall back to 960 and pause. The fourth finds the mixer paused and leaves the position alone.
  for (int i = 0; i < 4; ++i) m.Process();
  EXPECT_EQ(m.GetState(), kStatePause);
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), 1000.0 - step);
  // No audio in the edit: the audio thread never ran.
  for (const W& w : m.Take()) EXPECT_EQ(w.what, "video");
}

TEST_F(PlaylistMixerTest, DumpWorksOnTheCallersThreadAndReverseStepsBack) {
  CRecordingMixer m;
  BuildEdit(m, true);
  const double step = m.GetFrameDuration_ms();
  m.SetPosition(400.0);
  m.SetSpeed(0.0);
  m.SetState(kStateDump);
  m.Process();
  // Dump steps before it composes, even at speed 0, so the first entry is one frame after 400. One
  // thread records both entries, which makes their order fixed and needs no sort.
  EXPECT_EQ(m.Take(), (std::vector<W>{{"video inline", 400.0 + step, true}, {"audio inline", 400.0 + step, true}}));
  m.SetState(kStatePlayReverse);
  m.Process();
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), 400.0);
  EXPECT_TRUE(m.IsPlayingBackward());
  EXPECT_EQ(m.Take().size(), 2u);
}

TEST_F(PlaylistMixerTest, SearchOnceAtSpeedZeroPlaysTheAudioOnceAndPauses) {
  CRecordingMixer m;
  BuildEdit(m, true);
  m.SetPosition(200.0);
  m.SetSearchOnceDuration(-80.0);
  m.SetSpeed(0.0);
  m.SetState(kStateSearchOnce);
  m.Process();
  EXPECT_EQ(m.Take(), (std::vector<W>{{"audio", 200.0, true}}));
  EXPECT_EQ(m.GetState(), kStatePause);
  m.Process();
  EXPECT_TRUE(m.Take().empty());
}

TEST_F(PlaylistMixerTest, SearchWhileTheHardResyncerIsBusyOutputsSilenceAndKeepsThePosition) {
  CRecordingMixer m;
  BuildEdit(m, true);
  m.SetPosition(200.0);
  m.SetSpeed(1.0);
  m.SetState(kStateSearch);
  m.m_release.Reset();
  m.GetHardResyncer()->RequestResync(2, 200.0, nullptr);
  ASSERT_EQ(m.m_entered.Wait(10000), VrkTbx::kWaitObject0);
  {
    CAudioTarget* out = m.ForceLockAudioOutput();
    // An impossible position: finding 200 here afterwards proves that the cycle wrote this block.
    out->position = -1.0;
    m.UnlockAudioOutput();
  }
  m.Process();
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), 200.0);
  EXPECT_TRUE(m.Take().empty());
  {
    CAudioTarget* out = m.ForceLockAudioOutput();
    EXPECT_DOUBLE_EQ(out->position, 200.0);
    // The sample count is checked first because the silence loop below would also pass on an empty
    // block.
    EXPECT_EQ(out->_nSamples, static_cast<uint32_t>(m.GetAudioSamplesPerTick()));
    bool silent = true;
    for (uint32_t s = 0; s < out->_nSamples; ++s) silent = silent && out->Channel(0)[s] == 0.0f;
    EXPECT_TRUE(silent);
    m.UnlockAudioOutput();
  }
  m.m_release.Set();
  ASSERT_TRUE(m.GetHardResyncer()->WaitIdle(10000));
  m.Take();  // the resync's own Goto composed once
  m.Process();
  EXPECT_DOUBLE_EQ(m.GetMixerTime(), 200.0 + m.GetFrameDuration_ms());
  EXPECT_EQ(m.Take().size(), 2u);
}

TEST_F(PlaylistMixerTest, AStateOutsideTheKnownOnesStillEndsTheCycle) {
  CRecordingMixer m;
  BuildEdit(m, true);
  m.SetState(kStateUndefined);
  EXPECT_NE(m.Process(), 0);
  // A zero timeout does not wait, so this holds only if the cycle had already ended when Process
  // returned.
  EXPECT_TRUE(m.WaitForNoProcessing(0));
  EXPECT_TRUE(m.Take().empty());
}

// States set from another thread while cycles run: each cycle ends and the
// position stays inside the edit.
TEST_F(PlaylistMixerTest, StatesSetFromAnotherThreadWhileCyclesRun) {
  CRecordingMixer m;
  BuildEdit(m, true);
  m.SetSpeed(1.0);
  m.SetSearchOnceDuration(120.0);
  std::atomic<bool> stop{false};
  std::thread setter([&] {
    const int states[] = {kStatePlay, kStatePause, kStateSearchOnce, kStatePlayReverse, kStateSearch};
    for (int i = 0; !stop.load(); ++i) m.SetState(states[i % 5]);
  });
  for (int i = 0; i < 200; ++i) {
    EXPECT_NE(m.Process(), 0);
    EXPECT_TRUE(m.WaitForNoProcessing(0));
    const double t = m.GetMixerTime();
    EXPECT_GE(t, 0.0);
    EXPECT_LE(t, 1000.0);
  }
  stop = true;
  // The setter uses the mixer and the locals by reference, so it has to end before they do. The
  // loop above uses EXPECT rather than ASSERT, since an early return would destroy a thread that
  // is still joinable.
  setter.join();
}

}  // namespace playlist_process_test

/*
 * Checks how the playlist mixer decides what to load and release around the current position, and
 * how edits, positions, dumps and log lines follow. Tests fill an edit, make it current and call
 * CheckForPreload: true finishes the loading within the call, false queues it on an event queue
 * that the test must drain before looking at a status. Results are read from the element statuses,
 * the launcher map sizes and the loaded counts of the tracks, which have to agree with one
 * another. The later tests cover the playlist log, failed effects and the clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerEvents.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"
#include "platform/win32/Thread.h"

using namespace MMEComposer;

namespace playlist_schedule_test {
namespace {

using playlisttest::CLoggingMixer;
using playlisttest::Golden;

using PlaylistScheduleTest = playlisttest::PlaylistMixerTest;

// Source in point shared by the clips, so that the source time test can measure offsets from it.
const CTimeCode kTcIn(10, 0, 0, 0, false, VrkTbx::VS_PAL);

std::string Config(const std::string& body) { return "<config><playlistmixer2>" + body + "</playlistmixer2></config>"; }

// A clip of the recording source whose source length equals its length.
int Clip(CMMEPlaylistMixer& m, int edit, double in, double duration, const char* media = "clip.mxf") {
  // The time code counts 20 ms units: a clip of 300 ms gets a length of 15. A duration that is not
  // a multiple of 20 is cut down to whole units.
  const CTimeCode tcDuration(static_cast<unsigned>(duration / 20.0), VrkTbx::VS_PAL, -1);
  return m.AddVideo(edit, media, "src_probe", in, duration, &kTcIn, &tcDuration, 1, 0);
}

int Sound(CMMEPlaylistMixer& m, int edit, int track, double in, double duration) {
  // The place in the edit is given in milliseconds but the source in point and length in seconds,
  // hence the divisions: a sound at 400 reads its source from 0.4.
  return m.AddAudio(edit, track, "sound.wav", "src_probe", in, duration, in / 1000.0, duration / 1000.0, -1);
}

// The element is dereferenced unchecked, so the index must be one that is still in the edit.
int MainStatus(CMMEPlaylistMixer& m, int edit, int index) { return m.GetVideoElementFromIndex(edit, index)->status; }
int RepeatStatus(CMMEPlaylistMixer& m, int edit, int index) {
  return m.GetVideoElementFromIndex(edit, index)->statusForRepeat;
}

// Holds an event queue until released, so that what is queued behind it
// waits.
class CGate : public IMMEEvent {
 public:
  void Run() override {
    std::unique_lock<std::mutex> l(m);
    // Waiting on the flag and not on the notification alone lets Open come before Run: the event
    // then passes without blocking.
    cv.wait(l, [&] { return open; });
  }
  void Cancel() override {}
  void Open() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }

 private:
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
};

}  // namespace

TEST_F(PlaylistScheduleTest, ScopesGrowWithRunsOfShortClips) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  EXPECT_DOUBLE_EQ(mixer.GetVideoPreloadScope(), 2000.0);
  Clip(mixer, edit, 0, 300);
  EXPECT_DOUBLE_EQ(mixer.GetVideoPreloadScope(), 2000.0);
  for (int i = 1; i < 5; ++i) Clip(mixer, edit, 300.0 * i, 300);
  // Each short clip after the first in a run adds 240 ms to the base of 2000: five clips give 2000
  // + 4 * 240 = 2960.
  EXPECT_DOUBLE_EQ(mixer.GetVideoPreloadScope(), 2960.0);
  // A long gap ends the run; the longest run counts.
  Clip(mixer, edit, 5000, 300);
  Clip(mixer, edit, 5100, 300);
  EXPECT_DOUBLE_EQ(mixer.GetVideoPreloadScope(), 2960.0);
  for (double t : {0.0, 400.0, 800.0}) Sound(mixer, edit, 2, t, 400);
  Sound(mixer, edit, 0, 0, 100);
  // Three sounds in a row on track 2 add two steps. The one on track 0 starts a run of its own and
  // does not lengthen this one.
  EXPECT_DOUBLE_EQ(mixer.GetAudioPreloadScope(), 2000.0 + 2 * 240.0);
  mixer.AddVideoFx(edit, "fx_probe", 0, 100, 0, nullptr);
  mixer.AddVideoFx(edit, "fx_probe", 100, 100, 0, nullptr);
  EXPECT_DOUBLE_EQ(mixer.GetVideoFxPreloadScope(), 2240.0);
  // Indexes start at 1 in the order of adding, so this takes out the clip at 300 and splits the
  // run of five. The clip at 0 is left alone, and the three from 600 on become the longest run.
  mixer.RemoveVideo(edit, 2);
  EXPECT_DOUBLE_EQ(mixer.GetVideoPreloadScope(), 2000.0 + 2 * 240.0);  // 600, 900, 1200
}

TEST_F(PlaylistScheduleTest, PlayoutOnlyUnloadsAtTheEndOthersKeepACandidateReleasedFirstAtTheLimit) {
  const std::string playout = Config("<playoutonly>1</playoutonly>");
  CMMEPlaylistMixer a(playout.c_str(), playlisttest::TestPlugins());
  int edit = a.CreateEdit(0, -1);
  a.SetCurrentEditId(edit);
  const int first = Clip(a, edit, 0, 1000);
  const int second = Clip(a, edit, 1000, 1000);
  a.CheckForPreload(true);
  EXPECT_EQ(MainStatus(a, edit, first), ePreloaded);
  EXPECT_EQ(MainStatus(a, edit, second), ePreloaded);
  a.SetPosition(1500);
  a.CheckForPreload(true);
  // The first clip ended at 1000, so at 1500 playout-only mode has already dropped it, although it
  // lies well within the preload scope.
  EXPECT_EQ(MainStatus(a, edit, first), eUnloaded);
  EXPECT_EQ(a.GetVideoLauncherMapSize(), 1u);

  const std::string limited = Config("<maxvideopreloaded>2</maxvideopreloaded>");
  CMMEPlaylistMixer b(limited.c_str(), playlisttest::TestPlugins());
  edit = b.CreateEdit(0, -1);
  b.SetCurrentEditId(edit);
  const int one = Clip(b, edit, 0, 1000);
  const int two = Clip(b, edit, 1000, 1000);
  // At position 0 this clip is out of reach as well as over the limit. From 1500 a scope of 2000
  // extends to 3500, which takes in both this clip and the one at 3450.
  const int three = Clip(b, edit, 3400, 100);
  const int four = Clip(b, edit, 3450, 100);
  b.CheckForPreload(true);
  EXPECT_EQ(MainStatus(b, edit, one), ePreloaded);
  EXPECT_EQ(MainStatus(b, edit, two), ePreloaded);
  EXPECT_EQ(MainStatus(b, edit, three), eUnloaded);
  // Past its end but within the scope the first clip stays, as a candidate
  // that goes first when the third needs room.
  b.SetPosition(1500);
  b.CheckForPreload(true);
  EXPECT_EQ(MainStatus(b, edit, one), eUnloaded);
  EXPECT_EQ(MainStatus(b, edit, two), ePreloaded);
  EXPECT_EQ(MainStatus(b, edit, three), ePreloaded);
  EXPECT_EQ(b.GetVideoLauncherMapSize(), 2u);
  // No candidate is left for the fourth: refused at the limit.
  EXPECT_EQ(MainStatus(b, edit, four), eUnloaded);
  EXPECT_TRUE(
      m_log.Contains("(forward) too many video element preloaded maxVideoPreloaded = 2 "
                     "_videoLauncher.GetMapSize() = 2 _nbVideoElementAskToPreload = 0"));
}

TEST_F(PlaylistScheduleTest, OneQueuedPreloadPerPauseBetweenPreloads) {
  const struct {
    int videoSystem;
    // Length of the pause in frames: 5 frames of 40 ms and 6 of about 33.4 ms both come to roughly
    // 200 ms.
    int frames;
  } cases[] = {{VrkTbx::VS_PAL, 5}, {VrkTbx::VS_NTSC, 6}};
  for (const auto& k : cases) {
    CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
    mixer.SetVideoSystem(k.videoSystem);
    const int edit = mixer.CreateEdit(0, -1);
    mixer.SetCurrentEditId(edit);
    const int first = Clip(mixer, edit, 0, 500);
    const int second = Clip(mixer, edit, 500, 500);
    // Read before the pass, because posting a preload moves on to the next of the 16 queues and
    // the test has to wait on the one that was used.
    const int queue = mixer.GetNextEventQueue();
    mixer.CheckForPreload(false);
    EXPECT_EQ(mixer.GetVideoPreloadCountdown(), k.frames);
    EXPECT_EQ(mixer.GetNextEventQueue(), (queue + 1) % 16);
    ASSERT_EQ(mixer.EventQueue(queue).WaitIdle(-1), 0);
    EXPECT_EQ(MainStatus(mixer, edit, first), ePreloaded);
    EXPECT_EQ(MainStatus(mixer, edit, second), eUnloaded);
    // Runs one tick short of the full pause. Both clips are within the scope all the time, so only
    // the countdown holds the second one back.
    for (int i = 1; i < k.frames; ++i) {
      mixer.TickPreloadCountdowns();
      mixer.CheckForPreload(false);
      EXPECT_EQ(MainStatus(mixer, edit, second), eUnloaded) << i;
    }
    mixer.TickPreloadCountdowns();
    const int next = mixer.GetNextEventQueue();
    mixer.CheckForPreload(false);
    ASSERT_EQ(mixer.EventQueue(next).WaitIdle(-1), 0);
    EXPECT_EQ(MainStatus(mixer, edit, second), ePreloaded);
    EXPECT_EQ(mixer.GetVideoAskedPreloads(), 0);
    // An immediate pass clears the pause.
    mixer.CheckForPreload(true);
    EXPECT_EQ(mixer.GetVideoPreloadCountdown(), 0);
  }
}

TEST_F(PlaylistScheduleTest, EveryTrackInUseIsWalkedAndTheNextEditIsPreparedAhead) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(1, -1);
  const int next = mixer.CreateEdit(1, -1);
  mixer.SetCurrentEditId(edit);
  Clip(mixer, edit, 0, 5000);
  // Stretches the current edit to 91000 while staying out of the preload scope itself, so the next
  // edit cannot be reached by distance alone.
  const int far = Sound(mixer, edit, 0, 90000, 1000);
  const int seventh = Sound(mixer, edit, 7, 0, 5000);
  const int nextClip = Clip(mixer, next, 0, 1000);
  const int nextLate = Clip(mixer, next, 3000, 1000);
  mixer.CheckForPreload(true);
  EXPECT_EQ(mixer.GetAudioElementFromIndex(edit, seventh)->status, ePreloaded);
  EXPECT_EQ(mixer.GetAudioElementFromIndex(edit, far)->status, eUnloaded);
  // However far the current edit runs, the start of the next one is ready.
  EXPECT_EQ(MainStatus(mixer, next, nextClip), ePreloaded);
  // The look-ahead into the next edit is limited too: 3000 lies beyond the 2000 ms counted from
  // its start.
  EXPECT_EQ(MainStatus(mixer, next, nextLate), eUnloaded);
  // Played on into the next edit, the previous one is let go.
  mixer.SetCurrentEditId(next);
  mixer.SetPosition(2500);
  mixer.CheckForPreload(true);
  EXPECT_EQ(MainStatus(mixer, edit, 1), eUnloaded);
  EXPECT_EQ(mixer.GetAudioElementFromIndex(edit, seventh)->status, eUnloaded);
  EXPECT_EQ(mixer.FindEdit(edit)->videoTrack->loadedCount, 0);
  EXPECT_EQ(mixer.FindEdit(edit)->audioTracks->loadedCount, 0);
}

TEST_F(PlaylistScheduleTest, LoopLookAheadFillsTheOtherSlot) {
  const std::string playout = Config("<playoutonly>1</playoutonly>");
  CMMEPlaylistMixer mixer(playout.c_str(), playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  const int first = Clip(mixer, edit, 0, 1000);
  const int second = Clip(mixer, edit, 1000, 2000);
  // The repeat event makes the edit loop. The list stays locked from this call until
  // UnlockPlaylistEvents, which has to come before the mixer is used again.
  mixer.LockPlaylistEvents().push_back(
      TSmartPointer<IMMEMixerEvent>(new CMMEPlayListEvent(&mixer, CMMEPlayListEvent::kRepeat, 2)));
  mixer.UnlockPlaylistEvents();
  // The edit lasts 3000, so a scope of 2000 from here runs 500 to the end and 1500 into the next
  // iteration. That covers the first clip and the start of the second.
  mixer.SetPosition(2500);
  mixer.CheckForPreload(true);
  // Playing clips are not opened in playout-only mode; the next
  // iteration's start is ready in the repeat slots.
  EXPECT_EQ(MainStatus(mixer, edit, second), eUnloaded);
  EXPECT_EQ(RepeatStatus(mixer, edit, first), ePreloaded);
  EXPECT_EQ(RepeatStatus(mixer, edit, second), ePreloaded);
  EXPECT_EQ(MainStatus(mixer, edit, first), eUnloaded);
  // The last iteration has no look-ahead.
  mixer.SetRepeatCount(1);
  const int repeatLoaded = mixer.FindEdit(edit)->videoTrack->loadedCount;
  mixer.CheckForPreload(true);
  // The main slots were both empty already, so the drop by one comes from a repeat slot: the
  // loaded count includes these as well.
  EXPECT_EQ(mixer.FindEdit(edit)->videoTrack->loadedCount, repeatLoaded - 1);
}

TEST_F(PlaylistScheduleTest, AQueuedPreloadOfARemovedElementLeavesTheCountRight) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  const int clip = Clip(mixer, edit, 0, 1000);
  const int queue = mixer.GetNextEventQueue();
  // The test keeps its own reference to the gate, because it still has to open it after handing it
  // to the queue. Until then nothing behind the gate can run and the queue cannot go idle.
  TSmartPointer<CGate> gate(new CGate());
  // Posted to the queue that the next preload will use, so that the preload is still waiting when
  // its clip is removed.
  mixer.EventQueue(queue).PostEvent(TSmartPointer<IMMEEvent>(gate.Get()));
  mixer.CheckForPreload(false);
  EXPECT_EQ(mixer.GetVideoAskedPreloads(), 1);
  mixer.RemoveVideo(edit, clip);
  gate->Open();
  ASSERT_EQ(mixer.EventQueue(queue).WaitIdle(-1), 0);
  // The queued preload still runs after the removal. It must give back its place in the asked
  // count and load nothing, otherwise the count would stay at 1 and use up room under the preload
  // limit.
  EXPECT_EQ(mixer.GetVideoAskedPreloads(), 0);
  EXPECT_EQ(mixer.GetVideoLauncherMapSize(), 0u);
}

TEST_F(PlaylistScheduleTest, AspectConvertersSetTheClipsConversion) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  const int clip = Clip(mixer, edit, 0, 1000);
  // This call is accepted, yet it answers 0 like the refusals below. What tells them apart is the
  // clip's aspect parameters, which take the settings, while its effect list stays empty.
  EXPECT_EQ(
      mixer.AddVideoClipFx(edit, clip, "ASPECT4.DLL", 0, 1000, 0, "<config><cvt>2</cvt><hoffs>90</hoffs></config>"), 0);
  const videoElement* v = mixer.GetVideoElementFromIndex(edit, clip);
  EXPECT_EQ(v->arcParameters.m_nConversion, 2);
  EXPECT_EQ(v->arcParameters.m_nFramingOffset, 1250);
  EXPECT_TRUE(v->clipFxs->empty());
  // Refusals answer 0 and are logged with the plug-in's name.
  EXPECT_EQ(mixer.AddVideoClipFx(edit, 9, "fx_probe", 0, 10, 0, nullptr), 0);
  EXPECT_TRUE(m_log.Contains("ERROR CMMEPlaylistMixer::AddVideoClipFx - fx_probe - Video index not valid."));
  EXPECT_EQ(mixer.AddVideo(edit + 1, "x.mxf", "src_probe", 0, 10, &kTcIn, &kTcIn, 1, 0), 0);
  EXPECT_TRUE(m_log.Contains("ERROR CMMEPlaylistMixer::AddVideo - x.mxf - not adding video because editID 1"));
}

TEST_F(PlaylistScheduleTest, UnloadEditKeepsTheListedVideoOnly) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  for (double t : {0.0, 100.0, 200.0}) Clip(mixer, edit, t, 100);
  const int sound = Sound(mixer, edit, 0, 0, 300);
  mixer.CheckForPreload(true);
  ASSERT_EQ(mixer.GetVideoLauncherMapSize(), 3u);
  // The list holds the video indexes to keep. It does not protect audio, so the sound is released
  // along with clips 1 and 3.
  mixer.UnloadEdit(mixer.FindEdit(edit), {2}, true, false, false);
  EXPECT_EQ(MainStatus(mixer, edit, 1), eUnloaded);
  EXPECT_EQ(MainStatus(mixer, edit, 2), ePreloaded);
  EXPECT_EQ(MainStatus(mixer, edit, 3), eUnloaded);
  EXPECT_EQ(mixer.GetAudioElementFromIndex(edit, sound)->status, eUnloaded);
  EXPECT_EQ(mixer.GetVideoLauncherMapSize(), 1u);
  EXPECT_EQ(mixer.GetAudioLauncherMapSize(), 0u);
  // Queued releases, audio left alone; a failed slot becomes free.
  mixer.GetVideoElementFromIndex(edit, 1)->status = eLoadFailed;
  const int queue = mixer.GetNextEventQueue();
  mixer.UnloadEdit(mixer.FindEdit(edit), {}, false, false, true);
  ASSERT_EQ(mixer.EventQueue(queue).WaitIdle(-1), 0);
  EXPECT_EQ(MainStatus(mixer, edit, 1), eUnloaded);
  EXPECT_EQ(MainStatus(mixer, edit, 2), eUnloaded);
  EXPECT_EQ(mixer.FindEdit(edit)->videoTrack->loadedCount, 0);
}

TEST_F(PlaylistScheduleTest, SourceTimesToMixerTimes) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  const CTimeCode fourSeconds(200u, VrkTbx::VS_PAL, -1);
  // Four seconds of source play in two seconds of the edit, so the clip runs at double speed.
  const int clip = mixer.AddVideo(edit, "c.mxf", "src_probe", 4000, 2000, &kTcIn, &fourSeconds, 1, 0);
  const CTimeCode oneSecondIn = kTcIn + CTimeCode(50u, VrkTbx::VS_PAL, -1);
  // 50 units of 20 ms are one second of source, which takes 500 ms at double speed: 4000 + 500 =
  // 4500.
  EXPECT_DOUBLE_EQ(mixer.VideoTimeCodeToMixerTime(edit, clip, &oneSecondIn), 4500.0);
  const CTimeCode before = kTcIn - 1;
  // One unit before the in point is outside the clip. That and an unknown index both answer -1,
  // which cannot be mistaken for a position.
  EXPECT_DOUBLE_EQ(mixer.VideoTimeCodeToMixerTime(edit, clip, &before), -1.0);
  EXPECT_DOUBLE_EQ(mixer.VideoTimeCodeToMixerTime(edit, clip + 1, &kTcIn), -1.0);
  const int sound = mixer.AddAudio(edit, 1, "s.wav", "src_probe", 1000, 1000, 20.0, 1.0, -1);
  // Audio source times are in seconds: 0.25 s after the in point of 20.0 is 250 ms after the
  // sound's start at 1000.
  EXPECT_DOUBLE_EQ(mixer.AudioSourceTimeToMixerTime(edit, sound, 20.25), 1250.0);
  EXPECT_DOUBLE_EQ(mixer.AudioSourceTimeToMixerTime(edit, sound + 1, 20.25), -1.0);
}

TEST_F(PlaylistScheduleTest, RemovingALoadedClipLetsTheEditGo) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  const int clip = Clip(mixer, edit, 0, 1000);
  const int sound = Sound(mixer, edit, 0, 0, 1000);
  mixer.CheckForPreload(true);
  ASSERT_EQ(mixer.FindEdit(edit)->videoTrack->loadedCount, 1);
  mixer.RemoveVideo(edit, clip);
  mixer.RemoveAudio(edit, sound);
  EXPECT_EQ(mixer.GetVideoLauncherMapSize(), 0u);
  EXPECT_EQ(mixer.GetAudioLauncherMapSize(), 0u);
  // Removing the elements has already released their sources, so the edit can go without an
  // UnloadEdit first.
  EXPECT_EQ(mixer.RemoveEdit(edit), 1);
}

TEST_F(PlaylistScheduleTest, EmptyPlaylistPausesAndReleasesEverything) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  Clip(mixer, edit, 0, 1000);
  mixer.CheckForPreload(true);
  // Calls the base class version directly, which puts the mixer into play without going through
  // the playlist mixer's own state handling.
  mixer.CMMEMixer::SetState(kStatePlay);
  mixer.EmptyPlaylist(false);
  EXPECT_TRUE(
      m_log.Contains("WARN CMMEPlaylistMixer::EmptyPlaylist - EmptyPlaylist was called but state was 1 --> "
                     "Forcing pause state"));
  EXPECT_TRUE(m_log.Contains("INFO CMMEPlaylistMixer::EmptyPlaylist - EMPTY PLAYLIST DONE"));
  EXPECT_EQ(mixer.GetState(), kStatePause);
  EXPECT_EQ(mixer.GetEditCount(), 0u);
  EXPECT_EQ(mixer.GetVideoLauncherMapSize(), 0u);
  EXPECT_EQ(mixer.GetCurrentEditId(), -1);
  // Emptying also restarts the numbering, so the next edit gets id 0 again and ids kept from
  // before must not be reused.
  EXPECT_EQ(mixer.CreateEdit(0, -1), 0);
}

TEST_F(PlaylistScheduleTest, PositionSteps) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  Clip(mixer, edit, 0, 1000);
  mixer.SetPosition(940);
  mixer.AdvancePosition(kStatePlay, false);
  // One 40 ms step from 940. The next would reach 1020, past the end at 1000, so the position goes
  // to 1000 - 40 = 960 instead.
  EXPECT_DOUBLE_EQ(mixer.GetMixerTime(), 980.0);
  mixer.AdvancePosition(kStatePlay, false);
  EXPECT_DOUBLE_EQ(mixer.GetMixerTime(), 960.0);  // end reached: one frame back, paused
  EXPECT_EQ(mixer.GetState(), kStatePause);
  mixer.SetPosition(980);
  mixer.AdvancePosition(kStatePlay, true);  // the state change to pause holds one step
  EXPECT_DOUBLE_EQ(mixer.GetMixerTime(), 980.0);
  mixer.AdvancePosition(kStatePlay, true);  // a playlist event carries play on
  EXPECT_DOUBLE_EQ(mixer.GetMixerTime(), 1020.0);
  mixer.SetPosition(20);
  mixer.AdvancePosition(kStatePlayReverse, false);
  // A step back from 20 would give -20, so the position stops at 0.
  EXPECT_DOUBLE_EQ(mixer.GetMixerTime(), 0.0);
}

TEST_F(PlaylistScheduleTest, DumpsMatchTheirGoldens) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  Clip(mixer, edit, 0, 1000, "clip;OvxFtp=login:pw@a,b");
  Clip(mixer, edit, 1000, 500);
  Sound(mixer, edit, 1, 0, 1500);
  mixer.CheckForPreload(true);
  std::ostringstream playlist;
  mixer.dbgDumpPlaylist(playlist);
  const std::string text = playlist.str();
  // From this label on the text depends on the machine, so only the part before it is compared
  // with the golden, and the rest just has to contain the frequency label.
  const size_t cpu = text.find("CPU Number");
  ASSERT_NE(cpu, std::string::npos);
  EXPECT_EQ(text.substr(0, cpu), Golden("dump_playlist.txt"));
  EXPECT_NE(text.find("\r\nCPU frequency       : ", cpu), std::string::npos);
  std::ostringstream buffers;
  mixer.dbgDumpBufferState(buffers);
  EXPECT_EQ(buffers.str(), Golden("dump_buffers.txt"));
}

// Runs three threads against one edit: this one adds and removes elements, one schedules and
// queues preloads, one looks elements up. It is the counts at the end that show whether a removal
// and a queued preload crossed without losing a source.
TEST_F(PlaylistScheduleTest, EditsAgainstLookUpsAndQueuedPreloads) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  for (int i = 0; i < 6; ++i) Clip(mixer, edit, 200.0 * i, 200);
  std::atomic<bool> stop{false};
  qvn::platform::Thread scheduler([&] {
    while (!stop.load()) {
      mixer.CheckForPreload(false);
      // Five ticks use up the PAL pause of five frames, so every pass may queue another preload
      // and the removals meet as many of them as possible.
      mixer.TickPreloadCountdowns();
      mixer.TickPreloadCountdowns();
      mixer.TickPreloadCountdowns();
      mixer.TickPreloadCountdowns();
      mixer.TickPreloadCountdowns();
    }
  });
  qvn::platform::Thread reader([&] {
    while (!stop.load()) {
      CMMEComposer::EditPtr e = mixer.FindEdit(edit);
      // Held for the whole walk, since the elements are plain pointers and a removal on the main
      // thread could otherwise free one while it is being read.
      CMRSWLock::CReadGuard g(&e->lock);
      for (videoElement* v : mixer.GetVideoElementsFromMixerTime(e, 300.0)) {
        EXPECT_GT(v->index, 0);
      }
      EXPECT_GE(mixer.GetEditDuration(edit), 0.0);
    }
  });
  for (int i = 0; i < 150; ++i) {
    // The start moves between 100 and 106, so the added clip overlaps the fixed ones and the
    // edit's contents keep changing around the time the reader asks for.
    const int v = Clip(mixer, edit, 100.0 + i % 7, 300);
    const int a = Sound(mixer, edit, i % 3, 50.0, 300);
    mixer.RemoveVideo(edit, v);
    mixer.RemoveAudio(edit, a);
  }
  stop = true;
  scheduler.join();
  reader.join();
  // The queues are drained only after the scheduler has ended, because it could otherwise post new
  // preloads behind the wait.
  for (int q = 0; q < 16; ++q) ASSERT_EQ(mixer.EventQueue(q).WaitIdle(-1), 0);
  // Every source the launchers hold is counted by the edit, and none is lost
  // with a removed element.
  CMMEComposer::EditPtr e = mixer.FindEdit(edit);
  EXPECT_EQ(static_cast<size_t>(e->videoTrack->loadedCount), mixer.GetVideoLauncherMapSize());
  EXPECT_EQ(static_cast<size_t>(e->audioTracks->loadedCount), mixer.GetAudioLauncherMapSize());
  EXPECT_EQ(mixer.GetVideoAskedPreloads(), 0);
  EXPECT_EQ(mixer.GetAudioAskedPreloads(), 0);
  // The fixed clips may still be loaded, so their sources are released before the edit is removed.
  mixer.UnloadEdit(e, {}, true, false, false);
  EXPECT_EQ(mixer.GetVideoLauncherMapSize(), 0u);
  EXPECT_EQ(mixer.RemoveEdit(edit), 1);
}

namespace {

// The playlist lines logged, by their keyword.
std::vector<std::string> PlaylistKeywords(const LogCapture& log) {
  std::vector<std::string> out;
  for (const std::string& line : log.Lines()) {
    const size_t at = line.find("[PLST");
    if (at == std::string::npos) continue;
    const size_t close = line.find("]   ", at);
    if (close == std::string::npos) continue;
    // Skips the bracket and the three blanks after it, then keeps the text up to the next blank or
    // tab: a line with "]   VIDEO clip" gives VIDEO. Lines without either marker are left out.
    const std::string rest = line.substr(close + 4);
    out.push_back(rest.substr(0, rest.find_first_of(" \t")));
  }
  return out;
}

}  // namespace

TEST_F(PlaylistScheduleTest, TheFirstClipOfAnEditWritesThePlaylistHeader) {
  CLoggingMixer mixer;
  const int edit = mixer.CreateEdit(0, -1);
  // Counts what is already in the log, so that only lines written from the first clip on are
  // compared.
  const size_t before = PlaylistKeywords(m_log).size();
  Clip(mixer, edit, 0, 1000);
  Clip(mixer, edit, 1000, 1000);
  Sound(mixer, edit, 0, 0, 500);
  const int audioOnly = mixer.CreateEdit(1, -1);
  Sound(mixer, audioOnly, 0, 0, 500);
  std::vector<std::string> lines = PlaylistKeywords(m_log);
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
  // The four header lines come once, before the first clip, and later elements add one line each.
  // The edit with only audio gets the VRK_PLAYLISTMIXER line but none of the lines about system
  // and video.
  EXPECT_EQ(lines, (std::vector<std::string>{"VRK_PLAYLISTMIXER", "SYSTEM", "VIDEO_RESOLUTION", "VIDEO_RATIO", "VIDEO",
                                             "VIDEO", "AUDIO", "VRK_PLAYLISTMIXER", "AUDIO"}));
}

TEST_F(PlaylistScheduleTest, AFailedLayerEffectIsNotAskedAgain) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  mixer.SetCurrentEditId(edit);
  const int good = mixer.AddVideoFx(edit, "fx_probe", 0, 1000, 0, nullptr);
  const int bad = mixer.AddVideoFx(edit, "no_such_fx", 0, 1000, 1, nullptr);
  CMMEComposer::EditPtr e = mixer.FindEdit(edit);
  // Three passes give the failed effect two chances to be tried again. Its eLoadFailed status has
  // to keep it out of them, so the log line for element 2 appears once.
  for (int pass = 0; pass < 3; ++pass) mixer.CheckForPreload(true);
  EXPECT_EQ(mixer.GetVideoFxElementFromIndex(e, good)->fxStatus, ePreloaded);
  EXPECT_EQ(mixer.GetVideoFxElementFromIndex(e, bad)->fxStatus, eLoadFailed);
  int asked = 0;
  for (const std::string& line : m_log.Lines()) {
    if (line.find("CheckForPreload edit id 0 Video FX element 2") != std::string::npos) ++asked;
  }
  EXPECT_EQ(asked, 1);
  // Past its end the loaded one is let go.
  mixer.SetPosition(3500);
  mixer.CheckForPreload(true);
  EXPECT_EQ(mixer.GetVideoFxElementFromIndex(e, good)->fxStatus, eUnloaded);
}

namespace {

// A clock that only keeps the video system it is given.
class CSystemClock : public IMMEClock {
 public:
  int Start() override { return 0; }
  int Stop(int) override { return 0; }
  bool IsRunning() override { return false; }
  double GetFrameDurationMs() override { return 40.0; }
  int GetAudioSamplesForFrame() override { return 1920; }
  int GetVideoSystem() override { return videoSystem; }
  void SetVideoSystem(int n) override { videoSystem = n; }
  // Counted rather than acted on, so that a test can tell a refresh from a change of the video
  // system.
  void RefreshVideoSystem() override { ++refreshed; }
  IMMEMixer* SetMixer(IMMEMixer*) override { return nullptr; }
  int videoSystem = 0;
  int refreshed = 0;
};

}  // namespace

TEST_F(PlaylistScheduleTest, SkipFieldClipsOfFieldRatesSetTheClocksFrameRate) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  CSystemClock clock;
  mixer.SetClock(&clock);
  const int edit = mixer.CreateEdit(0, -1);
  const CTimeCode fields(0u, VrkTbx::VideoSystem(6), -1);
  const CTimeCode length(100u, VrkTbx::VideoSystem(6), -1);
  const struct {
    const char* source;
    int clockSystem;
  } cases[] = {{"src_probe", 0}, {"src_probe;-skipfield", 3}};
  for (const auto& k : cases) {
    // Reset for each case, so a value left by the previous clip cannot pass for one set by this
    // one. Without the option in the source name the clock has to stay at 0.
    clock.videoSystem = 0;
    mixer.AddVideo(edit, "clip", k.source, 0, 2000, &fields, &length, 1, 0);
    EXPECT_EQ(clock.videoSystem, k.clockSystem) << k.source;
  }
  mixer.SetVideoSystem(VrkTbx::VS_PAL);
  // Exactly one refresh, from the call just above: adding the clips set the system directly and
  // asked for none.
  EXPECT_EQ(clock.refreshed, 1);
  // The clock was declared after the mixer and is therefore destroyed first, so it is detached
  // before the mixer could be left with a dangling pointer.
  mixer.SetClock(nullptr);
  // Emptied while stopped: no warning.
  mixer.EmptyPlaylist(false);
  EXPECT_FALSE(m_log.Contains("EmptyPlaylist was called but state was"));
}

}  // namespace playlist_schedule_test

/*
 * Drives CMMEPlaylistMixer one step at a time: construction, edit queries, time conversion,
 * preloading, unloading and fetching. Most preload cases mark an element's slot as asked, call the
 * preload method directly and then compare the slot's status, its launcher index, the track's
 * loaded count and the calls the probe source recorded. A slot goes from asked to preloaded or
 * failed, and an unload returns it to unloaded with launcher index -1. The fixture's log capture
 * m_log supplies the messages that tell apart exits which leave the same state.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerEvents.h"
#include "mmemixer/playlist/tests/PlaylistTestSupport.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/debugout/debug_output.h"
#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"

using namespace MMEComposer;

namespace playlist_mixer_test {
namespace {

using playlisttest::kTenHours;
using playlisttest::kTwoSeconds;

using playlisttest::CEventRecorder;
using PlaylistMixerTest = playlisttest::PlaylistMixerTest;

// Counts its destructions.
class CCountedMixer : public CMMEPlaylistMixer {
 public:
  // The counter belongs to the caller and has to outlive the mixer, since the destructor writes
  // through the pointer.
  explicit CCountedMixer(int* destroyed)
      : CMMEPlaylistMixer(nullptr, playlisttest::TestPlugins()), m_destroyed(destroyed) {}
  ~CCountedMixer() override { ++*m_destroyed; }

 private:
  int* m_destroyed;
};

// Adds a clip that fills 0 to 2000 ms of the edit and plays two seconds of source from
// 10:00:00:00. The qualified call runs CMMEComposer's own AddVideo without virtual dispatch.
// Returns the element index that the lookup, preload and unload methods take.
int AddProbeClip(CMMEPlaylistMixer& m, int edit, const char* source = "src_probe", const char* media = "clip.mxf") {
  return m.CMMEComposer::AddVideo(edit, media, source, 0, 2000, kTenHours, kTwoSeconds, 1, 0);
}

// The preload methods act on a slot in this status and otherwise just warn. Taking a reference
// lets the same helper serve status, statusForRepeat and the audio elements. It does not touch the
// mixer's count of asked preloads, which AskVideoPreload and AskAudioPreload raise.
void AskPreload(int& status) { status = ePreloadAsked; }

}  // namespace

TEST_F(PlaylistMixerTest, BuiltWithDefaultsAndTornDownWhileIdle) {
  {
    // The inner scope ends the mixer before the log is searched, so that messages from its
    // teardown are included.
    CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
    EXPECT_EQ(mixer.GetConfig().maxVideoPreloaded, 10);
    EXPECT_EQ(mixer.GetCurrentEditId(), -1);
    EXPECT_EQ(mixer.GetFirstEditId(), -1);
  }
  EXPECT_TRUE(
      m_log.Contains("INFO CMMEPlaylistMixer::SetConfig - "
                     "CMMEPlaylistMixer::CConfig::\n    playoutOnly : 0"));
  // Idle threads end at once: nothing was given up on.
  EXPECT_FALSE(m_log.Contains("did not end"));
  CMMEPlaylistMixer editRender(kEditRenderPlaylistMixerConfig, playlisttest::TestPlugins());
  EXPECT_TRUE(editRender.GetConfig().playoutOnly);
  EXPECT_EQ(editRender.GetConfig().missBeforeDiscard, 1u);
}

// The mixer's effects (here its field interpolator) come from the folders of
// the plug-in manager it is given, not from the process's.
TEST_F(PlaylistMixerTest, EffectsComeFromTheFoldersOfTheGivenManager) {
  const qvn::testsupport::TempDir empty;
  const std::filesystem::path probes = std::filesystem::path(QVN_FX_PROBE).parent_path();
  // With the probe reachable through the process's folder, the throw below proves that the mixer
  // did not look there.
  qvn::platform::plugin::SetPluginFolder(probes);  // the process's folder holds the probe
  using Folders = std::vector<std::filesystem::path>;
  CMMEPlaylistMixer elsewhere(nullptr, std::make_shared<CMMECodecManager>(Folders{empty.Path()}));
  EXPECT_THROW(elsewhere.SetFieldInterpolator("fx_probe"), std::exception);
  // Clearing the process's folder leaves the given manager as the way to the probe. Its first
  // folder is empty, so the load also shows that the search goes on to the second.
  qvn::platform::plugin::SetPluginFolder({});
  CMMEPlaylistMixer mixer(nullptr, std::make_shared<CMMECodecManager>(Folders{empty.Path(), probes}));
  EXPECT_NO_THROW(mixer.SetFieldInterpolator("fx_probe"));
}

TEST_F(PlaylistMixerTest, RemoveAllObserversKeepsTheHardResyncer) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  CEventRecorder other;
  // The calls go through the IMMEMixer interface, the view a host of the mixer would hold.
  IMMEMixer& m = mixer;
  m.AddObserver(&other, false);
  ASSERT_TRUE(m.HasObserver(mixer.GetHardResyncer()));
  m.RemoveAllObservers();
  // The hard resyncer is itself registered as an observer, and clearing the list must not cut it
  // off from the mixer's events.
  EXPECT_TRUE(m.HasObserver(mixer.GetHardResyncer()));
  EXPECT_FALSE(m.HasObserver(&other));
}

TEST_F(PlaylistMixerTest, EitherTableDestroysTheWholeMixerOnce) {
  int destroyed = 0;
  // Deleting through either base must reach the derived destructor, which needs a virtual
  // destructor in both. A count of 1 and then 2 shows that each object was destroyed exactly once.
  IMMEMixer* asMixer = new CCountedMixer(&destroyed);
  delete asMixer;
  EXPECT_EQ(destroyed, 1);
  CMMEComposer* asComposer = new CCountedMixer(&destroyed);
  delete asComposer;
  EXPECT_EQ(destroyed, 2);
}

TEST_F(PlaylistMixerTest, EditQueriesAndNeighbours) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int a = mixer.CreateEdit(1, -1);
  const int b = mixer.CreateEdit(1, -1);
  AddProbeClip(mixer, b);
  // The sound runs 1000 ms past the 2000 ms clip, so the edit's duration of 3000 comes from the
  // audio.
  mixer.CMMEComposer::AddAudio(b, 0, "a.wav", "src_probe", 0, 3000, 0, 3, -1);
  EXPECT_EQ(mixer.GetFirstEditId(), a);
  EXPECT_EQ(mixer.GetNextEditId(a), b);
  EXPECT_EQ(mixer.GetNextEditId(b), -1);
  EXPECT_EQ(mixer.GetPreviousEditId(b), a);
  EXPECT_EQ(mixer.GetPreviousEditId(a), -1);
  // An unknown edit id gets neutral answers from the queries: -1 for a neighbour, 0 for a duration
  // or an aspect ratio, false for HasAudio.
  EXPECT_EQ(mixer.GetPreviousEditId(42), -1);
  EXPECT_DOUBLE_EQ(mixer.GetEditDuration(b), 3000.0);
  EXPECT_DOUBLE_EQ(mixer.GetEditDuration(42), 0.0);
  EXPECT_DOUBLE_EQ(mixer.GetDuration(), 3000.0);
  EXPECT_TRUE(mixer.HasVideo(b));
  EXPECT_FALSE(mixer.HasVideo(a));
  EXPECT_FALSE(mixer.HasAudio(42));
  EXPECT_TRUE(mixer.IsAtStart(b));
  EXPECT_FALSE(mixer.IsAtEnd(b));
  // The edit lasts 3000 ms and a frame 40 ms, so 2960 is the start of the last frame and already
  // counts as the end.
  mixer.FindEdit(b)->playPosition = 2960.0;  // one frame before the end
  EXPECT_TRUE(mixer.IsAtEnd(b));
  mixer.SetVideoAspectRatio(b, 3);
  EXPECT_EQ(mixer.GetVideoAspectRatio(b), 3);
  EXPECT_EQ(mixer.GetVideoAspectRatio(42), 0);
  // The cast picks the overload that takes an edit pointer; a bare nullptr would not name it
  // clearly.
  EXPECT_EQ(mixer.GetVideoAspectRatio(static_cast<const editElement*>(nullptr)), 0);

  CMMEPlayListEvent repeat(nullptr, CMMEPlayListEvent::kRepeat, 2);
  EXPECT_EQ(mixer.AddPlayListEvent(b, &repeat), 1);
  // A null event is refused with 0 and takes no id, so id 2 stays unknown below.
  EXPECT_EQ(mixer.AddPlayListEvent(b, nullptr), 0);
  EXPECT_FALSE(mixer.FindPlayListEvent(1).IsNull());
  EXPECT_TRUE(mixer.FindPlayListEvent(2).IsNull());
  // Mixer events last one frame of the video system.
  EXPECT_EQ(mixer.AddMixerEvent(b, &repeat, 100.0), 1);
  // One PAL frame is 1000 / 25 = 40 ms.
  EXPECT_DOUBLE_EQ(mixer.GetEventElementFromMixerTime(b, 100.0).front()->duration, 40.0);
  EXPECT_EQ(mixer.AddMixerEvent(42, &repeat, 100.0), 0);
  EXPECT_TRUE(m_log.Contains("ERROR CMMEPlaylistMixer::AddMixerEvent - "));
}

TEST_F(PlaylistMixerTest, TimeMapping) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  mixer.SetVideoSystem(VrkTbx::VS_PAL);
  // Snapping goes to the nearest multiple of 40 ms, and a tie goes to the later frame: 20 becomes
  // 40, 60 becomes 80, and -20 becomes 0 rather than -40.
  const struct { double t, snapped; } snaps[] = {{20.0, 40.0}, {19.99, 0.0}, {60.0, 80.0}, {-20.0, 0.0}};
  for (const auto& k : snaps) EXPECT_DOUBLE_EQ(mixer.SnapToFrame(k.t), k.snapped) << k.t;

  videoElement v;
  v.mixerTimeIn = 1000.0;
  v.mixerDuration = 2000.0;
  v.tcIn = kTenHours;
  v.tcDuration = kTwoSeconds;
  const unsigned base = kTenHours.GetFieldCount();
  // PAL has 50 fields a second, so 500 ms into the clip is 25 fields past its in point.
  const struct {
    double t;
    unsigned fields;
  } video[] = {{1000.0, base}, {1500.0, base + 25}, {3000.0, base + 100}};
  // At the exact end the time is taken 1 ms earlier: 1999 ms is 99.95 fields.
  for (const auto& k : video) EXPECT_EQ(mixer.VideoSourceTimeCode(v, k.t, 0).GetFieldCount(), k.fields) << k.t;
  // The inverse direction: 50 fields are 1000 ms, added to the clip's start at 1000.
  EXPECT_DOUBLE_EQ(mixer.VideoMixerTime(v, CTimeCode(base + 50, VrkTbx::VS_PAL, -1)), 2000.0);
  // A still shorter than two frames, stretched: its first frame all along.
  v.tcDuration = CTimeCode(2u, VrkTbx::VS_PAL, -1);
  EXPECT_EQ(mixer.VideoSourceTimeCode(v, 2900.0, 0).GetFieldCount(), base);

  audioElement a;
  a.mixerTimeIn = 0.0;
  a.mixerDuration = 1010.0;
  a.sourceTimeIn = 5.0;
  // Mixer times are in milliseconds and audio source times in seconds: 5 + 0.5, plus 0.00001 that
  // keeps a later conversion to a sample number from landing one sample low. The inverse on the
  // next line adds no such margin.
  EXPECT_NEAR(CMMEPlaylistMixer::AudioSourceTime(a, 500.0), 5.50001, 1e-9);
  EXPECT_DOUBLE_EQ(CMMEPlaylistMixer::AudioMixerTime(a, 5.5), 500.0);
  // 48000 samples a second over 25 frames.
  EXPECT_EQ(mixer.GetAudioSamplesPerFrame(), 1920);

  // A clip ending 10 ms into the frame asks for 480 samples, with a notice.
  const std::string notice = ::testing::TempDir() + "/plst_notice.txt";
  FILE* f = std::fopen(notice.c_str(), "w+");
  ASSERT_NE(f, nullptr);
  // Debug output is sent to a file so that the notice can be read back.
  qvn::platform::SetDebugOutputFd(fileno(f));
  // The clip ends at 1010, which leaves 10 ms of the 40 ms frame: 10 * 48 = 480 samples. From 900
  // a whole frame still fits, hence 1920.
  EXPECT_EQ(mixer.GetAudioUnitNbSamplesFromMixertime(a, 1000.0), 480);
  EXPECT_EQ(mixer.GetAudioUnitNbSamplesFromMixertime(a, 900.0), 1920);
  // The descriptor is withdrawn before the file is closed; otherwise later debug output would go
  // to a closed descriptor.
  qvn::platform::SetDebugOutputFd(-1);
  std::fclose(f);
  std::ifstream in(notice);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line,
            "GetAudioUnitNbSamplesFromMixertime returned exceptionnal "
            "value 10.000000 * 48 khz");
  std::remove(notice.c_str());

  const int edit = mixer.CreateEdit(0, -1);
  // The initial timecode, given in fields, is what mixer time 0 of the edit stands for. One second
  // later maps to 1000 ms, and one second earlier is held at 0 instead of going negative.
  mixer.SetInitialTC(edit, base);
  EXPECT_DOUBLE_EQ(mixer.TimeCodeToMixerTime(edit, CTimeCode(base + 50, VrkTbx::VS_PAL, -1)), 1000.0);
  EXPECT_DOUBLE_EQ(mixer.TimeCodeToMixerTime(edit, CTimeCode(base - 50, VrkTbx::VS_PAL, -1)), 0.0);
  EXPECT_EQ(mixer.MixerTimeToTimeCode(edit, 1000.0).GetFieldCount(), base + 50);
  EXPECT_FALSE(mixer.MixerTimeToTimeCode(edit + 1, 0.0).IsValid());
}

TEST_F(PlaylistMixerTest, VideoPreloadOpensPositionsAndReadsAhead) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  const int forward = AddProbeClip(mixer, edit);
  const int backward = AddProbeClip(mixer, edit);
  CMMEComposer::EditPtr e = mixer.FindEdit(edit);
  videoElement* v = mixer.GetVideoElementFromIndex(edit, forward);
  AskPreload(v->status);
  // Raises the count that the preload lowers again when it finishes, which is why the count is 0
  // below.
  mixer.AskVideoPreload();
  // The third argument selects reverse play, the last one the repeat slot.
  mixer._videoPreloadById(edit, forward, 0, false);
  EXPECT_EQ(v->status, ePreloaded);
  EXPECT_EQ(v->launcher_index, 1);
  EXPECT_EQ(e->videoTrack->loadedCount, 1);
  EXPECT_EQ(mixer.GetVideoAskedPreloads(), 0);
  const std::string base = std::to_string(kTenHours.GetFieldCount());
  EXPECT_NE(Calls().find(" GotoTC " + base + "\n"), std::string::npos) << Calls();
  // The 12 is the default videoPreloadSize, and the 0 after it means forward; the reverse preload
  // further down records a 1.
  EXPECT_NE(Calls().find(" Preload 12 0\n"), std::string::npos) << Calls();
  EXPECT_NE(Calls().find(" SetPriority -2\n"), std::string::npos) << Calls();
  EXPECT_TRUE(
      m_log.Contains("INFO CMMEPlaylistMixer::_videoPreload - P edit "
                     "id = 0 (repeatLauncher = 0) mixertime = "
                     "0Video element 1 [clip.mxf] preloaded in "));

  // Reverse: on the last frame of the clip, 10:00:01:24, read backwards; the
  // repeat slot is its own.
  videoElement* r = mixer.GetVideoElementFromIndex(edit, backward);
  // Only statusForRepeat is asked, so the ordinary status must still be eUnloaded afterwards.
  AskPreload(r->statusForRepeat);
  mixer._videoPreloadById(edit, backward, 1, true);
  EXPECT_EQ(r->statusForRepeat, ePreloaded);
  EXPECT_EQ(r->status, eUnloaded);
  // Two seconds are frames 0 to 49, so the last one is 49 frames, or 98 fields, past 10:00:00:00.
  const CTimeCode last(10, 0, 1, 24, false, VrkTbx::VS_PAL);
  EXPECT_NE(Calls().find(" GotoTC " + std::to_string(last.GetFieldCount()) + "\n"), std::string::npos) << Calls();
  EXPECT_NE(Calls().find(" Preload 12 1\n"), std::string::npos);
  // The track's count covers ordinary and repeat slots together.
  EXPECT_EQ(e->videoTrack->loadedCount, 2);

  // A second run finds the slot loaded: a warning, no change.
  mixer._videoPreloadById(edit, forward, 0, false);
  EXPECT_TRUE(
      m_log.Contains("WARN CMMEPlaylistMixer::_videoPreload - F Video "
                     "element 1 already in status 7"));
  EXPECT_EQ(v->launcher_index, 1);

  // Unloads release the sources; then the edit can go.
  EXPECT_EQ(mixer.RemoveEdit(edit), 0);
  mixer._videoUnloadById(edit, forward, false);
  mixer._videoUnloadById(edit, backward, true);
  EXPECT_EQ(v->status, eUnloaded);
  EXPECT_EQ(v->launcher_index, -1);
  EXPECT_EQ(e->videoTrack->loadedCount, 0);
  EXPECT_EQ(mixer.GetVideoLauncherMapSize(), 0u);
  EXPECT_EQ(mixer.RemoveEdit(edit), 1);
}

TEST_F(PlaylistMixerTest, RefusedPushFailsTheSlotAndTellsTheObservers) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  CEventRecorder recorder;
  mixer.AddObserver(&recorder, false);
  const int edit = mixer.CreateEdit(0, -1);
  // The source refuses to open, and the media name carries a login and password so that the
  // messages about the failure can be searched for them.
  const int clip = AddProbeClip(mixer, edit, "src_probe;--fail_open", "clip.mxf;OvxFtp=login:pw@a,b");
  videoElement* v = mixer.GetVideoElementFromIndex(edit, clip);
  AskPreload(v->status);
  mixer.AskVideoPreload();
  mixer._videoPreloadById(edit, clip, 0, false);
  EXPECT_EQ(v->status, eLoadFailed);
  // A failed push leaves a negative launcher index and no loaded count, yet the asked count still
  // falls, so a failure does not use up a preload place.
  EXPECT_LT(v->launcher_index, 0);
  EXPECT_EQ(mixer.FindEdit(edit)->videoTrack->loadedCount, 0);
  EXPECT_EQ(mixer.GetVideoAskedPreloads(), 0);
  ASSERT_EQ(recorder.events.size(), 1u);
  EXPECT_EQ(recorder.events[0].first, 3);
  // The login may appear in the event text, but the password after it must not, neither here nor
  // in any captured log line.
  EXPECT_EQ(recorder.events[0].second.rfind("Failed to preload a video element [1: clip.mxf;OvxFtp=login:", 0), 0u)
      << recorder.events[0].second;
  EXPECT_EQ(recorder.events[0].second.find(":pw@"), std::string::npos) << recorder.events[0].second;
  EXPECT_NE(recorder.events[0].second.find("][codec: src_probe;--fail_open]"), std::string::npos);
  for (const std::string& line : m_log.Lines()) EXPECT_EQ(line.find(":pw@"), std::string::npos) << line;
  mixer.RemoveObserver(&recorder);
}

TEST_F(PlaylistMixerTest, AskedPreloadCountsFallOnEveryExit) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  const int audio = mixer.CMMEComposer::AddAudio(edit, 3, "a.wav", "src_probe", 0, 2000, 1.0, 2.0, -1);
  // Three audio calls leave early and one succeeds, so the count goes 4 to 1 and then to 0. Of the
  // three video asks, two leave early, and 1 remains.
  for (int i = 0; i < 4; ++i) mixer.AskAudioPreload();
  for (int i = 0; i < 3; ++i) mixer.AskVideoPreload();
  mixer._audioPreloadById(edit, 99, 0, false);         // no such element
  mixer._audioPreloadById(edit + 5, audio, 0, false);  // no such edit
  mixer._audioPreloadById(edit, audio, 0, false);      // not asked: warning
  EXPECT_TRUE(
      m_log.Contains("WARN CMMEPlaylistMixer::_audioPreload - F Audio "
                     "element 1 mixertime =0 already in "
                     "status 2"));
  EXPECT_EQ(mixer.GetAudioAskedPreloads(), 1);
  audioElement* a = mixer.GetAudioElementFromIndex(edit, audio);
  AskPreload(a->status);
  mixer._audioPreloadById(edit, audio, 0, false);
  EXPECT_EQ(a->status, ePreloaded);
  EXPECT_EQ(mixer.GetAudioAskedPreloads(), 0);
  EXPECT_EQ(mixer.FindEdit(edit)->audioTracks->loadedCount, 1);
  // The source is positioned at the element's source time of 1.0 second; the 500 in the next check
  // is the default audio preload length in milliseconds.
  EXPECT_NE(Calls().find(" GotoTS 1.000"), std::string::npos) << Calls();
  EXPECT_NE(Calls().find(" Preload 500.000 0"), std::string::npos) << Calls();
  // The edit holds a sound but no video, so index 1 finds no video element, and the following call
  // finds no edit.
  mixer._videoPreloadById(edit, 1, 0, false);
  mixer._videoPreloadById(edit + 5, 1, 0, false);
  EXPECT_EQ(mixer.GetVideoAskedPreloads(), 1);
  mixer._audioUnloadById(edit, audio, false);
  EXPECT_EQ(a->launcher_index, -1);
  EXPECT_EQ(mixer.FindEdit(edit)->audioTracks->loadedCount, 0);
  EXPECT_EQ(mixer.GetAudioLauncherMapSize(), 0u);
}

TEST_F(PlaylistMixerTest, QueuedPreloadAfterUnloadAskLeavesTheSlot) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  const int clip = AddProbeClip(mixer, edit);
  videoElement* v = mixer.GetVideoElementFromIndex(edit, clip);
  // This is the state left when an unload is asked while a preload still waits in the queue.
  v->status = eUnloadAsked;
  mixer.AskVideoPreload();
  // Order matters: the preload runs first, finds eUnloadAsked, warns and lowers the asked count
  // without opening anything. The unload behind it then brings the slot to eUnloaded.
  mixer.EventQueue(0).PostEvent(
      TSmartPointer<IMMEEvent>(new CMMEPlaylistMixer::CVideoPreloadEvent(&mixer, clip, 0, edit, false)));
  mixer.EventQueue(0).PostEvent(
      TSmartPointer<IMMEEvent>(new CMMEPlaylistMixer::CVideoUnloadEvent(&mixer, clip, edit, false)));
  // The slot is read after the queue has run dry, since both events change it.
  ASSERT_EQ(mixer.EventQueue(0).WaitIdle(-1), 0);
  EXPECT_TRUE(m_log.Contains("F Video element 1 already in status 0"));
  EXPECT_EQ(v->status, eUnloaded);
  EXPECT_EQ(v->launcher_index, -1);
  EXPECT_EQ(mixer.GetVideoAskedPreloads(), 0);
  EXPECT_EQ(mixer.FindEdit(edit)->videoTrack->loadedCount, 0);
}

TEST_F(PlaylistMixerTest, LayerEffectsLoadOnceAndFailuresStay) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  const int good = mixer.CMMEComposer::AddVideoFx(edit, "fx_probe", 0, 1000, 1, "<config/>");
  const int bad = mixer.CMMEComposer::AddVideoFx(edit, "no_such_fx", 0, 1000, 2, nullptr);
  CMMEComposer::EditPtr e = mixer.FindEdit(edit);
  videoFxElement* fx = mixer.GetVideoFxElementFromIndex(e, good);
  fx->fxStatus = ePreloadAsked;
  mixer._videoFxPreloadById(edit, good);
  EXPECT_EQ(fx->fxStatus, ePreloaded);
  EXPECT_TRUE(fx->proxy->IsLoaded());
  EXPECT_TRUE(
      m_log.Contains("INFO CMMEPlaylistMixer::_videoFxPreload - P edit "
                     "id 0 mixertime =0 Video FX element 1 in "));
  // A preloaded effect that nobody asked for again gets a warning and keeps its instance.
  mixer._videoFxPreloadById(edit, good);
  EXPECT_TRUE(m_log.Contains("F Video FX element 1 mixertime =0 already in status 7"));

  // Unloaded status with the instance still held: no second load.
  fx->fxStatus = ePreloadAsked;
  mixer._videoFxPreloadById(edit, good);
  EXPECT_TRUE(m_log.Contains("Video FX element already preloaded 1 in "));
  EXPECT_EQ(fx->fxStatus, ePreloaded);
  mixer._videoFxUnloadById(edit, good);
  EXPECT_EQ(fx->fxStatus, eUnloaded);
  EXPECT_FALSE(fx->proxy->IsLoaded());
  EXPECT_TRUE(
      m_log.Contains("INFO CMMEPlaylistMixer::_videoFxUnload - U edit "
                     "id 0 Video FX element 1"));

  // An effect that cannot be loaded ends as eLoadFailed, with the reason in the log and no
  // exception leaving the preload.
  videoFxElement* failing = mixer.GetVideoFxElementFromIndex(e, bad);
  failing->fxStatus = ePreloadAsked;
  mixer._videoFxPreloadById(edit, bad);
  EXPECT_EQ(failing->fxStatus, eLoadFailed);
  EXPECT_TRUE(
      m_log.Contains("ERROR CMMEPlaylistMixer::_videoFxPreload - "
                     "no_such_fx - CMMEVideoFxProxy - "));
  EXPECT_FALSE(failing->proxy->IsLoaded());
}

TEST_F(PlaylistMixerTest, FieldFetchCopiesOrTakesTheLowerField) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  const int clip = AddProbeClip(mixer, edit, "src_probe;--lower_field");
  videoElement* v = mixer.GetVideoElementFromIndex(edit, clip);
  AskPreload(v->status);
  mixer._videoPreloadById(edit, clip, 0, false);
  ASSERT_EQ(v->status, ePreloaded);
  const struct {
    int fieldMode;
    uint8_t line0, line1, line5;
  } cases[] = {{1, 16, 0, 4}, {0, 0, 1, 5}};  // lower field: one line down, black on top
  for (const auto& k : cases) {
    CVideoTarget destination(new CVideoFrameInfos());
    CMMEFieldFetchAndProcess& fetcher = mixer.FieldFetcher(k.fieldMode);
    fetcher.Set(v->launcher_index, kTenHours, 1.0, 0, 0, k.fieldMode, &destination);
    mixer.FieldFetcherThread(k.fieldMode).Execute(&fetcher);
    // Join waits for the fetch and passes on its failure. It has to return before destination
    // leaves scope, because the fetcher writes through that pointer.
    ASSERT_NO_THROW(mixer.FieldFetcherThread(k.fieldMode).Join(-1));
    const CYUVFrame* f = destination.GetFrame();
    ASSERT_NE(f->buffer, nullptr);
    EXPECT_EQ(f->buffer[0], k.line0) << k.fieldMode;
    EXPECT_EQ(f->buffer[16], k.line1) << k.fieldMode;
    EXPECT_EQ(f->buffer[5 * 16], k.line5) << k.fieldMode;
    EXPECT_EQ(destination.timeCode.GetFieldCount(), kTenHours.GetFieldCount());
  }
  // A source without the field: the joining thread gets the failure.
  CVideoTarget destination(new CVideoFrameInfos());
  // No source was pushed under index 42, so the run must fail.
  mixer.FieldFetcher(0).Set(42, kTenHours, 1.0, 0, 0, 0, &destination);
  mixer.FieldFetcherThread(0).Execute(&mixer.FieldFetcher(0));
  try {
    mixer.FieldFetcherThread(0).Join(-1);
    ADD_FAILURE() << "no failure";
  } catch (const IMMERunnable::run_exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("CMMEFieldFetchAndProcess Failed to get field 10:00:00:00", 0), 0u)
        << e.what();
    EXPECT_NE(std::string(e.what()).find(" from source 42"), std::string::npos);
  }
  mixer._videoUnloadById(edit, clip, false);
}

TEST_F(PlaylistMixerTest, RealSourcesDeliverTheirClipsOwnPictureAndSamples) {
  CMMEPlaylistMixer mixer(nullptr, playlisttest::TestPlugins());
  const int edit = mixer.CreateEdit(0, -1);
  // Field 500 is 10 seconds into the source at 50 fields a second, and 100 fields match the clip's
  // 2000 ms.
  const CTimeCode tcIn(500u, VrkTbx::VS_PAL, -1);
  const CTimeCode tcDuration(100u, VrkTbx::VS_PAL, -1);
  // One colour per clip: what is fetched names the clip.
  const char* colours[] = {"RGB_255_0_0", "RGB_0_0_255"};
  uint8_t luma[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const int clip =
        mixer.CMMEComposer::AddVideo(edit, colours[i], "vsrc_color", 2000.0 * i, 2000, tcIn, tcDuration, 0, 0);
    videoElement* v = mixer.GetVideoElementFromIndex(edit, clip);
    AskPreload(v->status);
    mixer._videoPreloadById(edit, clip, 0, false);
    ASSERT_EQ(v->status, ePreloaded) << colours[i];
    CVideoTarget destination(new CVideoFrameInfos());
    mixer.FieldFetcher(i).Set(v->launcher_index, tcIn, 1.0, 0, 5000, 0, &destination);
    // Run is called on this thread, so a failure would surface here without a Join.
    ASSERT_NO_THROW(mixer.FieldFetcher(i).Run());
    ASSERT_NE(destination.GetFrame()->buffer, nullptr);
    luma[i] = destination.GetFrame()->buffer[0];
    mixer._videoUnloadById(edit, clip, false);
  }
  // Equal luma would mean that both fetches delivered the same clip.
  EXPECT_NE(luma[0], luma[1]);

  // The ramp names its clip and the sample's place in the source.
  const int sound = mixer.CMMEComposer::AddAudio(edit, 0, "sound", "asrc_ramp;--clip=3", 0, 2000, 1.0, 2.0, -1);
  audioElement* a = mixer.GetAudioElementFromIndex(edit, sound);
  AskPreload(a->status);
  mixer._audioPreloadById(edit, sound, 0, false);
  ASSERT_EQ(a->status, ePreloaded);
  CAudioTarget samples;
  // 1.0 + 0.5 seconds plus the small margin is 1.50001, and times 48000 that is 72000.48, so the
  // first sample is number 72000. The ramp adds 1000 for each clip number, here 3000.
  const double at = CMMEPlaylistMixer::AudioSourceTime(*a, 500.0);
  ASSERT_TRUE(mixer.AudioLauncher().LockAudio(a->launcher_index, &samples, at, 4, false, 0));
  ASSERT_NE(samples.Channel(0), nullptr);
  EXPECT_FLOAT_EQ(samples.Channel(0)[0], 3000.0f + 72000.0f);
  EXPECT_FLOAT_EQ(samples.Channel(0)[3], 3000.0f + 72003.0f);
  // The lock is given back before the source is unloaded.
  mixer.AudioLauncher().UnlockAudio(a->launcher_index, -1);
  mixer._audioUnloadById(edit, sound, false);
}

}  // namespace playlist_mixer_test

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mmemixer/MMEPlayListEvent.h"
#include "mmemixer/playlist/MMEComposer.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/plugin/Plugin.h"
#include "platform/win32/Thread.h"
#include "testsupport/testsupport.h"

using namespace MMEComposer;

namespace composer_test {
namespace {

// A composer whose add operations write the playlist lines.
class CLoggingComposer : public CMMEComposer {
 public:
  CLoggingComposer() : CMMEComposer({std::filesystem::path(QVN_FX_PROBE).parent_path()}) { _noPlstLog = 0; }
};

// Effect plug-ins are found in the test plug-ins' folder by bare name: the
// composers' folder.
std::vector<std::filesystem::path> ProbeFolders() { return {std::filesystem::path(QVN_FX_PROBE).parent_path()}; }

// The same folder as the process's, for a case that shows it is not used.
class CProbeFolder {
 public:
  CProbeFolder() { qvn::platform::plugin::SetPluginFolder(ProbeFolders().front()); }
  ~CProbeFolder() { qvn::platform::plugin::SetPluginFolder({}); }
};
constexpr const char* kProbe = "fx_probe";

const CTimeCode kTc0(0u, VrkTbx::VideoSystem(3), -1);
const CTimeCode kTc1s(50u, VrkTbx::VideoSystem(3), -1);

int AddClip(CMMEComposer& c, int edit, double in, double duration, const char* media = "RGB 0 0 0") {
  return c.AddVideo(edit, media, "vsrc_color", in, duration, kTc0, kTc1s, 1, 0);
}

template <class T>
std::vector<int> Indexes(const std::list<T*>& list) {
  std::vector<int> out;
  for (const T* e : list) out.push_back(e->index);
  return out;
}

template <class T>
std::vector<int> Layers(const std::list<T*>& list) {
  std::vector<int> out;
  for (const T* e : list) out.push_back(e->layer);
  return out;
}

std::string ThrownText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// A composer whose list lock the lock-order cases watch.
class CListComposer : public CMMEComposer {
 public:
  CListComposer() : CMMEComposer(ProbeFolders()) {}
  CMRSWLock& ListLock() { return _editsLock; }
};

// Returns once a writer waits for LOCK (its state, polled).
void AwaitWaitingWriter(const CMRSWLock& lock) {
  while (!lock.HasWaitingWriter()) std::this_thread::yield();
}

}  // namespace

TEST(Composer, VideoLookUpByMixerTimeSnapsHalfAMillisecondIntoClosedIntervals) {
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  ASSERT_EQ(AddClip(c, edit, 0, 1000), 1);
  ASSERT_EQ(AddClip(c, edit, 1000, 1000), 2);
  EXPECT_DOUBLE_EQ(c.GetTotalDuration(), 2000.0);
  const struct {
    double t;
    std::vector<int> found;
  } cases[] = {{999.4, {1}}, {999.5, {1, 2}}, {999.6, {2}}, {0.0, {1}}, {1999.5, {2}}, {2000.0, {2}}, {2000.6, {}}};
  for (const auto& k : cases) EXPECT_EQ(Indexes(c.GetVideoElementsFromMixerTime(edit, k.t)), k.found) << k.t;
  // Near the end of the whole playlist the time is not shifted.
  EXPECT_TRUE(c.GetVideoElementsFromMixerTime(edit, 2000.1).empty());
  EXPECT_TRUE(c.GetVideoElementsFromMixerTime(edit + 1, 10.0).empty());
}

TEST(Composer, AudioAndEventLookUpsUseHalfOpenIntervals) {
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  ASSERT_EQ(c.AddAudio(edit, 0, "a.wav", "asrc", 0, 1000, 0, 1, -1), 1);
  ASSERT_EQ(c.AddAudio(edit, 0, "b.wav", "asrc", 1000, 1000, 0, 1, -1), 2);
  CMMEComposer::EditPtr e = c.FindEdit(edit);
  audioTrackElement& track = (*e->audioTracks)[0];
  const struct {
    double t;
    std::vector<int> found;
  } audio[] = {{1000.0, {2}}, {999.99, {1}}, {0.0, {1}}, {1999.99, {2}}, {2000.0, {}}};
  for (const auto& k : audio) EXPECT_EQ(Indexes(c.GetAudioElementsFromMixerTime(track, k.t)), k.found) << k.t;

  CMMEPlayListEvent pause(nullptr, CMMEPlayListEvent::kPause, 1);
  ASSERT_EQ(c.AddMixerEvent(edit, &pause, 40.0, 40.0), 1);
  const struct {
    double t;
    bool found;
  } events[] = {{39.4, false}, {39.5, true}, {60.0, true}, {79.49, true}, {79.5, false}};
  for (const auto& k : events) EXPECT_EQ(c.GetEventElementFromMixerTime(edit, k.t).size(), k.found ? 1u : 0u) << k.t;
  // The store keeps a clone of its own.
  eventElement* stored = c.GetEventElementFromMixerTime(edit, 50.0).front();
  EXPECT_NE(stored->event.Get(), &pause);
  EXPECT_EQ(c.AddMixerEvent(edit, nullptr, 0.0, 40.0), 0);
}

TEST(Composer, EffectLookUpsComeBackByLayerThenInInsertionOrder) {
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  for (int layer : {3, 1, 2}) c.AddVideoFx(edit, "fx_probe", 0, 1000, layer, nullptr);
  const int a = c.AddVideoFx(edit, "fx_probe", 0, 1000, 5, "<config/>");
  const int b = c.AddVideoFx(edit, "fx_probe", 0, 1000, 5, nullptr);
  CMMEComposer::EditPtr e = c.FindEdit(edit);
  auto found = c.GetVideoFxElementsFromMixerTime(e, 10.0);
  EXPECT_EQ(Layers(found), (std::vector<int>{1, 2, 3, 5, 5}));
  EXPECT_EQ(found.back()->index, b);
  EXPECT_EQ(std::next(found.begin(), 3).operator*()->index, a);
  // Edit-wide effects wait for their preload: unloaded, status 2.
  EXPECT_EQ(found.front()->fxStatus, eUnloaded);
  EXPECT_FALSE(found.front()->proxy->IsLoaded());
  EXPECT_TRUE(c.GetVideoFxElementsFromMixerTime(e, 1000.6).empty());
}

// A composer given effect folders loads its effects from them only.
TEST(Composer, EffectsComeFromTheComposersFoldersOnly) {
  const qvn::testsupport::TempDir empty;
  {
    CProbeFolder plugins;  // the process's folder holds the probe
    CMMEComposer elsewhere({empty.Path()});
    const int edit = elsewhere.CreateEdit(0, -1);
    const int clip = AddClip(elsewhere, edit, 1000, 1000);
    EXPECT_THROW(elsewhere.AddVideoClipFx(edit, clip, kProbe, 100, 200, 2, nullptr), std::exception);
  }
  CMMEComposer c({empty.Path(), std::filesystem::path(QVN_FX_PROBE).parent_path()});
  const int edit = c.CreateEdit(0, -1);
  const int clip = AddClip(c, edit, 1000, 1000);
  EXPECT_EQ(c.AddVideoClipFx(edit, clip, kProbe, 100, 200, 2, nullptr), 1);
}

TEST(Composer, ClipEffectsLoadTheirPlugInAndAreTimedFromTheClip) {
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  const int clip = AddClip(c, edit, 1000, 1000);
  EXPECT_EQ(c.AddVideoClipFx(edit, clip, kProbe, 100, 200, 2, nullptr), 1);
  EXPECT_EQ(c.AddVideoClipFx(edit, clip, kProbe, 0, 1000, 1, nullptr), 2);
  videoElement* v = c.GetVideoElementFromIndex(edit, clip);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(Layers(c.GetVideoClipFxElementsFromMixerTime(v, 1150.0)), (std::vector<int>{1, 2}));
  EXPECT_EQ(Layers(c.GetVideoClipFxElementsFromMixerTime(v, 1299.5)), (std::vector<int>{1}));
  EXPECT_TRUE(c.GetVideoClipFxElementsFromMixerTime(v, 999.0).empty());
  CMMEComposer::EditPtr e = c.FindEdit(edit);
  EXPECT_TRUE(c.GetVideoClipFxElementFromIndex(e, v, 1)->proxy->IsLoaded());
  // The counter is shared with the edit-wide effects.
  EXPECT_EQ(c.AddVideoFx(edit, "x", 0, 10, 0, nullptr), 3);

  const int audio = c.AddAudio(edit, 2, "a.wav", "asrc", 0, 500, 0, 0.5, -1);
  EXPECT_EQ(c.AddAudioClipFx(edit, audio, kProbe, 0, 100, 0, "<config/>"), 1);
  audioElement* a = c.GetAudioElementFromIndex(edit, audio);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(c.GetAudioClipFxElementsFromMixerTime(a, 99.0).size(), 1u);
  EXPECT_TRUE(c.GetAudioClipFxElementsFromMixerTime(a, 100.0).empty());
  c.RemoveAudioClipFx(edit, audio, 1);
  EXPECT_EQ(c.GetAudioClipFxElementFromIndex(a, 1), nullptr);
}

TEST(Composer, AddErrorsNameTheirCause) {
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  const struct {
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {[&] { c.AddVideoClipFx(99, 0, "fx", 0, 1, 0, nullptr); },
       "not adding videoclipfx because nvideo is MME_INVALID_INDEX"},
      {[&] { c.AddVideoClipArcFx(99, 0, ""); }, "not adding videocliparcfx because nvideo is MME_INVALID_INDEX"},
      {[&] { c.AddAudioClipFx(99, 0, "fx", 0, 1, 0, nullptr); },
       "not adding audioclipfx because naudio is MME_INVALID_INDEX"},
      {[&] { AddClip(c, 99, 0, 10); }, "not adding video because editID 99 is not valid"},
      {[&] { c.AddVideoClipFx(99, 1, "fx", 0, 1, 0, nullptr); },
       "not adding videoclipfx because editID 99 is not valid"},
      {[&] { c.AddVideoClipArcFx(99, 1, ""); }, "not adding video arc clip fx because editID 99 is not valid"},
      {[&] { c.AddVideoClipFx(edit, 4, "fx", 0, 1, 0, nullptr); }, "Video index not valid. Cannot add the clip fx."},
      {[&] { c.AddVideoClipArcFx(edit, 4, ""); }, "Video index not valid. Cannot add the arc clip fx."},
      {[&] { c.AddAudioClipFx(edit, 4, "fx", 0, 1, 0, nullptr); }, "Audio index not valid. Cannot add the clip fx."},
  };
  for (const auto& k : cases) EXPECT_EQ(ThrownText(k.call), k.text);
  // A plug-in that does not load stores nothing and takes no index.
  EXPECT_NE(ThrownText([&] {
              c.AddVideoTransitionFx(edit, "no_such_fx", 0, 10, nullptr);
            }).find("CMMEVideoTransitionFxProxy - "),
            std::string::npos);
  EXPECT_EQ(c.AddVideoTransitionFx(edit, kProbe, 0, 10, nullptr), 1);
  using Remove = void (CMMEComposer::*)(int, int);
  for (Remove remove : {&CMMEComposer::RemoveVideo, &CMMEComposer::RemoveAudio, &CMMEComposer::RemoveMixerEvent}) {
    EXPECT_NE(ThrownText([&] { (c.*remove)(99, 1); }).find("editID 99 is not valid"), std::string::npos);
  }
}

TEST(Composer, AudioOutsideSixteenTracksIsLoggedAndStoresNothing) {
  LogCapture log("quorvane.core");
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  AddClip(c, edit, 0, 800);
  for (int track : {16, -1}) {
    EXPECT_EQ(c.AddAudio(edit, track, "a.wav", "asrc", 0, 5000, 0, 5, -1), -1);
    EXPECT_EQ(c.AddAudioTrackFx(edit, track, kProbe, 0, 10, 0, nullptr), -1);
  }
  EXPECT_TRUE(log.Contains("WARN CMMEComposer::AddAudio - exception audiotracks out of bound"));
  EXPECT_TRUE(log.Contains("WARN CMMEComposer::AddAudioTrackFx - exception audiotracks out of bound"));
  CMMEComposer::EditPtr e = c.FindEdit(edit);
  EXPECT_EQ(e->audioTracks->highestTrack, -1);
  EXPECT_FALSE(e->hasAudio);
  EXPECT_DOUBLE_EQ(e->duration, 800.0);
  // The counter did not move.
  EXPECT_EQ(c.AddAudio(edit, 15, "a.wav", "asrc", 0, 5000, 0, 5, -1), 1);
  EXPECT_EQ(e->audioTracks->highestTrack, 15);
  EXPECT_DOUBLE_EQ(e->duration, 5000.0);
}

TEST(Composer, CreateEditPlacesEditsAndRefusesWhereTheyWouldCutLoadedEdits) {
  CMMEComposer c(ProbeFolders());
  EXPECT_EQ(c.CreateEdit(0, -1), 0);
  EXPECT_EQ(c.CreateEdit(0, -1), 1);
  EXPECT_EQ(c.CreateEdit(1, -1), 2);
  EXPECT_EQ(c.CreateEdit(2, 1), 3);
  EXPECT_EQ(c.GetEditIds(), (std::vector<int>{1, 3, 0, 2}));
  EXPECT_EQ(c.CreateEdit(2, 42), -1);  // unknown anchor
  EXPECT_EQ(c.CreateEdit(3, -1), -1);  // no such position
  // Anchor 3 and its follower 0 both hold launchers.
  c.FindEdit(3)->videoTrack->loadedCount = 1;
  c.FindEdit(0)->audioTracks->loadedCount = 1;
  EXPECT_EQ(c.CreateEdit(2, 3), -1);
  c.FindEdit(0)->audioTracks->loadedCount = 0;
  EXPECT_EQ(c.CreateEdit(2, 3), 7);  // between 3 and 0; refused ids stay used
  c.FindEdit(2)->videoTrack->loadedCount = 1;
  EXPECT_EQ(c.CreateEdit(2, 2), 8);  // a loaded last edit gets the new one after it
  EXPECT_EQ(c.GetEditIds(), (std::vector<int>{1, 3, 7, 0, 2, 8}));
}

TEST(Composer, RemoveEditRefusesWhileLoadedAndDropsItsPlaylistEvents) {
  LogCapture log("quorvane.core");
  CMMEComposer c(ProbeFolders());
  for (int i = 0; i < 4; ++i) c.CreateEdit(1, -1);
  AddClip(c, 3, 0, 1000);
  AddClip(c, 2, 0, 500);
  EXPECT_DOUBLE_EQ(c.GetTotalDuration(), 1500.0);
  CMMEPlayListEvent repeat(nullptr, CMMEPlayListEvent::kRepeat, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(c.AddPlayListEvent(3, &repeat), i + 1);
  EXPECT_EQ(c.AddPlayListEvent(2, &repeat), 4);

  CMMEComposer::EditPtr held = c.FindEdit(3);
  held->videoTrack->loadedCount = 1;
  EXPECT_EQ(c.RemoveEdit(3), 0);
  EXPECT_TRUE(log.Contains("WARN CMMEComposer::RemoveEdit - Edit 3 in use"));
  EXPECT_EQ(c.GetEditCount(), 4u);
  held->videoTrack->loadedCount = 0;
  EXPECT_EQ(c.RemoveEdit(3), 1);
  EXPECT_EQ(c.RemoveEdit(3), 0);
  EXPECT_DOUBLE_EQ(c.GetTotalDuration(), 500.0);
  // A holder keeps an emptied edit.
  EXPECT_TRUE(held->videoTrack->videos.empty());
  // The counter never goes down, so the next event cannot share an index
  // with edit 2's.
  EXPECT_EQ(c.AddPlayListEvent(1, &repeat), 5);
  c.RemovePlayListEvent(4);
  c.RemovePlayListEvent(4);
  c.RemovePlayListEvent(7);
  EXPECT_EQ(c.AddPlayListEvent(1, &repeat), 6);
  EXPECT_EQ(c.GetPlaylistEventCounter(), 6);
  EXPECT_EQ(c.AddPlayListEvent(1, nullptr), 0);
}

TEST(Composer, IndexesAreNeverReusedAndDurationsFollowRemovals) {
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  EXPECT_EQ(AddClip(c, edit, 0, 1000), 1);
  EXPECT_EQ(AddClip(c, edit, 0, 3000), 2);
  EXPECT_EQ(Indexes(c.GetVideoElementsFromMixerTime(edit, 10.0)), (std::vector<int>{1, 2}));
  c.RemoveVideo(edit, 2);
  EXPECT_DOUBLE_EQ(c.FindEdit(edit)->duration, 1000.0);
  EXPECT_EQ(AddClip(c, edit, 0, 1000), 3);
  EXPECT_EQ(c.AddAudio(edit, 1, "a.wav", "asrc", 500, 2000, 0, 2, -1), 1);
  CMMEComposer::EditPtr e = c.FindEdit(edit);
  EXPECT_TRUE(e->hasAudio);
  EXPECT_DOUBLE_EQ(e->duration, 2500.0);
  c.RemoveAudio(edit, 1);
  c.RemoveAudio(edit, 1);  // not found: silent
  EXPECT_FALSE(e->hasAudio);
  EXPECT_DOUBLE_EQ(e->duration, 1000.0);
  EXPECT_EQ(c.AddAudio(edit, 1, "a.wav", "asrc", 0, 10, 0, 0.01, -1), 2);
  EXPECT_DOUBLE_EQ(c.GetTotalDuration(), 1000.0);
}

TEST(Composer, AudioChannelCountFollowsTheTypes) {
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  EXPECT_EQ(c.GetAudioChannelCount(edit), 16);  // eight stereo pairs
  const struct {
    std::vector<int> types;
    int channels;
  } cases[] = {{{0, 1, 2, 7}, 9}, {{}, 0}, {{1, 1}, 12}, {{2}, 1}};
  for (const auto& k : cases) {
    c.SetAudioType(edit, &k.types);
    EXPECT_EQ(c.GetAudioChannelCount(edit), k.channels);
    std::vector<int> back{42};
    c.GetAudioType(edit, back);
    EXPECT_EQ(back, k.types);
  }
  std::vector<int> none{1};
  c.GetAudioType(99, none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(c.GetAudioChannelCount(99), 0);
}

TEST(Composer, EmptyResetsEveryCounter) {
  CMMEComposer c(ProbeFolders());
  c.CreateEdit(0, -1);
  c.CreateEdit(0, -1);
  AddClip(c, 1, 0, 1000);
  CMMEPlayListEvent pause;
  c.AddPlayListEvent(1, &pause);
  CMMEComposer::EditPtr held = c.FindEdit(1);
  c.Empty();
  EXPECT_EQ(c.GetEditCount(), 0u);
  EXPECT_DOUBLE_EQ(c.GetTotalDuration(), 0.0);
  EXPECT_EQ(held->editId, -1);
  EXPECT_EQ(held->videoTrack->nextVideoIndex, 1);
  EXPECT_TRUE(held->audioTypes.empty());
  EXPECT_EQ(c.CreateEdit(0, -1), 0);
  EXPECT_EQ(c.AddPlayListEvent(0, &pause), 1);
  EXPECT_EQ(AddClip(c, 0, 0, 10), 1);
}

TEST(Composer, PlaylistLinesMaskServerPasswords) {
  LogCapture log("quorvane.core");
  CLoggingComposer c;
  const int edit = c.CreateEdit(0, -1);
  AddClip(c, edit, 0, 1000, "clip.mxf;OvxFtp=login:secret@a,b");
  c.AddAudio(edit, 0, "ftp://user:secret2@host/a.wav", "asrc", 0, 10, 0, 0.01, -1);
  bool sawVideo = false;
  for (const std::string& line : log.Lines()) {
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    if (line.find("clip.mxf") != std::string::npos) sawVideo = true;
  }
  EXPECT_TRUE(sawVideo);
  // The store keeps the text unchanged for the plug-in.
  EXPECT_EQ(c.GetVideoElementFromIndex(edit, 1)->mediaPath, "clip.mxf;OvxFtp=login:secret@a,b");
}

TEST(Composer, ConcurrentAddsRemovalsAndLookUps) {
  CMMEComposer c(ProbeFolders());
  const int edit = c.CreateEdit(0, -1);
  std::atomic<bool> stop{false};
  std::atomic<int> seen{0};
  qvn::platform::Thread reader([&] {
    while (!stop.load()) {
      CMMEComposer::EditPtr e = c.FindEdit(edit);
      if (!e) continue;
      // Users of the pointers hold the edit's read lock for the whole use.
      CMRSWLock::CReadGuard g(&e->lock);
      for (videoElement* v : c.GetVideoElementsFromMixerTime(e, 500.0)) seen += v->index > 0 ? 1 : 0;
      for (audioElement* a : c.GetAudioElementsFromMixerTime((*e->audioTracks)[1], 500.0)) {
        seen += a->index > 0 ? 1 : 0;
      }
    }
  });
  qvn::platform::Thread other([&] {
    for (int i = 0; i < 200; ++i) {
      const int n = c.CreateEdit(1, -1);
      AddClip(c, n, 0, 100);
      c.RemoveEdit(n);
    }
  });
  for (int i = 0; i < 300; ++i) {
    const int v = AddClip(c, edit, 0, 1000);
    const int a = c.AddAudio(edit, 1, "a.wav", "asrc", 0, 1000, 0, 1, -1);
    c.RemoveVideo(edit, v);
    c.RemoveAudio(edit, a);
  }
  other.join();
  stop = true;
  reader.join();
  EXPECT_EQ(c.FindEdit(edit)->videoTrack->nextVideoIndex, 301);
  EXPECT_DOUBLE_EQ(c.GetTotalDuration(), 0.0);
}

// A writer that waits for an edit holds nothing of the edit list: a reader
// of that edit (the mixer playing it) looking the next edit up while a
// writer of the list waits would otherwise wait for ever, the list's writer
// for the edit's writer, and that one for the reader.
TEST(Composer, AWriterWaitingForAnEditLeavesTheListFree) {
  CListComposer c;
  const int edit = c.CreateEdit(0, -1);
  CMMEComposer::EditPtr e = c.FindEdit(edit);
  std::string thrown = "(not run)";
  std::jthread writer;
  std::optional<CMRSWLock::CReadGuard> playing(std::in_place, &e->lock);
  writer = std::jthread([&] { thrown = ThrownText([&] { c.RemoveVideo(edit, 1); }); });
  AwaitWaitingWriter(e->lock);
  EXPECT_EQ(c.ListLock().GetReaderCount(), 0);
  if (c.ListLock().GetReaderCount() == 0) {
    // A writer of the list comes and goes, then the reader's look-up.
    const int next = c.CreateEdit(1, -1);
    EXPECT_TRUE(c.FindEdit(next));
  }
  playing.reset();
  writer.join();
  EXPECT_EQ(thrown, "(nothing thrown)");
}

// The edit a writer waits for is removed meanwhile (by the holder of its
// lock): the waiter finds it gone and answers as for an unknown edit.
TEST(Composer, AnEditRemovedWhileAWriterWaitsForItIsUnknownToTheWriter) {
  CListComposer c;
  const int edit = c.CreateEdit(0, -1);
  CMMEComposer::EditPtr e = c.FindEdit(edit);
  std::string thrown = "(not run)";
  std::jthread writer;
  std::optional<CMRSWLock::CWriteGuard> held(std::in_place, &e->lock);
  writer = std::jthread([&] { thrown = ThrownText([&] { c.RemoveVideo(edit, 1); }); });
  AwaitWaitingWriter(e->lock);
  EXPECT_EQ(c.RemoveEdit(edit), 1);
  held.reset();
  writer.join();
  EXPECT_EQ(thrown, "not removing video because editID " + std::to_string(edit) + " is not valid");
  EXPECT_EQ(c.GetEditCount(), 0u);
}

}  // namespace composer_test

/*
 * Gives template code written once for both clip kinds a compile-time table of hooks, so that it
 * can load, count, limit and release either kind without branching on it. The hooks are static and
 * forward to the mixer, pass or edit they are given; the structs hold no state of their own. CPass
 * carries what one walk over the edit works with, and Scope and Sequence pick the kind's own part
 * of it. The constants mark where the two kinds follow different rules, while ForEachMap levels
 * out one video map against one audio map per track. AskedCount and UnloadQueue reach into the
 * mixer without taking a lock themselves.
 */
#pragma once
// The two kinds of clip, video and audio, as the playlist mixer's schedule,
// releases and removals see them: the maps an edit keeps them in, their
// scopes and limits, and the requests that load and release their sources.
// Included by the mixer's own sources only.

#include <map>

#include "mmemixer/MMEMixerLog.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerEvents.h"

// What a pass over the current edit knows.
struct CMMEPlaylistMixer::CPass {
  bool immediate = false;
  double vS = 0, aS = 0, fS = 0;
  double maxScope = 0;
  double now = 0;
  double editDur = 0;
  bool lookAhead = false;
  bool playoutOnly = false;
  EditPtr current;
  int videoSequence = 0;
  int audioSequence = 0;
  // A default-built iterator belongs to no list and may not be compared or read, so this one means
  // something only after it has been set. The list itself is not owned by the pass.
  MixerEventList::iterator nextEvent;
  MixerEventList* events = nullptr;
};

// Both specialisations have to offer the same names and signatures, because template code selects
// one by E alone. A hook added here needs its twin in the audio struct, even if that twin does
// nothing.
template <>
struct CMMEPlaylistMixer::CClipKind<MMEComposer::videoElement> {
  using E = MMEComposer::videoElement;
  static constexpr const char* kName = "video";
  static constexpr int kCountdown = 0;
  // The forward walk stops at the first clip that starts past the scope.
  static constexpr bool kStopsPastScope = false;
  // Going backward, a main slot ahead is released once its preload is
  // asked, not only once loaded.
  static constexpr bool kReleasesAskedAhead = false;
  // The neighbour edits' preloads wait for the count-down.
  static constexpr bool kNeighboursWaitCountdown = false;
  // The next edit's preloads make room first.
  static constexpr bool kNextMakesRoom = true;
  static constexpr const char* kWholeEditLabel = "";

  static E* Find(CMMEPlaylistMixer& m, const EditPtr& edit, int nIndex) {
    return m.GetVideoElementFromIndex(edit, nIndex);
  }
  static void Unload(CMMEPlaylistMixer& m, const EditPtr& edit, int nIndex, bool bRepeatSlot) {
    m._videoUnload(edit, nIndex, bRepeatSlot);
  }
  // The result is a bare pointer from new that nothing here keeps, so the caller must pass it on
  // to an owner. The event is told the edit by its id, where Unload takes the EditPtr itself.
  static IMMEEvent* NewUnloadEvent(CMMEPlaylistMixer& m, int nIndex, int nEditId, bool bRepeatSlot) {
    return new CVideoUnloadEvent(&m, nIndex, nEditId, bRepeatSlot);
  }
  static void RemoveLocked(CMMEPlaylistMixer& m, const EditPtr& edit, int nIndex) {
    m.RemoveVideoLocked(edit, nIndex);
  }
  static void CalculateScope(CMMEPlaylistMixer& m, int nEditId) { m.CalculateVideoPreloadScope(nEditId); }
  static void CountAsked(CMMEPlaylistMixer& m) { m.AskVideoPreload(); }
  static void Preload(CMMEPlaylistMixer& m, const EditPtr& edit, int nIndex, int nReverse, bool bRepeatSlot) {
    m._videoPreload(edit, nIndex, nReverse, bRepeatSlot);
  }
  static double WindowScope(CMMEPlaylistMixer& m) { return m._videoPreloadScope_ms; }
  static void OnWindow(CMMEPlaylistMixer& m, double dNow, double dEnd, double dStart) {
    m.OnVideoPreloadWindow(dNow, dEnd, dStart);
  }
  static IMMEEvent* NewPreloadEvent(CMMEPlaylistMixer& m, int nIndex, int nReverse, int nEditId, bool bRepeatSlot) {
    return new CVideoPreloadEvent(&m, nIndex, nReverse, nEditId, bRepeatSlot);
  }
  static void UnloadById(CMMEPlaylistMixer& m, int nEditId, int nIndex, bool bRepeatSlot) {
    m._videoUnloadById(nEditId, nIndex, bRepeatSlot);
  }
  // Returned by reference: what the caller inserts or erases changes the mixer's own queue.
  static std::map<int, CUnloadCandidate>& UnloadQueue(CMMEPlaylistMixer& m) { return m._videoUnloadQueue; }
  // The asked-preload count, under its lock.
  static CMRSWLock& AskedLock(CMMEPlaylistMixer& m) { return m._videoPreloadLock; }
  // A plain read. Hold AskedLock around it, and around any decision that must still be true when
  // the count is next changed.
  static int AskedCount(CMMEPlaylistMixer& m) { return m._nbVideoElementAskToPreload; }
  static size_t LauncherCount(CMMEPlaylistMixer& m) { return m._videoLauncher.Count(); }
  static double Scope(const CPass& p) { return p.vS; }
  // A reference into the pass, so the walk can advance it in place; with a counter per kind, video
  // clips never shift the audio numbering.
  static int& Sequence(CPass& p) { return p.videoSequence; }
  static int Max(CMMEPlaylistMixer& m) { return m._cfg->maxVideoPreloaded; }
  static void WarnFull(CMMEPlaylistMixer& m, bool bForward) {
    LOG4CXX_WARN(m.Log(), "CMMEPlaylistMixer::CheckForPreload - " << (bForward ? "(forward)" : "(backward)")
                                                                  << " too many video element preloaded "
                                                                     "maxVideoPreloaded = "
                                                                  << m._cfg->maxVideoPreloaded
                                                                  << " _videoLauncher.GetMapSize() = "
                                                                  << m._videoLauncher.Count()
                                                                  << " _nbVideoElementAskToPreload = "
                                                                  << m.GetVideoAskedPreloads());
  }
  static void WarnNextFull(CMMEPlaylistMixer& m) {
    LOG4CXX_WARN(m.Log(),
                 "CMMEPlaylistMixer::CheckForPreload - CheckForPreload - Next edit ID too many video "
                 "element preloaded");
  }
  // The edit's one video map, under its read lock.
  template <class More, class F>
  static void ForEachMap(const EditPtr& edit, More, F fn) {
    // The More argument is unnamed and never asked: with a single map there is no next one to stop
    // before. The guard lasts until fn returns, so fn must not try to write-lock this map.
    auto& map = edit->videoTrack->videos;
    CMRSWLock::CReadGuard g(map.GetLock());
    fn(map);
  }
};

// The four yes/no rules below are each the opposite of the video ones, so a change to shared code
// that tests one of them has to be thought through for both kinds.
template <>
struct CMMEPlaylistMixer::CClipKind<MMEComposer::audioElement> {
  using E = MMEComposer::audioElement;
  static constexpr const char* kName = "audio";
  static constexpr int kCountdown = 1;
  // Ending the walk early relies on clips being visited in order of their start. With a limit at
  // 5000 and starts at 1000, 4000, 7000 and 9000, the walk ends at 7000 and never looks at 9000.
  static constexpr bool kStopsPastScope = true;
  static constexpr bool kReleasesAskedAhead = true;
  static constexpr bool kNeighboursWaitCountdown = true;
  static constexpr bool kNextMakesRoom = false;
  static constexpr const char* kWholeEditLabel = "Previous edit ID - ";

  static E* Find(CMMEPlaylistMixer& m, const EditPtr& edit, int nIndex) {
    return m.GetAudioElementFromIndex(edit, nIndex);
  }
  static void Unload(CMMEPlaylistMixer& m, const EditPtr& edit, int nIndex, bool bRepeatSlot) {
    m._audioUnload(edit, nIndex, bRepeatSlot);
  }
  static IMMEEvent* NewUnloadEvent(CMMEPlaylistMixer& m, int nIndex, int nEditId, bool bRepeatSlot) {
    return new CAudioUnloadEvent(&m, nIndex, nEditId, bRepeatSlot);
  }
  static void RemoveLocked(CMMEPlaylistMixer& m, const EditPtr& edit, int nIndex) {
    m.RemoveAudioLocked(edit, nIndex);
  }
  static void CalculateScope(CMMEPlaylistMixer& m, int nEditId) { m.CalculateAudioPreloadScope(nEditId); }
  static void CountAsked(CMMEPlaylistMixer& m) { m.AskAudioPreload(); }
  static void Preload(CMMEPlaylistMixer& m, const EditPtr& edit, int nIndex, int nReverse, bool bRepeatSlot) {
    m._audioPreload(edit, nIndex, nReverse, bRepeatSlot);
  }
  static double WindowScope(CMMEPlaylistMixer& m) { return m._audioPreloadScope_ms; }
  static void OnWindow(CMMEPlaylistMixer& m, double dNow, double dEnd, double dStart) {
    m.OnAudioPreloadWindow(dNow, dEnd, dStart);
  }
  static IMMEEvent* NewPreloadEvent(CMMEPlaylistMixer& m, int nIndex, int nReverse, int nEditId, bool bRepeatSlot) {
    return new CAudioPreloadEvent(&m, nIndex, nReverse, nEditId, bRepeatSlot);
  }
  static void UnloadById(CMMEPlaylistMixer& m, int nEditId, int nIndex, bool bRepeatSlot) {
    m._audioUnloadById(nEditId, nIndex, bRepeatSlot);
  }
  static std::map<int, CUnloadCandidate>& UnloadQueue(CMMEPlaylistMixer& m) { return m._audioUnloadQueue; }
  // The asked-preload count, under its lock.
  static CMRSWLock& AskedLock(CMMEPlaylistMixer& m) { return m._audioPreloadLock; }
  static int AskedCount(CMMEPlaylistMixer& m) { return m._nbAudioElementAskToPreload; }
  static size_t LauncherCount(CMMEPlaylistMixer& m) { return m._audioLauncher.Count(); }
  static double Scope(const CPass& p) { return p.aS; }
  static int& Sequence(CPass& p) { return p.audioSequence; }
  static int Max(CMMEPlaylistMixer& m) { return m._cfg->maxAudioPreloaded; }
  // Only the forward walk says so.
  static void WarnFull(CMMEPlaylistMixer& m, bool bForward) {
    if (!bForward) return;
    LOG4CXX_WARN(m.Log(), "CMMEPlaylistMixer::CheckForPreload - too many audio element preloaded "
                          "_cfg->maxAudioPreloaded = "
                              << m._cfg->maxAudioPreloaded
                              << " _nbAudioElementAskToPreload = " << m.GetAudioAskedPreloads());
  }
  // Empty so that shared code can call it for either kind without a test.
  static void WarnNextFull(CMMEPlaylistMixer&) {}
  // The tracks in use, each under its read lock, while more() holds.
  template <class More, class F>
  static void ForEachMap(const EditPtr& edit, More more, F fn) {
    // Asked before the first track too, so that a walk with nothing left to do visits none.
    if (!more()) return;
    MMEComposer::ForEachAudioTrack(*edit, [&](int, MMEComposer::audioTrackElement& track) {
      // more() is asked between tracks, not within one. If it turns false during the second of
      // three tracks, fn still receives that whole track and the third is skipped; to stop inside
      // a track, fn has to check for itself.
      fn(track.audios);
      return more();
    });
  }
};


// Which sources and effects to open ahead of the play position and which to
// release behind it, once per process cycle.
#include <cmath>

#include "mmemixer/MMEMixerLog.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerClips.h"
#include "mmemixer/playlist/MMEPlaylistMixerEvents.h"

using namespace MMEComposer;

namespace {

// Relies on the order of the status values: ePreloaded and whatever ranks above it count as
// loaded. A slot marked ePreloadAsked is not Free any more, which keeps later passes from asking
// for it again.
bool Loaded(int status) { return status >= ePreloaded; }
bool Free(int status) { return status == eUnloaded; }

// Elements of a map in ascending or descending key order, as pointers, so
// that a walk can stop early and go either way.
template <class M>
auto Ascending(M& map) {
  // The pointers lead into the map itself, so the caller has to hold the map's lock for as long as
  // it uses them.
  std::vector<std::pair<double, typename M::mapped_type*>> out;
  out.reserve(map.size());
  for (auto& entry : map) out.emplace_back(entry.first, &entry.second);
  return out;
}

template <class M>
auto Descending(M& map) {
  auto out = Ascending(map);
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

// ---- scopes

namespace {

// Longest run of starts no further apart than lowClip.
template <class M>
int LongestRun(const M& map, double lowClip) {
  // Counts gaps, not clips. Starts 0, 100, 200 and 5000 with a lowClip of 500 give the gaps 100,
  // 100 and 4800, so the result is 2. An empty map or a single clip gives 0.
  int run = 0, longest = 0;
  bool first = true;
  double prev = 0.0;
  for (const auto& entry : map) {
    if (!first) {
      if (entry.first - prev <= lowClip) {
        ++run;
      } else {
        longest = std::max(longest, run);
        run = 0;
      }
    }
    first = false;
    prev = entry.first;
  }
  // The last comparison covers a run that reaches the end of the map, which no larger gap has
  // closed.
  return std::max(longest, run);
}

}  // namespace

// Many short clips in a row need an earlier start, so the scope grows with the longest run: a run
// of 2 with an offset of 500 and a minimum of 2000 gives 3000 ms. An unknown edit leaves the
// former scope in place.
void CMMEPlaylistMixer::CalculateVideoPreloadScope(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return;
  CMRSWLock::CReadGuard ge(&edit->lock);
  CMRSWLock::CReadGuard gv(edit->videoTrack->videos.GetLock());
  const int longest = LongestRun(edit->videoTrack->videos, _cfg->lowClipDuration_ms);
  _videoPreloadScope_ms = longest * _cfg->addOffset_ms + _cfg->minPreloadScope_ms;
}

void CMMEPlaylistMixer::CalculateVideoFXPreloadScope(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return;
  CMRSWLock::CReadGuard gv(edit->videoTrack->videoFxs.GetLock());
  const int longest = LongestRun(edit->videoTrack->videoFxs, _cfg->lowClipDuration_ms);
  _videoFxPreloadScope_ms = longest * _cfg->addOffset_ms + _cfg->minPreloadScope_ms;
  LOG4CXX_INFO(
      Log(), "CMMEPlaylistMixer::CalculateVideoFXPreloadScope - _videoFxPreloadScope_ms = " << _videoFxPreloadScope_ms);
}

// Tracks are measured one by one and the longest run among them counts; runs of different tracks
// are not added up. After an exception the scope is still set, from the tracks measured so far.
void CMMEPlaylistMixer::CalculateAudioPreloadScope(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return;
  CMRSWLock::CReadGuard ge(&edit->lock);
  int longest = 0;
  try {
    ForEachAudioTrack(*edit, [&](int, audioTrackElement& track) {
      longest = std::max(longest, LongestRun(track.audios, _cfg->lowClipDuration_ms));
    });
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CalculateAudioPreloadScope - exception " << e.what());
  }
  _audioPreloadScope_ms = longest * _cfg->addOffset_ms + _cfg->minPreloadScope_ms;
}

// Called once per cycle by Process. A countdown rests at zero, which is the value that lets the
// next preload through.
void CMMEPlaylistMixer::TickPreloadCountdowns() {
  for (int& c : _preloadCountdowns) {
    if (c != 0) --c;
  }
}

int CMMEPlaylistMixer::CountdownFrames() {
  return static_cast<int>(_cfg->minDurationBetweenPreload_ms / GetFrameDuration_ms() + 0.5);
}

// ---- requests

void CMMEPlaylistMixer::_askVideoFxUnload(const EditPtr& edit, videoFxElement& fx, bool bImmediate) {
  // The status changes before the release runs or is queued, so whoever handles the request finds
  // the effect already marked.
  Put(fx.fxStatus, eUnloadAsked);
  if (bImmediate) {
    _videoFxUnload(edit, fx.index);
    return;
  }
  // The event carries the effect's index and the edit id, not a reference to the element.
  NextQueue().PostEvent(TSmartPointer<IMMEEvent>(new CVideoFxUnloadEvent(this, fx.index, edit->editId)));
}

// The unnamed argument is the direction the callers pass; it has no influence on the request.
void CMMEPlaylistMixer::_DoVideoFXPreload(const EditPtr& edit, videoFxElement& fx, int, bool bImmediate) {
  Put(fx.fxStatus, ePreloadAsked);
  LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::CheckForPreload - CheckForPreload edit id "
                          << edit->editId << " Video FX element " << fx.index);
  if (bImmediate) {
    _videoFxPreload(edit, fx.index);
    return;
  }
  NextQueue().PostEvent(TSmartPointer<IMMEEvent>(new CVideoFxPreloadEvent(this, fx.index, edit->editId)));
}

// ---- the pass

void CMMEPlaylistMixer::CheckForPreload(bool bImmediate) {
  CPass p;
  p.immediate = bImmediate;
  // An immediate pass must not be held back by the pause that an earlier queued preload started,
  // since a non-zero countdown makes the walks skip their preloads.
  if (bImmediate) _preloadCountdowns = {0, 0};
  p.vS = _videoPreloadScope_ms;
  p.aS = _audioPreloadScope_ms;
  p.fS = _videoFxPreloadScope_ms;
  // Only the audio and video scopes go in here; it decides how early CurrentEditPass asks the loop
  // events.
  p.maxScope = std::max(p.aS, p.vS);
  p.playoutOnly = _cfg->playoutOnly;
  p.current = FindEdit(_currentEditId);
  if (p.current) {
    CMRSWLock::CReadGuard ge(&p.current->lock);
    // Freezes the time for the pass, so clips are measured against one position. The walks read
    // GetMixerTime again where they judge how near the edit's start or end is.
    _preloadMixerTime = GetMixerTime();
    _loopPending = 0;
    p.editDur = p.current->duration;
    _passEditId = p.current->editId;
    _passEditDuration = p.editDur;
    // The list stays locked for the whole pass over the current edit, because the iterator kept in
    // the pass must stay valid between calls of AskLoopLookAhead.
    MixerEventList& events = LockPlaylistEvents();
    p.events = &events;
    p.nextEvent = events.begin();
    const int direction = _direction.load();
    if (direction == 0 || direction == 1) CurrentEditPass(p, direction == 0);
    UnlockPlaylistEvents();
    _passEditId = -1;
  }
  // The neighbours come after the current edit, so its clips get first call on the free places and
  // on the countdown.
  PreviousEditPass(p);
  NextEditPass(p);
  if (!bImmediate) {
    // Moves the queue index on by one per queued pass and wraps round at kEventQueueCount. An
    // immediate pass posts nothing and leaves it alone.
    _nextEventQueue = (_nextEventQueue.load() + 1) % kEventQueueCount;
  } else {
    // Immediate preloads report their window as they run; these calls with -1 for each value
    // follow once the pass is through.
    OnVideoPreloadWindow(-1.0, -1.0, -1.0);
    OnAudioPreloadWindow(-1.0, -1.0, -1.0);
  }
  // Candidates hold an edit pointer and copied statuses, so they count for this pass alone; the
  // next one gathers its own.
  _videoUnloadQueue.clear();
  _audioUnloadQueue.clear();
}

// Resumes behind the event that answered last, so an event is asked at most once per pass and the
// loop in CurrentEditPass comes to an end.
bool CMMEPlaylistMixer::AskLoopLookAhead(CPass& p) {
  for (; p.nextEvent != p.events->end(); ++p.nextEvent) {
    auto* event = dynamic_cast<CMMEPlayListEvent*>(p.nextEvent->Get());
    if (event == nullptr) continue;
    if (event->PrepareRepeat() != 0) {
      // The return skips the loop's own increment, so the iterator has to be moved here or the
      // same event would answer again.
      ++p.nextEvent;
      return true;
    }
  }
  return false;
}

// ---- the clips of one kind

template <class E>
struct CMMEPlaylistMixer::CClipWalk {
  using K = CClipKind<E>;

  // Which slot of a clip a pass may load, by the parity of the repeat and
  // whether the pass looks ahead into the loop.
  struct CSlotRule {
    CMMEPlaylistMixer& m;
    const CPass& p;
    bool odd;
    // The slot a preload takes; -1 none.
    int Choose(int mainStatus, int repeatStatus) const {
      // Even repeats play from the main slot (0) and odd ones from the repeat slot (1); looking
      // ahead aims at the other slot. In an odd repeat with look-ahead, a taken repeat slot and a
      // free main slot give 0. In an even one the repeat slot is chosen only while _loopPending is
      // 1.
      if (!odd && p.lookAhead && m._loopPending == 1 && Free(repeatStatus)) return 1;
      if (odd && Free(repeatStatus)) return 1;
      if (odd && p.lookAhead && Free(mainStatus)) return 0;
      if (!odd && Free(mainStatus)) return 0;
      return -1;
    }
    bool Gate(int mainStatus, int repeatStatus) const {
      // A first test, made before MakeRoom, so that no source is released for a clip that has no
      // free slot to load. Choose then decides with the statuses as they are afterwards.
      if (!p.lookAhead) return Free(odd ? repeatStatus : mainStatus);
      return Free(odd ? mainStatus : repeatStatus) && (odd || m._loopPending == 1);
    }
  };

  // Marks the slot asked and preloads it now, or queues the preload and
  // starts the pause before the next one.
  static void AskPreload(CMMEPlaylistMixer& m, const EditPtr& edit, E& e, bool bReverse, bool bImmediate,
                         bool bRepeatSlot) {
    // Counted as asked before it starts, so MakeRoom includes preloads that are still waiting in a
    // queue.
    K::CountAsked(m);
    Put(e.Slot(bRepeatSlot).status, ePreloadAsked);
    if (bImmediate) {
      const double now = m._preloadMixerTime;
      K::Preload(m, edit, e.index, bReverse ? 1 : 0, bRepeatSlot);
      K::OnWindow(m, now, now + K::WindowScope(m), e.mixerTimeIn);
      return;
    }
    m.NextQueue().PostEvent(
        TSmartPointer<IMMEEvent>(K::NewPreloadEvent(m, e.index, bReverse ? 1 : 0, edit->editId, bRepeatSlot)));
    // Until this has run down, the walks over the current edit queue no further preload of this
    // kind, which spreads the opening of sources over several cycles. Immediate preloads return
    // above and do not start it.
    m._preloadCountdowns[K::kCountdown] = m.CountdownFrames();
  }

  // Marks the slot asked and releases it now, or queues the release; the
  // edit by nEditId when none is given.
  static void AskUnload(CMMEPlaylistMixer& m, const EditPtr& edit, int nEditId, E* e, bool bImmediate,
                        bool bRepeatSlot) {
    // Without an edit pointer the id must be at least 1. When both are given, the id of the edit
    // counts.
    if (e == nullptr || (!edit && nEditId < 1)) return;
    Put(e->Slot(bRepeatSlot).status, eUnloadAsked);
    const int editId = edit ? edit->editId : nEditId;
    if (bImmediate) {
      if (edit) {
        K::Unload(m, edit, e->index, bRepeatSlot);
      } else {
        K::UnloadById(m, editId, e->index, bRepeatSlot);
      }
      return;
    }
    m.NextQueue().PostEvent(TSmartPointer<IMMEEvent>(K::NewUnloadEvent(m, e->index, editId, bRepeatSlot)));
  }

  static void AddCandidate(CMMEPlaylistMixer& m, const EditPtr& edit, const E& e, int& nSequence) {
    // The statuses are copied as they are now, and MakeRoom judges by these copies. The counter
    // rises before use, so a caller has to keep it going: a number used twice would overwrite an
    // earlier candidate.
    K::UnloadQueue(m)[++nSequence] =
        CUnloadCandidate{edit, edit->editId, e.index, Get(e.status), Get(e.statusForRepeat)};
  }

  // At the limit, releases the first candidate still loaded in the slot
  // the repeat plays from; gives the count of sources loaded and asked.
  static int MakeRoom(CMMEPlaylistMixer& m, bool bImmediate) {
    int count = 0;
    {
      CMRSWLock::CReadGuard g(&K::AskedLock(m));
      count = static_cast<int>(K::LauncherCount(m)) + K::AskedCount(m);
    }
    if (count >= K::Max(m)) {
      const bool odd = (m._repeatCount.load() & 1) != 0;
      auto& queue = K::UnloadQueue(m);
      for (auto it = queue.begin(); it != queue.end();) {
        const CUnloadCandidate c = it->second;
        // A candidate leaves the queue whether or not it is released, so it is not considered
        // twice in a pass.
        it = queue.erase(it);
        if (!Loaded(odd ? c.statusForRepeat : c.status)) continue;
        E* e = K::Find(m, c.edit, c.index);
        if (e == nullptr) continue;
        AskUnload(m, c.edit, c.editId, e, bImmediate, odd);
        // One release per call is enough, since the caller wants room for one clip.
        break;
      }
    }
    // Counted again after the release. A queued release may not have taken effect yet; the caller
    // then still sees the limit reached and leaves the clip for a later pass.
    CMRSWLock::CWriteGuard g(&K::AskedLock(m));
    return static_cast<int>(K::LauncherCount(m)) + K::AskedCount(m);
  }

  static void Log(CMMEPlaylistMixer& m, const char* pszWhere, const char* pszDirection, const std::exception& ex) {
    LOG4CXX_ERROR(m.Log(), "CMMEPlaylistMixer::CheckForPreload - " << pszWhere << "(" << pszDirection << " "
                                                                   << K::kName << ") - exception " << ex.what());
  }

  static auto Always() {
    return [] { return true; };
  }
  static auto UntilCountdown(CMMEPlaylistMixer& m) {
    // For kinds whose neighbours do not wait this stays true. For the others, the first preload
    // queued for a neighbour edit starts the countdown and so ends the walk.
    return [&m] { return !K::kNeighboursWaitCountdown || m._preloadCountdowns[K::kCountdown] == 0; };
  }

  // Each clip of the current edit in the pass's order, with the mixer time
  // and its two slots' statuses, while fn gives true.
  template <class F>
  static void EachClip(CMMEPlaylistMixer& m, CPass& p, bool bForward, F fn) {
    try {
      K::ForEachMap(p.current, Always(), [&](TLockedMap<E>& map) {
        for (auto [start, e] : bForward ? Ascending(map) : Descending(map)) {
          const double T = m.GetMixerTime();
          // A false answer ends the walk of this one map; the function handed to ForEachMap
          // returns nothing, so it does not ask for a stop of the others.
          if (!fn(start, e, T, Get(e->status), Get(e->statusForRepeat))) break;
        }
      });
    } catch (const std::exception& ex) {
      Log(m, "", bForward ? "forward" : "backward", ex);
    }
  }

  // The current edit, forward: release what is behind, queue what has
  // ended as candidates, preload what comes within the scope.
  static void Forward(CMMEPlaylistMixer& m, CPass& p, bool odd) {
    const EditPtr& edit = p.current;
    const double now = p.now;
    const double S = K::Scope(p);
    const CSlotRule rule{m, p, odd};
    EachClip(m, p, true, [&](double start, E* e, double T, int ms, int rs) {
      const double dur = e->mixerDuration;
      // Unless playoutOnly is set, a clip is kept for one scope after its end. With start 1000,
      // duration 2000 and a scope of 3000 it becomes a candidate after 3000 and is released after
      // 6000.
      const double end = start + dur + (p.playoutOnly ? 0.0 : S);
      // In an even repeat a loaded repeat slot is left over from the last round, unless the end is
      // near and it is wanted for the next. With a 10000 ms edit and a scope of 3000 it is
      // released before 7000; an edit of 2000 ms is shorter than the scope, so there its first
      // half counts, up to 1000.
      if (!odd && Loaded(rs) && (T + p.vS < p.editDur || (p.editDur <= p.vS && T < p.editDur / 2))) {
        AskUnload(m, edit, edit->editId, e, p.immediate, true);
      } else if (odd && Loaded(rs) && now > end) {
        AskUnload(m, edit, edit->editId, e, p.immediate, true);
      } else if (odd && Loaded(ms) && T + p.vS < p.editDur) {
        // The same for the main slot in an odd repeat: far from the end it is released, within the
        // last scope it stays for the even repeat to come.
        AskUnload(m, edit, edit->editId, e, p.immediate, false);
      } else if (!odd && Loaded(ms) && now > end) {
        AskUnload(m, edit, edit->editId, e, p.immediate, false);
      } else if (Loaded(odd ? rs : ms) && start + dur < now) {
        // The clip has ended but is still within its grace time, so it is only offered to
        // MakeRoom. The branch below is empty on purpose of the chain: a running countdown or a
        // closed gate stops the clip before the preload branch.
        AddCandidate(m, edit, *e, K::Sequence(p));
      } else if (m._preloadCountdowns[K::kCountdown] != 0 || !rule.Gate(ms, rs)) {
      } else if ((now <= start && start <= now + S) || (!p.playoutOnly && start < now && now < end)) {
        // True for a clip that already started before now, false for one whose start lies between
        // now and now plus the scope.
        const bool reverse = !(now <= start && start <= now + S);
        if (MakeRoom(m, p.immediate) >= K::Max(m)) {
          // The statuses are read again for the choice, because MakeRoom may have marked a slot of
          // this very clip as asked.
          K::WarnFull(m, true);
        } else if (const int slot = rule.Choose(Get(e->status), Get(e->statusForRepeat)); slot >= 0) {
          AskPreload(m, edit, *e, reverse, p.immediate, slot == 1);
        }
      }
      // Starts only grow from here on, so for kinds that allow it the walk ends at the first clip
      // beyond the scope.
      return !(K::kStopsPastScope && now + S < start);
    });
  }

  // The current edit, backward: the same with the clip's start and end
  // exchanged.
  static void Reverse(CMMEPlaylistMixer& m, CPass& p, bool odd) {
    const EditPtr& edit = p.current;
    const double now = p.now;
    const double S = K::Scope(p);
    const CSlotRule rule{m, p, odd};
    EachClip(m, p, false, [&](double start, E* e, double T, int ms, int rs) {
      const double dur = e->mixerDuration;
      // Backward, a clip is done with once the position is before its start. With start 5000 and a
      // scope of 3000 it is a candidate below 5000 and released below 2000.
      const double begin = start - (p.playoutOnly ? 0.0 : S);
      // Some kinds also release a main slot whose preload has been asked for but not finished; the
      // others wait until it is loaded.
      const bool mainHeld = K::kReleasesAskedAhead ? ms >= ePreloadAsked : Loaded(ms);
      // Mirrors the forward test: near the start the repeat slot is kept for the next round,
      // farther away it is released. If the scope covers the whole edit, the second half of the
      // edit counts as far away.
      if (!odd && Loaded(rs) && (T > S || (p.vS >= p.editDur && T > p.editDur / 2))) {
        AskUnload(m, edit, edit->editId, e, p.immediate, true);
      } else if (odd && Loaded(rs) && now < begin) {
        AskUnload(m, edit, edit->editId, e, p.immediate, true);
      } else if (odd && Loaded(ms) && T > S) {
        AskUnload(m, edit, edit->editId, e, p.immediate, false);
      } else if (!odd && mainHeld && now < begin) {
        AskUnload(m, edit, edit->editId, e, p.immediate, false);
      } else if (Loaded(odd ? rs : ms) && now < start) {
        AddCandidate(m, edit, *e, K::Sequence(p));
      } else if (m._preloadCountdowns[K::kCountdown] != 0 || !rule.Gate(ms, rs)) {
        if (start + dur + S < now) return false;
      } else if ((start + dur < now && now <= start + dur + S) || (p.lookAhead && T < S)) {
        // Reached by a clip whose end lies less than a scope behind now: with an end at 4000 and a
        // scope of 3000, from just after 4000 up to 7000. With look-ahead near the start, the
        // clip's own position no longer matters.
        if (MakeRoom(m, p.immediate) >= K::Max(m)) {
          K::WarnFull(m, false);
        } else if (const int slot = rule.Choose(Get(e->status), Get(e->statusForRepeat)); slot >= 0) {
          AskPreload(m, edit, *e, true, p.immediate, slot == 1);
        }
      }
      return true;
    });
  }

  // Every loaded slot of an edit left behind: released, or (bRelease
  // false) kept as candidates.
  static void WholeEdit(CMMEPlaylistMixer& m, const EditPtr& edit, bool bImmediate, bool bRelease, CPass* p) {
    // Main slot when it has gone past the push, else the repeat slot.
    auto slotOf = [](int ms, int rs) { return ms >= ePushing ? 0 : rs >= ePushing ? 1 : -1; };
    try {
      K::ForEachMap(edit, Always(), [&](TLockedMap<E>& map) {
        for (auto [start, e] : Descending(map)) {
          // If both slots qualify the main one goes first; the repeat slot gets its turn in a
          // later pass, when the main status is below ePushing.
          const int slot = slotOf(Get(e->status), Get(e->statusForRepeat));
          if (slot < 0) continue;
          if (bRelease) {
            AskUnload(m, edit, edit->editId, e, bImmediate, slot == 1);
          } else {
            // Here the pass must be given, as it holds the sequence counter; with bRelease true it
            // is not touched.
            AddCandidate(m, edit, *e, K::Sequence(*p));
          }
        }
      });
    } catch (const std::exception& ex) {
      Log(m, K::kWholeEditLabel, "forward", ex);
    }
  }

  // The previous edit, played backward into: its clips that end within the
  // scope of its end.
  static void Previous(CMMEPlaylistMixer& m, const EditPtr& edit, CPass& p) {
    const double prevDur = edit->duration;
    const double S = K::Scope(p);
    const auto more = UntilCountdown(m);
    try {
      K::ForEachMap(edit, more, [&](TLockedMap<E>& map) {
        for (auto [start, e] : Descending(map)) {
          if (!more()) break;
          const double end = start + e->mixerDuration;
          // With a previous edit of 10000 ms and a scope of 3000, this takes clips that end from
          // 7000 to 10000. A neighbour edit loads its main slot.
          if (Free(Get(e->status)) && prevDur - S <= end && end <= prevDur) {
            AskPreload(m, edit, *e, true, p.immediate, false);
          }
          if (end > prevDur - S) break;
        }
      });
    } catch (const std::exception& ex) {
      Log(m, "Prev edit ID ", "backward", ex);
    }
  }

  // The next edit, played forward into: its clips that start within the
  // scope of its start.
  static void Next(CMMEPlaylistMixer& m, const EditPtr& edit, CPass& p) {
    const double S = K::Scope(p);
    const auto more = UntilCountdown(m);
    try {
      K::ForEachMap(edit, more, [&](TLockedMap<E>& map) {
        for (auto [start, e] : Ascending(map)) {
          if (start > p.vS || !more()) break;
          // Starts count from the beginning of the next edit, so a scope of 3000 takes clips from
          // 0 to 3000; negative starts are passed over.
          if (!Free(Get(e->status)) || start < 0 || start > S) continue;
          // Kinds without kNextMakesRoom ask for the preload without looking at the limit.
          if (K::kNextMakesRoom && MakeRoom(m, p.immediate) >= K::Max(m)) {
            K::WarnNextFull(m);
            continue;
          }
          AskPreload(m, edit, *e, false, p.immediate, false);
        }
      });
    } catch (const std::exception& ex) {
      Log(m, "Next edit ID ", "forward", ex);
    }
  }
};

// ---- requests, as the other parts of the mixer ask them

void CMMEPlaylistMixer::_askVideoPreload(const EditPtr& edit, videoElement& e, bool bReverse, bool bImmediate,
                                         bool bRepeatSlot) {
  CClipWalk<videoElement>::AskPreload(*this, edit, e, bReverse, bImmediate, bRepeatSlot);
}

void CMMEPlaylistMixer::_askAudioPreload(const EditPtr& edit, audioElement& e, bool bReverse, bool bImmediate,
                                         bool bRepeatSlot) {
  CClipWalk<audioElement>::AskPreload(*this, edit, e, bReverse, bImmediate, bRepeatSlot);
}

// A null element is ignored, and so is a call that has neither an edit nor an id of at least 1.
void CMMEPlaylistMixer::_askVideoUnload(const EditPtr& edit, int nEditId, videoElement* e, bool bImmediate,
                                        bool bRepeatSlot) {
  CClipWalk<videoElement>::AskUnload(*this, edit, nEditId, e, bImmediate, bRepeatSlot);
}

void CMMEPlaylistMixer::_askAudioUnload(const EditPtr& edit, int nEditId, audioElement* e, bool bImmediate,
                                        bool bRepeatSlot) {
  CClipWalk<audioElement>::AskUnload(*this, edit, nEditId, e, bImmediate, bRepeatSlot);
}

void CMMEPlaylistMixer::_addVideoUnloadCandidate(const EditPtr& edit, const videoElement& e, int& nSequence) {
  CClipWalk<videoElement>::AddCandidate(*this, edit, e, nSequence);
}

void CMMEPlaylistMixer::_addAudioUnloadCandidate(const EditPtr& edit, const audioElement& e, int& nSequence) {
  CClipWalk<audioElement>::AddCandidate(*this, edit, e, nSequence);
}

// Can only release candidates gathered in the running pass, since CheckForPreload empties the
// queue at its end. The result has to be compared with the limit: it can still be reached after
// the call.
int CMMEPlaylistMixer::_makeRoomForVideoPreload(bool bImmediate) {
  return CClipWalk<videoElement>::MakeRoom(*this, bImmediate);
}

int CMMEPlaylistMixer::_makeRoomForAudioPreload(bool bImmediate) {
  return CClipWalk<audioElement>::MakeRoom(*this, bImmediate);
}

// ---- the passes

void CMMEPlaylistMixer::CurrentEditPass(CPass& p, bool bForward) {
  const EditPtr& edit = p.current;
  // The first round handles the clips of the present repeat. Each loop event that answers adds a
  // round with look-ahead, and the rounds end when no event is left or the turn is not near.
  for (;;) {
    // Time and parity are read anew in each round, so a change made to them while the loop events
    // were asked counts in the next one.
    p.now = _preloadMixerTime;
    const bool odd = (_repeatCount.load() & 1) != 0;
    const double now = p.now;
    if (bForward) {
      CClipWalk<videoElement>::Forward(*this, p, odd);
    } else {
      CClipWalk<videoElement>::Reverse(*this, p, odd);
    }
    try {
      auto& map = edit->videoTrack->videoFxs;
      CMRSWLock::CReadGuard g(map.GetLock());
      if (bForward) {
        for (auto [start, fx] : Ascending(map)) {
          const double fxEnd = start + fx->mixerDuration + (p.playoutOnly ? 0.0 : p.fS);
          const int status = Get(fx->fxStatus);
          // Effects have a single status and no repeat slot, so parity plays no part. Release
          // begins above ePositioned, not at ePreloaded as for clips.
          if (status > ePositioned && fxEnd < now) {
            _askVideoFxUnload(edit, *fx, p.immediate);
          } else if (Free(status) &&
                     ((now <= start && start <= now + p.fS) || (!p.playoutOnly && start < now && now < fxEnd))) {
            _DoVideoFXPreload(edit, *fx, _direction, p.immediate);
          }
          // In ascending order the effects that follow start even later, so none of them can be
          // within the scope.
          if (now + p.fS < start) break;
        }
      } else {
        for (auto [start, fx] : Descending(map)) {
          const double dur = fx->mixerDuration;
          const double begin = start - (p.playoutOnly ? 0.0 : p.fS);
          const int status = Get(fx->fxStatus);
          if (status > ePositioned && now < begin) {
            _askVideoFxUnload(edit, *fx, p.immediate);
          } else if (Free(status) &&
                     ((start + dur < now && start + dur + p.vS >= now) || (p.lookAhead && GetMixerTime() < p.fS))) {
            _DoVideoFXPreload(edit, *fx, _direction, p.immediate);
          }
          if (start + dur + p.fS < now) break;
        }
      }
    } catch (const std::exception& ex) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CheckForPreload - (forward video fx) - exception " << ex.what());
    }
    if (bForward) {
      CClipWalk<audioElement>::Forward(*this, p, odd);
    } else {
      CClipWalk<audioElement>::Reverse(*this, p, odd);
    }
    // Near the end (forward) or the start (backward), a loop event may ask
    // for the clips the repeat plays first.
    const bool nearTheTurn = bForward ? now + p.maxScope > p.editDur : p.maxScope > now;
    // With an edit of 10000 ms and a largest scope of 3000, the events are asked after 7000 going
    // forward and before 3000 going backward. The larger of the two scopes is used so that both
    // kinds are asked for in time.
    if (!nearTheTurn || !AskLoopLookAhead(p)) return;
    p.lookAhead = true;
  }
}

void CMMEPlaylistMixer::UnloadWholeEdit(const EditPtr& edit, bool bImmediate, bool bWithCandidates, CPass* p) {
  const double T = GetMixerTime();
  // Shortly after entering an edit, up to one video scope, the edit before it is kept and its
  // video clips are merely offered as candidates. The pass is read only when candidates are
  // wanted, so it must be given then.
  const bool release = !bWithCandidates || T > p->vS;
  CClipWalk<videoElement>::WholeEdit(*this, edit, bImmediate, release, p);
  // Effects and audio have no part in the candidate stage here; they stay loaded until the edit is
  // released as a whole.
  if (!release) return;
  try {
    auto& map = edit->videoTrack->videoFxs;
    CMRSWLock::CReadGuard g(map.GetLock());
    for (auto [start, fx] : Descending(map)) {
      if (Get(fx->fxStatus) > ePositioned) _askVideoFxUnload(edit, *fx, bImmediate);
    }
  } catch (const std::exception& ex) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CheckForPreload - (forward video fx) - exception " << ex.what());
  }
  CClipWalk<audioElement>::WholeEdit(*this, edit, bImmediate, true, p);
}

void CMMEPlaylistMixer::PreviousEditPass(CPass& p) {
  EditPtr edit = FindEdit(GetPreviousEditId(_currentEditId));
  if (!edit) return;
  CMRSWLock::CReadGuard ge(&edit->lock);
  // Going forward this edit lies behind and is given up; going backward it is the one to be played
  // next and is opened from its end.
  if (_direction.load() == 0) {
    UnloadWholeEdit(edit, p.immediate, true, &p);
    return;
  }
  const double prevDur = edit->duration;
  CClipWalk<videoElement>::Previous(*this, edit, p);
  try {
    auto& map = edit->videoTrack->videoFxs;
    CMRSWLock::CReadGuard g(map.GetLock());
    for (auto [start, fx] : Descending(map)) {
      const double end = start + fx->mixerDuration;
      if (Free(Get(fx->fxStatus)) && end >= prevDur - p.fS) _DoVideoFXPreload(edit, *fx, _direction, p.immediate);
      if (end > prevDur - p.fS) break;
    }
  } catch (const std::exception& ex) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CheckForPreload - (backward video fx) - exception " << ex.what());
  }
  CClipWalk<audioElement>::Previous(*this, edit, p);
}

void CMMEPlaylistMixer::NextEditPass(CPass& p) {
  EditPtr edit = FindEdit(GetNextEditId(_currentEditId));
  if (!edit) return;
  CMRSWLock::CReadGuard ge(&edit->lock);
  if (_direction.load() != 0) {
    // Going backward the next edit lies behind. It is released once the position is more than a
    // video scope before the current end: with 10000 and 3000, below 7000.
    if (p.editDur - p.vS > GetMixerTime()) UnloadWholeEdit(edit, p.immediate, false, &p);
    return;
  }
  CClipWalk<videoElement>::Next(*this, edit, p);
  try {
    auto& map = edit->videoTrack->videoFxs;
    CMRSWLock::CReadGuard g(map.GetLock());
    for (auto [start, fx] : Ascending(map)) {
      // The effects come in ascending order, so the first start beyond the scope ends the walk.
      if (start > p.fS) break;
      if (Free(Get(fx->fxStatus)) && start >= 0) _DoVideoFXPreload(edit, *fx, _direction, p.immediate);
    }
  } catch (const std::exception& ex) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CheckForPreload - (forward video fx) - exception " << ex.what());
  }
  CClipWalk<audioElement>::Next(*this, edit, p);
}

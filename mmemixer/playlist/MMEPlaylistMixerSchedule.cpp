// Which sources and effects to open ahead of the play position and which to
// release behind it, once per process cycle.
#include <cmath>

#include "mmemixer/MMEMixerLog.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerClips.h"
#include "mmemixer/playlist/MMEPlaylistMixerEvents.h"

using namespace MMEComposer;

namespace {

bool Loaded(int status) { return status >= ePreloaded; }
bool Free(int status) { return status == eUnloaded; }

// Elements of a map in ascending or descending key order, as pointers, so
// that a walk can stop early and go either way.
template <class M>
auto Ascending(M& map) {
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
  return std::max(longest, run);
}

}  // namespace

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

void CMMEPlaylistMixer::CalculateAudioPreloadScope(int nEditId) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return;
  CMRSWLock::CReadGuard ge(&edit->lock);
  int longest = 0;
  try {
    audiotracks& audio = *edit->audioTracks;
    CMRSWLock::CReadGuard ga(&audio.lock);
    for (int n = 0; n <= audio.highestTrack; ++n) {
      auto& map = audio[n].audios;
      CMRSWLock::CReadGuard gt(map.GetLock());
      longest = std::max(longest, LongestRun(map, _cfg->lowClipDuration_ms));
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CalculateAudioPreloadScope - exception " << e.what());
  }
  _audioPreloadScope_ms = longest * _cfg->addOffset_ms + _cfg->minPreloadScope_ms;
}

void CMMEPlaylistMixer::TickPreloadCountdowns() {
  for (int& c : _preloadCountdowns) {
    if (c != 0) --c;
  }
}

int CMMEPlaylistMixer::CountdownFrames() {
  return static_cast<int>(_cfg->minDurationBetweenPreload_ms / GetFrameDuration_ms() + 0.5);
}

// ---- requests

void CMMEPlaylistMixer::_askVideoPreload(const EditPtr& edit, videoElement& e, bool bReverse, bool bImmediate,
                                         bool bRepeatSlot) {
  AskVideoPreload();
  Put(e.Slot(bRepeatSlot).status, ePreloadAsked);
  if (bImmediate) {
    const double now = _preloadMixerTime;
    _videoPreload(edit, e.index, bReverse ? 1 : 0, bRepeatSlot);
    OnVideoPreloadWindow(now, now + _videoPreloadScope_ms, e.mixerTimeIn);
    return;
  }
  NextQueue().PostEvent(
      TSmartPointer<IMMEEvent>(new CVideoPreloadEvent(this, e.index, bReverse ? 1 : 0, edit->editId, bRepeatSlot)));
  _preloadCountdowns[0] = CountdownFrames();
}

void CMMEPlaylistMixer::_askAudioPreload(const EditPtr& edit, audioElement& e, bool bReverse, bool bImmediate,
                                         bool bRepeatSlot) {
  AskAudioPreload();
  Put(e.Slot(bRepeatSlot).status, ePreloadAsked);
  if (bImmediate) {
    const double now = _preloadMixerTime;
    _audioPreload(edit, e.index, bReverse ? 1 : 0, bRepeatSlot);
    OnAudioPreloadWindow(now, now + _audioPreloadScope_ms, e.mixerTimeIn);
    return;
  }
  NextQueue().PostEvent(
      TSmartPointer<IMMEEvent>(new CAudioPreloadEvent(this, e.index, bReverse ? 1 : 0, edit->editId, bRepeatSlot)));
  _preloadCountdowns[1] = CountdownFrames();
}

void CMMEPlaylistMixer::_askVideoUnload(const EditPtr& edit, int nEditId, videoElement* e, bool bImmediate,
                                        bool bRepeatSlot) {
  if (e == nullptr || (!edit && nEditId < 1)) return;
  Put(e->Slot(bRepeatSlot).status, eUnloadAsked);
  const int editId = edit ? edit->editId : nEditId;
  if (bImmediate) {
    if (edit) {
      _videoUnload(edit, e->index, bRepeatSlot);
    } else {
      _videoUnloadById(editId, e->index, bRepeatSlot);
    }
    return;
  }
  NextQueue().PostEvent(TSmartPointer<IMMEEvent>(new CVideoUnloadEvent(this, e->index, editId, bRepeatSlot)));
}

void CMMEPlaylistMixer::_askAudioUnload(const EditPtr& edit, int nEditId, audioElement* e, bool bImmediate,
                                        bool bRepeatSlot) {
  if (e == nullptr || (!edit && nEditId < 1)) return;
  Put(e->Slot(bRepeatSlot).status, eUnloadAsked);
  const int editId = edit ? edit->editId : nEditId;
  if (bImmediate) {
    if (edit) {
      _audioUnload(edit, e->index, bRepeatSlot);
    } else {
      _audioUnloadById(editId, e->index, bRepeatSlot);
    }
    return;
  }
  NextQueue().PostEvent(TSmartPointer<IMMEEvent>(new CAudioUnloadEvent(this, e->index, editId, bRepeatSlot)));
}

void CMMEPlaylistMixer::_askVideoFxUnload(const EditPtr& edit, videoFxElement& fx, bool bImmediate) {
  Put(fx.fxStatus, eUnloadAsked);
  if (bImmediate) {
    _videoFxUnload(edit, fx.index);
    return;
  }
  NextQueue().PostEvent(TSmartPointer<IMMEEvent>(new CVideoFxUnloadEvent(this, fx.index, edit->editId)));
}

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

void CMMEPlaylistMixer::_addVideoUnloadCandidate(const EditPtr& edit, const videoElement& e, int& nSequence) {
  _videoUnloadQueue[++nSequence] = CUnloadCandidate{edit, edit->editId, e.index, Get(e.status), Get(e.statusForRepeat)};
}

void CMMEPlaylistMixer::_addAudioUnloadCandidate(const EditPtr& edit, const audioElement& e, int& nSequence) {
  _audioUnloadQueue[++nSequence] = CUnloadCandidate{edit, edit->editId, e.index, Get(e.status), Get(e.statusForRepeat)};
}

int CMMEPlaylistMixer::_makeRoomForVideoPreload(bool bImmediate) {
  int count = 0;
  {
    CMRSWLock::CReadGuard g(&_videoPreloadLock);
    count = static_cast<int>(_videoLauncher.Count()) + _nbVideoElementAskToPreload;
  }
  if (count >= _cfg->maxVideoPreloaded) {
    const bool odd = (_repeatCount.load() & 1) != 0;
    for (auto it = _videoUnloadQueue.begin(); it != _videoUnloadQueue.end();) {
      const CUnloadCandidate c = it->second;
      it = _videoUnloadQueue.erase(it);
      if (!Loaded(odd ? c.statusForRepeat : c.status)) continue;
      videoElement* e = GetVideoElementFromIndex(c.edit, c.index);
      if (e == nullptr) continue;
      _askVideoUnload(c.edit, c.editId, e, bImmediate, odd);
      break;
    }
  }
  CMRSWLock::CWriteGuard g(&_videoPreloadLock);
  return static_cast<int>(_videoLauncher.Count()) + _nbVideoElementAskToPreload;
}

int CMMEPlaylistMixer::_makeRoomForAudioPreload(bool bImmediate) {
  int count = 0;
  {
    CMRSWLock::CReadGuard g(&_audioPreloadLock);
    count = static_cast<int>(_audioLauncher.Count()) + _nbAudioElementAskToPreload;
  }
  if (count >= _cfg->maxAudioPreloaded) {
    const bool odd = (_repeatCount.load() & 1) != 0;
    for (auto it = _audioUnloadQueue.begin(); it != _audioUnloadQueue.end();) {
      const CUnloadCandidate c = it->second;
      it = _audioUnloadQueue.erase(it);
      if (!Loaded(odd ? c.statusForRepeat : c.status)) continue;
      audioElement* e = GetAudioElementFromIndex(c.edit, c.index);
      if (e == nullptr) continue;
      _askAudioUnload(c.edit, c.editId, e, bImmediate, odd);
      break;
    }
  }
  CMRSWLock::CWriteGuard g(&_audioPreloadLock);
  return static_cast<int>(_audioLauncher.Count()) + _nbAudioElementAskToPreload;
}

// ---- the pass

void CMMEPlaylistMixer::CheckForPreload(bool bImmediate) {
  CPass p;
  p.immediate = bImmediate;
  if (bImmediate) _preloadCountdowns = {0, 0};
  p.vS = _videoPreloadScope_ms;
  p.aS = _audioPreloadScope_ms;
  p.fS = _videoFxPreloadScope_ms;
  p.maxScope = std::max(p.aS, p.vS);
  p.playoutOnly = _cfg->playoutOnly;
  p.current = FindEdit(_currentEditId);
  if (p.current) {
    CMRSWLock::CReadGuard ge(&p.current->lock);
    _preloadMixerTime = GetMixerTime();
    _loopPending = 0;
    p.editDur = p.current->duration;
    _passEditId = p.current->editId;
    _passEditDuration = p.editDur;
    MixerEventList& events = LockPlaylistEvents();
    p.events = &events;
    p.nextEvent = events.begin();
    const int direction = _direction.load();
    if (direction == 0) {
      ForwardPass(p);
    } else if (direction == 1) {
      ReversePass(p);
    }
    UnlockPlaylistEvents();
    _passEditId = -1;
  }
  PreviousEditPass(p);
  NextEditPass(p);
  if (!bImmediate) {
    _nextEventQueue = (_nextEventQueue.load() + 1) % kEventQueueCount;
  } else {
    OnVideoPreloadWindow(-1.0, -1.0, -1.0);
    OnAudioPreloadWindow(-1.0, -1.0, -1.0);
  }
  _videoUnloadQueue.clear();
  _audioUnloadQueue.clear();
}

bool CMMEPlaylistMixer::AskLoopLookAhead(CPass& p) {
  for (; p.nextEvent != p.events->end(); ++p.nextEvent) {
    auto* event = dynamic_cast<CMMEPlayListEvent*>(p.nextEvent->Get());
    if (event == nullptr) continue;
    if (event->PrepareRepeat() != 0) {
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
      if (!odd && p.lookAhead && m._loopPending == 1 && Free(repeatStatus)) return 1;
      if (odd && Free(repeatStatus)) return 1;
      if (odd && p.lookAhead && Free(mainStatus)) return 0;
      if (!odd && Free(mainStatus)) return 0;
      return -1;
    }
    bool Gate(int mainStatus, int repeatStatus) const {
      if (!p.lookAhead) return Free(odd ? repeatStatus : mainStatus);
      return Free(odd ? mainStatus : repeatStatus) && (odd || m._loopPending == 1);
    }
  };

  static void Log(CMMEPlaylistMixer& m, const char* pszWhere, const char* pszDirection, const std::exception& ex) {
    LOG4CXX_ERROR(m.Log(), "CMMEPlaylistMixer::CheckForPreload - " << pszWhere << "(" << pszDirection << " "
                                                                   << K::kName << ") - exception " << ex.what());
  }

  static auto Always() {
    return [] { return true; };
  }
  static auto UntilCountdown(CMMEPlaylistMixer& m) {
    return [&m] { return !K::kNeighboursWaitCountdown || m._preloadCountdowns[K::kCountdown] == 0; };
  }

  // The current edit, forward: release what is behind, queue what has
  // ended as candidates, preload what comes within the scope.
  static void Forward(CMMEPlaylistMixer& m, CPass& p, bool odd) {
    const EditPtr& edit = p.current;
    const double now = p.now;
    const double S = K::Scope(p);
    const CSlotRule rule{m, p, odd};
    try {
      K::ForEachMap(edit, Always(), [&](TLockedMap<E>& map) {
        for (auto [start, e] : Ascending(map)) {
          const double dur = e->mixerDuration;
          const double end = start + dur + (p.playoutOnly ? 0.0 : S);
          const double T = m.GetMixerTime();
          const int ms = Get(e->status), rs = Get(e->statusForRepeat);
          if (!odd && Loaded(rs) && (T + p.vS < p.editDur || (p.editDur <= p.vS && T < p.editDur / 2))) {
            K::AskUnload(m, edit, e, p.immediate, true);
          } else if (odd && Loaded(rs) && now > end) {
            K::AskUnload(m, edit, e, p.immediate, true);
          } else if (odd && Loaded(ms) && T + p.vS < p.editDur) {
            K::AskUnload(m, edit, e, p.immediate, false);
          } else if (!odd && Loaded(ms) && now > end) {
            K::AskUnload(m, edit, e, p.immediate, false);
          } else if (Loaded(odd ? rs : ms) && start + dur < now) {
            K::AddCandidate(m, edit, *e, p);
          } else if (m._preloadCountdowns[K::kCountdown] != 0 || !rule.Gate(ms, rs)) {
          } else if ((now <= start && start <= now + S) || (!p.playoutOnly && start < now && now < end)) {
            const bool reverse = !(now <= start && start <= now + S);
            if (K::MakeRoom(m, p.immediate) >= K::Max(m)) {
              K::WarnFull(m, true);
            } else if (const int slot = rule.Choose(Get(e->status), Get(e->statusForRepeat)); slot >= 0) {
              K::AskPreload(m, edit, *e, reverse, p.immediate, slot == 1);
            }
          }
          if (K::kStopsPastScope && now + S < start) break;
        }
      });
    } catch (const std::exception& ex) {
      Log(m, "", "forward", ex);
    }
  }

  // The current edit, backward: the same with the clip's start and end
  // exchanged.
  static void Reverse(CMMEPlaylistMixer& m, CPass& p, bool odd) {
    const EditPtr& edit = p.current;
    const double now = p.now;
    const double S = K::Scope(p);
    const CSlotRule rule{m, p, odd};
    try {
      K::ForEachMap(edit, Always(), [&](TLockedMap<E>& map) {
        for (auto [start, e] : Descending(map)) {
          const double dur = e->mixerDuration;
          const double begin = start - (p.playoutOnly ? 0.0 : S);
          const double T = m.GetMixerTime();
          const int ms = Get(e->status), rs = Get(e->statusForRepeat);
          const bool mainHeld = K::kReleasesAskedAhead ? ms >= ePreloadAsked : Loaded(ms);
          if (!odd && Loaded(rs) && (T > S || (p.vS >= p.editDur && T > p.editDur / 2))) {
            K::AskUnload(m, edit, e, p.immediate, true);
          } else if (odd && Loaded(rs) && now < begin) {
            K::AskUnload(m, edit, e, p.immediate, true);
          } else if (odd && Loaded(ms) && T > S) {
            K::AskUnload(m, edit, e, p.immediate, false);
          } else if (!odd && mainHeld && now < begin) {
            K::AskUnload(m, edit, e, p.immediate, false);
          } else if (Loaded(odd ? rs : ms) && now < start) {
            K::AddCandidate(m, edit, *e, p);
          } else if (m._preloadCountdowns[K::kCountdown] != 0 || !rule.Gate(ms, rs)) {
            if (start + dur + S < now) break;
          } else if ((start + dur < now && now <= start + dur + S) || (p.lookAhead && T < S)) {
            if (K::MakeRoom(m, p.immediate) >= K::Max(m)) {
              K::WarnFull(m, false);
            } else if (const int slot = rule.Choose(Get(e->status), Get(e->statusForRepeat)); slot >= 0) {
              K::AskPreload(m, edit, *e, true, p.immediate, slot == 1);
            }
          }
        }
      });
    } catch (const std::exception& ex) {
      Log(m, "", "backward", ex);
    }
  }

  // Every loaded slot of an edit left behind: released, or (bRelease
  // false) kept as candidates.
  static void WholeEdit(CMMEPlaylistMixer& m, const EditPtr& edit, bool bImmediate, bool bRelease, CPass* p) {
    // Main slot when it has gone past the push, else the repeat slot.
    auto slotOf = [](int ms, int rs) { return ms >= ePushing ? 0 : rs >= ePushing ? 1 : -1; };
    try {
      K::ForEachMap(edit, Always(), [&](TLockedMap<E>& map) {
        for (auto [start, e] : Descending(map)) {
          const int slot = slotOf(Get(e->status), Get(e->statusForRepeat));
          if (slot < 0) continue;
          if (bRelease) {
            K::AskUnload(m, edit, e, bImmediate, slot == 1);
          } else {
            K::AddCandidate(m, edit, *e, *p);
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
          if (Free(Get(e->status)) && prevDur - S <= end && end <= prevDur) {
            K::AskPreload(m, edit, *e, true, p.immediate, false);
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
          if (!Free(Get(e->status)) || start < 0 || start > S) continue;
          if (K::kNextMakesRoom && K::MakeRoom(m, p.immediate) >= K::Max(m)) {
            K::WarnNextFull(m);
            continue;
          }
          K::AskPreload(m, edit, *e, false, p.immediate, false);
        }
      });
    } catch (const std::exception& ex) {
      Log(m, "Next edit ID ", "forward", ex);
    }
  }
};

// ---- the passes

void CMMEPlaylistMixer::ForwardPass(CPass& p) {
  const EditPtr& edit = p.current;
  for (;;) {
    p.now = _preloadMixerTime;
    const bool odd = (_repeatCount.load() & 1) != 0;
    const double now = p.now;
    CClipWalk<videoElement>::Forward(*this, p, odd);
    try {
      auto& map = edit->videoTrack->videoFxs;
      CMRSWLock::CReadGuard g(map.GetLock());
      for (auto [start, fx] : Ascending(map)) {
        const double fxEnd = start + fx->mixerDuration + (p.playoutOnly ? 0.0 : p.fS);
        const int status = Get(fx->fxStatus);
        if (status > ePositioned && fxEnd < now) {
          _askVideoFxUnload(edit, *fx, p.immediate);
        } else if (Free(status) &&
                   ((now <= start && start <= now + p.fS) || (!p.playoutOnly && start < now && now < fxEnd))) {
          _DoVideoFXPreload(edit, *fx, _direction, p.immediate);
        }
        if (now + p.fS < start) break;
      }
    } catch (const std::exception& ex) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CheckForPreload - (forward video fx) - exception " << ex.what());
    }
    CClipWalk<audioElement>::Forward(*this, p, odd);
    if (!(now + p.maxScope > p.editDur) || !AskLoopLookAhead(p)) return;
    p.lookAhead = true;
  }
}

void CMMEPlaylistMixer::ReversePass(CPass& p) {
  const EditPtr& edit = p.current;
  for (;;) {
    p.now = _preloadMixerTime;
    const bool odd = (_repeatCount.load() & 1) != 0;
    const double now = p.now;
    CClipWalk<videoElement>::Reverse(*this, p, odd);
    try {
      auto& map = edit->videoTrack->videoFxs;
      CMRSWLock::CReadGuard g(map.GetLock());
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
    } catch (const std::exception& ex) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CheckForPreload - (forward video fx) - exception " << ex.what());
    }
    CClipWalk<audioElement>::Reverse(*this, p, odd);
    if (!(p.maxScope > now) || !AskLoopLookAhead(p)) return;
    p.lookAhead = true;
  }
}

void CMMEPlaylistMixer::UnloadWholeEdit(const EditPtr& edit, bool bImmediate, bool bWithCandidates, CPass* p) {
  const double T = GetMixerTime();
  const bool release = !bWithCandidates || T > p->vS;
  CClipWalk<videoElement>::WholeEdit(*this, edit, bImmediate, release, p);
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
    if (p.editDur - p.vS > GetMixerTime()) UnloadWholeEdit(edit, p.immediate, false, &p);
    return;
  }
  CClipWalk<videoElement>::Next(*this, edit, p);
  try {
    auto& map = edit->videoTrack->videoFxs;
    CMRSWLock::CReadGuard g(map.GetLock());
    for (auto [start, fx] : Ascending(map)) {
      if (start > p.fS) break;
      if (Free(Get(fx->fxStatus)) && start >= 0) _DoVideoFXPreload(edit, *fx, _direction, p.immediate);
    }
  } catch (const std::exception& ex) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::CheckForPreload - (forward video fx) - exception " << ex.what());
  }
  CClipWalk<audioElement>::Next(*this, edit, p);
}

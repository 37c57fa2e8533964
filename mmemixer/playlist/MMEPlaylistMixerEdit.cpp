// Adding to and removing from the playlist, emptying it, releasing one edit,
// the position steps of the play states and the debug dumps.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <type_traits>

#include "mediavocab/codec/MediaRegistry.h"
#include "mediavocab/paths/ServerList.h"
#include "mmemixer/MMEMixerLog.h"
#include "mmemixer/PlstLogger.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerClips.h"
#include "mmemixer/playlist/MMEPlaylistMixerEvents.h"
#include "toolbox/threads/CpuInfo.h"
#include "toolbox/timecode/VideoSystemTable.h"

using namespace MMEComposer;
using qvn::media::EffectFileName;
using qvn::media::EffectModule;

namespace {

// Building a std::string from a null pointer is undefined, so null becomes an empty text here.
std::string Text(const char* psz) { return psz != nullptr ? psz : ""; }
std::string Masked(const std::string& s) { return VrkTbx::MaskSecrets(s); }
constexpr const char* kEol = "\r\n";

// The composer's addition; a refusal is logged with what was added (what's
// text, or the effect's plug-in) and gives 0.
template <class What, class Add>
int Adding(const log4cxx::LoggerPtr& log, const char* pszCall, What what, Add add) {
  // The what callback runs only in the handler, so a successful addition never pays for building
  // or masking the log text. Only exceptions derived from std::exception are turned into 0; others
  // pass to the caller.
  try {
    return add();
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(log, "CMMEPlaylistMixer::" << pszCall << " - " << what() << " - " << e.what());
    return 0;
  }
}

template <class Add>
int Adding(const log4cxx::LoggerPtr& log, const char* pszCall, const char* pszFxDll, Add add) {
  // Capturing by reference is enough, since the callback is used only before this call returns.
  return Adding(log, pszCall, [&] { return Text(pszFxDll); }, add);
}

}  // namespace

// ---- additions

int CMMEPlaylistMixer::AddVideo(int nEditId, const char* pszMediaPath, const char* pszSource, double dMixerTimeIn,
                                double dMixerDuration, const CTimeCode* pTcIn, const CTimeCode* pTcDuration,
                                int nPlayMode, int nFieldParam) {
  // Null time codes become default ones, so the composer's call below can take plain references.
  const CTimeCode tcIn = pTcIn != nullptr ? *pTcIn : CTimeCode();
  const CTimeCode tcDuration = pTcDuration != nullptr ? *pTcDuration : CTimeCode();
  // This must be tested before the addition, because afterwards the edit has a video clip and
  // would no longer count as new. If the edit already has audio, the header is left out, as
  // AddAudio writes it for the first clip of an edit.
  if (_noPlstLog == 0 && !HasVideo(nEditId)) {
    if (!HasAudio(nEditId)) PlstLogger().LogHeader();
    PlstLogger().LogSystem(tcIn.GetVideoSystem());
    PlstLogger().LogVideoResolution(GetVideoResolution());
    PlstLogger().LogVideoRatio(GetVideoAspectRatio(nEditId));
  }
  const std::string source = Text(pszSource);
  if (source.find("-skipfield") != std::string::npos && tcIn.GetVideoSystem() > 5) {
    // The clock gets the system number three below the clip's, for example 5 for 8. Clips with a
    // number of 5 or less leave the clock alone.
    const int frameRate = tcIn.GetVideoSystem() - 3;
    if (IMMEClock* clock = GetClock()) clock->SetVideoSystem(frameRate);
  }
  const int index = Adding(
      Log(), "AddVideo", [&] { return Masked(Text(pszMediaPath)); },
      [&] {
        // The qualified name reaches the base class; without it the call would come back to this
        // override and recurse.
        return CMMEComposer::AddVideo(nEditId, pszMediaPath, pszSource, dMixerTimeIn, dMixerDuration, tcIn, tcDuration,
                                      nPlayMode, nFieldParam);
      });
  if (index == 0) return 0;
  // Done only after a successful addition, so that the scope is worked out with the new clip in
  // the edit.
  CalculateVideoPreloadScope(nEditId);
  return index;
}

int CMMEPlaylistMixer::AddVideoTransitionFx(int nEditId, const char* pszFxDll, double dMixerTimeIn,
                                            double dMixerDuration, const char* pszConfig) {
  const int index = Adding(Log(), "AddVideoTransitionFx", pszFxDll, [&] {
    return CMMEComposer::AddVideoTransitionFx(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, pszConfig);
  });
  if (index != 0) {
    // The loading is left to the effect queue, so the caller does not wait for it. The event
    // carries ids and not a pointer to the effect, and EmptyPlaylist waits for this queue before
    // it clears the edits.
    _fxEventQueueThread.PostEvent(TSmartPointer<IMMEEvent>(new CVideoTransitionFxPreloadEvent(this, nEditId, index)));
  }
  return index;
}

int CMMEPlaylistMixer::AddEditVideoTransitionFx(int nEditId, const char* pszFxDll, double dMixerTimeIn,
                                                double dMixerDuration, const char* pszConfig) {
  const int index = Adding(Log(), "AddEditVideoTransitionFx", pszFxDll, [&] {
    return CMMEComposer::AddEditVideoTransitionFx(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, pszConfig);
  });
  if (index != 0) {
    _fxEventQueueThread.PostEvent(
        TSmartPointer<IMMEEvent>(new CEditVideoTransitionFxPreloadEvent(this, nEditId, index)));
  }
  return index;
}

int CMMEPlaylistMixer::AddVideoFx(int nEditId, const char* pszFxDll, double dMixerTimeIn, double dMixerDuration,
                                  int nLayer, const char* pszConfig) {
  const int index = Adding(Log(), "AddVideoFx", pszFxDll, [&] {
    return CMMEComposer::AddVideoFx(nEditId, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig);
  });
  if (index == 0) return 0;
  // Unlike the transitions, a layer effect is not queued for loading here; only the scope is
  // refreshed. Fetch, for one, loads such effects when the position comes within that scope.
  CalculateVideoFXPreloadScope(nEditId);
  return index;
}

int CMMEPlaylistMixer::AddVideoClipFx(int nEditId, int nVideoIndex, const char* pszFxDll, double dMixerTimeIn,
                                      double dMixerDuration, int nLayer, const char* pszConfig) {
  const std::string fxDll = Text(pszFxDll);
  // This method has its own handler instead of Adding, so that the aspect conversion and the
  // posting are covered as well as the composer's addition.
  try {
    // The aspect-ratio converters are no effect: their text sets the clip's
    // conversion.
    if (strcasecmp(fxDll.c_str(), EffectFileName(EffectModule::kAspect4)) == 0 ||
        strcasecmp(fxDll.c_str(), EffectFileName(EffectModule::kAspect2)) == 0) {
      // No effect element is created on this path, so there is no index to return; 0 here does not
      // mean a refusal. The file names are compared without regard to case.
      AddVideoClipArcFx(nEditId, nVideoIndex, pszConfig);
      return 0;
    }
    const int index =
        CMMEComposer::AddVideoClipFx(nEditId, nVideoIndex, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig);
    if (index != 0) {
      _fxEventQueueThread.PostEvent(
          TSmartPointer<IMMEEvent>(new CVideoClipFxPreloadEvent(this, nEditId, nVideoIndex, index)));
    }
    return index;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::AddVideoClipFx - " << fxDll << " - " << e.what());
  }
  return 0;
}

int CMMEPlaylistMixer::AddAudio(int nEditId, int nTrack, const char* pszMediaPath, const char* pszSource,
                                double dMixerTimeIn, double dMixerDuration, double dSourceTimeIn,
                                double dSourceDuration, int nChannelParam) {
  // Same rule as in AddVideo: the header precedes the first clip of either kind, so the test has
  // to come before the addition.
  if (!HasVideo(nEditId) && !HasAudio(nEditId) && _noPlstLog == 0) PlstLogger().LogHeader();
  const int index = Adding(
      Log(), "AddAudio", [&] { return Masked(Text(pszMediaPath)); },
      [&] {
        return CMMEComposer::AddAudio(nEditId, nTrack, pszMediaPath, pszSource, dMixerTimeIn, dMixerDuration,
                                      dSourceTimeIn, dSourceDuration, nChannelParam);
      });
  if (index == 0) return 0;
  CalculateAudioPreloadScope(nEditId);
  return index;
}

int CMMEPlaylistMixer::AddAudioClipFx(int nEditId, int nAudioIndex, const char* pszFxDll, double dMixerTimeIn,
                                      double dMixerDuration, int nLayer, const char* pszConfig) {
  const int index = Adding(Log(), "AddAudioClipFx", pszFxDll, [&] {
    return CMMEComposer::AddAudioClipFx(nEditId, nAudioIndex, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer,
                                        pszConfig);
  });
  // Called directly, where AddVideoClipFx posts an event to the effect queue instead.
  if (index != 0) _audioClipFxPreload(nEditId, nAudioIndex, index);
  return index;
}

int CMMEPlaylistMixer::AddAudioTrackFx(int nEditId, int nTrack, const char* pszFxDll, double dMixerTimeIn,
                                       double dMixerDuration, int nLayer, const char* pszConfig) {
  const int index = Adding(Log(), "AddAudioTrackFx", pszFxDll, [&] {
    return CMMEComposer::AddAudioTrackFx(nEditId, nTrack, pszFxDll, dMixerTimeIn, dMixerDuration, nLayer, pszConfig);
  });
  // Both 0 and -1 mean that there is nothing to load, yet -1 is still handed to the caller as it
  // is.
  if (index != 0 && index != -1) _audioTrackFxPreload(nEditId, nTrack, index);
  return index;
}

// ---- removals

template <class E>
void CMMEPlaylistMixer::RemoveClip(int nEditId, int nIndex) {
  using K = CClipKind<E>;
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return;
  {
    // Under the edit's write lock no preload of the edit runs (each holds the
    // read lock throughout), so none can attach a source to the element
    // between its release and its removal. The release goes through the
    // unload, so that the edit's loaded count falls with the sources.
    CMRSWLock::CWriteGuard g(&edit->lock);
    if (E* e = K::Find(*this, edit, nIndex)) {
      // A launcher index of -1 means that the slot holds no source. The plain and the repeat slot
      // are checked separately, because a clip can have a source in either or both.
      if (Get(e->launcher_index) != -1) K::Unload(*this, edit, nIndex, false);
      if (Get(e->launcher_indexForRepeat) != -1) K::Unload(*this, edit, nIndex, true);
    }
    // Called even when the lookup found no element; only the release of sources depends on it.
    K::RemoveLocked(*this, edit, nIndex);
  }
  // Runs after the block has ended, so the edit's write lock is no longer held and the removed
  // clip no longer counts.
  K::CalculateScope(*this, nEditId);
}

void CMMEPlaylistMixer::RemoveVideo(int nEditId, int nVideoIndex) { RemoveClip<videoElement>(nEditId, nVideoIndex); }

void CMMEPlaylistMixer::RemoveAudio(int nEditId, int nAudioIndex) { RemoveClip<audioElement>(nEditId, nAudioIndex); }

void CMMEPlaylistMixer::RemovePlayListEvent(int nIndex) {
  {
    // The event is looked up before the removal, since its edit id cannot be read afterwards. The
    // inner block drops the map's read lock before the composer is asked to change the map.
    CMRSWLock::CReadGuard g(_playlistEventMap.GetLock());
    playlistEventElement* e = _playlistEventMap.FindByIndex(nIndex);
    if (e != nullptr && e->editId == _currentEditId) _playlistEventsChanged = true;
  }
  CMMEComposer::RemovePlayListEvent(nIndex);
}

// ---- the whole playlist, one edit

void CMMEPlaylistMixer::EmptyPlaylist(bool bFlushCaches) {
  // The order matters: playing is stopped first, then running work is waited for, then the edits
  // go, then their sources, and last the counters and positions that referred to them.
  LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::EmptyPlaylist - EMPTY PLAYLIST");
  const int state = GetState();
  if (state != kStatePause && state != kStateStop) {
    LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::EmptyPlaylist - EmptyPlaylist was called but state was "
                            << state << " --> Forcing pause state");
    SetState(kStatePause);
  }
  // Processing, the hard resync and the effect queue all work on edits, so they have to come to
  // rest before Empty takes the edits away.
  WaitForNoProcessing(200);
  _hardResyncer->WaitIdle(-1);
  _fxEventQueueThread.WaitIdle(-1);
  Empty();
  _audioLauncher.RemoveAll();
  _videoLauncher.RemoveAll();
  // An even count selects the plain slots, so the next playlist starts on those and not on the
  // repeat slots.
  _repeatCount = 0;
  _hardResyncer->VideoMissCounter() = 0;
  _hardResyncer->AudioMissCounter() = 0;
  ResetOutputs();
  m_dMixerTime = 0.0;
  // -1 stands for no edit.
  _currentEditId = -1;
  _lastEventEditId = -1;
  {
    // Each counter is reset under the lock of its own kind; the two locks are taken one after the
    // other and never nested here.
    CMRSWLock::CWriteGuard g(&_videoPreloadLock);
    _nbVideoElementAskToPreload = 0;
  }
  {
    CMRSWLock::CWriteGuard g(&_audioPreloadLock);
    _nbAudioElementAskToPreload = 0;
  }
  // Whatever is still queued for release refers to clips that no longer exist.
  _videoUnloadQueue.clear();
  _audioUnloadQueue.clear();
  if (bFlushCaches) {
    try {
      // A failing flush is only logged, as the playlist has already been emptied by then.
      _cacheFlusher->FlushCache();
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::EmptyPlaylist - Failed to flush cache error  = " << e.what());
    }
  }
  LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::EmptyPlaylist - EMPTY PLAYLIST DONE");
}

void CMMEPlaylistMixer::UnloadEdit(EditPtr edit, const std::vector<int>& keepList, bool bNow, bool bSkipVideo,
                                   bool bSkipAudio) {
  // Releases the sources of an edit's clips without removing the clips, so they can be loaded
  // again later. With bNow the unloads run in the calling thread, otherwise they become events on
  // the mixer's queues.
  if (!edit) return;
  const int editId = edit->editId;
  // Asks the release of a slot above eUnloaded; a failed slot becomes free.
  auto release = [&](int& status, bool bRepeat, auto&& unload, auto&& post) {
    // The status is read once, so both tests below judge the same value even if another thread
    // changes it meanwhile.
    const int s = Get(status);
    if (s == eLoadFailed) {
      Put(status, eUnloaded);
    } else if (s > eUnloaded) {
      // Written before the unload starts or is posted, so the slot already shows the request while
      // the event waits in its queue.
      Put(status, eUnloadAsked);
      if (bNow) {
        unload(bRepeat);
      } else {
        post(bRepeat);
      }
    }
  };
  // Both slots of each clip of a kind; the video clips on the keep list stay.
  auto releaseAll = [&](auto kind, bool bKeep, const char* pszLabel) {
    using K = typename decltype(kind)::type;
    // Video and audio have separate handlers, so an exception in the first kind does not stop the
    // release of the second.
    try {
      K::ForEachMap(
          edit, [] { return true; },
          [&](auto& map) {
            for (auto& entry : map) {
              auto& e = entry.second;
              // The keep list holds video indices. An audio clip may carry the same number as a
              // kept video clip, which is why the audio call passes false for bKeep.
              if (bKeep && std::find(keepList.begin(), keepList.end(), e.index) != keepList.end()) continue;
              const int index = e.index;
              auto unload = [&](bool r) { K::Unload(*this, edit, index, r); };
              auto post = [&](bool r) {
                NextQueue().PostEvent(TSmartPointer<IMMEEvent>(K::NewUnloadEvent(*this, index, editId, r)));
              };
              // The two slots are independent: a clip with sources in both gets two unloads, the
              // repeat slot first.
              release(e.statusForRepeat, true, unload, post);
              release(e.status, false, unload, post);
            }
          });
    } catch (const std::exception& ex) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::UnloadEdit - " << pszLabel << "exception " << ex.what());
    }
  };
  // The type_identity object is an empty tag; it lets the generic lambda learn the clip kind from
  // its argument.
  if (!bSkipVideo) releaseAll(std::type_identity<CClipKind<videoElement>>{}, true, "");
  if (!bSkipAudio) releaseAll(std::type_identity<CClipKind<audioElement>>{}, false, "(audio) - ");
}

// The argument is ignored; the neighbour is always that of the current edit.
CMMEComposer::EditPtr CMMEPlaylistMixer::GetNextEdit(int) { return FindEdit(GetNextEditId(_currentEditId)); }

CMMEComposer::EditPtr CMMEPlaylistMixer::GetPreviousEdit(int) { return FindEdit(GetPreviousEditId(_currentEditId)); }

// ---- conversions

double CMMEPlaylistMixer::VideoTimeCodeToMixerTime(int nEditId, int nVideoIndex, const CTimeCode* pTc) {
  // -1.0 is the answer for every case without a position: a null time code, an unknown edit or
  // clip, or a time outside the clip.
  if (pTc == nullptr) return -1.0;
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return -1.0;
  // The edit's lock is taken before the map's, the same order as in DumpClips; keep it, since
  // mixed orders can deadlock.
  CMRSWLock::CReadGuard g(&edit->lock);
  CMRSWLock::CReadGuard gv(edit->videoTrack->videos.GetLock());
  const videoElement* e = edit->videoTrack->videos.FindByIndex(nVideoIndex);
  if (e == nullptr) return -1.0;
  const CTimeCode end = e->tcIn + e->tcDuration;
  // Both ends are included, so the time code just past the last picture still maps, to the clip's
  // end on the mixer.
  if (!(e->tcIn <= *pTc && *pTc <= end)) return -1.0;
  const double d = TcToMilliseconds(e->tcDuration);
  // The source offset is scaled by the ratio of the durations. For a clip at 1000 lasting 2000 on
  // the mixer and 4000 in the source, a time code 1000 ms in gives 1000 + 1000 * 2000 / 4000 =
  // 1500. With a zero source duration only tcIn passes the test above, and the divisor 1 then
  // yields mixerTimeIn.
  return e->mixerTimeIn + TcToMilliseconds(*pTc - e->tcIn) * e->mixerDuration / (d == 0.0 ? 1.0 : d);
}

double CMMEPlaylistMixer::AudioSourceTimeToMixerTime(int nEditId, int nAudioIndex, double dSeconds) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) return -1.0;
  CMRSWLock::CReadGuard g(&edit->lock);
  const audioElement* e = GetAudioElementFromIndex(edit, nAudioIndex);
  return e != nullptr ? AudioMixerTime(*e, dSeconds) : -1.0;
}

// ---- position steps

void CMMEPlaylistMixer::AdvancePosition(int nState, bool bClaimed) {
  // Moves the position by one step for the given play state and pauses at the limits. When
  // bClaimed is set, no limit applies and the position may run past the end or below zero.
  IMMEClock* clock = GetClock();
  const double step = clock != nullptr ? clock->GetFrameDurationMs() : GetFrameDuration_ms();
  const double end = GetEditDuration(_currentEditId);
  double position = GetMixerTime();
  auto stop = [&] { SetState(kStatePause); };
  switch (nState) {
    case kStatePlay:
      // Each pending skip uses up one normal play step and leaves the position where it is; the
      // other states do not look at the count.
      if (_skipNextAdvance.load() != 0) {
        --_skipNextAdvance;
        return;
      }
      position += step;
      if (end <= position && !bClaimed) {
        // Rests on the start of the last frame: with an end of 10000 and a step of 40, reaching
        // 10000 sets 9960. The max keeps an edit shorter than one step at 0.
        position = std::max(0.0, end - step);
        m_dMixerTime = position;
        stop();
        return;
      }
      break;
    case kStatePlayVar:
    case kStateSearch:
    case kStateSearchOnce: {
      const double speed = nState == kStatePlayVar ? GetVarSpeed() : GetSpeed();
      position += step * speed;
      if (end <= position && !bClaimed) {
        m_dMixerTime = end - step;
        stop();
        return;
      }
      // The speed can be negative, so these states need a lower limit too: from 40 with a step of
      // 40 and a speed of -2 the position would become -40, and 0 is stored instead.
      if (position < 0 && !bClaimed) {
        m_dMixerTime = 0.0;
        stop();
        return;
      }
      break;
    }
    case kStatePlayReverse: {
      position -= step;
      if (position <= GetPlayPosition(_currentEditId) && !bClaimed) {
        m_dMixerTime = 0.0;
        stop();
        return;
      }
      break;
    }
    case kStateDump:
      position += step;
      position += step * GetSpeed();
      if (end - 1.0 < position && !bClaimed) {
        m_dMixerTime = end - step;
        stop();
        return;
      }
      break;
    default:
      // States without a case, such as pause, leave the position untouched.
      return;
  }
  m_dMixerTime = position;
}

// ---- dumps

template <class V, class A>
void CMMEPlaylistMixer::DumpClips(std::ostream& os, const char* pszDump, const char* pszVideoTitle,
                                  const char* pszAudioTitle, V video, A audio) {
  std::list<EditPtr> edits;
  {
    // Only the list of pointers is copied under the lock. The edits stay alive through their smart
    // pointers, and the list is free for others while the slow output is written.
    CMRSWLock::CReadGuard g(&_editsLock);
    edits = _edits;
  }
  for (const EditPtr& edit : edits) {
    CMRSWLock::CReadGuard ge(&edit->lock);
    os << pszVideoTitle << kEol;
    // Video and audio are guarded separately, so a failure in one still leaves the other in the
    // dump.
    try {
      auto& map = edit->videoTrack->videos;
      CMRSWLock::CReadGuard g(map.GetLock());
      for (const auto& entry : map) video(entry.second);
    } catch (const std::exception& ex) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::" << pszDump << " - (video) - exception " << ex.what());
    }
    os << pszAudioTitle << kEol;
    try {
      ForEachAudioTrack(*edit, [&](int n, audioTrackElement& track) {
        os << "- TRACK " << n << " -" << kEol;
        for (const auto& entry : track.audios) audio(entry.second);
      });
    } catch (const std::exception& ex) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::" << pszDump << " - (audio) - exception " << ex.what());
    }
  }
}

std::ostream& CMMEPlaylistMixer::dbgDumpPlaylist(std::ostream& os) {
  // std::fixed stays set on a stream, so the caller's flags are saved here and put back at the
  // end; setw needs no such care, as it lasts for one value.
  const std::ios_base::fmtflags flags = os.flags();
  os << std::fixed;
  DumpClips(
      os, "dbgDumpPlaylist", "-- VIDEO ----------", "-- AUDIO ----------",
      [&](const videoElement& e) {
        // Read once, so the number printed and the test for the launcher index agree while other
        // threads may change the status.
        const int status = Get(e.status);
        os << std::setw(2) << e.index << " @ "
           << "[" << std::setw(7) << e.mixerTimeIn << ";" << std::setw(7) << e.mixerTimeIn + e.mixerDuration << "[ "
           << " | "
           << "[" << e.tcIn.ToString(CTimeCode::FMT_HMSF_STAR) << ";"
           << (e.tcIn + e.tcDuration).ToString(CTimeCode::FMT_HMSF_STAR) << "[ " << Masked(e.mediaPath)
           << " Status : " << status;
        if (status > eUnloaded) os << " (launcher index = " << Get(e.launcher_index) << " )";
        os << kEol;
      },
      [&](const audioElement& e) {
        const int status = Get(e.status);
        os << std::setw(2) << e.index << " @ "
           << "[" << std::setw(7) << e.mixerTimeIn << ";" << std::setw(7) << e.mixerTimeIn + e.mixerDuration << "] "
           << " | "
           << "[" << std::setw(7) << e.sourceTimeIn << ";" << std::setw(7) << e.sourceTimeIn + e.sourceDuration << "[ "
           << Masked(e.mediaPath) << " Status : " << status;
        if (status > eUnloaded) os << " (launcher index = " << Get(e.launcher_index) << " )";
        os << kEol;
      });
  os << "Mixer time\t       : " << GetMixerTime() << kEol;
  os << "Video Preload Scope : " << _videoPreloadScope_ms << kEol;
  os << "Audio Preload Scope : " << _audioPreloadScope_ms << kEol;
  os << "CPU Number          : " << TbxGetProcessorCount() << kEol;
  os << "CPU frequency       : " << TbxGetProcessorMHz() << kEol;
  os.flags(flags);
  return os;
}

void CMMEPlaylistMixer::dbgDumpBufferState(std::ostream& os) {
  // Taken once, so all clips are compared with the same position even while the mixer plays on.
  const double position = GetMixerTime();
  DumpClips(
      os, "dbgDumpBufferState", "-- VIDEO BUFFER STATE ----------", "-- AUDIO BUFFER STATE ----------",
      [&](const videoElement& e) {
        const int status = Get(e.status);
        // Up to ePushing the launch of the source has not finished, so there is no buffer to ask
        // about and the clip is skipped.
        if (status <= ePushing) return;
        const int id = Get(e.launcher_index);
        // A buffer of 1024 characters that the launcher fills through data(). It is cut at the
        // first terminator below, so that size() gives the real text length.
        std::string text(1024, '_');
        CTimeCode first, last;
        const CTimeCode current = VideoSourceTimeCode(e, position, 0);
        if (_videoLauncher.LockRange(id, &first, &last, text.data(), &current)) {
          // Paired with a successful LockRange only; the failing branch must not unlock.
          _videoLauncher.UnlockRange(id);
          text.resize(std::strlen(text.c_str()));
          os << "[" << std::setw(3) << id << "](" << status << ")<" << std::setw(3) << text.size() << ">" << text
             << kEol;
        } else {
          os << "no infos available\n";
        }
      },
      [&](const audioElement& e) {
        const int status = Get(e.status);
        if (status <= ePushing) return;
        const int id = Get(e.launcher_index);
        std::string text(1024, '_');
        double first = 0.0, last = 0.0;
        // Same pattern as for video, but with times as plain numbers, whose first and last values
        // are printed after the text.
        if (_audioLauncher.GetBufferState(id, &first, &last, text.data(), AudioSourceTime(e, position))) {
          _audioLauncher.ReleaseBufferState(id);
          text.resize(std::strlen(text.c_str()));
          os << "[" << std::setw(3) << id << "](" << status << ")<" << std::setw(3) << text.size() << ">" << text
             << " |" << first << ";" << last << "|" << kEol;
        } else {
          os << "no infos available\n";
        }
      });
  os << kEol << std::flush;
}

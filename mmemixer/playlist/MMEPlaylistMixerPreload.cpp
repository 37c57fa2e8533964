// Opening and releasing the sources and effects of edit elements.
#include <sstream>

#include "mediavocab/paths/ServerList.h"
#include "mmemixer/MMEMixerLog.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "toolbox/timecode/VideoSystemTable.h"
#include "vrkdatareader/targets/AVSourceHelper.h"

using namespace MMEComposer;

namespace {

// Slot statuses and launcher indexes are shared with the scheduler and the
// play side outside any common lock: each access is whole.

std::string Masked(const std::string& s) { return VrkTbx::MaskSecrets(s); }

// Releases the asked-preload count on every way out of a preload.
class CAskedPreload {
 public:
  // Does not raise the count: whoever asked for the preload has done that already. Lock and count
  // are held by reference and must outlive this object.
  CAskedPreload(CMRSWLock& lock, int& count) : m_lock(lock), m_count(count) {}
  ~CAskedPreload() {
    // The count is changed under the write lock, since several preloads may end at the same time.
    CMRSWLock::CWriteGuard g(&m_lock);
    --m_count;
  }
  // A copy would lower the count a second time for the same request.
  CAskedPreload(const CAskedPreload&) = delete;
  CAskedPreload& operator=(const CAskedPreload&) = delete;

 private:
  CMRSWLock& m_lock;
  int& m_count;
};

}  // namespace

// ---- sources

void CMMEPlaylistMixer::_videoPreload(const EditPtr& editIn, int nIndex, int nReverse, bool bRepeatSlot) {
  // Takes one asked element through ePushing, ePushed, ePositioned and ePreloaded, or to
  // eLoadFailed when the source does not open. A null edit returns before the count is touched, so
  // the caller has to settle it, as _videoPreloadById does.
  EditPtr edit = editIn;
  if (!edit) return;
  // The count falls on every exit, also when the element vanished: a count
  // left high would stop the scheduler for good.
  CAskedPreload asked(_videoPreloadLock, _nbVideoElementAskToPreload);
  CTBXPerfCounter times;
  times.Stamp(0);
  videoTrackElement& video = *edit->videoTrack;
  // Declared after asked and therefore destroyed first: the list lock is free again before the
  // count's write lock is taken.
  CMRSWLock::CReadGuard g(video.videos.GetLock());
  videoElement* element = video.videos.FindByIndex(nIndex);
  if (element == nullptr) return;
  TLauncherSlot slot = element->Slot(bRepeatSlot);
  const double position = GetMixerTime();
  const int status = Get(slot.status);
  // Only a slot still in ePreloadAsked is worked on. A request that Goto or another preload has
  // overtaken ends here without opening the source again, and its count still falls.
  if (status != ePreloadAsked) {
    LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::_videoPreload - F Video element "
                            << nIndex << " already in status " << status
                            << " video launcher map size = " << _videoLauncher.Count());
    return;
  }
  const std::string media = Masked(element->mediaPath);
  if (Get(slot.index) >= 0) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::_videoPreload - PUSH ERROR Video element = "
                             << nIndex << " [" << media << "] (launcher_index = " << Get(slot.index)
                             << " status = " << status << ").");
  }
  // Leaving ePreloadAsked before the open makes a second request for the same slot stop at the
  // check above.
  Put(slot.status, ePushing);
  times.Stamp(1);
  const int launcherIndex =
      _videoLauncher.Push(*element, _cfg->playoutOnly ? 1 : 0, m_nVideoSystem, GetVideoResolution(),
                          GetVideoAspectRatio(edit.Get()), _cfg->configText.c_str());
  // The index is stored before the status becomes ePushed, so the slot does not announce an open
  // source without saying which one it is.
  Put(slot.index, launcherIndex);
  times.Stamp(2);
  if (launcherIndex < 0) {
    // Success and failure both end on stamp 4, so 0 to 4 is the whole time on either path.
    times.Stamp(4);
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::_videoPreload - F edit id = "
                             << edit->editId << " mixertime = " << position << " Video element " << nIndex << " ["
                             << media << "] Failed to preload after " << times.GetElapsed(0, 4)
                             << " video launcher map size = " << _videoLauncher.Count());
    // A failure that NotifyIfFieldsMissing reports itself gets no second, general notice.
    if (!NotifyIfFieldsMissing(*element, launcherIndex))
      Notify(kEventComposeFieldFailed, "Failed to preload a video element [" + std::to_string(nIndex) + ": " +
                                           element->mediaPath + "][codec: " + element->source + "]");
    // Unlike Goto, which puts a failed slot back to eUnloaded, a failure here is kept visible as
    // eLoadFailed.
    Put(slot.status, eLoadFailed);
    return;
  }
  Put(slot.status, ePushed);
  // Preloads ahead of time get -2, whereas Goto gives 2 to the audio it needs at once.
  _videoLauncher.SetPriority(launcherIndex, -2);
  CTimeCode wanted = element->tcIn;
  // Reverse play enters the clip at its end, so the seek goes to the start of the last frame. With
  // tcIn at field 1000, a duration of 500 and 2 fields per frame, that is field 1498.
  if (nReverse == 1) {
    wanted = element->tcIn + element->tcDuration - TcGetFieldsPerFrame(element->tcIn.GetVideoSystem());
  }
  CTimeCode reached;
  _videoLauncher.GotoTC(launcherIndex, &wanted, &reached);
  times.Stamp(3);
  Put(slot.status, ePositioned);
  const int error = _videoLauncher.Preload(launcherIndex, static_cast<int>(_cfg->videoPreloadSize), nReverse);
  Put(slot.status, ePreloaded);
  // ReleaseSlot takes this back when the source leaves the launcher.
  Add(video.loadedCount, 1);
  times.Stamp(4);
  LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::_videoPreload - P edit id = "
                          << edit->editId << " (repeatLauncher = " << (bRepeatSlot ? 1 : 0) << ") mixertime = "
                          << position << "Video element " << nIndex << " [" << media << "] preloaded in "
                          << times.GetElapsed(0, 4) << ": launcher_index = " << launcherIndex << " error = " << error
                          << " [Parse : " << times.GetElapsed(0, 1) << " Push: " << times.GetElapsed(1, 2)
                          << " Goto: " << times.GetElapsed(2, 3) << " Preload: " << times.GetElapsed(3, 4)
                          << "] video launcher map size = " << _videoLauncher.Count());
}

// Follows the same steps as _videoPreload, but counts against the audio request counter and works
// in seconds instead of timecodes. The null edit rule is the same: nothing is lowered here, and
// _audioPreloadById does it instead.
void CMMEPlaylistMixer::_audioPreload(const EditPtr& editIn, int nIndex, int nReverse, bool bRepeatSlot) {
  EditPtr edit = editIn;
  if (!edit) return;
  CAskedPreload asked(_audioPreloadLock, _nbAudioElementAskToPreload);
  CTBXPerfCounter times;
  times.Stamp(0);
  audiotracks& audio = *edit->audioTracks;
  // Holds the lock of the whole track set, because the element is looked up by index across the
  // edit and not within one known track. It is held until the preload ends, so element stays
  // usable throughout.
  CMRSWLock::CReadGuard g(&audio.lock);
  audioElement* element = GetAudioElementFromIndex(edit, nIndex);
  if (element == nullptr) return;
  TLauncherSlot slot = element->Slot(bRepeatSlot);
  const double position = GetMixerTime();
  const int status = Get(slot.status);
  // As for video, a slot that has moved on since the request is left as it is, and only the count
  // falls.
  if (status != ePreloadAsked) {
    LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::_audioPreload - F Audio element "
                            << nIndex << " mixertime =" << position << " already in status " << status
                            << " audio launcher maps size = " << _audioLauncher.Count());
    return;
  }
  const std::string media = Masked(element->mediaPath);
  if (Get(slot.index) >= 0) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::_audioPreload - PUSH ERROR Audio element = "
                             << nIndex << " [" << media << "] (launcher_index = " << Get(slot.index)
                             << " status = " << status << ").");
  }
  Put(slot.status, ePushing);
  const int launcherIndex = _audioLauncher.Push(*element, _cfg->playoutOnly ? 1 : 0, _cfg->configText.c_str());
  Put(slot.index, launcherIndex);
  // The negative index stays in the slot, and the status tells that the open failed; no seek or
  // preload is tried.
  if (launcherIndex < 0) {
    times.Stamp(1);
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::_audioPreload - F edit id "
                             << edit->editId << " mixertime =" << position << " Audio element " << nIndex << " ["
                             << media << "] Failed to preload after " << times.GetElapsed(0, 1)
                             << " audio launcher maps size = " << _audioLauncher.Count());
    Notify(4, "Failed to preload an audio element [" + std::to_string(nIndex) + " - " + element->mediaPath + "]");
    Put(slot.status, eLoadFailed);
    return;
  }
  Put(slot.status, ePushed);
  _audioLauncher.SetPriority(launcherIndex, -2);
  double wanted = element->sourceTimeIn;
  // In reverse the seek goes one frame before the end. With sourceTimeIn = 10, a source duration
  // of 4 and frames of 0.04 seconds, wanted is 13.96. Seeking to 14 would land just past the
  // material the clip uses.
  if (nReverse == 1) {
    wanted =
        element->sourceTimeIn + element->sourceDuration - TcGetFrameDuration(VrkTbx::ClampVideoSystem(m_nVideoSystem));
  }
  double found = 0.0;
  _audioLauncher.GotoTS(launcherIndex, wanted, &found);
  Put(slot.status, ePositioned);
  // Loads one preload length from the entry point in the play direction; the doubled length in
  // Goto is for starting in the middle of a clip.
  _audioLauncher.Preload(launcherIndex, _cfg->audioPreloadDuration_ms, nReverse);
  Put(slot.status, ePreloaded);
  Add(audio.loadedCount, 1);
  times.Stamp(1);
  LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::_audioPreload - P edit id "
                          << edit->editId << " (repeatLauncher = " << (bRepeatSlot ? 1 : 0)
                          << ") mixertime =" << position << " Audio element " << nIndex << " [" << media
                          << "] Preloaded in " << times.GetElapsed(0, 1) << " : launcher_index = " << launcherIndex
                          << " audio launcher maps size = " << _audioLauncher.Count());
}

namespace {

// Frees a clip's slot: its source leaves the launcher and the edit's loaded
// count; the slot is free after. say tells of it first, with the slot's
// launcher index.
template <class E, class Launcher, class Say>
void ReleaseSlot(E& element, bool bRepeatSlot, Launcher& launcher, int& loadedCount, Say say) {
  // The steps run in a fixed order: the launcher lets go of the source, the index is cleared, the
  // count falls, and the status becomes eUnloaded last. A thread that finds the slot unloaded
  // therefore does not meet an index still in use.
  TLauncherSlot slot = element.Slot(bRepeatSlot);
  const int launcherIndex = Get(slot.index);
  say(launcherIndex);
  // -1 marks a slot that holds no source. Releasing such a slot again only rewrites its status, so
  // the loaded count is not lowered twice.
  if (launcherIndex != -1) {
    launcher.Remove(launcherIndex);
    Put(slot.index, -1);
    Add(loadedCount, -1);
  }
  Put(slot.status, eUnloaded);
}

// Lets the unload log lines tell which of an element's two slots was freed.
const char* SlotName(bool bRepeatSlot) {
  return bRepeatSlot ? " launcher_indexForRepeat = " : " launcher_index = ";
}

}  // namespace

// Does nothing for a null edit or an index that is no longer there, so a late request does no
// harm. A read lock is enough, because the element stays in the list and only its slot changes.
// This does not lock the edit itself; _videoUnloadById does that before calling.
void CMMEPlaylistMixer::_videoUnload(const EditPtr& edit, int nIndex, bool bRepeatSlot) {
  if (!edit) return;
  videoTrackElement& video = *edit->videoTrack;
  CMRSWLock::CReadGuard g(video.videos.GetLock());
  videoElement* element = video.videos.FindByIndex(nIndex);
  if (element == nullptr) return;
  // The lambda runs before the removal, so the launcher count it logs still includes this source.
  ReleaseSlot(*element, bRepeatSlot, _videoLauncher, video.loadedCount, [&](int launcherIndex) {
    LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::_videoUnload - U edit id = "
                            << edit->editId << " Video element " << nIndex << " [" << Masked(element->mediaPath)
                            << "]" << SlotName(bRepeatSlot) << launcherIndex
                            << " video launcher map size = " << _videoLauncher.Count());
  });
}

// The audio counterpart of _videoUnload: it locks the whole track set for the lookup and releases
// through the same helper, with the audio launcher and the count kept by the tracks.
void CMMEPlaylistMixer::_audioUnload(const EditPtr& edit, int nIndex, bool bRepeatSlot) {
  if (!edit) return;
  audiotracks& audio = *edit->audioTracks;
  CMRSWLock::CReadGuard g(&audio.lock);
  audioElement* element = GetAudioElementFromIndex(edit, nIndex);
  if (element == nullptr) return;
  ReleaseSlot(*element, bRepeatSlot, _audioLauncher, audio.loadedCount, [&](int launcherIndex) {
    LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::_audioUnload - U edit id = "
                            << edit->editId << " mixertime = " << GetMixerTime() << " Audio element " << nIndex
                            << SlotName(bRepeatSlot) << launcherIndex
                            << " audio launcher maps size = " << _audioLauncher.Count());
  });
}

namespace {

// The edit by id under its read lock for the call; nothing for an unknown id.
template <class F>
void WithEdit(CMMEComposer& composer, int nEditId, F f) {
  // The handle is declared before the guard and so outlives it: the edit's lock is released while
  // the handle is still held. For an unknown id f is not run, and the caller is not told.
  CMMEComposer::EditPtr edit = composer.FindEdit(nEditId);
  if (!edit) return;
  CMRSWLock::CReadGuard g(&edit->lock);
  f(edit);
}

}  // namespace

// Does not use WithEdit, because an unknown edit still has a request to settle. Each call lowers
// the asked count once: here when the edit is gone, otherwise through the CAskedPreload inside
// _videoPreload.
void CMMEPlaylistMixer::_videoPreloadById(int nEditId, int nIndex, int nReverse, bool bRepeatSlot) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) {
    // The edit went: the asked preload is over all the same.
    DropAskedPreload(_videoPreloadLock, _nbVideoElementAskToPreload);
    return;
  }
  // The edit is locked first and the element list inside it second, the same order Goto uses for
  // the edit and its tracks.
  CMRSWLock::CReadGuard g(&edit->lock);
  _videoPreload(edit, nIndex, nReverse, bRepeatSlot);
}

// Settles the audio request count in the same way: directly when the edit is gone, through
// _audioPreload when it is found.
void CMMEPlaylistMixer::_audioPreloadById(int nEditId, int nIndex, int nReverse, bool bRepeatSlot) {
  EditPtr edit = FindEdit(nEditId);
  if (!edit) {
    DropAskedPreload(_audioPreloadLock, _nbAudioElementAskToPreload);
    return;
  }
  CMRSWLock::CReadGuard g(&edit->lock);
  _audioPreload(edit, nIndex, nReverse, bRepeatSlot);
}

// Unloads have no asked count to settle here, so an unknown edit can simply be ignored.
void CMMEPlaylistMixer::_videoUnloadById(int nEditId, int nIndex, bool bRepeatSlot) {
  WithEdit(*this, nEditId, [&](const EditPtr& e) { _videoUnload(e, nIndex, bRepeatSlot); });
}

void CMMEPlaylistMixer::_audioUnloadById(int nEditId, int nIndex, bool bRepeatSlot) {
  WithEdit(*this, nEditId, [&](const EditPtr& e) { _audioUnload(e, nIndex, bRepeatSlot); });
}

// ---- effects

void CMMEPlaylistMixer::_videoFxPreload(const EditPtr& edit, int nIndex) {
  // Loads and configures a track effect. Effects use the same status values as sources but have no
  // launcher, no repeat slot and no asked count, so an early return has nothing to settle.
  if (!edit) return;
  CTBXPerfCounter times;
  times.Stamp(0);
  auto& map = edit->videoTrack->videoFxs;
  CMRSWLock::CReadGuard g(map.GetLock());
  videoFxElement* fx = map.FindByIndex(nIndex);
  if (fx == nullptr) return;
  const double position = GetMixerTime();
  const int status = Get(fx->fxStatus);
  // Looser than the test for sources: statuses below ePreloadAsked pass too, so the effect can be
  // loaded without having been asked for first.
  if (status > ePreloadAsked) {
    LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::_videoFxPreload - F Video FX element "
                            << nIndex << " mixertime =" << position << " already in status " << status);
    return;
  }
  Put(fx->fxStatus, ePushed);
  try {
    // A proxy that is already loaded is neither loaded nor configured again; it keeps the settings
    // it has and is only marked ready.
    if (!fx->proxy->IsLoaded()) {
      // An effect has no seek, so ePositioned stands here for the time spent in Load and Config.
      Put(fx->fxStatus, ePositioned);
      fx->proxy->Load(fx->fxDll.c_str(), _effectFolders);
      const int resolution = GetVideoResolution();
      const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(m_nVideoSystem);
      // Config comes after Load and gets the output's picture size. The height depends on the
      // video system as well as on the resolution, so both are read here, at the time of loading.
      fx->proxy->Config(fx->mixerDuration, fx->config.c_str(), GetResolutionWidth(resolution),
                        GetResolutionPictureHeight(resolution, vs), vs);
      times.Stamp(1);
      Put(fx->fxStatus, ePreloaded);
      LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::_videoFxPreload - P edit id "
                              << edit->editId << " mixertime =" << position << " Video FX element " << nIndex << " in "
                              << times.GetElapsed(0, 1));
    } else {
      times.Stamp(1);
      LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::_videoFxPreload - P edit id "
                              << edit->editId << " mixertime =" << position << " Video FX element already preloaded "
                              << nIndex << " in " << times.GetElapsed(0, 1));
      Put(fx->fxStatus, ePreloaded);
    }
  } catch (const std::exception& e) {
    // An exception from Load or Config stops here and does not reach the caller; the status is
    // what tells that the effect is not ready.
    Put(fx->fxStatus, eLoadFailed);
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::_videoFxPreload - " << fx->fxDll << " - " << Masked(e.what())
                                                                 << ". Let's hope default config will be better "
                                                                    "than nothing ( mixertime ="
                                                                 << position << ")!");
  }
}

void CMMEPlaylistMixer::_videoFxUnload(const EditPtr& edit, int nIndex) {
  if (!edit) return;
  auto& map = edit->videoTrack->videoFxs;
  CMRSWLock::CReadGuard g(map.GetLock());
  videoFxElement* fx = map.FindByIndex(nIndex);
  if (fx == nullptr) return;
  try {
    // eUnloadAsked covers the time Unload takes, and eUnloaded is written only once it has
    // returned. If Unload throws, the status stays at eUnloadAsked.
    Put(fx->fxStatus, eUnloadAsked);
    fx->proxy->Unload();
    LOG4CXX_INFO(Log(),
                 "CMMEPlaylistMixer::_videoFxUnload - U edit id " << edit->editId << " Video FX element " << nIndex);
    Put(fx->fxStatus, eUnloaded);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::_videoFxUnload - " << fx->fxDll << " - " << Masked(e.what()));
  }
}

// Runs under the edit's read lock; an unknown edit is skipped, with no count to lower.
void CMMEPlaylistMixer::_videoFxPreloadById(int nEditId, int nIndex) {
  WithEdit(*this, nEditId, [&](const EditPtr& e) { _videoFxPreload(e, nIndex); });
}

void CMMEPlaylistMixer::_videoFxUnloadById(int nEditId, int nIndex) {
  WithEdit(*this, nEditId, [&](const EditPtr& e) { _videoFxUnload(e, nIndex); });
}

namespace {

// Shared ending for the configuration errors below, which are logged and otherwise ignored, so one
// bad effect does not stop the rest.
const char* const kHope = ". Let's hope default config will be better than nothing !";

}  // namespace

// Finds the clip first and then the effect within it; if either is gone, nothing happens. Only
// Config is called: unlike _videoFxPreload, this neither loads the proxy nor touches a status.
void CMMEPlaylistMixer::_videoClipFxPreload(int nEditId, int nVideoIndex, int nClipFxIndex) {
  WithEdit(*this, nEditId, [&](const EditPtr& edit) {
    // Held through Config as well, since fx is reached through the clip in this list.
    CMRSWLock::CReadGuard g(edit->videoTrack->videos.GetLock());
    videoElement* video = edit->videoTrack->videos.FindByIndex(nVideoIndex);
    if (video == nullptr) return;
    videoFxElement* fx = video->clipFxs->FindByIndex(nClipFxIndex);
    if (fx == nullptr) return;
    try {
      const int resolution = GetVideoResolution();
      const VrkTbx::VideoSystem vs = VrkTbx::ClampVideoSystem(m_nVideoSystem);
      fx->proxy->Config(fx->mixerDuration, fx->config.c_str(), GetResolutionWidth(resolution),
                        GetResolutionPictureHeight(resolution, vs), vs);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(),
                    "CMMEPlaylistMixer::_videoClipFxPreload - " << fx->fxDll << " - " << Masked(e.what()) << kHope);
    }
  });
}

// Works like the video clip version, but under the track set's lock, and the effect is configured
// with its duration and settings alone, as sound needs no picture size.
void CMMEPlaylistMixer::_audioClipFxPreload(int nEditId, int nAudioIndex, int nClipFxIndex) {
  WithEdit(*this, nEditId, [&](const EditPtr& edit) {
    CMRSWLock::CReadGuard g(&edit->audioTracks->lock);
    audioElement* audio = GetAudioElementFromIndex(edit, nAudioIndex);
    if (audio == nullptr) return;
    audioFxElement* fx = audio->clipFxs->FindByIndex(nClipFxIndex);
    if (fx == nullptr) return;
    try {
      fx->proxy->Config(fx->mixerDuration, fx->config.c_str());
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(),
                    "CMMEPlaylistMixer::_audioClipFxPreload - " << fx->fxDll << " - " << Masked(e.what()) << kHope);
    }
  });
}

namespace {

// Serves both kinds of transition, which live in different maps. As a free function it has no
// mixer to ask, so resolution, video system and log are passed in, and op names the calling method
// in the error line.
template <class M, class L>
void ConfigTransition(M& map, int nIndex, int resolution, VrkTbx::VideoSystem vs, const L& log, const char* op) {
  CMRSWLock::CReadGuard g(map.GetLock());
  videoTransitionFxElement* fx = map.FindByIndex(nIndex);
  if (fx == nullptr) return;
  try {
    fx->proxy->Config(fx->mixerDuration, fx->config.c_str(), GetResolutionWidth(resolution),
                      GetResolutionPictureHeight(resolution, vs), vs);
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(log, "CMMEPlaylistMixer::" << op << " - " << fx->fxDll << " - " << Masked(e.what()) << kHope);
  }
}

}  // namespace

// Configures a transition between clips, taken from the video track's own map.
void CMMEPlaylistMixer::_videoTransitionFxPreload(int nEditId, int nTransitionIndex) {
  WithEdit(*this, nEditId, [&](const EditPtr& edit) {
    ConfigTransition(edit->videoTrack->transitions, nTransitionIndex, GetVideoResolution(),
                     VrkTbx::ClampVideoSystem(m_nVideoSystem), Log(), "_videoTransitionFxPreload");
  });
}

// Differs from the method above only in the map: these transitions belong to the edit itself and
// not to its video track.
void CMMEPlaylistMixer::_editVideoTransitionFxPreload(int nEditId, int nTransitionIndex) {
  WithEdit(*this, nEditId, [&](const EditPtr& edit) {
    ConfigTransition(edit->editTransitions, nTransitionIndex, GetVideoResolution(),
                     VrkTbx::ClampVideoSystem(m_nVideoSystem), Log(), "_editVideoTransitionFxPreload");
  });
}

// Two handlers are nested here. The inner one catches a failing Config and can name the effect;
// the outer one catches what is thrown earlier, while the edit, track or effect is looked up, when
// there is no effect to name.
void CMMEPlaylistMixer::_audioTrackFxPreload(int nEditId, int nTrack, int nIndex) {
  try {
    WithEdit(*this, nEditId, [&](const EditPtr& edit) {
      audiotracks& audio = *edit->audioTracks;
      // Covers both the track access and the effect found in it, until Config has returned.
      CMRSWLock::CReadGuard g(&audio.lock);
      audioFxElement* fx = GetAudioTrackFxElementFromIndex(audio[nTrack], nIndex);
      if (fx == nullptr) return;
      try {
        fx->proxy->Config(fx->mixerDuration, fx->config.c_str());
      } catch (const std::exception& e) {
        LOG4CXX_ERROR(Log(),
                      "CMMEPlaylistMixer::_audioTrackFxPreload - " << fx->fxDll << " - " << Masked(e.what()) << kHope);
      }
    });
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::_audioTrackFxPreload - exception " << e.what());
  }
}

// Fetch: one whole frame of an edit at a time outside the process cycle.
// Sources not open yet are opened, every source is positioned on the exact
// picture, and the mixer position follows the picture delivered. Also the
// text dump of what plays at the position.
#include <iomanip>
#include <memory>
#include <optional>

#include "mediavocab/paths/ServerList.h"
#include "mmemixer/MMEDeinterlacer.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"

using namespace MMEComposer;

namespace {

std::string Masked(const std::string& s) { return VrkTbx::MaskSecrets(s); }

// The flags are separate bits and can be combined. The first asks for exact positioning, the
// second leaves the mixer position alone and the third spares the audio sources when the other
// clips are released.
constexpr int kFetchPrecise = 1;
constexpr int kFetchKeepPosition = 2;
constexpr int kFetchKeepAudio = 8;

}  // namespace

int CMMEPlaylistMixer::Fetch(int nEditId, double dMixerTime, int nFlags) {
  CTBXPerfCounter times;
  times.Stamp(0);
  EditPtr edit;
  // Declared after the pointer, so it is destroyed first and the edit is still alive when its lock
  // is given back. The lock is held for the whole call, which keeps RemoveClip from taking a clip
  // away meanwhile.
  std::optional<CMRSWLock::CReadGuard> editGuard;
  edit = LockEdit(nEditId, editGuard);
  if (!edit) return -1;
  _lastEventEditId = _currentEditId.load();
  _currentEditId = nEditId;

  // The layer effects from the time on, up to the first beyond the scope.
  {
    auto& fxs = edit->videoTrack->videoFxs;
    CMRSWLock::CReadGuard g(fxs.GetLock());
    for (auto& entry : fxs) {
      videoFxElement& fx = entry.second;
      try {
        // Effects that ended before the requested time are passed over, and those already asked
        // for are not asked again.
        if (Get(fx.fxStatus) == eUnloaded && fx.mixerTimeIn + fx.mixerDuration >= dMixerTime) {
          Put(fx.fxStatus, ePreloadAsked);
          _videoFxPreload(edit, fx.index);
        }
      } catch (const std::exception& e) {
        LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::Fetch - Goto (forward video fx) - exception " << e.what());
      }
      // Tested after the loading, so the first effect beyond the scope is still loaded before the
      // walk ends.
      if (fx.mixerTimeIn > dMixerTime + _videoFxPreloadScope_ms.load()) break;
    }
  }

  auto& videos = edit->videoTrack->videos;
  CMRSWLock::CReadGuard videosGuard(videos.GetLock());
  std::list<videoElement*> found = GetVideoElementsFromMixerTime(edit, dMixerTime);
  // Two clips at one time are mixed by a transition, so both have to deliver exactly the picture
  // asked for.
  if (found.size() >= 2) nFlags |= kFetchPrecise;
  const int count = static_cast<int>(std::min<size_t>(found.size(), 2));
  std::vector<int> keep;
  for (videoElement* element : found) keep.push_back(element->index);
  times.Stamp(1);
  // Releases at once, in this thread, every video clip not found at the time, before new sources
  // are opened below. The keep list names all clips found, even when more than two are.
  UnloadEdit(edit, keep, true, false, (nFlags & kFetchKeepAudio) != 0);
  times.Stamp(2);

  const bool repeatSlot = _repeatCount.load() % 2 != 0;
  const int vs = m_nVideoSystem.load();
  // Per slot, a first-field and a second-field target of this call.
  std::unique_ptr<CVideoTarget> fields[2][2];
  int result = 0;
  // Walks from the back: with clips A and B in list order, slot 0 gets B and slot 1 gets A.
  auto it = found.rbegin();
  for (int position = 0; position < count && it != found.rend(); ++position, ++it) {
    videoElement* element = *it;
    auto [status, launcherSlot] = element->Slot(repeatSlot);
    CTimeCode wanted = VideoSourceTimeCode(*element, dMixerTime, vs);
    wanted.SetSecondField(false);
    if (Get(status) == eUnloaded) {
      // Marks the slot as busy while the source is being opened; it becomes ePushed on success or
      // eUnloaded again on failure.
      Put(status, ePushing);
      const std::string line = "editID = " + std::to_string(nEditId) + " Video element = " +
                               std::to_string(element->index) + " [" + Masked(element->mediaPath) +
                               "] (launcher_index = ";
      if (Get(launcherSlot) >= 0) {
        LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::Fetch - PUSH ERROR " << line << Get(launcherSlot) << ").");
      }
      const int pushed = _videoLauncher.Push(*element, _cfg->playoutOnly ? 1 : 0, vs, GetVideoResolution(),
                                             GetVideoAspectRatio(edit.Get()), _cfg->configText.c_str());
      Put(launcherSlot, pushed);
      LOG4CXX_INFO(Log(), "CMMEPlaylistMixer::Fetch - " << line << pushed << ").");
      if (pushed < 0) {
        NotifyIfFieldsMissing(*element, pushed);
        // Back to unloaded, so that a later Fetch can try again; the other clip is still
        // processed.
        Put(status, eUnloaded);
        result = 1;
        continue;
      }
      // Counted only after a successful push, as the unload lowers the same count.
      Add(edit->videoTrack->loadedCount, 1);
    }
    Put(status, ePushed);
    times.Stamp(3);
    const int launcherIndex = Get(launcherSlot);
    CTimeCode delivered;
    if ((nFlags & kFetchPrecise) == 0) {
      result = _videoLauncher.FetchTC(launcherIndex, &wanted, &delivered);
      // The quick fetch may land on a neighbouring picture. The range includes tcIn but not tcIn +
      // tcDuration, and a picture outside it belongs to no part of the clip, so the exact call is
      // made instead.
      if (delivered < element->tcIn || delivered >= element->tcIn + element->tcDuration) {
        LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::Fetch - Fetch returned a video out of bound. Using FETCH_PRECISE "
                            "instead.");
        result = _videoLauncher.GotoTC(launcherIndex, &wanted, &delivered);
      }
    } else {
      result = _videoLauncher.GotoTC(launcherIndex, &wanted, &delivered);
    }
    times.Stamp(4);
    if ((nFlags & kFetchKeepPosition) == 0) {
      // When the wanted picture came, the requested time is kept as it is, without a detour
      // through the conversion and its rounding.
      SetPosition(delivered == wanted ? dMixerTime : VideoMixerTime(*element, delivered));
    }
    if (result != 0) continue;
    try {
      fields[position][0] = std::make_unique<CVideoTarget>(new CVideoFrameInfos());
      CVideoTarget* first = fields[position][0].get();
      try {
        fetch_field(GetMixerTime(), &delivered, 1, first, element);
      } catch (const std::exception&) {
        // An empty pointer is how the code below sees that a field is missing, so a target that
        // was only partly filled must not stay.
        fields[position][0].reset();
        throw;
      }
      // Structure 3 is treated as a whole frame, which already contains both fields, so the second
      // fetch is left out.
      if (first->GetInfos() == nullptr || first->GetInfos()->pictureStructure != 3) {
        fields[position][1] = std::make_unique<CVideoTarget>(new CVideoFrameInfos());
        try {
          fetch_field(GetMixerTime(), &delivered, 2, fields[position][1].get(), element);
        } catch (const std::exception&) {
          fields[position][1].reset();
          throw;
        }
      }
    } catch (const std::exception&) {
      // The fields that came are composed.
    }
  }

  CVideoTarget* first0 = fields[0][0].get();
  CVideoTarget* first1 = fields[1][0].get();
  CVideoTarget* anyFirst = first0 != nullptr ? first0 : first1;
  // With no picture at all the output is treated as a whole frame.
  const bool wholeFrame =
      anyFirst == nullptr || (anyFirst->GetInfos() != nullptr && anyFirst->GetInfos()->pictureStructure == 3);
  CVideoTarget* composed[2] = {nullptr, nullptr};
  for (int field = 0; field < 2; ++field) {
    CVideoTarget* t0 = fields[0][field].get();
    CVideoTarget* t1 = fields[1][field].get();
    if (t0 != nullptr && t1 != nullptr) {
      apply_video_transition(t1, t0, edit, dMixerTime, "unknown exception launched by ");
      // The transition is given both targets and its result is taken from t1, the clip that comes
      // earlier in the list. With one target only, that one is used unmixed.
      composed[field] = t1;
    } else {
      composed[field] = t0 != nullptr ? t0 : t1;
    }
    _processTimes.Stamp(8);
    if (composed[field] != nullptr) apply_video_fx(composed[field], dMixerTime);
  }

  if (count == 0) {
    // Without a clip there is no delivered picture to follow, so the time is rounded to a frame
    // and the output is left untouched.
    if ((nFlags & kFetchKeepPosition) == 0) SetPosition(SnapToFrame(dMixerTime));
  } else if (CVideoTarget* out = LockVideoOutput()) {
    CMMEDeinterlacerWeave weave;
    weave.Deinterlace(composed[0], composed[1], out, wholeFrame);
    ++out->useCount;
    const int ratio = GetVideoAspectRatio(edit.Get());
    // A ratio of 0 means that none is set, and the output keeps its own.
    if (ratio != 0) {
      out->SetAspectRatio(static_cast<uint8_t>(ratio));
      if (CVideoFrameInfos* infos = out->GetInfos()) infos->aspectCode = static_cast<uint8_t>(ratio);
    }
    UnlockVideoOutput();
  }
  // Overwrites the stamp 3 set in the loop, so that the total covers the whole call.
  times.Stamp(3);
  LOG4CXX_DEBUG(Log(), "CMMEPlaylistMixer::Fetch -  fetch Total time took = " << times.GetElapsed(0, 3) * 1000.0);
  LOG4CXX_TRACE(Log(), "CMMEPlaylistMixer::Fetch -  UnloadEdit took = " << times.GetElapsed(1, 2) * 1000.0);
  return result;
}

void CMMEPlaylistMixer::fetch_field(double dMixerTime, const CTimeCode* pTc, int nField, CVideoTarget* pTarget,
                                    videoElement* pElement) {
  const bool repeatSlot = _repeatCount.load() % 2 != 0;
  const int launcherIndex = Get(pElement->Slot(repeatSlot).index);
  {
    // One fetcher is shared by all calls. Set and Run have to stay under the same lock, or another
    // caller could replace the target in between.
    VrkTbx::CScopeCriticalSection g(&_fieldTargetsLock);
    CMMEFieldFetchAndProcess& fetcher = _fieldFetchers[0];
    fetcher.Set(launcherIndex, *pTc, 1.0, 0, 0, nField, pTarget);
    fetcher.Run();
  }
  // Runs outside the lock, as the effects work on the caller's own target and not on the fetcher.
  apply_video_clip_fx(pElement, pTarget, dMixerTime);
}

void CMMEPlaylistMixer::dbgDumpMoreInfos(std::ostream& os) {
  const double position = GetMixerTime();
  if (IMMEClock* clock = GetClock()) os << "clock period : " << clock->GetFrameDurationMs() << "\r\n";
  const int editId = _currentEditId.load();
  EditPtr edit = FindEdit(editId);
  std::optional<CMRSWLock::CReadGuard> editGuard;
  if (edit) editGuard.emplace(&edit->lock);
  const auto flags = os.flags();
  const auto precision = os.precision();
  auto left = [&](double in, double duration) {
    // Prints the time left in the clip: in at 1000, lasting 5000, position 2500 gives 3500.0. The
    // stream's format is restored each time, so the integers around it print as before.
    os << std::fixed << std::setprecision(1) << duration - (position - in);
    os.flags(flags);
    os.precision(precision);
  };
  try {
    for (videoElement* e : GetVideoElementsFromMixerTime(edit, position)) {
      os << "VIDEO " << "idx:" << e->index << " [lidx:" << Get(e->launcher_index) << "] -";
      left(e->mixerTimeIn, e->mixerDuration);
      os << "\r\n";
    }
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::dbgDumpMoreInfos - (audio) - exception " << e.what());
  }
  if (edit) {
    if (videoTransitionFxElement* tr = GetVideoTransitionFxElementFromMixerTime(edit, position)) {
      os << " VIDEO FX " << "idx:" << tr->index;
      left(tr->mixerTimeIn, tr->mixerDuration);
      os << "\r\n";
    }
    try {
      audiotracks& tracks = *edit->audioTracks;
      CMRSWLock::CReadGuard g(&tracks.lock);
      // The highest track is a valid index, so the loop includes it.
      for (int t = 0; t <= tracks.highestTrack; ++t) {
        audioTrackElement& track = tracks[t];
        CMRSWLock::CReadGuard gt(track.audios.GetLock());
        for (audioElement* a : GetAudioElementsFromMixerTime(track, position)) {
          os << "AUDIO " << "idx:" << a->index << " [lidx:" << Get(a->launcher_index) << "] -";
          left(a->mixerTimeIn, a->mixerDuration);
          os << "\r\n";
        }
      }
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::dbgDumpMoreInfos - (audio) - exception " << e.what());
    }
  }
  os << std::endl;
}

// Composition of the play fields: the video elements of the current edit at
// a field's time are fetched from their sources, their clip effects, the
// transition between two overlapping elements, the layer effects and the
// edit transition are applied, and the two fields are woven into the output.
// The fields are built in place in a second picture of the output's shape
// where they fit it, which then takes the output's place: no weave copy.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <sstream>
#include <utility>

#include "imaging/frame/FourCC.h"
#include "mediavocab/paths/ServerList.h"
#include "mmemixer/MMEDeinterlacer.h"
#include "mmemixer/MMEPlayListEvent.h"
#include "mmemixer/playlist/MMEPlaylistMixer.h"
#include "mmemixer/playlist/MMEPlaylistMixerEffects.h"
#include "toolbox/timecode/VideoSystemTable.h"

using namespace MMEComposer;

namespace {

// Media paths pass through here before they go into a log line or a notification, since they may
// carry secrets.
std::string Masked(const std::string& s) { return VrkTbx::MaskSecrets(s); }

// The launcher slot that a repeat value selects: odd values (by the sign
// rule of %, so -1 too) take the repeat slot.
// One side of a field: the current edit, or the edit an edit transition
// moves to (the current one again when it repeats).
struct CSide {
  // Members are destroyed in reverse order, so editGuard releases the edit's lock before this
  // pointer lets go of the edit that contains the lock. Keep edit declared first.
  CMMEComposer::EditPtr edit;
  std::optional<CMRSWLock::CReadGuard> editGuard;
  int repeat = 0;
  double local = 0.0;
  // Not owned: one of the targets of the bank passed in, or null when this side has no picture.
  CVideoTarget* composed = nullptr;
};

// Field n (0 first, 1 second) of a field-separated planar picture is a
// one-field planar picture of its half. The target's own buffer goes.
bool BorrowField(CVideoTarget* target, CYUVFrame& picture, int n) {
  // The early refusals leave the target as it was. An odd height is refused because it has no two
  // equal halves.
  CYUVFrame* frame = target != nullptr ? target->GetFrame() : nullptr;
  if (frame == nullptr || picture.buffer == nullptr || picture.IsBorrowed() || picture.fourCC != fourcc::YY2F ||
      picture.height % 2 != 0) {
    return false;
  }
  // For a picture of 4,147,200 bytes, field 0 starts at byte 0 and field 1 at byte 2,073,600.
  uint8_t* half = picture.buffer + static_cast<size_t>(n) * (picture.TotalSize() / 2);
  // The size test makes sure that two such fields fill the picture exactly; otherwise writing the
  // second could run past its end. On failure the borrow is undone, so the target never keeps a
  // pointer into the picture.
  if (frame->Borrow(half, picture.width, static_cast<uint16_t>(picture.height / 2), picture.chromaFormat,
                    fourcc::YYUV) != 0 ||
      2u * frame->TotalSize() != picture.TotalSize()) {
    frame->Unborrow();
    return false;
  }
  return true;
}

// A composed target still built in field n of the picture, with that field's shape.
bool HoldsField(const CVideoTarget* target, const CYUVFrame& picture, int n) {
  // Asked after composition, because a successful BorrowField proves nothing about the result: the
  // field may have come from another slot or side, or its frame may no longer use the borrowed
  // memory. Only the exact address and shape count.
  const CYUVFrame* f = target != nullptr ? target->GetFrame() : nullptr;
  return f != nullptr && f->IsBorrowed() && picture.buffer != nullptr &&
         f->buffer == picture.buffer + static_cast<size_t>(n) * (picture.TotalSize() / 2) &&
         f->fourCC == fourcc::YYUV && f->width == picture.width && 2 * f->height == picture.height &&
         f->chromaFormat == picture.chromaFormat && 2u * f->TotalSize() == picture.TotalSize();
}

bool SameShape(const CYUVFrame& a, const CYUVFrame& b) {
  // Only the buffer pointers are swapped later, while width, format and size stay behind in their
  // frames, so both must describe the same layout. Borrowed memory is refused because it belongs
  // to another frame.
  return a.buffer != nullptr && b.buffer != nullptr && !a.IsBorrowed() && !b.IsBorrowed() && a.width == b.width &&
         a.height == b.height && a.chromaFormat == b.chromaFormat && a.fourCC == b.fourCC &&
         a.TotalSize() == b.TotalSize();
}

}  // namespace

// ---- the frame

void CMMEPlaylistMixer::process_video_play(double dMixerTime, bool bInline) {
  if (dMixerTime < 0.0) return;
  _processTimes.Stamp(1);
  CVideoTarget* firstBank[4];
  CVideoTarget* secondBank[4];
  for (int k = 0; k < 4; ++k) {
    // Each field has four targets of its own, indexed by side * 2 + slot. Side 1, slot 0 of the
    // second field is secondBank[2], which is _fieldTargets[6]. Separate banks keep the first
    // field's picture intact while the second is composed.
    firstBank[k] = _fieldTargets[static_cast<size_t>(k)].get();
    secondBank[k] = _fieldTargets[static_cast<size_t>(4 + k)].get();
  }
  // The next picture takes the output's shape; the targets built in it let
  // go of it however the frame ends.
  CYUVFrame* into = nullptr;
  // The output is locked just long enough to read its shape, not during composition. If it is not
  // a two-field picture, or the allocation fails, into stays null and the fields are built in the
  // targets' own buffers.
  if (CVideoTarget* out = LockVideoOutput()) {
    const CYUVFrame* picture = static_cast<const CVideoTarget*>(out)->GetFrame();
    const bool twoFields = picture != nullptr && picture->buffer != nullptr && picture->fourCC == fourcc::YY2F;
    const uint16_t width = twoFields ? picture->width : 0, height = twoFields ? picture->height : 0;
    const int32_t chroma = twoFields ? picture->chromaFormat : 0;
    UnlockVideoOutput();
    if (twoFields && _nextOutput.MemAlloc(width, height, chroma, fourcc::YY2F) == 0) into = &_nextOutput;
  }
  // Being a destructor, this also runs when an exception leaves the method. It matters most after
  // the swap below: the targets then point into the output's picture, and without Unborrow the
  // next frame could be composed over it. All eight targets must exist, whether they borrowed or
  // not.
  struct CLetGo {
    std::array<std::unique_ptr<CVideoTarget>, 8>& targets;
    ~CLetGo() {
      for (auto& t : targets) t->GetFrame()->Unborrow();
    }
  } letGo{_fieldTargets};

  CVideoTarget* first = process_video_play_field(dMixerTime, 1, firstBank, bInline, into);
  const int vs = m_nVideoSystem.load();
  // A whole frame takes a single composition pass. If the first pass gave nothing and the system
  // is below 6, the second field is still tried and may supply the picture alone.
  const bool wholeFrame =
      vs >= 6 || (first != nullptr && first->GetInfos() != nullptr && first->GetInfos()->pictureStructure == 3);
  CVideoTarget* second = nullptr;
  if (!wholeFrame) {
    // The duration comes in seconds and mixer time is in milliseconds: with a field of 0.02 s, a
    // frame at 400 ms has its second field composed at 420 ms.
    const double field_ms = 1000.0 * TcGetFieldDuration(VrkTbx::ClampVideoSystem(vs));
    second = process_video_play_field(dMixerTime + field_ms, 2, secondBank, bInline, into);
  }
  _processTimes.Stamp(17);
  // With neither field available the output is left alone, so the previous picture and its use
  // count stand.
  if (first != nullptr || second != nullptr) {
    if (CVideoTarget* out = LockVideoOutput()) {
      // Both fields built in place: the next picture becomes the output's, and
      // the weave finds them where it would copy them.
      CYUVFrame* picture = out->GetFrame();
      // The output was unlocked during composition, so its shape is compared again here. Both
      // fields must be in place; with only one, the weave copies as usual.
      if (into != nullptr && !wholeFrame && picture != nullptr && SameShape(*picture, *into) &&
          HoldsField(first, *into, 0) && HoldsField(second, *into, 1)) {
        // _nextOutput receives the output's former buffer in exchange, so the two buffers
        // alternate from frame to frame. This has to come before the weave, which then finds the
        // fields already at their destination.
        std::swap(picture->buffer, into->buffer);
      }
      CMMEDeinterlacerWeave weave;
      weave.Deinterlace(first, second, out, wholeFrame);
      ++out->useCount;
      const int ratio = GetVideoAspectRatio(_currentEditId.load());
      // A ratio of 0 means none is set for the edit, and the aspect left by the weave stays.
      if (ratio != 0) {
        out->SetAspectRatio(static_cast<uint8_t>(ratio));
        if (CVideoFrameInfos* infos = out->GetInfos()) infos->aspectCode = static_cast<uint8_t>(ratio);
      }
      UnlockVideoOutput();
    }
  }
  _processTimes.Stamp(18);
}

void CMMEPlaylistMixer::process_video_search(double dMixerTime) {
  IMMEClock* clock = GetClock();
  const double period = clock != nullptr ? clock->GetFrameDurationMs() : GetFrameDuration_ms();
  // Snaps the time to the start of its frame. The small addition absorbs rounding: with a 40 ms
  // period, 119.999999 gives 2.999999975, which becomes just over 3 and lands on 120 instead of
  // 80. A time of 130 also gives 120.
  const double n = std::floor(dMixerTime / period + 0.0000001);
  process_video_play(n * period, false);
}

// ---- one field

CVideoTarget* CMMEPlaylistMixer::process_video_play_field(double dMixerTime, int nField, CVideoTarget* const* pBank,
                                                          bool bInline, CYUVFrame* pInto) {
  if (dMixerTime < 0.0) return nullptr;
  _processTimes.Stamp(2);
  // Declared ahead of the guards on the edits' inner maps, so those are released first and each
  // edit outlives the locks taken inside it.
  std::array<CSide, 2> sides;
  sides[0].edit = LockCurrentEdit(sides[0].editGuard);
  if (!sides[0].edit) return nullptr;
  const EditPtr current = sides[0].edit;
  // Held to the end of the method, because editTransition is a bare pointer to an element of this
  // map and is used again after both sides are composed.
  CMRSWLock::CReadGuard transitionsGuard(current->editTransitions.GetLock());
  videoTransitionFxElement* editTransition = GetEditVideoTransitionFxElementFromMixerTime(current, dMixerTime);
  sides[0].repeat = _repeatCount.load();
  sides[0].local = dMixerTime;

  const int state = CMMEMixer::GetState();
  // Only inline calls give the fetch the configured timeout; the others pass 0.
  const int timeout = bInline ? _cfg->dumpSourceTimeout : 0;
  const unsigned missBeforeHardResync = _cfg->missBeforeHardResync;
  const int missBeforeDiscard = static_cast<int>(_cfg->missBeforeDiscard);

  int sideCount = 1;
  if (editTransition != nullptr) {
    // -1 means no deciding event was found, 0 that the edit repeats, 1 that it gives way to the
    // next one. The first next-edit or repeat event in the list decides. At -1 the second side
    // stays empty and the transition is not applied.
    int leaves = -1;
    MixerEventList& events = LockPlaylistEvents();
    for (const TSmartPointer<IMMEMixerEvent>& event : events) {
      auto* playlistEvent = dynamic_cast<CMMEPlayListEvent*>(event.Get());
      if (playlistEvent == nullptr) continue;
      if (playlistEvent->GetType() != CMMEPlayListEvent::kNextEdit &&
          playlistEvent->GetType() != CMMEPlayListEvent::kRepeat) {
        continue;
      }
      leaves = playlistEvent->IsRepeatDone() != 0 ? 1 : 0;
      break;
    }
    UnlockPlaylistEvents();
    CSide& side = sides[1];
    if (leaves == 1) {
      // A next edit starts with its first pass, hence repeat 0, whatever the count of the current
      // edit.
      side.edit = LockEdit(GetNextEditId(_currentEditId.load()), side.editGuard);
      side.repeat = 0;
    } else if (leaves == 0) {
      side.edit = current;
      side.editGuard.emplace(&side.edit->lock);
      // The coming pass uses the other launcher slot of the same elements: with a repeat count of
      // 2, side 0 reads the main slot and side 1, at 3, the repeat slot. Both passes can thus be
      // read at once.
      side.repeat = _repeatCount.load() + 1;
    }
    if (side.edit) {
      // The incoming edit's own time starts at 0 where the transition starts: for a transition at
      // 58000, mixer time 58200 is 200 in that edit.
      side.local = dMixerTime - editTransition->mixerTimeIn;
      Put(side.edit->playPosition, side.local);
      sideCount = 2;
    }
  }

  for (int s = 0; s < sideCount; ++s) {
    CSide& side = sides[static_cast<size_t>(s)];
    auto& videos = side.edit->videoTrack->videos;
    // Covers the whole turn of the loop, since slots holds bare pointers to elements of this map
    // through the fetch, the discard and the clip effects.
    CMRSWLock::CReadGuard videosGuard(videos.GetLock());
    std::list<videoElement*> found = GetVideoElementsFromMixerTime(side.edit, side.local);
    std::array<videoElement*, 2> slots{nullptr, nullptr};
    auto it = found.rbegin();
    // Taken from the back of the list: slot 0 is the last element, slot 1 the one before it, and
    // further ones are ignored. An unusable element still uses up its position, so slot 1 can be
    // filled while slot 0 is empty.
    for (int position = 0; position < 2 && it != found.rend(); ++position, ++it) {
      videoElement* element = *it;
      const int status = Get(element->Slot(side.repeat % 2 != 0).status);
      if (status == eLoadFailed || status == eDiscarded) continue;
      // Relies on the order of the status values: anything above ePushing counts as ready, apart
      // from the two failure states sorted out just before.
      if (status > ePushing) {
        slots[static_cast<size_t>(position)] = element;
      } else {
        LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::process_video_play_field - Element not ready (index = "
                                << element->index << " launcher index = -1) (status is " << status
                                << ") localRepeatEdit = " << side.repeat);
      }
    }

    // The first side's carrier of the composition (the later slot when both
    // are there) is fetched straight into its field of the picture given.
    if (s == 0 && pInto != nullptr && (nField == 1 || nField == 2)) {
      // The transition writes into slot 1's picture, so that one is borrowed when present. If its
      // fetch then fails, slot 0 carries the field in its own buffer and the weave copies it.
      const int carrier = slots[1] != nullptr ? 1 : 0;
      if (slots[static_cast<size_t>(carrier)] != nullptr) BorrowField(pBank[carrier], *pInto, nField - 1);
    }

    // Field fetch.
    std::array<CVideoTarget*, 2> composed{nullptr, nullptr};
    _processTimes.Stamp(3);
    _fieldTargetsLock.Lock();
    _processTimes.Stamp(4);
    // A render missing the picture of an element whose file failed a read
    // reports that source, once an element, in place of the misses' resync
    // and discard.
    bool readFailed = false;
    // readFailed is set before the test of the reported flag, so later misses of the same element
    // still hold back discard and resync without a second notification.
    auto countMiss = [&](videoElement* element) {
      ++_hardResyncer->VideoMissCounter();
      Add(element->missCount, 1);
      if (state != kStateDump) return;
      const int index = Get(element->Slot(side.repeat % 2 != 0).index);
      if (!_videoLauncher.ReadFailed(index)) return;
      readFailed = true;
      if (Get(element->readFailedReported) != 0) return;
      Put(element->readFailedReported, 1);
      const std::string text = "Video element " + std::to_string(element->index) + " [" +
                               Masked(element->mediaPath) + "]: its file could not be read";
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_video_play_field - " << text);
      Notify(kEventSourceReadFailed, text);
    };
    // Called before countMiss, so the number logged leaves out the current miss: at a count of 4
    // the line says 4 and the counter then becomes 5.
    auto missLine = [&](const std::string& what, bool threaded) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_video_play_field - "
                               << what << (threaded ? " - VideoHardResync++" : " - VideoHardResync++ ")
                               << _hardResyncer->VideoMissCounter().load() << " - HardResyncer State "
                               << _hardResyncer->PendingKind());
    };
    // Both counters measure misses in a row. The mixer's counter is shared by the slots, so while
    // one slot succeeds and the other fails it keeps falling back to 0, and only the failing
    // element's own count climbs towards discard.
    auto succeeded = [&](int slot) {
      _hardResyncer->VideoMissCounter() = 0;
      Put(slots[static_cast<size_t>(slot)]->missCount, 0);
      composed[static_cast<size_t>(slot)] = pBank[s * 2 + slot];
    };
    std::array<bool, 2> started{false, false};
    for (int slot = 0; slot < 2; ++slot) {
      videoElement* element = slots[static_cast<size_t>(slot)];
      if (element == nullptr) continue;
      auto [slotStatus, slotIndex] = element->Slot(side.repeat % 2 != 0);
      const int launcherIndex = Get(slotIndex);
      _videoLauncher.SetDirection(launcherIndex, _direction.load());
      _videoLauncher.SetPriority(launcherIndex, 1);
      if (launcherIndex == -1) {
        LOG4CXX_WARN(Log(), "CMMEPlaylistMixer::process_video_play_field - Element not ready (index = "
                                << element->index << " launcher index is -1, status is " << Get(slotStatus)
                                << ", localRepeatEdit is " << side.repeat);
      }
      const CTimeCode tc = VideoSourceTimeCode(*element, side.local, m_nVideoSystem.load());
      CMMEFieldFetchAndProcess& fetcher = _fieldFetchers[static_cast<size_t>(slot)];
      // The fetchers are per slot and serve both sides in turn, so a side's fetches have to be
      // joined before the next side sets them again.
      fetcher.Set(launcherIndex, tc, element->speed, 1, timeout, nField, pBank[s * 2 + slot]);
      if (!_threadedFetch) {
        // Failures are caught per slot, so one failed fetch neither stops the other slot nor skips
        // the Unlock below.
        try {
          fetcher.Run();
          succeeded(slot);
        } catch (const std::exception& e) {
          missLine(e.what(), false);
          countMiss(element);
        } catch (...) {
          LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_video_play_field - unknown exception launched by "
                               "_fieldFetcherThread");
          countMiss(element);
        }
      } else {
        try {
          _fieldFetcherThread[static_cast<size_t>(slot)].Execute(&fetcher);
          started[static_cast<size_t>(slot)] = true;
        } catch (const std::exception& e) {
          missLine(e.what(), true);
          countMiss(element);
        }
      }
    }
    if (_threadedFetch) {
      // Both fetches are started before either is joined, so they run side by side. An inline call
      // waits 2500 beyond the source's timeout, for example 7500 for a timeout of 5000, so that
      // the fetch can report its own failure first.
      const int join = bInline ? timeout + 2500 : 10000;
      for (int slot = 0; slot < 2; ++slot) {
        if (!started[static_cast<size_t>(slot)]) continue;
        videoElement* element = slots[static_cast<size_t>(slot)];
        try {
          _fieldFetcherThread[static_cast<size_t>(slot)].Join(join);
          succeeded(slot);
        } catch (const std::exception& e) {
          missLine(e.what(), true);
          countMiss(element);
        } catch (...) {
          LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_video_play_field - *** UNKNOWN EXCEPTION launched by "
                               "_fieldFetcherThread");
          countMiss(element);
        }
      }
    }
    _processTimes.Stamp(5);
    _fieldTargetsLock.Unlock();

    // Discard of elements that keep failing.
    if (!readFailed && (state == kStatePlay || state == kStatePlayReverse || state == kStateDump)) {
      for (videoElement* element : slots) {
        // A success resets missCount, so with a limit of 50 it takes 50 misses in a row to discard
        // an element.
        if (element == nullptr || Get(element->missCount) < missBeforeDiscard) continue;
        // Only the slot of this repeat is marked; from the next field on, the selection above
        // passes over it.
        Put(element->Slot(side.repeat % 2 != 0).status, eDiscarded);
        std::ostringstream text;
        text << "Due to repeated Video HardResync on element " << element->index << "["
             << Masked(element->mediaPath) << "]"
             << ", this element has been discarded for further access !!";
        LOG4CXX_FATAL(Log(), "CMMEPlaylistMixer::process_video_play_field - " << text.str());
        Notify(5, text.str());
        // Clearing the counter after a discard keeps the misses of the dropped element from also
        // setting off the hard resync below.
        _hardResyncer->VideoMissCounter() = 0;
        _hardResyncer->NeedPreload() = true;
      }
    }

    // Hard resync when pictures keep missing.
    const int kind = _hardResyncer->PendingKind();
    // While a request of kind 1, 2 or 3 is pending no other is made, which also keeps the
    // notification from repeating on every field.
    if (!readFailed && _hardResyncer->VideoMissCounter().load() >= missBeforeHardResync && kind != 1 && kind != 2 &&
        kind != 3) {
      const std::string text = "HardResync Due to the lack of available picture";
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_video_play_field - " << text);
      Notify(1, text);
      _hardResyncer->RequestResync(1, -1.0, nullptr);
    }
    _processTimes.Stamp(6);

    // Clip effects come before the transition, so each one touches only its own clip's picture and
    // not the mix.
    for (int slot = 0; slot < 2; ++slot) {
      if (composed[static_cast<size_t>(slot)] != nullptr) {
        apply_video_clip_fx(slots[static_cast<size_t>(slot)], composed[static_cast<size_t>(slot)], side.local);
      }
    }
    _processTimes.Stamp(7);

    if (composed[0] != nullptr && composed[1] != nullptr) {
      // The result goes into composed[1]. If no transition covers this time the call changes
      // nothing, and slot 1's picture is shown alone.
      apply_video_transition(composed[1], composed[0], side.edit, side.local, "unknwon exception launched by ");
      side.composed = composed[1];
    } else {
      side.composed = composed[0] != nullptr ? composed[0] : composed[1];
    }
    _processTimes.Stamp(8);
    if (side.composed != nullptr) apply_video_fx(side.composed, side.local);
    _processTimes.Stamp(9);
  }

  // The edit transition between the two sides.
  _processTimes.Stamp(10);
  CVideoTarget* f0 = sides[0].composed;
  CVideoTarget* f1 = sides[1].composed;
  // One missing side does not lose the field: the other side's picture is returned without the
  // transition. The returned target still belongs to the bank and is overwritten when that bank is
  // next composed.
  CVideoTarget* result = f0 != nullptr ? f0 : f1;
  if (f0 != nullptr && f1 != nullptr && editTransition != nullptr) {
    try {
      editTransition->proxy->Process(f0, f1, dMixerTime - editTransition->mixerTimeIn);
      // Past the midpoint the mix carries the incoming side's time code. For a start of 58000 and
      // a duration of 1000 the change comes after 58500; at exactly 58500 the outgoing code is
      // kept.
      if (editTransition->mixerTimeIn + editTransition->mixerDuration * 0.5 < dMixerTime) f0->timeCode = f1->timeCode;
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_video_play_field - " << e.what());
    } catch (...) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::process_video_play_field - unknwon exception launched by "
                               << editTransition->fxDll);
    }
  }
  _processTimes.Stamp(11);
  return result;
}

// ---- effects

void CMMEPlaylistMixer::apply_video_transition(CVideoTarget* pA, CVideoTarget* pB, const EditPtr& edit,
                                               double dMixerTime, const char* pszUnknown) {
  if (pA == nullptr || pB == nullptr || !edit) return;
  // The guard must outlive the use of transition, which points into this map.
  CMRSWLock::CReadGuard g(edit->videoTrack->transitions.GetLock());
  videoTransitionFxElement* transition = GetVideoTransitionFxElementFromMixerTime(edit, dMixerTime);
  if (transition == nullptr) return;
  try {
    // pA is both the outgoing picture and the destination. If the effect throws, the error is
    // logged and pA goes on as the effect left it.
    transition->proxy->Process(pA, pB, dMixerTime - transition->mixerTimeIn);
    if (transition->mixerTimeIn + transition->mixerDuration * 0.5 < dMixerTime) pA->timeCode = pB->timeCode;
  } catch (const std::exception& e) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::apply_video_transition - " << e.what());
  } catch (...) {
    LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::apply_video_transition - " << pszUnknown << transition->fxDll);
  }
}

void CMMEPlaylistMixer::apply_video_clip_fx(videoElement* pElement, CVideoTarget* pTarget, double dMixerTime) {
  if (pElement == nullptr || pTarget == nullptr) return;
  std::list<videoFxElement*> effects = GetVideoClipFxElementsFromMixerTime(pElement, dMixerTime);
  if (effects.empty()) return;
  // Effects get time counted from the clip's start, never negative: for a clip starting at 5000,
  // mixer time 5040 gives 40 and 4980 gives 0.
  const double clipTime = std::max(0.0, dMixerTime - pElement->mixerTimeIn);
  MMEPlaylistMixerEffects::Run(Log(), effects, pTarget, clipTime, "CMMEPlaylistMixer::apply_video_clip_fx");
}

void CMMEPlaylistMixer::apply_video_fx(CVideoTarget* pTarget, double dMixerTime) {
  if (pTarget == nullptr) return;
  EditPtr edit;
  std::optional<CMRSWLock::CReadGuard> editGuard;
  edit = LockCurrentEdit(editGuard);
  if (!edit) return;
  CMRSWLock::CReadGuard fxGuard(edit->videoTrack->videoFxs.GetLock());
  const bool dumping = CMMEMixer::GetState() == kStateDump;
  // The effects run one after another on the same target, each working on the result of the one
  // before, so their order in the list shapes the picture.
  for (videoFxElement* fx : GetVideoFxElementsFromMixerTime(edit, dMixerTime)) {
    // An effect that is not loaded is passed over silently, and the picture goes on without it.
    if (!fx->proxy->IsLoaded()) continue;
    try {
      fx->proxy->Process(pTarget, dMixerTime - fx->mixerTimeIn);
    } catch (const std::exception& e) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::apply_video_fx - " << e.what());
      // A failing effect does not stop those after it. The failure is always logged, but a
      // notification goes out only during a dump.
      if (dumping) Notify(9, "Unable to process video FX " + fx->fxDll + " " + e.what());
    } catch (...) {
      LOG4CXX_ERROR(Log(), "CMMEPlaylistMixer::apply_video_fx - unknown exception launched by " << fx->fxDll);
      if (dumping) Notify(9, "Unable to process video FX " + fx->fxDll);
    }
  }
}

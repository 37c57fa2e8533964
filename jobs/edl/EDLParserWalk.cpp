/*
 * Walks an EDL document edit by edit, track by track and item by item, and queues its clips and
 * transitions on the handler's tracks, where track 0 is video and audio starts at 1. ParseTrack
 * carries one TrackState through the items of a track: a transition waits in its pending list
 * until ProcessElement handles the next clip, or until PlacePendingAtTrackEnd finds that no clip
 * follows. A typed track fills its own range of handler tracks, while a track of unset type queues
 * whole clips. Parse settles the start, end and metadata of the timeline last, because they depend
 * on the media and track lengths the walk has gathered.
 */
#include <algorithm>
#include <string>
#include <unordered_set>

#include "edl/track_item.h"
#include "edl/track_items.h"
#include "edl/values.h"
#include "jobs/edl/EDLHandler.h"
#include "jobs/edl/EDLParserInternal.h"
#include "jobs/edl/EDLParserVrkEdl.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "toolbox/timecode/TimeCode.h"
#include "writers/avid/common/UserComments.h"

using qvn::jobedl::CEDLElement;
using qvn::jobedl::EdlLog;
using namespace qvn::jobedl::parser;
using qvn::media::EdlClipEffect;

namespace {

// The timeline's named values are the user comments the editing systems show
// for the target clip: those of the destination's clip information, with the
// request's free block merged. Values already set stay.
void FillTimelineComments(const VrkMXFInfoEx& target, const std::string& version, sTimeLineInfo& timeline) {
  if (!timeline.comments.empty()) return;
  // The free block is merged into a copy, so the target's own clip information stays as Parse set
  // it.
  VrkMXFInfoEx merged(target);
  VrkMXFInfoEx::ProcessOther_Clip_Infos(merged);
  UserComments comments;
  ExtractClipMetadataComments(VrkMXFInfoEx::GetMetadataXmlString(merged, version, 0).c_str(),
                              comments);
  timeline.comments = std::move(comments.comments);
}

}  // namespace

int32_t COvxGbMetaProcEDLParser_VRKEDL::GetIntValue(const vrkedl::Value* value) {
  // A failed or null dynamic_cast falls through, so a null value and a value that is no number
  // both give 0. A Real is cut towards zero: 2.9 gives 2 and -2.9 gives -2.
  if (const auto* i = dynamic_cast<const vrkedl::Integer*>(value)) return static_cast<int32_t>(i->value);
  if (const auto* r = dynamic_cast<const vrkedl::Real*>(value)) return static_cast<int32_t>(r->value);
  return 0;
}

double COvxGbMetaProcEDLParser_VRKEDL::GetRealValue(const vrkedl::Value* value) {
  // Unlike GetIntValue this does not convert between the number types: whatever is not a Real,
  // null included, gives 0.0.
  if (const auto* r = dynamic_cast<const vrkedl::Real*>(value)) return r->value;
  return 0.0;
}

// Runs the walk first and then derives the timeline from it. The first edit that fails ends the
// parse with its result, and the timeline metadata is then not built.
int COvxGbMetaProcEDLParser_VRKEDL::Parse(COvxGbMetaProcEDLHandler* handler, int updateIds) {
  if (handler == nullptr)
    return SetError(kParsePrefix, XStatus_EdlMediaRefused, -1, "Received Invalid EDL Handler (NULL).");
  if (!m_edl) return SetError(kParsePrefix, XStatus_EdlMediaRefused, -1, "Invalid internal EDL.");
  // ParseEdit overwrites this for each edit, so after the loop it holds the system in which the
  // last edit's start was counted.
  int32_t editSystem = 3;
  for (auto& edit : m_edl->edits) {
    const int r = ParseEdit(handler, *edit, updateIds != 0, editSystem);
    if (r != 0) return r;
  }
  bool rateBased = handler->targetKind == qvn::media::ResolutionCode::kHd720 || handler->targetOption == 2;
  // When neither target kind nor option decides, the first source media does: a progressive one
  // makes the timeline rate based. This needs the media list filled by the walk above.
  if (!rateBased && handler->targetOption == 0 && !handler->sourceMedias.empty())
    rateBased = !handler->sourceMedias.begin()->second.interlaced;
  // ParseEdit leaves 3 or 4 here, so 3 becomes 6 and 4 becomes 7.
  if (rateBased) timeLineInfo.videoSystem = timeLineInfo.videoSystem == 3 ? 6 : 7;
  // The start was counted in the edit's own system. It has to be converted before the end is added
  // up below, or start and track length would be counted in different systems.
  if (editSystem != timeLineInfo.videoSystem) {
    CTimeCode start(static_cast<unsigned>(timeLineInfo.start), static_cast<VrkTbx::VideoSystem>(editSystem));
    start.ConvertVideoSystem(static_cast<VrkTbx::VideoSystem>(timeLineInfo.videoSystem));
    timeLineInfo.start = static_cast<int32_t>(start.GetFieldCount());
  }
  handler->FillTargetClipInfo(targetClipInfo);
  // The end is the first field after the longest track: start 1000 with a longest track of 500
  // gives 1500. The limits go into targetClipInfo before the metadata XML is built from it,
  // otherwise the XML would lack them.
  const int32_t end = timeLineInfo.start + handler->GetMaxTrackLength();
  targetClipInfo.m_nIn = timeLineInfo.start;
  targetClipInfo.m_nOut = end;
  targetClipInfo.m_nFileFirstField = timeLineInfo.start;
  targetClipInfo.m_nFileEndField = end;
  if (VrkMXFClipInfo* clip = targetClipInfo.GetClipInfo()) {
    clip->m_nShortIn = timeLineInfo.start;
    clip->m_nShortOut = end;
  }
  targetClipInfo.m_nFileGrowing = 0;
  const std::string& version = handler->settings.versionString;
  timeLineInfo.clipMetadataXml = VrkMXFInfoEx::GetMetadataXmlString(targetClipInfo, version, 0);
  FillTimelineComments(targetClipInfo, version, timeLineInfo);
  // A record that cannot be built is only logged; the parse still succeeds.
  if (avidClipRecord != nullptr && avidClipRecord->BuildAmtInfos(timeLineInfo.clipMetadataXml, timeLineInfo) != 0)
    LOG4CXX_WARN(EdlLog(), "Could not build the clip record of the timeline.");
  if (handler->metaJob != nullptr) {
    handler->metaJob->edlStart =
        CTimeCode(static_cast<unsigned>(timeLineInfo.start), static_cast<VrkTbx::VideoSystem>(timeLineInfo.videoSystem));
  }
  return 0;
}

// Sets the mode, the start and the video systems that the track walk relies on, then parses the
// tracks, aligns them, and lays the auxiliary element over the result. Name, start and video
// system are overwritten by each further edit, while track names keep adding up.
int COvxGbMetaProcEDLParser_VRKEDL::ParseEdit(COvxGbMetaProcEDLHandler* handler, vrkedl::Edit& edit, bool updateIds,
                                              int32_t& editSystem) {
  m_timelineMode = edit.GetType() == vrkedl::kTimeline;
  // This is the system of the reference time code only. The timeline's own system comes from the
  // edit information below, and Parse converts the start when the two differ.
  editSystem = edit.refTimeCode.m_nStandard == 2 ? 4 : edit.refTimeCode.m_nStandard == 1 ? 5 : 3;
  if (edit.editInfo) timeLineInfo.name = edit.editInfo->name;
  const bool ntsc = edit.editInfo && edit.editInfo->IsNtsc();
  timeLineInfo.videoSystem = ntsc ? 4 : 3;
  handler->SetEdlIsNtsc(ntsc);
  timeLineInfo.start = static_cast<int32_t>(edit.refTimeCode.GetFieldOfDay());
  if (edit.tracks.empty()) return SetError(kParsePrefix, XStatus_EdlMediaRefused, -1, "No tracks found in source EDL.");
  // Must be known before the tracks are parsed, because ProcessElement mutes the audio of its
  // clips when an auxiliary element exists.
  m_hasAuxiliaryTrack = edit.auxiliaryElement != nullptr;
  for (size_t i = 0; i < edit.tracks.size(); ++i) {
    const int r = ParseTrack(handler, edit, *edit.tracks[i], static_cast<int>(i), updateIds);
    if (r != 0) return r;
  }
  if (handler->GetMaxTrackLength() != 0) handler->AlignAllTracks();
  else handler->AlignTracks(0, static_cast<int32_t>(edit.tracks.size()), 0);

  // The auxiliary clip comes after the tracks have been parsed and aligned, and the tracks are
  // aligned once more when it has been added. An in point of -1 means unset and is taken as 0, as
  // for ordinary elements.
  if (vrkedl::Element* aux = edit.auxiliaryElement.get()) {
    if (aux->in == -1) aux->in = 0;
    CEDLElement clip;
    if (VRKEDLElementToCEDLElement(aux, handler, clip) != 0)
      return SetError(kParsePrefix, XStatus_EdlAuxError, -1, "Failed to convert auxiliary track element");
    // Only the result 2 is a refusal; other results let the clip through. Internal ids are written
    // to the element after the media has been accepted.
    if (handler->AddSourceMedias(clip) == 2)
      return SetError(kParsePrefix, XStatus_EdlAuxError, -1, "Could not add aux track media to EDL handler");
    if (updateIds && UpdatedVRKEDLElementInternalID(aux, clip) != 0)
      return SetError(kParsePrefix, XStatus_EdlAuxError, -1, "Failed to update the VRKEDL aux track internal ID");
    if (handler->AddClipAsAuxTrack(clip, -1) != 0)
      return SetError(kParsePrefix, XStatus_EdlAuxError, -1, "Failed to add aux clip to track");
    if (handler->AlignAllTracks() != 0)
      return SetError(kParsePrefix, XStatus_EdlAuxError, -1, "Failed to align all tracks after aux clip");
  }
  return 0;
}

// Works out which handler tracks this track fills, gathers its items, and passes elements and
// transitions on in order. The other kinds of item are only logged.
int COvxGbMetaProcEDLParser_VRKEDL::ParseTrack(COvxGbMetaProcEDLHandler* handler, vrkedl::Edit& edit,
                                               vrkedl::Track& track, int index, bool updateIds) {
  TrackState state;
  state.handler = handler;
  state.edit = &edit;
  state.track = &track;
  state.index = index;
  state.type = track.type;
  state.updateIds = updateIds;
  // One name is pushed per track, empty if there is none, so that the names stay in step with the
  // tracks.
  timeLineInfo.trackNames.push_back(track.trackInfo ? track.trackInfo->name : std::string());
  if (track.type == vrkedl::kTrackAudio) {
    int32_t channels = 0;
    if (!track.trackInfo || !track.trackInfo->audioLayout.HasEntries()) {
      channels = 1;
    } else {
      // Type 1 counts two channels, type 2 six and any other type one. Types {1, 0} make 3
      // channels; if 2 were counted before, the total is 5 and this track fills handler tracks 3
      // to 5.
      for (const int32_t t : track.trackInfo->audioLayout.audioTypes) channels += t == 1 ? 2 : t == 2 ? 6 : 1;
    }
    timeLineInfo.audioChannelCount += channels;
    state.first = timeLineInfo.audioChannelCount - channels + 1;
    state.last = timeLineInfo.audioChannelCount;
  } else if (track.type == vrkedl::kTrackVideo) {
    state.first = 0;
    state.last = 0;
  }
  // The items are collected up front because ProcessElement has to look ahead at the transitions
  // that follow an element.
  std::vector<vrkedl::TrackItem*> items;
  for (auto it = track.Begin(0); it != track.End(); ++it) items.push_back(*it);
  // The timeline walk passes over most markers and commentaries; those it
  // does not yield are told here from the track's own list.
  const std::unordered_set<const vrkedl::TrackItem*> walked(items.begin(), items.end());
  for (const auto& item : track.items) {
    if (!item || walked.count(item.get()) != 0) continue;
    if (item->GetKind() == vrkedl::kMarkerItem) LOG4CXX_INFO(EdlLog(), "Skipping item : MARKER");
    else if (item->GetKind() == vrkedl::kCommentaryItem) LOG4CXX_INFO(EdlLog(), "Skipping item : COMMENTARY");
  }
  for (size_t i = 0; i < items.size(); ++i) {
    int r = 0;
    switch (items[i]->GetKind()) {
      case vrkedl::kGroupItem: LOG4CXX_INFO(EdlLog(), "Skipping item : GROUP"); break;
      case vrkedl::kCommentaryItem: LOG4CXX_INFO(EdlLog(), "Skipping item : COMMENTARY"); break;
      case vrkedl::kEditReferenceItem: LOG4CXX_INFO(EdlLog(), "Skipping item : EDIT_REFERENCE"); break;
      case vrkedl::kElementItem: r = ProcessElement(state, items, i); break;
      case vrkedl::kLoopItem: LOG4CXX_INFO(EdlLog(), "Skipping item : LOOP"); break;
      case vrkedl::kMarkerItem: LOG4CXX_INFO(EdlLog(), "Skipping item : MARKER"); break;
      case vrkedl::kTransitionEffectItem:
        r = ProcessTransition(state, *static_cast<vrkedl::TransitionEffect*>(items[i]));
        break;
      case 7: LOG4CXX_INFO(EdlLog(), "Skipping item : ABSTRACT_ITEM"); break;
      default: LOG4CXX_INFO(EdlLog(), "Skipping item : UNKNOWN [!]"); break;
    }
    if (r != 0) return r;
  }
  if (track.trackInfo && track.trackInfo->selected == 0) handler->MuteTrack(state.first, state.last);
  // Transitions still pending here have no clip after them in this track.
  return PlacePendingAtTrackEnd(state);
}

// Places the transitions left over when a track ends. Those not given in parts go to the track's
// own range; those in parts go to track 0 for video, or to the audio tracks of the last clip.
int COvxGbMetaProcEDLParser_VRKEDL::PlacePendingAtTrackEnd(TrackState& state) {
  COvxGbMetaProcEDLHandler* handler = state.handler;
  for (_sSeqElem& element : state.pending) {
    auto* effect = dynamic_cast<CVrkNLETransitionEffect*>(element.effect.get());
    if (effect == nullptr) continue;
    if (effect->alignment != CVrkNLETransitionEffect::kInParts) {
      // The first part must not reach back beyond the last element: a first part of 30 with room
      // for 20 is cut to 20. A negative room means there is no length to compare with, and nothing
      // is cut.
      const int32_t room = handler->GetLastAVElementLength(state.first, -1);
      if (room >= 0 && effect->firstPart > room) effect->firstPart = room;
      for (int32_t t = state.first; t <= state.last; ++t) {
        if (handler->AddElementToTrackQueue(element, t, -1) != 0)
          return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                          "Failed to add effect to track %d (timeline) at the end of the EDL!", t);
      }
      continue;
    }
    // No clip follows, so there is nothing for the second part to cover.
    effect->secondPart = 0;
    if (element.kind == _sSeqElem::kVideoTransition) {
      const int32_t room = handler->GetLastAVElementLength(0, -1);
      if (room >= 0 && effect->firstPart > room) effect->firstPart = room;
      if (handler->AddElementToTrackQueue(element, 0, -1) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                        "Failed to add video effect on single element at the end of the EDL !");
    } else {
      const int32_t room = handler->GetLastAVElementLength(1, -1);
      if (room >= 0 && effect->firstPart > room) effect->firstPart = room;
      // The audio tracks are brought level first, so that the effect starts at the same place on
      // each of them.
      handler->AlignTracks(1, state.prevAudioTracks, 0);
      for (int32_t t = 1; t <= state.prevAudioTracks; ++t) {
        if (handler->AddElementToTrackQueue(element, t, -1) != 0)
          return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                          "Failed to add audio effect to all tracks (playlist) at the end of the EDL !");
      }
    }
  }
  state.pending.clear();
  return 0;
}

// Lengthens a clip by the material its neighbouring transitions need. Outside timeline mode only
// the audio grows, by the longest following audio mix placed "AFTER". In timeline mode the clip
// grows at both ends, and the element in the document is changed with it.
void COvxGbMetaProcEDLParser_VRKEDL::ExtendForTransitions(TrackState& state, std::vector<vrkedl::TrackItem*>& items,
                                                          size_t at, vrkedl::Element& element, CEDLElement& clip) {
  if (!m_timelineMode) {
    int32_t longest = 0;
    // Only transitions directly behind the element count; the first item of another kind ends the
    // look-ahead.
    for (size_t j = at + 1; j < items.size() && items[j]->GetKind() == vrkedl::kTransitionEffectItem; ++j) {
      auto& t = *static_cast<vrkedl::TransitionEffect*>(items[j]);
      if (t.type != vrkedl::kAudioMix && t.type != vrkedl::kAudioMicroMix) continue;
      const auto* position = t.parameters ? dynamic_cast<const vrkedl::String*>(t.parameters->Find("position")) : nullptr;
      if (position == nullptr || (position->text != "AFTER" && position->text != "after")) continue;
      // ComputeEffectDuration gives -1 for no duration, which never beats the 0 that longest
      // starts with.
      longest = std::max(longest, ComputeEffectDuration(t.parameters.get(), nullptr));
    }
    if (longest > 0) clip.SetAudioLength(clip.audioLength + longest);
    return;
  }
  int32_t after = 0;
  for (size_t j = at + 1; j < items.size() && items[j]->GetKind() == vrkedl::kTransitionEffectItem; ++j) {
    auto& t = *static_cast<vrkedl::TransitionEffect*>(items[j]);
    int32_t alignment = 0;
    const int32_t d = t.parameters ? ComputeEffectDuration(t.parameters.get(), &alignment) : -1;
    const bool supported = (t.type >= 1 && t.type <= 11) || (t.type == 13 && alignment >= 0 && alignment <= 4);
    if (!supported) continue;
    const int32_t denominator = state.speedDen != 0 ? state.speedDen : 1;
    // The duration is scaled by the clip's speed, so 50 fields at 2/1 need 100 fields of source.
    // The product is formed in 64 bits because it may not fit in 32.
    const int32_t length = d > 0 ? static_cast<int32_t>(int64_t{d} * state.speedNum / denominator) : 0;
    int32_t count = 0;
    // Alignments 0 and 3 lie across the cut, so this clip gives half the length, or all of it when
    // the parameters carry "part_in". Alignment 2 takes the whole length from this clip; the
    // others take nothing.
    if (alignment == 0 || alignment == 3) {
      count = t.parameters && t.parameters->Find("part_in") != nullptr ? length : length / 2;
    } else if (alignment == 2) {
      count = length;
    }
    // Transitions on the same cut share the added material, so the longest counts and not the sum.
    after = std::max(after, count);
  }
  int32_t before = 0;
  for (const _sSeqElem& p : state.pending) {
    const auto* e = dynamic_cast<const CVrkNLETransitionEffect*>(p.effect.get());
    if (e == nullptr) continue;
    int32_t count = 0;
    // The same split seen from the incoming clip: alignments 0 and 3 without explicit parts need
    // half the duration in front of the in point, alignment 1 needs all of it.
    if ((e->alignment == 0 || e->alignment == 3) && e->firstPart == 0 && e->secondPart == 0) count = e->duration / 2;
    else if (e->alignment == 1) count = e->duration;
    before = std::max(before, count);
  }
  if (after == 0 && before == 0) return;
  // With before 10 and after 20, a clip with in 100, length 200 and insertion 500 becomes in 90,
  // length 230 and insertion 490.
  clip.extensionBefore += before;
  clip.totalExtension += before + after;
  clip.in -= before;
  // Relies on clip.in being moved already: a usedIn of -1 takes the new in point, while a set one
  // is moved by the same amount.
  for (auto& m : clip.sourceMedias) m.usedIn = m.usedIn == -1 ? clip.in : m.usedIn - before;
  clip.SetVideoLength(before + after + clip.videoLength);
  clip.SetAudioLength(clip.videoLength);
  if (clip.insertion >= 0) clip.insertion -= before;
  element.in = clip.elementIn - before;
  element.duration = static_cast<uint32_t>(clip.videoLength);
  // The key is the element's address, so an entry is good only while the document keeps that
  // element.
  transitionOffsets[&element] = {before, after};
}

// Handles one clip from start to finish. The order matters: speed, then extension for transitions,
// then source media, then effects, then the pending transitions, and last the clip itself, so that
// a transition is queued ahead of the clip it leads into.
int COvxGbMetaProcEDLParser_VRKEDL::ProcessElement(TrackState& state, std::vector<vrkedl::TrackItem*>& items,
                                                   size_t at) {
  COvxGbMetaProcEDLHandler* handler = state.handler;
  auto& element = *static_cast<vrkedl::Element*>(items[at]);
  if (element.in == -1) element.in = 0;
  CEDLElement clip;
  if (VRKEDLElementToCEDLElement(&element, handler, clip) != 0)
    return SetError(kParsePrefix, XStatus_EdlMediaRefused, -1, "VRKEDLElementToCEDLElement() : Failed.");
  // Such media need both limits from the EDL; -1 means a limit is not set.
  if (!clip.sourceMedias.empty() && clip.sourceMedias.front().isTrain && (clip.in == -1 || clip.videoLength == -1)) {
    return SetError(kParsePrefix, XStatus_EdlMediaRefused, -1,
                    "There is a live/delay with no in/out in the source EDL. This case isn't supported!");
  }
  // A speed of 0/0 means that the element states none, and it then takes over the speed of the
  // element before it on this track.
  if (clip.speedNumerator != 0 || clip.speedDenominator != 0) {
    state.speedNum = clip.speedNumerator;
    state.speedDen = clip.speedDenominator;
  } else {
    clip.speedNumerator = state.speedNum;
    clip.speedDenominator = state.speedDen;
  }
  // Needs the speed settled above, and must come before AddSourceMedias so that the handler
  // receives the extended limits.
  ExtendForTransitions(state, items, at, element, clip);
  // Clips under these two names are generated: they add no source media, and no internal id is
  // written to their element.
  for (const auto& m : clip.sourceMedias) {
    if (m.name == "@BLKCLP!" || m.name == "@WHTCLP!") clip.isGenerated = 1;
  }
  int added = 0;
  if (!clip.isGenerated) {
    added = handler->AddSourceMedias(clip);
    if (added != 2 && state.updateIds) {
      const CEDLElement copy(clip);
      if (UpdatedVRKEDLElementInternalID(&element, copy) != 0)
        return SetError(kParsePrefix, XStatus_EdlMediaRefused, -1, "Failed to update the VRKEDL element internal ID.");
    }
  }
  std::vector<int32_t> selected;
  for (const auto& list : element.audioSelection.lists) {
    // Channels count from 1 and are moved behind the video tracks: with one video track channel 2
    // stays 2, with none channel 1 becomes 0.
    for (const int32_t channel : list) selected.push_back(channel + clip.videoTrackCount - 1);
  }
  if (added == 2) {
    const bool nonDrop = !clip.sourceMedias.empty() && (clip.sourceMedias.front().clipInfo.m_nVideoSystem == 5 ||
                                                       clip.sourceMedias.front().clipInfo.m_nVideoSystem == 8);
    return SetError(
        kParsePrefix, XStatus_EdlMediaError, -1,
        nonDrop ? "Non-drop NTSC sources are not supported." : "Could not add source media to EDL handler.");
  }
  // Length by which the audio outlasts the video: audio 120 and video 100 give 20, shorter audio
  // gives 0.
  state.prevAudioBeyond = std::max(0, clip.audioLength - clip.videoLength);

  std::vector<const vrkedl::Effect*> effects;
  for (const auto& e : element.effects) effects.push_back(e.get());
  // Effects are applied by start, and equal starts keep their document order. Only the pointers
  // are sorted, so the element's own list is not reordered.
  std::stable_sort(effects.begin(), effects.end(),
                   [](const vrkedl::Effect* a, const vrkedl::Effect* b) { return a->start < b->start; });
  bool silenced = false;
  for (const vrkedl::Effect* e : effects) {
    if (e->type != EdlClipEffect::kAudioSwap || !e->parameters) continue;
    const auto* matrix = dynamic_cast<const vrkedl::Array*>(e->parameters->Find("matrix"));
    if (matrix == nullptr)
      return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Could not find audio matrix for audio swap effect");
    // A matrix of nothing but zeros silences the clip; an empty matrix does not. This is settled
    // before the effects are applied because each of them is told about it.
    bool allZero = !matrix->values.empty();
    for (const auto& v : matrix->values) allZero = allZero && GetIntValue(v.get()) == 0;
    if (allZero) silenced = true;
  }
  // A two-field clip with numerator 1 is turned into a freeze: speed 1/50 becomes 50/50 and a
  // freeze is added at the in point with the old denominator 50.
  if (clip.GetMaxLength() == 2 && clip.speedNumerator == 1) {
    clip.speedNumerator = clip.speedDenominator;
    clip.AddFreeze(clip.in, clip.speedDenominator, false);
  }
  for (const vrkedl::Effect* e : effects) {
    const int r = ProcessElementEffect(state, *e, clip, silenced);
    if (r != 0) return r;
  }
  // With an auxiliary element present, the clip's own audio is muted on each of its audio tracks.
  if (m_hasAuxiliaryTrack) {
    for (int k = 1; k <= clip.audioTrackCount; ++k) {
      if (clip.SetAudioMute(clip.in, k, 0, true) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                        "Failed to add audio mute (aux clip) to whole clip !");
    }
  }
  // Tracks of unset type hold whole clips that reuse the same audio tracks, so the widest clip
  // sets the count. Typed audio tracks add theirs up in ParseTrack.
  if (state.type == vrkedl::kTrackUnset)
    timeLineInfo.audioChannelCount = std::max(timeLineInfo.audioChannelCount, clip.audioTrackCount);

  // Default transitions step in only where the EDL gave none, and only once the handler has
  // tracks.
  if (state.pending.empty() && handler->GetTracksCount() > 0 && state.track->trackInfo) {
    for (const auto& t : state.track->trackInfo->defaultTransitions) {
      if (AddTransitionEffectToList(handler, t.get(), state.pending, state.type, -1) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Error processing default transition effect");
    }
  }
  for (_sSeqElem& transition : state.pending) {
    if (m_timelineMode && state.type != vrkedl::kTrackUnset) {
      // The tracks are first brought to the clip's insertion, so that the transition lands at the
      // cut and not behind the previous clip.
      handler->AlignTracks(state.first, state.last, clip.insertion);
      if (handler->AdjustTransitionLength(clip, transition, state.first, state.last) != 0) {
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                        "Failed to adjust transition effect length [VRKEDL Track %d - TL Mode %d->%d] !", state.index,
                        state.first, state.last);
      }
      for (int32_t t = state.first; t <= state.last; ++t) {
        if (handler->AddElementToTrackQueue(transition, t, -1) != 0)
          return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                          "Failed to add audio effect to track %d (timeline) !", t);
      }
    } else if (transition.kind == _sSeqElem::kAudioTransition) {
      // The wider of the two clips decides: with 2 audio tracks before and 4 now, the transition
      // goes to tracks 1 to 4.
      const int32_t n = std::max(state.prevAudioTracks, clip.audioTrackCount);
      if (handler->AdjustTransitionLength(clip, transition, 1, n) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                        "Failed to adjust transition effect length [VRKEDL Track %d] !", state.index);
      // When track 1 has no last element to measure, the alignment starts from track 0, so the
      // audio tracks are levelled together with the video.
      const int32_t f = handler->GetLastAVElementLength(1, -1) != -1 ? 1 : 0;
      handler->AlignTracks(f, n, 0);
      for (int32_t t = 1; t <= n; ++t) {
        if (handler->AddElementToTrackQueue(transition, t, -1) != 0)
          return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                          "Failed to add audio effect to all tracks (playlist) !");
      }
    } else {
      if (handler->AdjustTransitionLength(clip, transition, 0, 0) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1,
                        "Failed to adjust transition effect length [VRKEDL Track %d] !", state.index);
      if (handler->AddElementToTrackQueue(transition, 0, -1) != 0)
        return SetError(kParsePrefix, XStatus_EdlEffectError, -1, "Failed to add video effect on single element!");
    }
  }
  // Cleared so that neither the next element nor the end of the track places them again.
  state.pending.clear();
  if (state.type == vrkedl::kTrackUnset) {
    if (handler->AddClipToQueue(clip, selected, -1, -1) != 0)
      return SetError(kParsePrefix, XStatus_EdlMediaError, -1, "Failed to add whole clip to queue [%s]",
                      clip.name.c_str());
  } else if (handler->AddClipToQueue(clip, selected, state.first, state.last) != 0) {
    return SetError(kParsePrefix, XStatus_EdlMediaError, -1, "Failed to add part of clip to queue [%s] [%d->%d]",
                    clip.name.c_str(), state.first, state.last);
  }
  // Updated last, because the transitions above still needed the count of the previous clip.
  state.prevAudioTracks = clip.audioTrackCount;
  return 0;
}

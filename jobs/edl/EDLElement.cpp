/*
 * Holds one clip of an edit timeline and cuts its tracks into pieces as mutes, swaps, freezes and
 * hides are applied. BuildTracks turns the clip's fields into one full-length element per track
 * and keeps a second copy of each as a template. EnsureTracks runs it on demand, but
 * ReplaceElement needs tracks that are already built. The cutting edits narrow a template to a
 * span and pass it to ReplaceElement, which splits the element lying there. Audio levels are kept
 * apart in levelPoints and reach the elements in GetTrackElements. Counts, lengths and speed must
 * be set before the first edit, as later changes don't reach built lists.
 */
#include "jobs/edl/EDLElement.h"

#include <algorithm>
#include <cmath>

#include "jobs/edl/MetaProcErrorHandler.h"

namespace qvn::jobedl {

CEDLElement::CEDLElement(const CEDLElement& other) { *this = other; }

// Copies just the fields that BuildTracks reads and the clip's descriptive data. Cuts, effects and
// level points of the original are not carried over, and clearing m_built makes the next
// EnsureTracks build fresh lists. The self-assignment test matters because the clearing below
// would otherwise drop the clip's own edits.
CEDLElement& CEDLElement::operator=(const CEDLElement& other) {
  if (this == &other) return *this;
  locators = other.locators;
  totalExtension = other.totalExtension;
  extensionBefore = other.extensionBefore;
  speedNumerator = other.speedNumerator;
  speedDenominator = other.speedDenominator;
  audioTrackCount = other.audioTrackCount;
  videoTrackCount = other.videoTrackCount;
  isGenerated = other.isGenerated;
  colourMode = other.colourMode;
  colour = other.colour;
  insertion = other.insertion;
  elementIn = other.elementIn;
  sourceMedias = other.sourceMedias;
  selectedMediaName = other.selectedMediaName;
  groupId = other.groupId;
  name = other.name;
  in = other.in;
  videoLength = other.videoLength;
  audioLength = other.audioLength;
  trackElements.clear();
  trackTemplates.clear();
  levelPoints.clear();
  m_built = false;
  return *this;
}

int CEDLElement::BuildTracks() {
  // A second build would overwrite the cuts made since the first, so it is refused.
  if (m_built) return kBadArgument;
  // With at most one video track, videoTrackCount doubles as the list offset of the first audio
  // track. Zero tracks in total is accepted and gives empty lists.
  if (audioTrackCount < 0 || videoTrackCount < 0 || videoTrackCount > 1) return kNoTracks;
  const int count = audioTrackCount + videoTrackCount;
  trackElements.assign(count, {});
  trackTemplates.assign(count, {});
  for (int i = 0; i < count; ++i) {
    _sSeqElem e;
    const bool video = i < videoTrackCount;
    e.kind = video ? _sSeqElem::kVideo : _sSeqElem::kAudio;
    e.length = video ? videoLength : audioLength;
    e.trackIndex = i;
    e.start = in;
    e.insertion = insertion;
    e.isGenerated = isGenerated;
    e.colourMode = colourMode;
    e.colour = colour;
    e.speedNumerator = speedNumerator;
    e.speedDenominator = speedDenominator;
    e.locators = locators;
    // Without a group the first media supplies the id, or 0 when there is none. In a group the
    // selected name decides, and a name that matches no media leaves -1.
    if (groupId == -1) {
      e.groupId = -1;
      e.mediaId = sourceMedias.empty() ? 0 : sourceMedias.front().internalId;
    } else {
      e.groupId = groupId;
      e.mediaId = -1;
      if (selectedMediaName.empty()) {
        if (!sourceMedias.empty()) e.mediaId = sourceMedias.front().internalId;
      } else {
        for (const auto& m : sourceMedias) {
          if (m.name == selectedMediaName) {
            e.mediaId = m.internalId;
            break;
          }
        }
      }
    }
    trackElements[i].push_back(e);
    // The template stays at full length while the list is cut up; LevelAt and the edits take the
    // clip's start and end from it.
    trackTemplates[i] = e;
  }
  // Indexed by audio track number minus 1, not by list index, so the video track has no entry.
  levelPoints.assign(audioTrackCount, {});
  m_built = true;
  return kOk;
}

bool CEDLElement::EnsureTracks() { return m_built || BuildTracks() == kOk; }

// With one video track, audio track 2 is list 2 - 1 + 1 = 2; without video it is list 1.
int CEDLElement::AudioList(int audioTrack) const {
  if (audioTrack < 1 || audioTrack > audioTrackCount) return -1;
  return audioTrack - 1 + videoTrackCount;
}

// The pointer leads into trackElements itself, so later cuts show through it, and assigning to the
// clip or destroying it makes it dangle. Level points are worked out again on each call, because
// cuts may have moved the element bounds since the last one.
std::vector<_sSeqElem>* CEDLElement::GetTrackElements(int index) {
  if (!EnsureTracks() || index < 0 || index >= static_cast<int>(trackElements.size())) return nullptr;
  auto& list = trackElements[index];
  const int audioTrack = index - videoTrackCount + 1;
  if (audioTrack >= 1 && !levelPoints[audioTrack - 1].empty()) {
    const auto& points = levelPoints[audioTrack - 1];
    for (auto& e : list) {
      e.levelPoints.clear();
      const auto first = static_cast<uint32_t>(e.start);
      const auto last = static_cast<uint32_t>(e.start) + static_cast<uint32_t>(e.length);
      for (const auto& [p, l] : points) {
        const auto up = static_cast<uint32_t>(p);
        if (up >= first && up <= last) e.levelPoints[p] = l;
      }
      if (!e.levelPoints.empty()) {
        // Gives the element a level at both of its ends, interpolated from the track's whole
        // curve. emplace leaves a point already set at that position as it is.
        e.levelPoints.emplace(e.start, LevelAt(audioTrack, e.start));
        e.levelPoints.emplace(e.start + e.length, LevelAt(audioTrack, e.start + e.length));
      }
    }
  }
  return &list;
}

int CEDLElement::GetTrackElementCount(int index) const {
  if (!m_built || index < 0 || index >= static_cast<int>(trackElements.size())) return 0;
  return static_cast<int>(trackElements[index].size());
}

int CEDLElement::SetLevelPoint(int audioTrack, int32_t position, int32_t level) {
  if (!EnsureTracks()) return kNoTracks;
  if (AudioList(audioTrack) < 0) return kBadArgument;
  levelPoints[audioTrack - 1][position] = level;
  return kOk;
}

int CEDLElement::ClearLevelPointsFrom(int audioTrack, int32_t position) {
  // A fresh build starts with empty point maps, so there is nothing to erase, and the track number
  // is not checked on this path.
  if (!m_built) return EnsureTracks() ? kOk : kNoTracks;
  if (AudioList(audioTrack) < 0) return kBadArgument;
  auto& points = levelPoints[audioTrack - 1];
  // upper_bound spares a point exactly at position. SetAudioMute relies on that: it writes its
  // point there first and then clears what follows.
  points.erase(points.upper_bound(position), points.end());
  return kOk;
}

int32_t CEDLElement::GetLevelAt(int audioTrack, int32_t position) {
  if (!EnsureTracks() || AudioList(audioTrack) < 0) return 0;
  return LevelAt(audioTrack, position);
}

// Reads the level from a curve of straight lines that starts at 0 at the template's start, passes
// through the set points and ends at 0 at the template's end. Callers must have built the tracks
// and checked the track number, since both are used as indexes here untested.
int32_t CEDLElement::LevelAt(int audioTrack, int32_t position) const {
  const auto& templ = trackTemplates[AudioList(audioTrack)];
  const auto pos = static_cast<uint32_t>(position);
  auto interpolate = [pos](uint32_t p0, int32_t l0, uint32_t p1, int32_t l1) -> int32_t {
    // A point at the template's start, or an empty template, gives a span of zero, which must not
    // reach the division.
    if (p1 == p0) return l0;
    // The slope is a whole number per field, cut toward zero: from 0 to -100 over 30 fields it is
    // -3, so 10 fields in the level is -30. Set points are returned exactly by the equality test
    // in the loop.
    const int64_t slope = static_cast<int64_t>(l1 - l0) / (static_cast<int64_t>(p1) - static_cast<int64_t>(p0));
    return static_cast<int32_t>(l0 + slope * (static_cast<int64_t>(pos) - static_cast<int64_t>(p0)));
  };
  uint32_t p0 = static_cast<uint32_t>(templ.start);
  int32_t l0 = 0;
  for (const auto& [p, l] : levelPoints[audioTrack - 1]) {
    const auto up = static_cast<uint32_t>(p);
    if (up == pos) return l;
    if (pos < up) return interpolate(p0, l0, up, l);
    p0 = up;
    l0 = l;
  }
  return interpolate(p0, l0, static_cast<uint32_t>(templ.start) + static_cast<uint32_t>(templ.length), 0);
}

// Reshapes the level curve from position to the end of the clip and discards the points after
// position. Example: on a clip at 0 of length 100 without points, muting at 20 with length 10 sets
// 0 at 20 and kMuted at 31 and 100, so the level falls between 20 and 31 and then stays down.
int CEDLElement::SetAudioMute(int32_t position, int audioTrack, int32_t length, bool mute) {
  if (!EnsureTracks()) return kNoTracks;
  const int list = AudioList(audioTrack);
  if (list < 0) return kBadArgument;
  const auto& templ = trackTemplates[list];
  const int32_t end = templ.start + templ.length;
  if (position < templ.start || position > end) return kOutOfTemplate;
  if (position + length > end) length = end - position;
  const int32_t q = position + length + 1;
  auto& points = levelPoints[audioTrack - 1];
  if (mute) {
    // Muting from the clip's first field without a ramp needs no audible starting point, so the
    // start itself is set to kMuted.
    if (position == in && length == 0) {
      points[position] = kMuted;
      ClearLevelPointsFrom(audioTrack, position);
    } else {
      // The right side is evaluated before points[position] inserts a zero entry, so LevelAt sees
      // the old curve. It must also run before the clearing, because the next point is needed to
      // interpolate.
      points[position] = LevelAt(audioTrack, position);
      ClearLevelPointsFrom(audioTrack, position);
      points[q] = kMuted;
    }
    points[end] = kMuted;
  } else {
    points[position] = LevelAt(audioTrack, position);
    ClearLevelPointsFrom(audioTrack, position);
    points[q] = 0;
    points[end] = 0;
  }
  return kOk;
}

// Splits one element of a list into what lies left of the new element, an optional audio
// transition, the new element and what lies right of it. Placing 20 to 30 into an element from 0
// to 100 leaves 20 fields on the left and 70 on the right.
int CEDLElement::ReplaceElement(IEDLEffectSource* handler, int index, const _sSeqElem& element, int32_t mixLength) {
  if (!m_built || index < 0 || index >= static_cast<int>(trackElements.size())) return kBadArgument;
  auto& list = trackElements[index];
  int found = -1;
  int lastCandidate = -1;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    const auto& e = list[i];
    if (e.kind != _sSeqElem::kVideo && e.kind != _sSeqElem::kAudio) continue;
    if (e.start > element.start) continue;
    lastCandidate = i;
    // An element that covers the whole new span is preferred, the last one if several do;
    // otherwise the last one starting at or before it is cut, and the right part then shrinks to
    // 0.
    if (e.start + e.length >= element.start + element.length) found = i;
  }
  if (found < 0) found = lastCandidate;
  if (found < 0) return kNoTracks;
  const _sSeqElem piece = list[found];

  _sSeqElem left = piece;
  left.length = element.start - piece.start;
  _sSeqElem middle = element;
  _sSeqElem right = piece;
  right.start = element.start + element.length;
  right.length = std::max(0, piece.length - middle.length - left.length);

  _sSeqElem mix;
  mix.length = 0;
  if (handler != nullptr && mixLength != 0) {
    auto effect = handler->CreateEffect(kFxAudioMix);
    auto* transition = dynamic_cast<CVrkNLETransitionEffect*>(effect.get());
    if (transition == nullptr) {
      LOG4CXX_ERROR(EdlLog(), "Failed to create audio mix effect !");
      return kBadArgument;
    }
    // The transition is limited to twice the shorter neighbour. With 20 asked for, 6 fields on the
    // left and 10 in the middle it becomes 12, and the left part then grows to 18.
    int32_t length = mixLength;
    if (left.length < length / 2) length = 2 * left.length;
    if (middle.length < length / 2) length = 2 * middle.length;
    transition->alignment = CVrkNLETransitionEffect::kAfter;
    transition->duration = length;
    mix.kind = _sSeqElem::kAudioTransition;
    mix.mediaId = -1;
    mix.trackIndex = piece.trackIndex;
    mix.length = length;
    mix.effect = effect;
    left.length += mix.length;
  }

  // Interlaced pieces with a changed speed may not fill whole frames. The missing fractions are
  // summed from left to right, and each full frame adds two fields. At speed 4/1 a piece of 50
  // fields gives 6.25 frames and carries 0.75; a second one brings 1.5, so it gains 2 fields and
  // 0.5 is carried on.
  if (!IsProgressive()) {
    double carried = 0;
    for (_sSeqElem* e : {&left, &mix, &middle, &right}) {
      if (e->length == 0 || e->speedNumerator == 0 || e->speedDenominator == 0 ||
          e->speedNumerator == e->speedDenominator)
        continue;
      const double x = static_cast<double>(e->length) * e->speedDenominator / e->speedNumerator / 2.0;
      carried += std::ceil(x) - x;
      if (carried >= 1.0) {
        const double whole = std::floor(carried);
        e->length += 2 * static_cast<int32_t>(whole);
        carried -= whole;
      }
    }
  }

  std::vector<_sSeqElem> pieces;
  for (const _sSeqElem* e : {&left, &mix, &middle, &right})
    if (e->length > 0) pieces.push_back(*e);
  list.erase(list.begin() + found);
  list.insert(list.begin() + found, pieces.begin(), pieces.end());
  return kOk;
}

// Lays the source track's template over the target from position to the clip's end. Target 0 means
// the video list. The length serves both as the mix length and as the ramp used to lift a mute on
// the target.
int CEDLElement::SwapAudio(int sourceTrack, int targetTrack, int32_t position, int32_t length,
                           IEDLEffectSource* handler) {
  if (!EnsureTracks()) return kNoTracks;
  const int sourceList = AudioList(sourceTrack);
  if (sourceList < 0 || targetTrack < 0 || targetTrack > audioTrackCount) return kBadArgument;
  const int targetList = targetTrack == 0 ? (videoTrackCount == 1 ? 0 : -1) : AudioList(targetTrack);
  if (targetList < 0) return kBadArgument;
  _sSeqElem piece = trackTemplates[sourceList];
  piece.length = piece.start + piece.length - position;
  piece.start = position;
  if (targetTrack >= 1 && LevelAt(targetTrack, position) == kMuted) {
    if (SetAudioMute(position, targetTrack, length, false) != kOk) return kUnmuteFailed;
  }
  return ReplaceElement(handler, targetList, piece, length);
}

// Only the given span is frozen; the rest of the element goes on after it as the right part of the
// cut.
int CEDLElement::AddFreeze(int32_t position, int32_t length, bool onFrame) {
  if (!EnsureTracks()) return kNoTracks;
  if (videoTrackCount != 1) return kBadArgument;
  _sSeqElem piece = trackTemplates[0];
  piece.kind = _sSeqElem::kVideo;
  piece.trackIndex = 0;
  piece.isGenerated = 0;
  piece.freezeMode = onFrame ? 2 : 1;
  piece.start = position;
  piece.length = length;
  return ReplaceElement(nullptr, 0, piece, 0);
}

// Works from position to the clip's end. With hide false the plain template is laid over that
// stretch, which brings the picture back.
int CEDLElement::AddVideoHide(int32_t position, bool hide) {
  if (!EnsureTracks()) return kNoTracks;
  if (videoTrackCount != 1) return kBadArgument;
  _sSeqElem piece = trackTemplates[0];
  piece.length = piece.start + piece.length - position;
  piece.start = position;
  if (hide) {
    piece.kind = _sSeqElem::kVideo;
    piece.trackIndex = 0;
    piece.isGenerated = 0;
    piece.colourMode = 1;
    piece.colour = 0;
  }
  return ReplaceElement(nullptr, 0, piece, 0);
}

int CEDLElement::AddTintFade(IEDLEffectSource* handler, uint32_t colourOut, uint32_t colourIn, int32_t fadeInLength,
                             int32_t fadeOutLength) {
  if (fadeInLength == 0 && fadeOutLength == 0) return kOk;
  if (!EnsureTracks()) return kNoTracks;
  if (videoTrackCount != 1 || trackElements[0].empty()) return kBadArgument;
  // Without a handler the effect stays null, the cast yields null too, and the call ends in the
  // error below.
  auto effect = handler != nullptr ? handler->CreateEffect(kFxColourFade) : nullptr;
  auto* fade = dynamic_cast<CVrkNLEEffect_VideoTintFade*>(effect.get());
  if (fade == nullptr) {
    LOG4CXX_ERROR(EdlLog(), "Failed to create video color fade effect !");
    return kBadArgument;
  }
  fade->fadeInLength = fadeInLength;
  fade->fadeOutLength = fadeOutLength;
  fade->colourIn = colourIn;
  fade->colourOut = colourOut;
  trackElements[0].front().clipEffects.push_back(effect);
  return kOk;
}

// Odd lengths are rounded up to whole frames unless the first media is progressive, so the medias
// must be known first. A used length of -1 takes the new length, others shift by the change: going
// from 90 to 101 on interlaced material stores 102 and turns a used length of 40 into 52.
void CEDLElement::SetVideoLength(int32_t length) {
  if (!IsProgressive() && (length % 2) != 0) ++length;
  const int32_t old = videoLength;
  videoLength = length;
  for (auto& m : sourceMedias)
    m.usedVideoLength = m.usedVideoLength == -1 ? length : m.usedVideoLength + (length - old);
}

void CEDLElement::SetAudioLength(int32_t length) {
  if (!IsProgressive() && (length % 2) != 0) ++length;
  const int32_t old = audioLength;
  audioLength = length;
  for (auto& m : sourceMedias)
    m.usedAudioLength = m.usedAudioLength == -1 ? length : m.usedAudioLength + (length - old);
}

bool CEDLElement::HasMediaNamed(const std::string& mediaName) const {
  return std::any_of(sourceMedias.begin(), sourceMedias.end(),
                     [&](const SourceMedia& m) { return m.name == mediaName; });
}

// The first media decides for the whole clip; without any media the clip counts as interlaced.
bool CEDLElement::IsProgressive() const {
  return !sourceMedias.empty() && sourceMedias.front().clipInfo.m_nProgressive != 0;
}

}  // namespace qvn::jobedl

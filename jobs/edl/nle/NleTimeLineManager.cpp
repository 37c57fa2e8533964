/*
 * Lays out target tracks as lists of elements, each track with a running length kept beside the
 * list and not recomputed from it. Elements are appended at the end, tracks are made when a number
 * is first used, and alignment fills short tracks with generated elements. Avid tracks count speed
 * and transition overlap where the plain ones just add up element lengths. Elements must arrive in
 * playing order, as a transition takes its overlap off what the track holds so far.
 */
#include "jobs/edl/nle/NleTimeLineManager.h"

#include <log4cxx/logger.h>

#include <algorithm>
#include <iterator>

namespace {

log4cxx::LoggerPtr Log() { return log4cxx::Logger::getLogger("VrkNLEs"); }

uint32_t Percent(const _sSeqElem& e) { return e.speedNumerator == 0 ? 100u : static_cast<uint32_t>(e.speedNumerator); }
uint32_t Reference(const _sSeqElem& e) { return static_cast<uint32_t>(e.speedDenominator); }
uint32_t Length(const _sSeqElem& e) { return static_cast<uint32_t>(e.length); }

// The product needs 64 bits, as two 32-bit values can overflow 32. A length of 100 at 50 percent
// of 100 gives 100 * 100 / 50 = 200, with fractions dropped. `percent` must not be 0, which
// Percent ensures.
uint32_t Scaled(uint32_t length, uint32_t reference, uint32_t percent) {
  if (percent == reference) return length;
  return static_cast<uint32_t>(uint64_t{length} * reference / percent);
}

bool IsAV(const _sSeqElem& e) { return e.kind == _sSeqElem::kVideo || e.kind == _sSeqElem::kAudio; }

const CVrkNLETransitionEffect* TransitionOf(const _sSeqElem& e) {
  return dynamic_cast<const CVrkNLETransitionEffect*>(e.effect.get());
}

void Shorten(_sSeqElem& e, uint32_t by, bool movesIn) {
  const uint32_t cut = std::min(by, Length(e));
  e.length = static_cast<int32_t>(Length(e) - cut);
  if (movesIn) e.start = static_cast<int32_t>(static_cast<uint32_t>(e.start) + cut);
}

// Tracks are made on demand from the numbers an edit gives; more than this
// many is no edit.
constexpr int32_t kMaxTracks = 4096;

}  // namespace

uint32_t CVrkNLETimeLineManager::TimelineLength(const _sSeqElem& element) {
  return Scaled(Length(element), Reference(element), Percent(element));
}

void CVrkNLETimeLineManager::TimeLineTrack::AddElement(const _sSeqElem& element, bool) {
  length += Length(element);
  elements.push_back(element);
}

void CVrkNLEAvidTimeLineManager::AvidTimeLineTrack::AddElement(const _sSeqElem& element, bool flag) {
  const uint32_t s = Percent(element);
  const uint32_t r = Reference(element);
  switch (element.kind) {
    case _sSeqElem::kVideo:
      length += Scaled(Length(element), r, s);
      elements.push_back(element);
      return;
    case _sSeqElem::kAudio: {
      if (element.isGenerated != 0) {
        length += Scaled(Length(element), r, s);
        elements.push_back(element);
        return;
      }
      if (s == r) {
        length += Length(element);
        elements.push_back(element);
        return;
      }
      // At 200 percent of 100 a length of 100 is stored as 50. At 50 percent it stays 100 and a
      // generated filler of 200 - 100 = 100 follows, so the track grows by the full 200.
      _sSeqElem piece = element;
      if (r < s) piece.length = static_cast<int32_t>(Scaled(Length(element), r, s));
      piece.keyPoints = {piece.start, static_cast<int32_t>(int64_t{piece.start} + piece.length)};
      length += Length(piece);
      elements.push_back(piece);
      if (s < r) {
        _sSeqElem filler = piece;
        filler.isGenerated = 1;
        filler.length = static_cast<int32_t>(Scaled(Length(piece), r, s) - Length(piece));
        filler.keyPoints.clear();
        // The filler is a copy of the piece, and its length is already the timeline length, so the
        // copied speed has to go or it would be stretched again.
        filler.speedNumerator = filler.speedDenominator = 100;
        length += Length(filler);
        elements.push_back(std::move(filler));
      }
      return;
    }
    default: {
      // A transition overlaps its neighbours: 100, a mix of 10 and another 100 make 190. An effect
      // in parts, a missing effect or a set `flag` leaves the length alone, and the subtraction
      // stops at 0.
      const CVrkNLETransitionEffect* fx = TransitionOf(element);
      if (fx != nullptr && fx->alignment != CVrkNLETransitionEffect::kInParts && !flag)
        length -= std::min(length, Length(element));
      elements.push_back(element);
      return;
    }
  }
}

std::unique_ptr<CVrkNLETimeLineManager::TimeLineTrack> CVrkNLETimeLineManager::NewTrack(int32_t number) const {
  return std::make_unique<TimeLineTrack>(number);
}

std::unique_ptr<CVrkNLETimeLineManager::TimeLineTrack> CVrkNLEAvidTimeLineManager::NewTrack(int32_t number) const {
  return std::make_unique<AvidTimeLineTrack>(number);
}

// A new track's number is its index in the list; Pad and MuteTrack go by that number.
void CVrkNLETimeLineManager::EnsureTracks(std::size_t count) {
  while (m_tracks.size() < count) m_tracks.push_back(NewTrack(static_cast<int32_t>(m_tracks.size())));
}

int32_t CVrkNLETimeLineManager::AddTracks(int32_t n) {
  // Comparing with the room left avoids overflow in the sum: at 4090 tracks, 6 more are accepted
  // and 7 are refused.
  if (n > kMaxTracks - GetTracksCount()) return -1;
  if (n > 0) EnsureTracks(m_tracks.size() + static_cast<std::size_t>(n));
  return 0;
}

int32_t CVrkNLETimeLineManager::AddElementToTrack(const _sSeqElem& element, int32_t track, bool flag) {
  if (track < 0) return -11;
  if (track >= kMaxTracks) return -1;
  EnsureTracks(static_cast<std::size_t>(track) + 1);
  m_tracks[track]->AddElement(element, flag);
  return 0;
}

int32_t CVrkNLETimeLineManager::CompensateOffset(int32_t track, uint32_t offset) {
  if (track < 0) return -11;
  if (track >= kMaxTracks) return -1;
  EnsureTracks(static_cast<std::size_t>(track) + 1);
  TimeLineTrack& t = *m_tracks[track];
  // Only the length changes and no element is cut, so a later alignment fills the difference with
  // a generated element.
  t.length = offset > t.length ? 0 : t.length - offset;
  return 0;
}

CVrkNLETimeLineManager::ElementList* CVrkNLETimeLineManager::GetTrackElements(int32_t track) {
  if (track < 0 || track >= GetTracksCount()) return nullptr;
  return &m_tracks[track]->elements;
}

const CVrkNLETimeLineManager::TimeLineTrack* CVrkNLETimeLineManager::GetTrack(int32_t track) const {
  if (track < 0 || track >= GetTracksCount()) return nullptr;
  return m_tracks[track].get();
}

bool CVrkNLETimeLineManager::IsTrackMuted(int32_t track) const {
  const TimeLineTrack* t = GetTrack(track);
  return t != nullptr && t->muted;
}

uint32_t CVrkNLETimeLineManager::GetMaxTrackLength(int32_t count, int32_t first) const {
  if (m_tracks.empty()) return 0;
  if (count == -1) count = GetTracksCount();
  if (first == -1) first = 0;
  if (count + first < 0 || first < 0) return 0;
  uint32_t longest = 0;
  // The range includes track first + count: a count of 1 from track 2 reads tracks 2 and 3. The
  // second test cuts it off at the last track.
  for (int64_t i = first; i <= int64_t{first} + count && i < GetTracksCount(); ++i)
    longest = std::max(longest, m_tracks[i]->length);
  return longest;
}

void CVrkNLETimeLineManager::Pad(TimeLineTrack& track, uint32_t length) {
  if (track.length >= length) return;
  _sSeqElem filler;
  // Track 0 is filled with video and the others with audio. The filler keeps the default speed, so
  // AddElement adds exactly the gap.
  filler.kind = track.number == 0 ? _sSeqElem::kVideo : _sSeqElem::kAudio;
  filler.length = static_cast<int32_t>(length - track.length);
  filler.trackIndex = track.number;
  filler.isGenerated = 1;
  track.AddElement(filler, false);
}

int32_t CVrkNLETimeLineManager::AlignTracks(int32_t count, uint32_t length, int32_t first) {
  if (first < -1) return -1;
  if (m_tracks.empty() && count < 1) return 0;
  if (count == -1 || (first == -1 && count < GetTracksCount())) count = GetTracksCount();
  // Worked out while `first` may still be -1, so that a count of 6 then needs exactly 6 tracks. A
  // count of 2 from track 1 needs 4, as the range is inclusive.
  const int64_t needed = int64_t{count} + first + 1;
  if (needed > kMaxTracks) return -1;
  if (needed > GetTracksCount()) EnsureTracks(static_cast<std::size_t>(needed));
  if (length == 0) length = GetMaxTrackLength(count, first);
  if (first == -1) first = 0;
  for (int64_t i = first; i <= int64_t{first} + count && i < GetTracksCount(); ++i) Pad(*m_tracks[i], length);
  return 0;
}

int32_t CVrkNLETimeLineManager::AlignTrack(int32_t track, uint32_t length) {
  if (m_tracks.empty()) return 0;
  if (track < 0 || track > GetTracksCount()) return -1;
  if (track == GetTracksCount()) return -2;
  Pad(*m_tracks[track], length);
  return 0;
}

// Besides returning a length, this changes the track by joining pieces of one clip across
// transitions until the last one reaches `limit`. Take pieces of 40 and 30, a centred mix of 10
// and a limit of 50: 30 - 5 = 25 is too short, so the mix is erased, the pieces shrink to 35 and
// 25, and they join as 60.
int32_t CVrkNLETimeLineManager::GetLastAVElementLength(int32_t track, uint32_t limit) {
  if (track < 0 || track >= GetTracksCount()) return -1;
  ElementList& elements = m_tracks[track]->elements;
  if (elements.empty()) return 0;
  auto current = std::prev(elements.end());
  while (current != elements.begin() && !IsAV(*current)) --current;
  int64_t length = TimelineLength(*current);
  const std::string reference = current->clipReference;
  // Each round joins the last piece to the piece of the same clip before the
  // transition in front of it; a piece that then is long enough stays the
  // last one and its length is the answer.
  while (current != elements.begin()) {
    length = TimelineLength(*current);
    const auto before = std::prev(current);
    const CVrkNLETransitionEffect* fx = before != elements.begin() ? TransitionOf(*before) : nullptr;
    if (fx == nullptr || before->clipReference != reference) break;
    if (fx->alignment == CVrkNLETransitionEffect::kNone || fx->alignment == CVrkNLETransitionEffect::kCentred)
      length -= fx->duration / 2;
    else if (fx->alignment == CVrkNLETransitionEffect::kAfter)
      length -= fx->duration;
    if (length >= int64_t{limit}) break;
    const uint32_t d = Length(*before);
    const int32_t alignment = fx->alignment;
    const auto piece = std::prev(before);
    // `current` and `piece` are still used after their neighbour is erased, so the container must
    // keep their iterators valid.
    elements.erase(before);
    // The overlap is cut once, on the side or sides the alignment names, so 40 and 30 with 10
    // between them join as 60 in each of these cases.
    switch (alignment) {
      case CVrkNLETransitionEffect::kNone:
      case CVrkNLETransitionEffect::kCentred:
        Shorten(*piece, d / 2, false);
        Shorten(*current, d / 2, true);
        break;
      case CVrkNLETransitionEffect::kBefore:
        Shorten(*current, d, true);
        break;
      case CVrkNLETransitionEffect::kAfter:
        Shorten(*piece, d, false);
        break;
      default:
        break;
    }
    if (Length(*current) >= limit) {
      length = Length(*current);
      break;
    }
    // The joined piece keeps the start and the other fields of the earlier one. The track's
    // running length is not touched here.
    piece->length = static_cast<int32_t>(Length(*piece) + Length(*current));
    elements.erase(current);
    current = piece;
    length = Length(*current);
  }
  return static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
}

int32_t CVrkNLETimeLineManager::UpdateElementIDs(const std::map<int32_t, int32_t>& clipIds,
                                                 const std::map<int32_t, int32_t>& groupIds) {
  for (auto& track : m_tracks) {
    for (_sSeqElem& e : track->elements) {
      // Each id is looked up once, so with 3 to 7 and 7 to 9 in the map an element with 3 ends at
      // 7. Ids that are not listed stay.
      if (const auto it = clipIds.find(e.mediaId); it != clipIds.end()) e.mediaId = it->second;
      if (const auto it = groupIds.find(e.groupId); it != groupIds.end()) e.groupId = it->second;
    }
  }
  return 0;
}

int32_t CVrkNLETimeLineManager::MuteTrack(int32_t first, int32_t last) {
  // With 4 tracks, muting 2 to 4 changes none of them and returns 1. Both ends belong to the
  // range.
  if (first >= 0 && last < GetTracksCount()) {
    for (auto& track : m_tracks)
      if (track->number >= first && track->number <= last) track->muted = true;
    return 0;
  }
  LOG4CXX_WARN(Log(), "Impossible to mute tracks [" << first << "," << last << "] because the time line have only "
                                                     << GetTracksCount() << " tracks");
  return 1;
}

/*
 * Gathers a table of navigation entries while a stream is written, then patches the links between
 * them into the finished files. Aux fills parallel arrays that share one entry index, and
 * StartSegment notes where each new file begins in them. FixUp opens every segment that has
 * entries, and for each entry reads its pack, lets PatchPack fill in the distances to other
 * entries and writes it back. Links can point forward, so this has to wait until all entries are
 * known.
 */
#include "vrktranscoder/encoder/streams/NavIndex.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace VrkEncoder {

namespace {

// Links hold a distance in their low 30 bits; all ones there means no target. kNoVideo is the same
// value with the video bit 31 set.
constexpr uint32_t kNone = 0x3FFFFFFF;
constexpr uint32_t kNoVideo = 0xBFFFFFFF;
constexpr uint32_t kFailed = 0xFFFFFFFFu;
// Durations count 90000 to the second, as the long steps below show.
constexpr uint32_t kHalfSecond = 45000;
constexpr uint32_t kLong[4] = {900000, 2700000, 5400000, 10800000};  // 10, 30, 60, 120 s

// The pack fields are big-endian whatever the host, while Get32 reads the caller's words in host
// order.
void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t Get32(const void* data, size_t at) {
  uint32_t v;
  std::memcpy(&v, static_cast<const uint8_t*>(data) + at, 4);
  return v;
}

}  // namespace

// The file stream forwards only codes listed here, so a code added to Aux must be added here too.
bool NavIndex::IsNavCode(uint32_t code) {
  using namespace nav_aux;
  switch (code) {
    case kStart: case kEntry: case kSegmentEnd: case kDisable: case kEndInHeader: case kCell:
    case kAddAudio: case kAudioValue: case kAddSubPicture: case kSubPictureValue: case kAudioEnd:
      return true;
    default:
      return false;
  }
}

uint32_t NavIndex::Aux(uint32_t offset, uint32_t code, const void* data, uint32_t size,
                       const std::string& currentName) {
  using namespace nav_aux;
  try {
    switch (code) {
      case kStart:
        // A repeated start keeps the entries already gathered.
        if (m_active) return 0;
        // Reserving the full limits now means later entries and cells do not allocate, so the
        // three entry arrays cannot end up with different lengths.
        m_sector.reserve(kMaxEntries);
        m_duration.reserve(kMaxEntries);
        m_flags.reserve(kMaxEntries);
        m_cells.reserve(kMaxCells);
        m_segments.push_back({0, 0, 0, currentName});
        m_active = true;
        return 0;
      case kEntry:
        if (!m_active || !data || size < 12 || m_sector.size() >= kMaxEntries) return 0;
        m_sector.push_back(Get32(data, 0));
        m_duration.push_back(Get32(data, 4));
        m_flags.push_back(Get32(data, 8));
        ++m_segments.back().count;
        return 0;
      case kSegmentEnd:
        if (m_active && data && size >= 4) m_segments.back().end = Get32(data, 0);
        return 0;
      case kEndInHeader:
        if (m_active) m_endInHeader = true;
        return 0;
      case kCell:
        // Starts outside indexing or beyond the table are dropped.
        if (m_active && m_cells.size() < kMaxCells) m_cells.push_back(static_cast<uint32_t>(m_sector.size()));
        return 0;
      case kAddAudio:
      case kAddSubPicture: {
        if (!m_active) return 0;
        auto& tables = code == kAddAudio ? m_audio : m_sub;
        if (tables.size() >= (code == kAddAudio ? 8u : 32u)) return kFailed;
        tables.emplace_back();
        tables.back().reserve(kMaxEntries);
        // The caller passes this index back as the first word of each value for the table.
        return static_cast<uint32_t>(tables.size() - 1);
      }
      case kAudioValue:
      case kSubPictureValue: {
        if (!m_active || !data || size != 8) return 0;
        auto& tables = code == kAudioValue ? m_audio : m_sub;
        const uint32_t table = Get32(data, 0);
        if (table >= tables.size() || tables[table].size() >= kMaxEntries) return 0;
        // Values carry no entry number: the n-th value of a table belongs to the n-th entry, so
        // callers must send them in step with the entries.
        tables[table].push_back(static_cast<int32_t>(Get32(data, 4)));
        return 0;
      }
      case kAudioEnd:
        if (m_active) m_audioEnd = offset;
        return 0;
      case kDisable:
        m_disabled = true;
        return 0;
      default:
        return 0;
    }
  } catch (const std::bad_alloc&) {
    // Running out of memory at the start drops the whole index, and the stream goes on without
    // navigation.
    if (code == kStart) {
      *this = NavIndex();
      return 0;
    }
    return code == kAddAudio || code == kAddSubPicture ? kFailed : 0;
  }
}

void NavIndex::StartSegment(const std::string& name) {
  if (!m_active) return;
  m_segments.push_back({static_cast<uint32_t>(m_sector.size()), 0, 0, name});
}

void NavIndex::FixUp(const std::function<std::unique_ptr<Handle>(const std::string&)>& open) const {
  if (!m_active || m_disabled) return;
  for (const Segment& seg : m_segments) {
    // FixSegment computes its last entry as first + count - 1, which needs at least one entry.
    if (seg.count == 0) continue;
    std::unique_ptr<Handle> file = open(seg.name);
    // A file that cannot be opened loses only its own links; the remaining segments are still
    // patched.
    if (!file) continue;
    FixSegment(seg, *file);
    file->Close();
  }
}

void NavIndex::FixSegment(const Segment& seg, Handle& file) const {
  const uint32_t c = seg.first;
  const uint32_t d = seg.first + seg.count - 1;
  uint8_t pack[kPackSize];
  size_t cell = 0;
  for (uint32_t j = c; j <= d; ++j) {
    // The search range: the cell holding j, inside this segment.
    uint32_t rs = c, re = d;
    if (m_cells.size() >= 2) {
      while (cell + 1 < m_cells.size() && j >= m_cells[cell + 1]) ++cell;
      rs = std::max(c, m_cells[cell]);
      re = cell + 1 < m_cells.size() ? std::min(d, m_cells[cell + 1] - 1) : d;
    }
    // Widened before multiplying, or offsets past 4 GiB would wrap. The sector is used directly as
    // a position in this file, so it must count from the segment's start.
    const uint64_t at = static_cast<uint64_t>(kPackSize) * m_sector[j];
    if (!file.Seek(at) || !file.Read(pack, kPackSize)) return;
    PatchPack(pack, j, c, d, rs, re, seg.end);
    // Reading moved the position past the pack, so it is set back before the write.
    if (!file.Seek(at) || !file.Write(pack, kPackSize)) return;
  }
}

void NavIndex::PatchPack(uint8_t* p, uint32_t j, uint32_t c, uint32_t, uint32_t rs, uint32_t re,
                         uint32_t end) const {
  const auto video = [&](uint32_t t) { return (m_flags[t] & 1) != 0; };
  // Bit 31 tells whether the target has video, the low bits how many sectors away it is: from
  // sector 100 to a video entry at 160 gives 0x8000003C.
  const auto fwd = [&](uint32_t t) {
    return (static_cast<uint32_t>(video(t)) << 31) | ((m_sector[t] - m_sector[j]) & 0x3FFFFFFF);
  };
  const auto bwd = [&](uint32_t t) {
    return (static_cast<uint32_t>(video(t)) << 31) | ((m_sector[j] - m_sector[t]) & 0x3FFFFFFF);
  };
  // The entry whose duration brings the running sum from j (forward) or
  // j-1 (backward) to `time`; false when the range ends first.
  const auto findForward = [&](uint64_t time, uint32_t& t) {
    uint64_t sum = 0;
    for (uint32_t i = j; i <= re; ++i) {
      sum += m_duration[i];
      if (sum >= time) {
        t = i;
        return true;
      }
    }
    return false;
  };
  const auto findBackward = [&](uint64_t time, uint32_t& t) {
    uint64_t sum = 0;
    for (uint32_t i = j; i > rs;) {
      --i;
      sum += m_duration[i];
      if (sum >= time) {
        t = i;
        return true;
      }
    }
    return false;
  };
  const auto anyVideo = [&](uint64_t from, uint64_t to) {  // [from, to)
    // 64-bit bounds let callers pass an index plus one without wrapping; an empty range gives
    // false.
    for (uint64_t i = from; i < to; ++i)
      if (video(static_cast<uint32_t>(i))) return true;
    return false;
  };

  if (m_endInHeader) {
    Put32(p + 147, end);
    Put32(p + 151, end);
  }
  Put32(p + 1079, end);
  Put32(p + 1265, j + 1 <= re && video(j + 1) ? 0x80000000u | (fwd(j + 1) & 0x3FFFFFFF) : kNoVideo);

  // Forward: 0.5 s to 7.5 s at 1341 down to 1285, then 10 s to 120 s at 1281 down to 1269.
  bool found = false;
  uint32_t target = j;
  for (uint32_t k = 1; k <= 15; ++k) {
    found = findForward(uint64_t{k} * kHalfSecond, target);
    Put32(p + 1341 - 4 * (k - 1), found ? fwd(target) : kNone);
  }
  for (int k = 0; k < 4; ++k) {
    // Carries over from the 7.5 s search at first, so found and target must survive the loop
    // above.
    const bool previousFound = found;
    const uint32_t previous = target;
    uint32_t t = j;
    found = findForward(kLong[k], t);
    uint32_t value;
    if (found) {
      // Bit 30 reports video in entries strictly between j and the target.
      value = fwd(t) | (anyVideo(uint64_t{j} + 1, t) ? 0x40000000u : 0);
      target = t;
    } else {
      // When this time is out of range but the previous one was not, bit 30 tells whether video
      // remains beyond the previous target. Later slots see previousFound false and get kNone.
      value = previousFound && anyVideo(uint64_t{previous} + 1, uint64_t{re} + 1) ? 0x7FFFFFFF : kNone;
    }
    Put32(p + 1281 - 4 * k, value);
  }

  Put32(p + 1345, j + 1 <= re ? fwd(j + 1) : kNone);
  Put32(p + 1349, j >= rs + 1 ? bwd(j - 1) : kNone);

  // Backward: 0.5 s to 7.5 s at 1353 up to 1409, then 10 s to 120 s at 1413 up to 1425.
  for (uint32_t k = 1; k <= 15; ++k) {
    found = findBackward(uint64_t{k} * kHalfSecond, target);
    Put32(p + 1353 + 4 * (k - 1), found ? bwd(target) : kNone);
  }
  for (int k = 0; k < 4; ++k) {
    const bool previousFound = found;
    const uint32_t previous = target;
    uint32_t t = j;
    found = findBackward(kLong[k], t);
    uint32_t value;
    if (found) {
      value = bwd(t) | (anyVideo(uint64_t{t} + 1, j) ? 0x40000000u : 0);
      target = t;
    } else {
      // Mirrors the forward case: looks for video from the range's start up to, but not including,
      // the previous target.
      value = previousFound && anyVideo(rs, previous) ? 0x7FFFFFFF : kNone;
    }
    Put32(p + 1413 + 4 * k, value);
  }

  // Distance back to the nearest earlier entry with video in the range; j itself does not count.
  uint32_t sync = kNoVideo;
  for (uint32_t t = j; t > rs;) {
    --t;
    if (video(t)) {
      sync = 0x80000000u | ((m_sector[j] - m_sector[t]) & 0x3FFFFFFF);
      break;
    }
  }
  Put32(p + 1429, sync);

  for (size_t a = 0; a < m_audio.size(); ++a) {
    const int32_t value = j < m_audio[a].size() ? m_audio[a][j] : 0;
    uint64_t f = value < 0 ? uint64_t{0} - static_cast<int64_t>(value) : static_cast<uint64_t>(value);
    // A forward target past the audio end is pulled back by one sector; an end of 0 means none was
    // given.
    if (m_audioEnd != 0 && value >= 0 && m_audioEnd < f + m_sector[j]) f -= (f > 0 ? 1 : 0);
    // Sign and 15-bit size: -300 is stored as 0x81 0x2C. A size of 0 or above 0x7FFF becomes
    // 0x7FFF, as does a missing value, which reads as 0.
    const uint32_t g = f >= 1 && f <= 0x7FFF ? static_cast<uint32_t>(f) : 0x7FFF;
    p[1433 + 2 * a] = static_cast<uint8_t>((value < 0 ? 0x80 : 0) | ((g >> 8) & 0x7F));
    p[1434 + 2 * a] = static_cast<uint8_t>(g & 0xFF);
  }
  for (size_t s = 0; s < m_sub.size(); ++s) {
    // A missing value falls back to j's own sector, which fails the test below and leaves
    // 0x7FFFFFFF.
    const int64_t f = j < m_sub[s].size() ? m_sub[s][j] : static_cast<int64_t>(m_sector[j]);
    uint32_t value = 0x7FFFFFFF;
    if (f < static_cast<int64_t>(m_sector[j])) {
      uint32_t l = j;
      // Searches back to the segment's start, across cells, unlike the time searches. With sectors
      // 0, 50, 100 and 150, j at 150 and f = 60, it stops at 50 and stores the distance to the
      // entry after it, 150 - 100 = 50, with bit 31 set.
      while (l > c) {
        --l;
        if (static_cast<int64_t>(m_sector[l]) <= f) break;
      }
      value = 0x80000000u | (m_sector[j] - m_sector[std::min(l + 1, j)]);
    }
    Put32(p + 1449 + 4 * s, value);
  }
}

}  // namespace VrkEncoder

#include "vrkdatareader/extractors/MpegExtractor.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "vrkdatareader/extractors/MpegContainers.h"
#include "zok/core/sharedfilereaders/SharedFileReaders.h"

CExtractor::CExtractor(int kind, bool audio, bool syncPts) : m_kind(kind), m_bAudio(audio), m_bSyncPts(syncPts) {}

CExtractor::~CExtractor() = default;

int CExtractor::OpenSource(std::unique_ptr<IMpegByteSource> source) {
  Close();
  if (!source) return -1;
  m_pLoader = std::make_unique<CMpegFileLoader>(std::move(source));
  m_bOpen = true;
  m_budget = UINT64_MAX;
  m_scanned = 0;
  if (!Probe()) {
    Close();
    return -1;
  }
  Seek(0);
  return 0;
}

int CExtractor::Open(const std::string& path) { return OpenSource(OpenMpegByteSource(path)); }

int CExtractor::OpenMemory(const uint8_t* data, size_t size) {
  return OpenSource(MemoryMpegByteSource(data, size));
}

void CExtractor::Close() {
  m_bOpen = false;
  ResetAssembly();
  m_pLoader.reset();
}

uint64_t CExtractor::FileSize() {
  if (!m_pLoader) return 0;
  const int64_t s = m_pLoader->Size();
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

int CExtractor::GetSize(uint64_t* size) {
  if (!m_bOpen) return -1;
  const int64_t s = m_pLoader->Size();
  if (s < 0) return -1;
  if (size) *size = static_cast<uint64_t>(s);
  return 0;
}

void CExtractor::SetPreloadCount(int64_t count) {
  if (m_pLoader) m_pLoader->SetPreloadCount(count);
}

void CExtractor::SetBlockSize(int64_t bytes) {
  if (m_pLoader) m_pLoader->SetBlockSize(bytes);
}

void CExtractor::ResetAssembly() {
  m_es.clear();
  m_segments.clear();
  m_scan = 0;
  m_inHeader = false;
  m_found.clear();
  m_ended = false;
  m_nextFrame = SIZE_MAX;
}

int CExtractor::Seek(uint64_t pos) {
  if (!m_bOpen) return -1;
  const uint64_t size = FileSize();
  if (pos > size) return -1;
  ResetAssembly();
  Reposition(pos);
  m_readPosition = pos;
  return 0;
}

// Bytes before the first segment are no longer needed; called between units
// only, when no offset is held outside the members.
void CExtractor::Compact() {
  if (m_segments.empty() || m_segments.front().offset == 0 || m_segments.front().offset * 2 < m_es.size()) return;
  const size_t cut = m_segments.front().offset;
  m_es.erase(m_es.begin(), m_es.begin() + static_cast<std::ptrdiff_t>(cut));
  for (Segment& s : m_segments) s.offset -= cut;
  m_scan -= std::min(m_scan, cut);
  if (m_nextFrame != SIZE_MAX) m_nextFrame = m_nextFrame >= cut ? m_nextFrame - cut : SIZE_MAX;
  for (UnitStart& u : m_found) u.offset -= std::min(u.offset, cut);
}

bool CExtractor::Pull() {
  if (m_ended) return false;
  MpegPayloadChunk chunk;
  while (true) {
    if (!ScanBudgetLeft()) return false;
    const int r = NextChunk(chunk);
    if (r <= 0) {
      m_ended = true;
      return false;
    }
    if (chunk.size == 0 && !chunk.pesStart) continue;
    break;
  }
  m_segments.push_back({m_es.size(), chunk.position, chunk.exact, chunk.pesStart, chunk.pts, false});
  m_es.insert(m_es.end(), chunk.data, chunk.data + chunk.size);
  return true;
}

uint64_t CExtractor::PositionOf(size_t offset) const {
  // The last segment that begins at or before OFFSET.
  auto it = std::upper_bound(m_segments.begin(), m_segments.end(), offset,
                             [](size_t o, const Segment& s) { return o < s.offset; });
  if (it == m_segments.begin()) return m_readPosition;
  --it;
  return it->exact ? it->position + (offset - it->offset) : it->position;
}

// The PTS of a PES applies to the first unit that starts in it.
double CExtractor::TakePts(size_t offset) {
  auto it = std::upper_bound(m_segments.begin(), m_segments.end(), offset,
                             [](size_t o, const Segment& s) { return o < s.offset; });
  while (it != m_segments.begin()) {
    --it;
    if (!it->pesStart) continue;
    if (it->ptsTaken || it->pts < 0) return -1.0;
    it->ptsTaken = true;
    return it->pts;
  }
  return -1.0;
}

void CExtractor::Drop(size_t offset) {
  // Segments wholly before OFFSET go, except the one OFFSET lies in.
  while (m_segments.size() > 1 && m_segments[1].offset <= offset) m_segments.pop_front();
}

bool CExtractor::NextBoundary(UnitStart& start) {
  while (true) {
    while (m_scan + 4 <= m_es.size()) {
      const uint8_t* p = m_es.data() + m_scan;
      const size_t left = m_es.size() - m_scan;
      // Start codes are 00 00 01 xx: step to the next 01 preceded by two zeros.
      const void* one = std::memchr(p + 2, 0x01, left - 3);
      if (one == nullptr) {
        m_scan = m_es.size() - 3;
        break;
      }
      const size_t at = static_cast<size_t>(static_cast<const uint8_t*>(one) - m_es.data()) - 2;
      m_scan = at + 1;
      if (m_es[at] != 0 || m_es[at + 1] != 0) continue;
      const uint8_t code = m_es[at + 3];
      m_scan = at + 4;
      if (code == 0xB3 || code == 0xB8) {
        if (!m_inHeader) {
          m_inHeader = true;
          start = {at, true, 0};
          return true;
        }
      } else if (code == 0x00) {
        if (m_inHeader) {
          m_inHeader = false;
        } else {
          start = {at, false, 0};
          return true;
        }
      } else if (code == 0xB7) {
        // A sequence end closes the unit before it; what follows starts anew.
        m_inHeader = false;
        start = {at + 4, false, 0, true};
        return true;
      }
    }
    if (!Pull()) return false;
  }
}

// Audio units: one PES payload of a program or transport stream; one frame of
// an elementary stream.
bool CExtractor::NextAudioBoundary(UnitStart& start) {
  const bool framed = m_kind == kMpegKindAudioEs || m_kind == kMpegKindAc3Es;
  while (true) {
    if (framed) {
      while (m_scan + 8 <= m_es.size()) {
        const size_t length = MpegAudioFrameLength(m_es.data() + m_scan, m_es.size() - m_scan, m_kind);
        // Where the last frame ended the next one starts; elsewhere (a search
        // may start anywhere) a frame must be followed by another one or by
        // the end of the data, so that a sync word inside frame data is passed.
        const bool inSync = m_scan == m_nextFrame;
        if (length != 0 && inSync) {
          start = {m_scan, true, length};
          m_scan += length;
          m_nextFrame = m_scan;
          return true;
        }
        if (length != 0) {
          const size_t after = m_scan + length;
          if (after + 4 > m_es.size() && !m_ended) {
            if (!Pull() && !m_ended) return false;
            continue;
          }
          if (after + 4 > m_es.size() || MpegAudioFrameLength(m_es.data() + after, m_es.size() - after, m_kind) != 0) {
            start = {m_scan, true, length};
            m_scan += length;
            m_nextFrame = m_scan;
            return true;
          }
        }
        ++m_scan;
      }
    } else {
      for (const Segment& s : m_segments) {
        if (s.pesStart && s.offset >= m_scan) {
          start = {s.offset, true, 0};
          m_scan = s.offset + 1;
          return true;
        }
      }
      m_scan = std::max(m_scan, m_es.size());
    }
    if (!Pull()) return false;
  }
}

bool CExtractor::Boundary(UnitStart& start) {
  if (!m_found.empty()) {
    start = m_found.front();
    m_found.pop_front();
    return true;
  }
  return m_bAudio ? NextAudioBoundary(start) : NextBoundary(start);
}

int CExtractor::ReadUnit(uint8_t* dst, uint32_t capacity, uint32_t* length, uint64_t* position, double* pts,
                         int sequence) {
  const bool framed = m_bAudio && (m_kind == kMpegKindAudioEs || m_kind == kMpegKindAc3Es);
  Compact();
  UnitStart first{};
  if (!Boundary(first)) return m_ended ? 2 : -2;
  // With the sequence switch, pictures before the next sequence start are passed.
  // What follows a sequence end is no unit of its own.
  while (first.terminator || (!m_bAudio && sequence && !first.sequence)) {
    TakePts(first.offset);
    Drop(first.offset);
    if (!Boundary(first)) return m_ended ? 2 : -2;
  }
  size_t end = 0;
  UnitStart next{};
  bool haveNext = false;
  if (framed) {
    end = first.offset + first.length;
    while (m_es.size() < end && Pull()) {
    }
    if (m_es.size() < end) {
      if (m_ended) return 2;  // a truncated last frame is no unit
      m_found.push_front(first);
      return -2;
    }
  } else {
    haveNext = Boundary(next);
    if (!haveNext && !m_ended) {
      // Out of budget: the same unit is handed out by the next call.
      m_found.push_front(first);
      return -2;
    }
    end = haveNext ? next.offset : m_es.size();
  }
  const size_t n = end - first.offset;
  if (length) *length = static_cast<uint32_t>(n);
  if (position) *position = PositionOf(first.offset);
  if (dst != nullptr && n > capacity) {
    // The caller may retry from the same unit with a larger buffer.
    if (haveNext) m_found.push_front(next);
    m_found.push_front(first);
    return 101;
  }
  if (n == 0) return 2;
  double t = TakePts(first.offset);
  if (framed && m_kind == kMpegKindAudioEs && t < 0 && m_bitRate > 0)
    t = double(PositionOf(first.offset)) * 8.0 / double(m_bitRate);
  if (t >= 0 && m_bSyncPts) t += m_ptsOffset;
  if (pts) *pts = t;
  if (dst != nullptr) std::memcpy(dst, m_es.data() + first.offset, n);
  // Audio reads leave the position past the unit, so that a backward step
  // finds the unit just read; video keeps the unit's own start.
  if (!m_bAudio)
    m_readPosition = PositionOf(first.offset);
  else if (haveNext)
    m_readPosition = PositionOf(next.offset);
  else
    m_readPosition = framed ? PositionOf(end) : FileSize();
  if (haveNext) {
    m_found.push_front(next);
    Drop(next.offset);
  } else {
    Drop(end);
  }
  return 0;
}

int CExtractor::GetNextData(uint8_t* dst, uint32_t capacity, uint32_t* length, uint64_t* position, double* pts,
                            void* /*reserved*/, int sequence, int /*picture*/) {
  if (length) *length = 0;
  if (pts) *pts = -1.0;
  if (!m_bOpen) return -1;
  int r = 0;
  uint64_t at = 0;
  do {
    m_scanned = 0;
    m_budget = m_scanLimit;
    r = ReadUnit(dst, capacity, length, &at, pts, sequence);
  } while (r == 0 && at < m_skipBefore);
  m_budget = UINT64_MAX;
  if (position) *position = at;
  return r;
}

int CExtractor::FindPrevData(uint64_t* position, double* pts) {
  if (!m_bOpen) return -1;
  const uint64_t reference = m_readPosition;
  if (reference == 0) return -2;
  uint64_t window = std::min<uint64_t>(std::max<uint64_t>(Loader().BlockSize(), 65536), m_searchLimit);
  while (true) {
    const uint64_t from = reference > window ? reference - window : 0;
    Seek(from);
    // The last unit start that lies before the reference.
    bool found = false;
    uint64_t foundPos = 0;
    double foundPts = -1.0;
    m_budget = window + 65536;
    m_scanned = 0;
    while (true) {
      uint32_t length = 0;
      uint64_t at = 0;
      double t = -1.0;
      const int r = ReadUnit(nullptr, 0, &length, &at, &t, m_bAudio ? 0 : 1);
      if (r != 0 || at >= reference) break;
      if (!m_bAudio || t >= 0) {
        found = true;
        foundPos = at;
        foundPts = t;
      }
    }
    m_budget = UINT64_MAX;
    if (found) {
      Seek(foundPos);
      m_readPosition = foundPos;
      if (position) *position = foundPos;
      if (pts) *pts = foundPts;
      return 0;
    }
    if (from == 0) {
      Seek(0);
      return -2;
    }
    if (window >= m_searchLimit) {
      Seek(reference);
      return -3;
    }
    window = std::min(window * 2, m_searchLimit);
  }
}

int CExtractor::GetPidCount() const {
  if (!m_bOpen) return -2;
  if (m_kind != kMpegKindTs188 && m_kind != kMpegKindTs204) return -1;
  return static_cast<int>(StreamIds().size());
}

int CExtractor::SelectPid(int pid) {
  if (!m_bOpen) return -1;
  if (!SelectStreamId(pid)) return -1;
  Seek(0);
  return 0;
}

int CExtractor::GetPid() const { return m_bOpen ? CurrentStreamId() : -1; }

int CExtractor::GetStreamCount() const {
  if (!m_bOpen) return -2;
  if (m_kind == kMpegKindAudioEs || m_kind == kMpegKindAc3Es || m_kind == kMpegKindVideoEs) return -1;
  return static_cast<int>(AudioStreamIds().size());
}

void CExtractor::SelectNextStream() {
  if (!m_bOpen || !m_bAudio) return;
  const std::vector<int> ids = AudioStreamIds();
  if (ids.empty()) return;
  auto it = std::find(ids.begin(), ids.end(), CurrentStreamId());
  const int next = (it == ids.end() || it + 1 == ids.end()) ? ids.front() : *(it + 1);
  if (SelectStreamId(next)) Seek(0);
}

// ------------------------------------------------------------ creation

namespace {

CExtractor* Make(int kindMask, int container, int syncPts) {
  const bool audio = (kindMask & kMpegExtractAudio) != 0 && (kindMask & kMpegExtractVideo) == 0;
  switch (container) {
    case kMpegKindTs188:
    case kMpegKindTs204: return NewTransportExtractor(container, audio, syncPts != 0);
    case kMpegKindPs1:
    case kMpegKindPs2: return NewProgramExtractor(container, audio, syncPts != 0);
    case kMpegKindVideoEs: return audio ? nullptr : NewElementaryExtractor(container, false);
    case kMpegKindAudioEs:
    case kMpegKindAc3Es: return audio ? NewElementaryExtractor(container, true) : nullptr;
    default: return nullptr;
  }
}

// Nominal pictures per second of a sequence header's frame-rate code, as
// timecodes count them; 0 for a reserved code.
int TimecodeRate(int code) {
  static constexpr int kRates[] = {0, 24, 24, 25, 30, 30, 50, 60, 60};
  return code > 0 && code < 9 ? kRates[code] : 0;
}

// The seconds from the video's presentation timestamps to its timecodes: the
// first GOP timecode less the PTS of the unit that carries it. The audio of
// the file reported on this base lines up with the video source's timecodes.
// 0 when the file has no timed GOP header in its first video unit.
// OPEN opens an extractor on the same bytes as the audio's (a file or memory).
template <class Open>
double TimestampBaseOffset(const Open& open, int container) {
  std::unique_ptr<CExtractor> video(Make(kMpegExtractVideo, container, 0));
  if (!video || open(*video) != 0) return 0;
  std::vector<uint8_t> unit(1u << 20);
  uint32_t length = 0;
  uint64_t position = 0;
  double pts = -1;
  int r = video->GetNextData(unit.data(), static_cast<uint32_t>(unit.size()), &length, &position, &pts, nullptr, 1, 0);
  if (r == 101 && length <= (64u << 20)) {
    unit.resize(length);
    r = video->GetNextData(unit.data(), length, &length, &position, &pts, nullptr, 1, 0);
  }
  if (r != 0 || pts < 0) return 0;
  int rate = 0;
  for (size_t i = 0; i + 8 <= length; ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    if (unit[i + 3] == 0xB3) rate = TimecodeRate(unit[i + 7] & 0x0F);
    if (unit[i + 3] == 0xB8 && rate > 0) {
      const uint32_t b = uint32_t{unit[i + 4]} << 24 | uint32_t{unit[i + 5]} << 16 | uint32_t{unit[i + 6]} << 8 | unit[i + 7];
      const int hours = (b >> 26) & 31, minutes = (b >> 20) & 63, seconds = (b >> 13) & 63, pictures = (b >> 7) & 63;
      if (minutes > 59 || seconds > 59 || pictures >= rate) return 0;
      return hours * 3600.0 + minutes * 60.0 + seconds + static_cast<double>(pictures) / rate - pts;
    }
    if (unit[i + 3] == 0x00) break;  // a picture before any GOP header
  }
  return 0;
}

// A timecode below the PTS puts the sound ahead of the first picture below
// zero, where a timestamp means none: that sound is passed over and the rest
// is timed from the first picture. Sound that never reaches the first
// picture keeps its PTS.
void SkipSoundBeforeTheFirstPicture(CExtractor& e, double offset) {
  constexpr int kMaxUnits = 4096;
  e.SetTimestampOffset(offset);
  uint64_t firstKept = 0;
  bool found = false;
  for (int i = 0; i < kMaxUnits && !found; ++i) {
    uint32_t length = 0;
    uint64_t position = 0;
    double pts = -1;
    const int r = e.GetNextData(nullptr, 0, &length, &position, &pts, nullptr, 0, 0);
    if (r == -2) continue;  // out of scan budget: the same unit again
    if (r != 0) break;
    if (pts >= 0) {
      firstKept = position;
      found = true;
    }
  }
  if (found)
    e.SetSkipBefore(firstKept);
  else
    e.SetTimestampOffset(0);
  e.Seek(0);
}

// Audio on the video's timecode base, with OPEN as for TimestampBaseOffset.
template <class Open>
void PutAudioOnTheVideosBase(CExtractor& e, int container, int syncPts, const Open& open) {
  if (syncPts == 0 || !e.IsAudio() || container < kMpegKindTs188 || container > kMpegKindPs2) return;
  const double offset = TimestampBaseOffset(open, container);
  if (offset > 0) e.SetTimestampOffset(offset);
  if (offset < 0) SkipSoundBeforeTheFirstPicture(e, offset);
}

}  // namespace

CExtractor* CreateExtractor(const std::string& path, int kindMask, int container, int syncPts) {
  if (container <= 0) container = DetectMpegStreamKind(path);
  // Transport streams of 188-byte packets are read through the shared file
  // readers once file caching is on too.
  if (container == kMpegKindTs188) zok::GetSharedFileReaders()->EnableExtractorCaching();
  CExtractor* e = Make(kindMask, container, syncPts);
  if (e == nullptr) return nullptr;
  if (e->Open(path) != 0) {
    delete e;
    return nullptr;
  }
  PutAudioOnTheVideosBase(*e, container, syncPts, [&](CExtractor& video) { return video.Open(path); });
  return e;
}

CExtractor* CreateExtractorOverMemory(const uint8_t* data, size_t size, int kindMask, int container, int syncPts) {
  if (container <= 0) container = DetectMpegStreamKind(data, std::min(size, kMpegDetectBytes));
  CExtractor* e = Make(kindMask, container, syncPts);
  if (e == nullptr) return nullptr;
  if (e->OpenMemory(data, size) != 0) {
    delete e;
    return nullptr;
  }
  PutAudioOnTheVideosBase(*e, container, syncPts, [&](CExtractor& video) { return video.OpenMemory(data, size); });
  return e;
}

/*
 * Reads picture and sound essence from files whose edit units all take the same number of bytes,
 * so a unit number turns into a file offset by one multiplication. The shared base finds where the
 * essence starts, how big a unit is and how many units exist, and keeps recounting while the file
 * grows. The video reader buffers whole units, optionally with read-ahead, and hands out the
 * picture element inside one; the audio reader holds a table of sound elements and copies or
 * unpacks the selected ones. Initialize must succeed first, because seeking, reading and time
 * conversion rest on the start offset and unit size it stores.
 */
#include "vrkdatareader/mxf/IMXReaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sizes/PictureAspect.h"
#include "vrkdatareader/base/ReaderLog.h"

using namespace Vrk_Mxf;
using qvn::media::VideoDataType;

namespace {

constexpr uint64_t k4GiB = 0x100000000ull;

// Reads up to k[12], so callers first make sure that a full 16-byte key lies inside the edit unit.
bool IsPictureElement(const uint8_t* k) {
  return IsEssenceElementKey(k) && k[11] == 0x01 && (k[12] == 0x05 || k[12] == 0x15 || k[12] == 0x18);
}

}  // namespace

// ------------------------------------------------------------- CIMXDataReader

CIMXDataReader::CIMXDataReader(int32_t nDataKind, std::string sName)
    : CMXFDataReader(nDataKind, 0x4000, std::move(sName)) {
  // Provisional value; Initialize replaces it with the position at which the base class stops
  // parsing.
  m_nEssenceStart = 0x1800;
}

// Counts the whole units between the essence start and the usable end; a trailing partial unit is
// dropped. With a start of 6144, a unit of 250000 and an end of 1000000, 993856 / 250000 gives 3.
// An unknown unit size, an empty segment list or an end at or before the start gives 0.
uint64_t CIMXDataReader::EditUnitsFromSize() {
  if (m_nEditUnitByteCount == 0 || m_segments.empty()) return 0;
  // The empty check above has to come first, since size() - 1 would wrap on an empty list. The min
  // then keeps a segment index past the end on the last segment.
  const auto& part = m_segments[std::min(m_nCurrentSegment, m_segments.size() - 1)].partition;
  uint64_t end = part ? part->endOffset : 0;
  const int64_t fs = m_pFileReader ? m_pFileReader->GetFileSize() : -1;
  const uint64_t size = fs > 0 ? static_cast<uint64_t>(fs) : 0;
  // With a known footer the partition's own end counts, unless the file is still shorter than the
  // footer offset; without one the file size is the only limit.
  if (m_pHeader && m_pHeader->footerPartition) {
    if (size < m_pHeader->footerPartition) end = size;
  } else {
    end = size;
  }
  return end > m_nEssenceStart ? (end - m_nEssenceStart) / m_nEditUnitByteCount : 0;
}

// Moves the partition end and the duration to match the current file size. True means the end was
// recomputed, not that a whole new unit has arrived, so callers compare their position or unit
// with the new values again.
bool CIMXDataReader::RefreshGrowing() {
  if (!m_bGrowing || m_segments.empty()) return false;
  auto& part = m_segments[std::min(m_nCurrentSegment, m_segments.size() - 1)].partition;
  const int64_t fs = m_pFileReader->GetFileSize();
  const uint64_t limit = m_pHeader->footerPartition ? m_pHeader->footerPartition : static_cast<uint64_t>(std::max<int64_t>(fs, 0));
  if (part->endOffset == limit) return false;
  // The partition's end was fixed at parse time; a growing file's end is the size.
  part->endOffset = limit;
  // endOffset must already hold the new limit here, because EditUnitsFromSize reads it when a
  // footer is known.
  m_nDuration = static_cast<int64_t>(EditUnitsFromSize());
  // Rounds the end down to a unit boundary, so that a unit still being written is not offered for
  // reading.
  part->endOffset = m_nEssenceStart + static_cast<uint64_t>(m_nDuration) * m_nEditUnitByteCount;
  return true;
}

// Settles the unit size in order of cost: the value the base class found, then the distance
// between two index entries, then measuring the essence itself. The duration comes last because it
// divides by that size.
int32_t CIMXDataReader::Initialize(int32_t nMode) {
  int32_t r = CMXFDataReader::Initialize(nMode);
  if (r != 0) return r;
  const int64_t fs = m_pFileReader->GetFileSize();
  const uint64_t size = fs > 0 ? static_cast<uint64_t>(fs) : 0;
  auto& part = m_segments[m_nCurrentSegment].partition;
  // Applies when the file has 4 GiB or more but the partition end equals a footer offset below 4
  // GiB. The end is then taken from the file size, and this must happen before EditUnitsFromSize
  // uses it below.
  if (size >= k4GiB && part->endOffset == part->footerPartition && part->endOffset < k4GiB) part->endOffset = size - 512;
  m_nEssenceStart = ReadPosition();
  if (m_nEditUnitByteCount == 0) {
    for (const auto& p : m_partitions) {
      if (p->keyedSegments.empty()) continue;
      const auto& entries = p->keyedSegments.begin()->second.indexEntries;
      // Two neighbouring entries give the unit size as a difference: stream offsets 0 and 250000
      // mean 250000 bytes. The first partition with rising offsets ends the search; a difference
      // above kMaxItemBytes leaves the size at 0, and measuring takes over.
      if (entries.size() >= 2 && entries[1].streamOffset > entries[0].streamOffset) {
        const uint64_t d = entries[1].streamOffset - entries[0].streamOffset;
        if (d <= kMaxItemBytes) m_nEditUnitByteCount = static_cast<uint32_t>(d);
        break;
      }
    }
  }
  if (m_nEditUnitByteCount == 0) {
    // Measure the first edit unit: items up to the repeat of its first key.
    const uint64_t start = ReadPosition();
    uint8_t first[16];
    uint64_t len = 0;
    if (ReadKlvKey(first, &len)) {
      if (len == kBadLength || len > size || SkipBytes(static_cast<uint32_t>(len)) != 0) return -1;
      while (true) {
        // Essence with just one unit never repeats its first key, so it ends here without a size.
        if (!EnsureBuffered(16)) return kNoEditUnitSize;
        if (std::memcmp(m_pRead, first, 16) == 0) {
          // The distance runs from key to key and so includes keys, lengths and any items between:
          // a first key at 6144 that returns at 256144 gives 250000.
          const uint64_t d = ReadPosition() - start;
          if (d > kMaxItemBytes) return kNoEditUnitSize;
          m_nEditUnitByteCount = static_cast<uint32_t>(d);
          break;
        }
        uint8_t key[16];
        if (!ReadKlvKey(key, &len) || len == kBadLength || len > size || SkipBytes(static_cast<uint32_t>(len)) != 0)
          return -1;
        if (ReadPosition() - start > kMaxItemBytes) return kNoEditUnitSize;
      }
    }
    // Measuring moved the read position into the second unit; reading has to begin at the first.
    Seek(start);
  }
  if (m_nEditUnitByteCount == 0) return kNoEditUnitSize;
  const uint64_t fromSize = EditUnitsFromSize();
  // A declared duration is believed only if the file size gives the same count. Otherwise, also
  // when none is declared, the count from the size wins and the file is treated as growing, which
  // makes later reads check the size again.
  if (m_nDuration > 0 && fromSize == static_cast<uint64_t>(m_nDuration)) {
    m_bGrowing = false;
  } else {
    m_nDuration = static_cast<int64_t>(fromSize);
    m_bGrowing = true;
  }
  return 0;
}

// Reports the range in fields, with the out point one past the last field. A start of 10 and a
// duration of 100 units at 2 fields per frame give 20 and 220. A negative start or duration counts
// as 0, and without a known video system the base class answers.
int32_t CIMXDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!pVideoSystem) return 1;
  if (m_nVideoSystem == 0) return CMXFDataReader::GetInOut(pIn, pOut, pVideoSystem);
  if (m_bGrowing) m_nDuration = static_cast<int64_t>(EditUnitsFromSize());
  *pVideoSystem = m_nVideoSystem;
  if (pIn) *pIn = static_cast<uint32_t>(static_cast<uint64_t>(m_nFieldsPerFrame) * static_cast<uint64_t>(std::max<int64_t>(m_nStart, 0)));
  if (pOut)
    *pOut = static_cast<uint32_t>(static_cast<uint64_t>(std::max<int64_t>(m_nStart, 0) + std::max<int64_t>(m_nDuration, 0)) *
                                  m_nFieldsPerFrame);
  return 0;
}

// Rounds to the nearest field, then down to an even one, and writes the time actually used back to
// the caller. At 50 fields per second, 0.1 s gives 5.5, field 5, then field 4, so 0.08 s is
// written back.
int32_t CIMXDataReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  // Written as a negated comparison so that NaN also becomes 0, as negative times do.
  if (!(*pSeconds > 0)) *pSeconds = 0;
  // The upper bound keeps the conversion to int32_t below in range for very large times.
  const double f = std::min(m_dFieldRate * *pSeconds + 0.5, 2147483646.0);
  const int32_t field = static_cast<int32_t>(f) & ~1;
  *pSeconds = field / m_dFieldRate;
  return GoToFieldOffset(field, nullptr);
}

int32_t CIMXDataReader::GoToDataStart() { return Seek(m_nEssenceStart); }

// In a growing file the end is recounted first, so the seek lands behind the last whole unit
// present now.
int32_t CIMXDataReader::GoToDataEnd() {
  if (m_segments.empty()) return -1;
  auto& part = m_segments[std::min(m_nCurrentSegment, m_segments.size() - 1)].partition;
  if (m_bGrowing) {
    m_nDuration = static_cast<int64_t>(EditUnitsFromSize());
    part->endOffset = m_nEssenceStart + static_cast<uint64_t>(m_nDuration) * m_nEditUnitByteCount;
  }
  return Seek(part->endOffset);
}

// Takes an absolute file offset, which must not lie before the essence start because the
// subtraction is unsigned. Two units past the start, at 2 fields per frame and 50 fields per
// second, is 2 * 2 / 50 = 0.08 s.
double CIMXDataReader::UnitTime(uint64_t nOffset) const {
  if (m_nEditUnitByteCount == 0 || m_dFieldRate <= 0) return 0;
  return static_cast<double>(nOffset - m_nEssenceStart) * m_nFieldsPerFrame / (m_dFieldRate * m_nEditUnitByteCount);
}

// ------------------------------------------------------------ CIMXVideoReader

CIMXVideoReader::CIMXVideoReader(std::string sName) : CIMXDataReader(1, std::move(sName)) {}

CIMXVideoReader::~CIMXVideoReader() { Stop(); }

// Read-ahead was started on m_pFileReader, so it has to end before the base class closes.
int32_t CIMXVideoReader::Close() {
  Stop();
  return CIMXDataReader::Close();
}

// Throws away the preloaded block and puts the file pointer back to the end of the main buffer,
// since the preload had moved it on. A buffer at 1000000 with 500000 bytes filled puts it at
// 1500000, where the next fill must continue. Call it only once WaitForData has returned.
void CIMXVideoReader::DropReadAhead() {
  if (PreloadCount() == 0) return;
  SetPreloadCount(0);
  const uint64_t end = m_nBufferOffset + m_nBufferFilled;
  m_pFileReader->SetFilePointer(&end);
}

// Seeks while keeping the main buffer and the preloaded block in step. A target inside the
// buffered window leaves the window in place, so the block that follows it stays usable; a target
// outside makes it worthless. With 500000 bytes buffered from 1000000, offset 1250000 is inside
// and 1500000 is not.
int32_t CIMXVideoReader::SeekSettled(uint64_t nOffset) {
  // Waiting comes first because the read-ahead may still be using the file and the preload state.
  const bool had = WaitForData();
  const uint64_t offset = m_nBufferOffset;
  const uint32_t filled = m_nBufferFilled;
  const bool inside = nOffset >= offset && nOffset - offset < filled;
  if (!inside) SetPreloadCount(0);  // the seek goes to the file and moves it
  const int32_t r = Seek(nOffset);
  if (inside && r == 0 && had && PreloadCount() > 0) {
    KeepData();
  } else if (inside) {
    DropReadAhead();
  }
  return r;
}

int32_t CIMXVideoReader::GoToDataStart() { return SeekSettled(m_nEssenceStart); }

int32_t CIMXVideoReader::GoToDataEnd() {
  // The preload and the buffer are both emptied before the base class seeks, so no older bytes are
  // taken for data at the end.
  WaitForData();
  SetPreloadCount(0);
  ResetBuffer();
  return CIMXDataReader::GoToDataEnd();
}

// Keeps a copy of the descriptor bytes, which Initialize parses after the base class is done and
// GetPictureFormat scans again later.
int CIMXVideoReader::OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) {
  m_descriptor.assign(pValue, pValue + nLength);
  return 0;
}

bool CIMXVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (!pInfo) return false;
  *pInfo = m_info;
  return true;
}

int32_t CIMXVideoReader::Initialize(int32_t nMode) {
  // Cleared before the base class runs, because the descriptor is stored during that call;
  // clearing afterwards would lose it.
  m_descriptor.clear();
  int32_t r = CIMXDataReader::Initialize(nMode);
  if (r != 0) return r;
  // The largest whole number of edit units within 2 MiB, and at least one.
  uint64_t capacity = 0x200000 - (0x200000 % m_nEditUnitByteCount);
  // A unit of 250000 gives 2097152 - 97152 = 2000000, or 8 units. A unit of 3000000 leaves the
  // whole 2 MiB as remainder and a capacity of 0, which this line raises to one unit.
  if (capacity < m_nEditUnitByteCount) capacity = m_nEditUnitByteCount;
  if (capacity != m_nBufferCapacity && ResizeBuffer(static_cast<uint32_t>(capacity)) != 0) return -1;
  // The search below reads straight from m_pRead, so the complete first unit has to be in memory.
  if (!EnsureBuffered(m_nEditUnitByteCount)) return kVrkNoMoreData;
  // Started only after the resize, because read-ahead blocks are swapped with the main buffer and
  // need its final capacity.
  if (m_bReadAhead && Start(m_nEditUnitByteCount, m_pFileReader, m_nBufferCapacity) != 0) return -1;
  // The picture element: through the index deltas, else by walking the unit.
  bool found = false;
  if (!m_pHeader->keyedSegments.empty()) {
    for (const DeltaEntry& d : m_pHeader->keyedSegments.begin()->second.deltaEntries) {
      // Widening to 64 bits keeps a huge delta from wrapping round and passing the bounds check.
      if (uint64_t{d.elementDelta} + 16 <= m_nEditUnitByteCount && IsPictureElement(m_pRead + d.elementDelta)) {
        m_nPictureOffset = d.elementDelta;
        found = true;
        break;
      }
    }
  }
  if (!found) {
    uint64_t off = 0;
    // 17 bytes are a 16-byte key plus at least one length byte.
    while (off + 17 <= m_nEditUnitByteCount) {
      if (IsPictureElement(m_pRead + off)) {
        m_nPictureOffset = static_cast<uint32_t>(off);
        found = true;
        break;
      }
      const uint8_t* c = m_pRead + off + 16;
      uint64_t rem = m_nEditUnitByteCount - off - 16;
      const uint64_t len = ReadBerLengthAt(c, rem);
      if (len == kBadLength || len > rem) break;
      // c now points at the value, so adding the length reaches the next key: key at 0, 4 length
      // bytes and a 100-byte value lead to offset 120.
      off = static_cast<uint64_t>(c - m_pRead) + len;
    }
  }
  if (!found) return -1;
  Vrk_Mxf::CDCIVideoInfo cdci;
  if (!GetCDCIVideoInfo(m_descriptor.data(), m_descriptor.size(), cdci)) return -1;
  m_info = {};
  m_info.videoDataType = qvn::media::VideoDataTypeOf(cdci.videoDataType);
  m_info.resolution = qvn::media::ResolutionCodeOf(static_cast<int32_t>(cdci.sizeClass));  // 1 to 4 as the descriptor's size class
  m_info.aspect = cdci.aspect;
  m_info.progressive = cdci.singleField;
  m_info.width = cdci.width;
  m_info.height = cdci.height;
  // For these two types the descriptor is not enough, so one frame is read and classified. Codes
  // 16 and 17 select XAVC Intra 50 and 18 to 21 XAVC Intra 100; others, including the 22 used when
  // there are no helpers, leave the type as it was.
  if (m_info.videoDataType == VideoDataType::kAvcIntra100 || m_info.videoDataType == VideoDataType::kAvcIntra50_1080i) {
    uint8_t* frame = nullptr;
    uint32_t size = 0;
    if (GetNextData(&frame, 0, &size, nullptr) != 0) return -1;
    auto helpers = FrameHelpers();
    const int code = helpers ? helpers->ClassifyAvcIntraFrame(frame, size) : 22;
    // The rewind waits until the frame is classified, because frame points into the reader's own
    // buffer.
    if (GoToDataStart() != 0) return -1;
    if (code == 16 || code == 17) m_info.videoDataType = VideoDataType::kXavcIntra50;
    if (code >= 18 && code <= 21) m_info.videoDataType = VideoDataType::kXavcIntra100;
  }
  return 0;
}

// On 0 a complete unit lies at m_pRead. The end check comes before the buffer check, and a growing
// file gets one chance to extend its end before kVrkNoMoreData is returned.
int32_t CIMXVideoReader::EnsureEditUnit() {
  const uint64_t position = ReadPosition();
  auto& part = m_segments[std::min(m_nCurrentSegment, m_segments.size() - 1)].partition;
  if (position >= part->endOffset) {
    if (!m_bGrowing) return kVrkNoMoreData;
    // The size query uses the same file reader as the read-ahead, so that must be idle first;
    // KeepData holds on to the block it loaded.
    if (WaitForData()) KeepData();
    if (!RefreshGrowing() || position >= part->endOffset) return kVrkNoMoreData;
  }
  if (m_nBytesLeft >= m_nEditUnitByteCount) return 0;
  const bool had = WaitForData();
  const uint32_t count = PreloadCount();
  if (had && count > 0) {
    // Takes the preloaded block by swapping buffers; the result is what remains preloaded. Without
    // a block the buffer is filled from the file directly.
    SetPreloadCount(TakeReadAhead(PreloadBuffer(), count, [this](uint8_t* b) { return SwapPreloadBuffer(b); }));
  } else {
    SetPreloadCount(0);
    FillBuffer();
  }
  // Requested only after the main buffer has its new content, so the next block continues behind
  // it.
  if (IsStarted()) RequestRead();
  return m_nBytesLeft >= m_nEditUnitByteCount ? 0 : kVrkNoMoreData;
}

// Needs a whole unit at m_pRead and does not move the read position; that is left to the caller. A
// non-null *ppData receives a copy, while a null one is pointed into the reader's buffer, where
// the data lasts only until the buffer changes.
int32_t CIMXVideoReader::Deliver(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  const uint8_t* element = m_pRead + m_nPictureOffset;
  // The picture offset was found in the first unit and is reused for later ones, so the key is
  // checked each time.
  if (!IsEssenceElementKey(element)) return 111;
  const uint8_t* c = element + 16;
  uint64_t rem = m_nEditUnitByteCount - m_nPictureOffset - 16;
  const uint64_t len = ReadBerLengthAt(c, rem);
  // The element must lie inside its edit unit.
  if (len == kBadLength || len > rem) return 110;
  // Set before the capacity check, so a caller told kVrkBufferTooSmall knows how much to allocate.
  if (pnSize) *pnSize = static_cast<uint32_t>(len);
  if (ppData && *ppData) {
    if (nCapacity < len) return kVrkBufferTooSmall;
    std::memcpy(*ppData, c, len);
  } else if (ppData) {
    *ppData = const_cast<uint8_t*>(c);
  }
  if (pTime) *pTime = UnitTime(ReadPosition());
  return 0;
}

int32_t CIMXVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pFileReader || m_nEditUnitByteCount == 0) return -1;
  int32_t r = EnsureEditUnit();
  if (r != 0) return r;
  r = Deliver(ppData, nCapacity, pnSize, pTime);
  if (r != 0 && r != kVrkBufferTooSmall) return r;
  // Only a delivered unit is consumed; after kVrkBufferTooSmall the same unit can be asked for
  // again.
  if (r == 0) Consume(m_nEditUnitByteCount);
  return r;
}

// Moves back one unit, within the buffer if possible. Otherwise it loads a window that ends at the
// old position: with a capacity of 2000000 and a position 5000000 into the essence, it loads from
// 3000000 and stops at 4750000, so the next steps back need no file access.
int32_t CIMXVideoReader::StepBack() {
  const uint64_t position = ReadPosition();
  if (position < m_nEssenceStart + m_nEditUnitByteCount) return kVrkNoMoreData;
  const uint64_t target = position - m_nEditUnitByteCount;
  if (target >= m_nBufferOffset) {
    m_pRead -= m_nEditUnitByteCount;
    m_nBytesLeft += m_nEditUnitByteCount;
    return 0;
  }
  // A window that ends at the read position keeps earlier units at hand.
  const uint64_t start = position > m_nEssenceStart + m_nBufferCapacity ? position - m_nBufferCapacity : m_nEssenceStart;
  // The preload belongs to the old window, and the read-ahead must be idle before the file is
  // moved.
  WaitForData();
  SetPreloadCount(0);
  ResetBuffer();
  if (Seek(start) != 0) return -1;
  if (FillBuffer() != 0) return -1;
  if (Seek(target) != 0 || m_nBytesLeft < m_nEditUnitByteCount) return kVrkNoMoreData;
  return 0;
}

// Leaves the read position at the start of the unit it delivers, so repeated calls walk backwards
// and a following GetNextData returns the same unit.
int32_t CIMXVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pFileReader || m_nEditUnitByteCount == 0) return -1;
  const int32_t r = StepBack();
  if (r != 0) return r;
  return Deliver(ppData, nCapacity, pnSize, pTime);
}

int32_t CIMXVideoReader::SkipNextData() {
  if (!m_pFileReader || m_nEditUnitByteCount == 0) return -1;
  const int32_t r = EnsureEditUnit();
  if (r != 0) return r;
  Consume(m_nEditUnitByteCount);
  return 0;
}

int32_t CIMXVideoReader::SkipPrevData() {
  if (!m_pFileReader || m_nEditUnitByteCount == 0) return -1;
  return StepBack();
}

// Turns a field into a unit and reports the field really reached: with 2 fields per frame, field 7
// gives unit 3 and reports 6. A unit equal to the duration is accepted and means the end of the
// data. Beyond it, a complete file returns 1 and a growing one kVrkNoMoreData if a refresh does
// not help.
int32_t CIMXVideoReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (!m_pFileReader || m_nEditUnitByteCount == 0 || nField < 0) return -1;
  const int64_t unit = m_nFieldsPerFrame == 2 ? nField / 2 : nField;
  if (unit > m_nDuration) {
    if (!m_bGrowing) return 1;
    if (!RefreshGrowing() || unit > m_nDuration) return kVrkNoMoreData;
  }
  const int32_t r = SeekSettled(m_nEssenceStart + static_cast<uint64_t>(unit) * m_nEditUnitByteCount);
  if (r == 0 && pnReached) *pnReached = static_cast<int32_t>(unit * m_nFieldsPerFrame);
  return r;
}

// pAspect is input as well as output: its old value stays when the descriptor's ratio has no known
// code. It becomes 0 when the ratio is absent or shorter than 8 bytes. The rate is rounded, so
// 59.94 is reported as 60.
int32_t CIMXVideoReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) {
  if (pRate) *pRate = static_cast<int32_t>(std::lround(m_dFieldRate));
  if (pUnitSize) *pUnitSize = static_cast<int32_t>(m_nEditUnitByteCount);
  if (!pAspect) return 0;
  uint8_t aspect = 0;
  bool found = false;
  ForEachItem(m_descriptor.data(), m_descriptor.size(), [&](uint16_t tag, const uint8_t* v, uint64_t n) {
    if (tag != 0x320E) return true;
    found = true;
    if (n >= 8) {
      // The nearer of 4:3 and 16:9 (a writer may give 4:3 as 295:216).
      const uint32_t num = (uint32_t(v[0]) << 24) | (uint32_t(v[1]) << 16) | (uint32_t(v[2]) << 8) | v[3];
      const uint32_t den = (uint32_t(v[4]) << 24) | (uint32_t(v[5]) << 16) | (uint32_t(v[6]) << 8) | v[7];
      const uint8_t code = qvn::platform::AspectCodeOfDisplayRatio(num, den);
      aspect = code != qvn::platform::kAspectUnknown ? code : *pAspect;
    }
    return false;
  });
  *pAspect = found ? aspect : 0;
  return 0;
}

// ------------------------------------------------------------ CIMXAudioReader

namespace {

bool IsSoundElement(const uint8_t* k) { return IsEssenceElementKey(k) && k[11] == 0x01 && (k[12] == 0x06 || k[12] == 0x16); }

// Looks only at the last four key bytes, so the callers of Decode check for an essence element key
// first.
bool IsAes3Element(const uint8_t* k) { return k[12] == 0x06 && k[13] == 0x01 && k[14] == 0x10 && k[15] == 0x00; }

}  // namespace

CIMXAudioReader::CIMXAudioReader(std::string sName) : CIMXDataReader(3, std::move(sName)) {}

// Takes the last byte of a big-endian value, which is its low byte: 00 00 00 18 gives 24.
// Returning true keeps the walk going, since both tags are wanted.
int CIMXAudioReader::OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) {
  ForEachItem(pValue, nLength, [&](uint16_t tag, const uint8_t* v, uint64_t n) {
    if (tag == 0x3D01 && n >= 1) m_nBits = v[n - 1];
    if (tag == 0x3D07 && n >= 1) m_nChannels = v[n - 1];
    return true;
  });
  return 0;
}

int32_t CIMXAudioReader::Initialize(int32_t nMode) {
  // Marks the channel count as unknown. It has to precede the base class call, during which the
  // descriptor may supply the count.
  m_nChannels = -1;
  int32_t r = CIMXDataReader::Initialize(nMode);
  if (r != 0) return r;
  if (ResizeBuffer(m_nEditUnitByteCount) != 0) return -1;
  if (!EnsureBuffered(m_nEditUnitByteCount)) return kVrkNoMoreData;
  m_nSelected = -1;
  m_nElements = 0;
  // Records where an element starts and its full size with key and length: 16 + 4 + 61444 gives
  // 61464. Elements past kMaxElements are not stored, and a length that runs out of the unit gives
  // 0.
  auto addElement = [&](uint64_t off) {
    const uint8_t* c = m_pRead + off + 16;
    uint64_t rem = m_nEditUnitByteCount - off - 16;
    const uint64_t len = ReadBerLengthAt(c, rem);
    if (len == kBadLength || len > rem) return uint64_t(0);
    const uint64_t size = static_cast<uint64_t>(c - (m_pRead + off)) + len;
    if (m_nElements < kMaxElements) {
      m_offsets[m_nElements] = static_cast<uint32_t>(off);
      m_sizes[m_nElements] = static_cast<uint32_t>(size);
      ++m_nElements;
    }
    return size;
  };
  bool viaIndex = false;
  if (!m_pHeader->keyedSegments.empty() && !m_pHeader->keyedSegments.begin()->second.deltaEntries.empty()) {
    for (const DeltaEntry& d : m_pHeader->keyedSegments.begin()->second.deltaEntries) {
      if (uint64_t{d.elementDelta} + 17 <= m_nEditUnitByteCount && IsSoundElement(m_pRead + d.elementDelta)) {
        addElement(d.elementDelta);
        viaIndex = true;
      }
    }
  }
  // The walk runs only if no index delta led to a sound element, which keeps elements from being
  // entered twice.
  if (!viaIndex) {
    uint64_t off = 0;
    while (off + 17 <= m_nEditUnitByteCount) {
      const uint8_t* c = m_pRead + off + 16;
      uint64_t rem = m_nEditUnitByteCount - off - 16;
      const uint64_t len = ReadBerLengthAt(c, rem);
      if (len == kBadLength || len > rem) break;
      if (IsSoundElement(m_pRead + off)) addElement(off);
      off = static_cast<uint64_t>(c - m_pRead) + len;
    }
  }
  // Without a channel count in the descriptor, the number of sound elements stands in for it.
  if (m_nChannels < 1) m_nChannels = static_cast<int32_t>(m_nElements);
  if (m_nElements < 1) return -100;
  m_nSelectedOffset = m_offsets[0];
  // The default selection runs from the first sound element to the end of the unit, so the
  // elements behind it are buffered along with it.
  m_nSelectedSize = m_nEditUnitByteCount - m_nSelectedOffset;
  Seek(m_nEssenceStart);
  return 0;
}

// Returns the number of elements even for a null array or a small capacity, so a caller can ask
// for the count first.
int32_t CIMXAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  for (int32_t i = 0; pChannels && i < std::min<int32_t>(static_cast<int32_t>(m_nElements), nCapacity); ++i)
    pChannels[i] = m_nChannels;
  return static_cast<int32_t>(m_nElements);
}

// Returns the total over the elements, not the number of entries: 2 elements of 2 channels give 4.
int32_t CIMXAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  formats.clear();
  for (uint32_t i = 0; i < m_nElements; ++i)
    formats.push_back({static_cast<int32_t>(m_nSampleRate), static_cast<int32_t>(m_nBits), m_nChannels, 1000, ""});
  return m_nChannels * static_cast<int32_t>(m_nElements);
}

// -1 selects all elements, an index from 0 a single one, and anything else returns -2 with the
// selection unchanged. A new selection rewinds to the essence start, while choosing the current
// one again keeps the position.
int32_t CIMXAudioReader::SelectDataStream(int32_t nIndex) {
  if (nIndex == m_nSelected) return nIndex;
  if (nIndex == -1) {
    m_nSelectedOffset = m_offsets[0];
    m_nSelectedSize = m_nEditUnitByteCount - m_nSelectedOffset;
  } else if (nIndex < -1 || static_cast<uint32_t>(nIndex) >= m_nElements) {
    return -2;
  } else {
    m_nSelectedOffset = m_offsets[nIndex];
    m_nSelectedSize = m_sizes[nIndex];
  }
  m_nSelected = nIndex;
  Seek(m_nEssenceStart);
  return nIndex;
}

// Unpacks the one element at the read position into interleaved little-endian samples. Its value
// holds a sample count in bytes 1 and 2, then from byte 4 a 32-byte frame per sample with one
// 4-byte word per channel.
int32_t CIMXAudioReader::UnpackAes3(uint8_t* pOut, uint32_t nCapacity, uint32_t* pnSize) {
  uint8_t key[16];
  uint64_t len = 0;
  if (!ReadKlvKey(key, &len)) return 103;
  if (len == kBadLength || len > m_nSelectedSize || len > m_nBytesLeft) return 104;
  const uint8_t* v = m_pRead;
  if (len < 4) return 105;
  const uint32_t samples = v[1] | (v[2] << 8);
  // Makes sure the frames fit the value before they are read: 1920 samples need 32 * 1920 + 4 =
  // 61444 bytes.
  if (len < 32ull * samples + 4) return 105;
  const uint32_t channels = static_cast<uint32_t>(std::clamp(m_nChannels, 0, kAes3Channels));
  const uint32_t bytes = m_nBits == 16 ? 2 : 3;
  // 1920 samples of 3 bytes in 8 channels take 46080 bytes. The size is reported even when the
  // caller's buffer is too small.
  const uint64_t outSize = static_cast<uint64_t>(samples) * bytes * channels;
  if (pnSize) *pnSize = static_cast<uint32_t>(outSize);
  if (nCapacity < outSize) return kVrkBufferTooSmall;
  uint8_t* o = pOut;
  for (uint32_t s = 0; s < samples; ++s) {
    const uint8_t* frame = v + 4 + 32 * s;
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* p = frame + 4 * c;
      const uint32_t w = p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
      // The audio sits in bits 4 to 27 of the word, and 16-bit output keeps the upper 16 of them.
      // The word 0x0ABCDEF0 becomes EF CD AB with 3 bytes and CD AB with 2.
      if (bytes == 2) {
        *o++ = static_cast<uint8_t>(w >> 12);
        *o++ = static_cast<uint8_t>(w >> 20);
      } else {
        *o++ = static_cast<uint8_t>(w >> 4);
        *o++ = static_cast<uint8_t>(w >> 12);
        *o++ = static_cast<uint8_t>(w >> 20);
      }
    }
  }
  Consume(static_cast<uint32_t>(len));
  return 0;
}

// Copies element values unchanged; with all elements selected they are placed one after another,
// not interleaved.
int32_t CIMXAudioReader::PlainCopy(uint8_t* pOut, uint32_t nCapacity, uint32_t* pnSize) {
  uint8_t key[16];
  uint64_t len = 0;
  if (!ReadKlvKey(key, &len)) return 103;
  if (len == kBadLength || len > m_nSelectedSize || len > m_nBytesLeft) return 104;
  const uint64_t n = m_nSelected == -1 ? m_nElements : 1;
  // The needed size assumes that the other elements are as long as the first: 8 of 5760 bytes ask
  // for 46080. The check in the loop catches longer ones before they are copied.
  if (nCapacity < len * n) {
    if (pnSize) *pnSize = static_cast<uint32_t>(len * n);
    return kVrkBufferTooSmall;
  }
  uint64_t copied = 0;
  for (uint64_t i = 0; i < n; ++i) {
    if (i > 0) {
      if (!ReadKlvKey(key, &len) || len == kBadLength) return 102;
      if (len > m_nBytesLeft || copied + len > nCapacity) return 104;
    }
    std::memcpy(pOut + copied, m_pRead, len);
    copied += len;
    Consume(static_cast<uint32_t>(len));
    // Steps over filler between elements so that the next pass starts at a key.
    SkipFill();
  }
  if (pnSize) *pnSize = static_cast<uint32_t>(copied);
  return 0;
}

int32_t CIMXAudioReader::Decode(uint8_t* pOut, uint32_t nCapacity, uint32_t* pnSize) {
  return IsAes3Element(m_pRead) ? UnpackAes3(pOut, nCapacity, pnSize) : PlainCopy(pOut, nCapacity, pnSize);
}

// Unlike the video reader it needs a buffer from the caller. Once the selected span is being read,
// a failure seeks back to the start of the unit, so the call can be repeated, for example with a
// larger buffer.
int32_t CIMXAudioReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!ppData || !*ppData) return kVrkNoBuffer;
  if (!m_pFileReader || m_nEditUnitByteCount == 0) return -1;
  const uint64_t unit = ReadPosition();
  auto& part = m_segments[std::min(m_nCurrentSegment, m_segments.size() - 1)].partition;
  if (unit >= part->endOffset && (!m_bGrowing || !RefreshGrowing() || unit >= part->endOffset)) return kVrkNoMoreData;
  if (SkipBytes(m_nSelectedOffset) != 0) return 112;
  if (!EnsureBuffered(m_nSelectedSize)) {
    Seek(unit);
    return kVrkNoMoreData;
  }
  if (!IsEssenceElementKey(m_pRead)) {
    Seek(unit);
    return 111;
  }
  const int32_t r = Decode(*ppData, nCapacity, pnSize);
  if (r != 0) {
    Seek(unit);
    return r;
  }
  if (pTime) *pTime = UnitTime(unit);
  // Decode stops wherever its element ended, so the next unit is reached by offset from the start
  // of this one.
  Seek(unit + m_nEditUnitByteCount);
  return 0;
}

int32_t CIMXAudioReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!m_pFileReader || m_nEditUnitByteCount == 0) return -1;
  const uint64_t here = ReadPosition();
  if (here < m_nEssenceStart + m_nEditUnitByteCount) return kVrkNoMoreData;
  const uint64_t prev = here - m_nEditUnitByteCount;
  if (Seek(prev + m_nSelectedOffset) != 0) return 112;
  if (!EnsureBuffered(m_nSelectedSize)) return kVrkNoMoreData;
  if (!ppData || !*ppData) return kVrkNoBuffer;
  if (!IsEssenceElementKey(m_pRead)) return 111;
  const int32_t r = Decode(*ppData, nCapacity, pnSize);
  if (r != 0) return r;
  if (pTime) *pTime = UnitTime(prev);
  // Decoding moved forward through the unit; returning to its start lets the next call step back
  // one more.
  Seek(prev);
  return 0;
}

int32_t CIMXAudioReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (!m_pFileReader || m_nEditUnitByteCount == 0 || nField < 0) return -1;
  const int64_t unit = m_nFieldsPerFrame == 2 ? nField / 2 : nField;
  if (unit > m_nDuration) {
    if (!m_bGrowing) return 1;
    if (!RefreshGrowing() || unit > m_nDuration) return kVrkNoMoreData;
  }
  // Same mapping from field to unit as in the video reader, but a plain seek is enough because
  // this class runs no read-ahead.
  const int32_t r = Seek(m_nEssenceStart + static_cast<uint64_t>(unit) * m_nEditUnitByteCount);
  if (r == 0 && pnReached) *pnReached = static_cast<int32_t>(unit * m_nFieldsPerFrame);
  return r;
}

// For sound the two outputs carry the sample rate and the bits per sample, and both pointers are
// required.
int32_t CIMXAudioReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t*) {
  if (!pRate || !pUnitSize) return 1;
  *pRate = static_cast<int32_t>(m_nSampleRate);
  *pUnitSize = static_cast<int32_t>(m_nBits);
  return 0;
}

// ----------------------------------------------------------- index lookups

const Vrk_Mxf::IndexSegment* CIMXVideoReader::FindIndexSegment(uint64_t nEditUnit, uint32_t nBodySID) const {
  return Vrk_Mxf::FindIndexSegment(Partitions(), nEditUnit, nBodySID);
}

// The body SID of the current segment's partition picks the matching index, and the segment's
// essence start is passed on as the base for the offset. No current segment or no partition gives
// kNoIndexOffset.
uint64_t CIMXVideoReader::GetEditUnitOffset(uint64_t nEditUnit) const {
  if (CurrentSegment() >= Segments().size()) return Vrk_Mxf::kNoIndexOffset;
  const EssenceSegment& seg = Segments()[CurrentSegment()];
  if (!seg.partition) return Vrk_Mxf::kNoIndexOffset;
  return Vrk_Mxf::IndexEditUnitOffset(FindIndexSegment(nEditUnit, seg.partition->bodySID), nEditUnit, seg.essenceStart);
}

// Works like GetEditUnitOffset, but nDeltaIndex also picks an element within the unit.
uint64_t CIMXVideoReader::GetElementOffset(uint64_t nEditUnit, uint32_t nDeltaIndex) const {
  if (CurrentSegment() >= Segments().size()) return Vrk_Mxf::kNoIndexOffset;
  const EssenceSegment& seg = Segments()[CurrentSegment()];
  if (!seg.partition) return Vrk_Mxf::kNoIndexOffset;
  return Vrk_Mxf::IndexElementOffset(FindIndexSegment(nEditUnit, seg.partition->bodySID), nEditUnit, nDeltaIndex,
                                     seg.essenceStart);
}

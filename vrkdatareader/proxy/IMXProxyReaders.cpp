/*
 * Reads IMX proxy essence from MXF, where each edit unit holds 50 or 60 frames: a video area of
 * fixed-size picture slots, followed by audio elements. The base class maps frames and times to
 * segments and moves on to the next segment when a partition ends. The video reader keeps the read
 * position on the start of the edit unit and steps through its slots with separate counters, while
 * the audio reader handles a whole unit per call. Both must be initialized before reading, since
 * the buffer, slot and range sizes are set there.
 */
#include "vrkdatareader/proxy/IMXProxyReaders.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sizes/PictureAspect.h"
#include "vrkdatareader/base/ReaderLog.h"

using qvn::media::VideoDataType;

namespace {

constexpr uint32_t kVideoAreaEnd = CIMXProxyDataReader::kVideoAreaStart + CIMXProxyDataReader::kVideoAreaSize;

// The four bytes of an MPEG sequence header start code, 00 00 01 B3. The caller must have four
// bytes to read at P.
bool IsSequenceHeader(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xB3; }

// The aspect code of an aspect-ratio item (numerator, denominator): 2 for 4:3, 3 for 16:9, else 0.
uint8_t AspectCode(const uint8_t* v, uint16_t n) {
  if (n < 8) return 0;
  // The nearer of 4:3 and 16:9; 0 for a ratio of nothing.
  return qvn::platform::AspectCodeOfDisplayRatio(ReadUInt32BE(v), ReadUInt32BE(v + 4));
}

// Calls FN(tag, value, length) for each local item while more than MIN bytes remain.
template <class Fn>
void ForEachLocalItem(const uint8_t* p, uint64_t n, uint64_t min, Fn&& fn) {
  // An item is a 2-byte tag, a 2-byte length and the value. The second test protects the header
  // read when MIN is below 3. An item that claims more than is left ends the walk, so FN is not
  // given a value that runs past the data.
  while (n > min && n >= 4) {
    const uint16_t tag = ReadUInt16BE(p);
    const uint16_t len = ReadUInt16BE(p + 2);
    if (uint64_t{len} + 4 > n) return;
    fn(tag, p + 4, len);
    p += 4 + len;
    n -= 4 + uint64_t{len};
  }
}

}  // namespace

// Base ------------------------------------------------------------------------

CIMXProxyDataReader::CIMXProxyDataReader(int32_t nDataKind, std::string sName)
    : CMXFDataReader(nDataKind, 0x10000, std::move(sName)) {}

int32_t CIMXProxyDataReader::Initialize(int32_t nMode) {
  const int32_t r = CMXFDataReader::Initialize(nMode);
  if (r != 0) return r;
  // An edit unit spans 50 frames in video system 3 and 60 in others; the unit and time arithmetic
  // in both readers rests on this.
  m_nFramesPerUnit = m_nVideoSystem == 3 ? 50 : 60;
  // The video area and the audio after it must lie inside an edit unit.
  if (m_nEditUnitByteCount < kVideoAreaEnd) {
    LOG4CXX_ERROR(VrkReaderLogger(), "CIMXProxyDataReader::Initialize: edit unit of " << m_nEditUnitByteCount
                                                                                      << " bytes holds no video area");
    return -1;
  }
  return 0;
}

// Gives 0 for a segment without a partition. LastUnitStart then answers with the segment's start,
// and FollowSegment moves on at once.
uint64_t CIMXProxyDataReader::PartitionEnd(size_t nSegment) const {
  if (nSegment >= m_segments.size() || !m_segments[nSegment].partition) return 0;
  return m_segments[nSegment].partition->endOffset;
}

// Counts whole units, so fill or a cut-off unit at the end is left out: start 1000, end 2300 and
// units of 400 give 3 units, the last at 1800. The index must be valid; it is not checked here.
uint64_t CIMXProxyDataReader::LastUnitStart(size_t nSegment) const {
  const uint64_t start = m_segments[nSegment].essenceStart;
  const uint64_t end = PartitionEnd(nSegment);
  if (end <= start || m_nEditUnitByteCount == 0) return start;
  const uint64_t units = (end - start) / m_nEditUnitByteCount;
  return units == 0 ? start : start + (units - 1) * m_nEditUnitByteCount;
}

// With bAtEnd the position just after the last frame is accepted too: of a duration of 500, frame
// 500 passes for the audio reader but not for the video reader. A negative duration sets no limit
// here. The segment number is written just on success.
bool CIMXProxyDataReader::SegmentOfFrame(uint64_t n, bool bAtEnd, size_t& nSegment) const {
  if (m_nDuration >= 0 && (bAtEnd ? n > uint64_t(m_nDuration) : n >= uint64_t(m_nDuration))) return false;
  for (size_t i = 0; i < m_segments.size(); ++i) {
    if (m_segments[i].firstEditUnit + m_segments[i].duration >= n && n >= m_segments[i].firstEditUnit) {
      nSegment = i;
      return true;
    }
  }
  return false;
}

// Meant for after a whole unit. Past the last segment the current index stays behind the list;
// forward reads then report no more data, and backward reads start again from the last segment.
void CIMXProxyDataReader::FollowSegment() {
  if (!HaveSegment() || ReadPosition() < PartitionEnd(m_nCurrentSegment)) return;
  ++m_nCurrentSegment;
  if (HaveSegment()) Seek(Segment().essenceStart);
}

const std::vector<Vrk_Mxf::DeltaEntry>& CIMXProxyDataReader::Deltas() const {
  // A static empty list, so that a reference can be returned even when neither the header nor the
  // first segment has a table.
  static const std::vector<Vrk_Mxf::DeltaEntry> none;
  if (m_pHeader && !m_pHeader->deltaEntries.empty()) return m_pHeader->deltaEntries;
  if (!m_segments.empty() && m_segments[0].partition) return m_segments[0].partition->deltaEntries;
  return none;
}

int32_t CIMXProxyDataReader::GoToTimeOffset(double* pSeconds) {
  if (pSeconds == nullptr) return -1;
  // Written as a negation so that NaN becomes 0 as well as negative times.
  if (!(*pSeconds >= 0)) *pSeconds = 0;
  const double frames = m_dEditRate * *pSeconds + 0.5;
  if (frames > 2e9) return 1;
  // The half added above rounds to the nearest frame, and the mask makes the field even. At 25
  // frames and 50 fields a second, 1.0 s gives 25.5, frame 25, field 50, and the time is set back
  // to 1.0. The caller's time changes even if the seek then fails.
  const int64_t field = (static_cast<int64_t>(frames) * m_nFieldsPerFrame) & ~int64_t{1};
  *pSeconds = static_cast<double>(field) / m_dFieldRate;
  return GoToFieldOffset(static_cast<int32_t>(field), nullptr);
}

// Video -----------------------------------------------------------------------

int CIMXProxyVideoReader::OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) {
  ForEachLocalItem(pValue, nLength, 2, [&](uint16_t tag, const uint8_t* v, uint16_t n) {
    if (tag == 0x8201 && n >= kPictureHeaderSize) {
      std::memcpy(m_header, v, kPictureHeaderSize);
      m_bHaveHeader = true;
    } else if (tag == 0x320E) {
      m_nAspect = AspectCode(v, n);
    }
  });
  return 0;
}

// With nothing left of the area, the next forward read loads the unit at the read position and
// begins with its first slot.
void CIMXProxyVideoReader::ResetSlots() {
  m_nSlotOffset = 0;
  m_nAreaLeft = 0;
  m_nPictureIndex = 0;
}

int32_t CIMXProxyVideoReader::Initialize(int32_t nMode) {
  // Cleared before the base call and used after it, because the picture descriptor is delivered in
  // between; clearing them later would lose its header and aspect.
  m_nAspect = 0;
  m_bHaveHeader = false;
  if (int32_t r = CIMXProxyDataReader::Initialize(nMode); r != 0) return r;
  // The buffer must hold a whole edit unit, as the slots are addressed by their offset from its
  // start.
  if (ResizeBuffer(m_nEditUnitByteCount) != 0) return -1;
  ResetSlots();
  m_bHeaderPending = m_bHaveHeader;
  m_nSlotSize = m_nVideoSystem == 3 ? 76800 : 64000;
  return 0;
}

// An offset whose four bytes are not all in the buffer counts as no header, which keeps the test
// inside the buffered data.
bool CIMXProxyVideoReader::SequenceHeaderAt(uint32_t nOffset) const {
  return nOffset + 4 <= m_nBytesLeft && IsSequenceHeader(m_pRead + nOffset);
}

uint32_t CIMXProxyVideoReader::PictureLength(uint32_t nOffset) const {
  const uint8_t* slot = m_pRead + nOffset;
  uint32_t n = m_nSlotSize;
  // A slot is mostly padding: whole words of it first, then the last bytes.
  constexpr uint64_t kPaddingWord = 0x7F7F7F7F7F7F7F7FULL;
  // Words are compared from the slot's end through memcpy, which allows any alignment. For 1001
  // picture bytes in a slot of 76800, 9474 words go first, which leaves 1008, and the byte loop
  // then takes off the last 7. A slot of nothing but padding gives 0.
  for (uint64_t w = 0; n >= 8; n -= 8) {
    std::memcpy(&w, slot + n - 8, 8);
    if (w != kPaddingWord) break;
  }
  while (n > 0 && slot[n - 1] == 0x7F) --n;
  return n;
}

int32_t CIMXProxyVideoReader::HandOut(uint8_t* pDest, uint32_t nOffset, uint32_t* pnSize) {
  const uint32_t length = PictureLength(nOffset);
  uint32_t at = 0;
  // The header from the descriptor goes in front of the first picture handed out after Initialize,
  // in whichever direction it is read. Seeks do not bring it back. The caller has already checked
  // that header and slot both fit.
  if (m_bHeaderPending) {
    std::memcpy(pDest, m_header, kPictureHeaderSize);
    at = kPictureHeaderSize;
    m_bHeaderPending = false;
  }
  std::memcpy(pDest + at, m_pRead + nOffset, length);
  if (pnSize) *pnSize = at + length;
  return 0;
}

double CIMXProxyVideoReader::GetPositionTime(uint64_t nPosition) {
  if (!HaveSegment() || m_nEditUnitByteCount == 0 || m_dEditRate <= 0) return 0.0;
  const EssenceSegment& s = Segment();
  // Whole units before the position, plus the pictures already passed in this unit. In system 3 at
  // 25 frames a second, the first picture of unit 2 lies 100 frames in, at 4 s from the segment's
  // start.
  const uint64_t units = nPosition > s.essenceStart ? (nPosition - s.essenceStart) / m_nEditUnitByteCount : 0;
  return (double(m_nFramesPerUnit) * double(units) + double(kFramesPerPicture) * m_nPictureIndex) / m_dEditRate +
         double(s.firstEditUnit) / m_dEditRate;
}

int32_t CIMXProxyVideoReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!HaveSegment()) return kVrkNoMoreData;
  if (ppData == nullptr || *ppData == nullptr) return kVrkNoBuffer;
  // The worst case, before padding is removed. It is checked before any state changes, so the
  // caller can repeat the call with a larger buffer and lose no picture.
  const uint32_t needed = m_nSlotSize + (m_bHeaderPending ? kPictureHeaderSize : 0);
  if (nCapacity < needed) {
    if (pnSize) *pnSize = needed;
    return kVrkBufferTooSmall;
  }
  if (m_nAreaLeft == 0) {
    if (!EnsureBuffered(m_nEditUnitByteCount)) return kVrkNoMoreData;
    m_nSlotOffset = kVideoAreaStart;
    m_nAreaLeft = kVideoAreaSize;
  }
  const uint64_t unit = ReadPosition();
  // The time depends on the picture index, so it is taken before the index moves on.
  if (pTime) *pTime = GetPositionTime(unit);
  HandOut(*ppData, m_nSlotOffset, pnSize);
  m_nSlotOffset += m_nSlotSize;
  m_nAreaLeft = m_nAreaLeft >= m_nSlotSize ? m_nAreaLeft - m_nSlotSize : 0;
  // A slot that opens no picture ends the area.
  if (m_nAreaLeft >= m_nSlotSize && !SequenceHeaderAt(m_nSlotOffset)) m_nAreaLeft = 0;
  if (m_nAreaLeft > 0) {
    ++m_nPictureIndex;
  } else {
    // Just here, after the last picture, does the read position leave the unit. Until then it
    // marks the unit's start, to which the slot offsets are relative.
    SkipBytes(m_nEditUnitByteCount);
    m_nPictureIndex = 0;
    FollowSegment();
  }
  return 0;
}

// Places the slot state just behind the last picture of the unit before the read position, going
// back through the segments as needed. GetPrevData then steps back from there.
int32_t CIMXProxyVideoReader::EnterPreviousUnit() {
  if (!HaveSegment()) {
    if (m_segments.empty()) return kVrkNoMoreData;
    m_nCurrentSegment = m_segments.size() - 1;
  }
  uint64_t pos = ReadPosition();
  // At or past the end of the segment's units: the read position is its last unit's end.
  const uint64_t lastEnd = LastUnitStart(m_nCurrentSegment) + m_nEditUnitByteCount;
  if (pos > lastEnd) pos = lastEnd;
  while (pos <= Segment().essenceStart) {
    if (m_nCurrentSegment == 0) return kVrkNoMoreData;
    --m_nCurrentSegment;
    pos = LastUnitStart(m_nCurrentSegment) + m_nEditUnitByteCount;
  }
  const uint64_t start = Segment().essenceStart;
  if (pos < start + m_nEditUnitByteCount) return kVrkNoMoreData;
  const uint64_t unit = pos - m_nEditUnitByteCount;
  // The buffer is reloaded to end at the read position when the unit before it is not in.
  if (unit < m_nBufferOffset || pos > m_nBufferOffset + m_nBufferFilled) {
    // Filling up to the old position keeps as many earlier units in the buffer as fit, so further
    // backward reads can be served from it. The comparison avoids an unsigned wrap near the start
    // of the file.
    const uint64_t from = std::max(pos > m_nBufferCapacity ? pos - m_nBufferCapacity : 0, start);
    if (Seek(from) != 0) return kVrkNoMoreData;
    FillBuffer();
  }
  if (Seek(unit) != 0 || !EnsureBuffered(m_nEditUnitByteCount)) return kVrkNoMoreData;
  const uint32_t slots = kVideoAreaSize / m_nSlotSize;
  m_nSlotOffset = kVideoAreaEnd;
  m_nPictureIndex = slots;
  // Slots after the clip's end: the unit's number (from 1) against the duration.
  const uint64_t u = (unit - start) / m_nEditUnitByteCount + 1;
  const uint64_t covered = u * m_nFramesPerUnit;
  const uint64_t duration = Segment().duration;
  if (duration + kFramesPerPicture < covered) {
    // With 50 frames a unit and a duration of 120, unit 3 covers up to frame 150, so the slots for
    // the last 30 frames are passed over. The limit keeps at least one slot.
    const uint32_t k = static_cast<uint32_t>(std::min<uint64_t>((covered - duration) / kFramesPerPicture, slots - 1));
    m_nSlotOffset -= k * m_nSlotSize;
    m_nPictureIndex -= k;
  }
  return 0;
}

int32_t CIMXProxyVideoReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (ppData == nullptr || *ppData == nullptr) return kVrkNoBuffer;
  const uint32_t needed = m_nSlotSize + (m_bHeaderPending ? kPictureHeaderSize : 0);
  if (nCapacity < needed) {
    if (pnSize) *pnSize = needed;
    return kVrkBufferTooSmall;
  }
  // Index 0 means no picture of this unit lies before the position. Otherwise the step stays
  // inside the unit.
  if (m_nPictureIndex == 0) {
    if (int32_t r = EnterPreviousUnit(); r != 0) return r;
  } else if (!EnsureBuffered(m_nEditUnitByteCount)) {
    return kVrkNoMoreData;
  }
  // Back one slot at least, on to the slot that opens a picture.
  uint32_t stepped = 0;
  do {
    // Keeps the offset from falling below the start of the video area.
    if (m_nSlotOffset < kVideoAreaStart + m_nSlotSize) break;
    m_nSlotOffset -= m_nSlotSize;
    if (m_nPictureIndex > 0) --m_nPictureIndex;
    stepped += m_nSlotSize;
  } while (!SequenceHeaderAt(m_nSlotOffset) && stepped < kVideoAreaSize);
  // The area now begins with the picture being returned, so a forward read after this one gives
  // the same picture again.
  m_nAreaLeft = kVideoAreaEnd - m_nSlotOffset;
  if (pTime) *pTime = GetPositionTime(ReadPosition());
  return HandOut(*ppData, m_nSlotOffset, pnSize);
}

int32_t CIMXProxyVideoReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (nField < 0) nField = 0;
  const uint64_t n = m_nFieldsPerFrame == 2 ? uint64_t(nField) / 2 : uint64_t(nField);
  size_t s = 0;
  // Nothing has been changed yet, so a refused seek leaves the old position in force.
  if (!SegmentOfFrame(n, false, s)) return 1;
  m_nCurrentSegment = s;
  const EssenceSegment& seg = Segment();
  const uint64_t into = n - seg.firstEditUnit;
  ResetSlots();
  if (Seek(seg.essenceStart + into / m_nFramesPerUnit * m_nEditUnitByteCount) != 0 ||
      !EnsureBuffered(m_nEditUnitByteCount))
    return kVrkNoMoreData;
  m_nSlotOffset = kVideoAreaStart;
  m_nAreaLeft = kVideoAreaSize;
  // Frame 130 of a segment with 50 frames a unit lies in unit 2, with 30 frames left over; those
  // are turned into the number of pictures to pass.
  const uint32_t skip = static_cast<uint32_t>((into % m_nFramesPerUnit) / kFramesPerPicture);
  // To the next picture start, then a slot on from it, until the picture wanted.
  while (m_nAreaLeft > 3) {
    if (!IsSequenceHeader(m_pRead + m_nSlotOffset)) {
      ++m_nSlotOffset;
      --m_nAreaLeft;
      continue;
    }
    // When the area has no further slot, the search settles for the last picture found instead of
    // failing.
    if (m_nPictureIndex == skip || m_nAreaLeft <= m_nSlotSize) break;
    m_nSlotOffset += m_nSlotSize;
    m_nAreaLeft -= m_nSlotSize;
    ++m_nPictureIndex;
  }
  if (pnReached) *pnReached = nField;
  return 0;
}

int32_t CIMXProxyVideoReader::GoToTimeOffset(double* pSeconds) {
  const int32_t r = CIMXProxyDataReader::GoToTimeOffset(pSeconds);
  // The seek lands on the start of a picture, so the time is replaced by that of the picture,
  // which can be earlier than the one asked for.
  if (r == 0 && pSeconds) *pSeconds = GetPositionTime(ReadPosition());
  return r;
}

bool CIMXProxyVideoReader::GetVideoInfo(VrkDataReader::VideoInfo* pInfo) {
  if (pInfo == nullptr) return false;
  pInfo->progressive = 1;
  pInfo->resolution = m_nVideoSystem == 3 ? qvn::media::ResolutionCode::kLow625 : qvn::media::ResolutionCode::kLow525;
  pInfo->aspect = m_nAspect;
  pInfo->videoDataType = VideoDataType::kMp4Art;
  pInfo->width = 352;
  pInfo->height = m_nVideoSystem == 3 ? 288 : 240;
  return true;
}

int32_t CIMXProxyVideoReader::GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) {
  if (pRate) *pRate = static_cast<int32_t>(std::lround(m_dEditRate));
  if (pUnitSize) *pUnitSize = static_cast<int32_t>(m_nSlotSize);
  if (pAspect) *pAspect = m_nAspect;
  return 0;
}

int32_t CIMXProxyVideoReader::GoToDataStart() {
  // Without this the slot counters would still describe a place in the unit that was left.
  ResetSlots();
  return CIMXProxyDataReader::GoToDataStart();
}

int32_t CIMXProxyVideoReader::GoToDataEnd() {
  ResetSlots();
  return CIMXProxyDataReader::GoToDataEnd();
}

// Audio -----------------------------------------------------------------------

int CIMXProxyAudioReader::OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) {
  ForEachLocalItem(pValue, nLength, 3, [&](uint16_t tag, const uint8_t* v, uint16_t n) {
    // Both values are four bytes, high byte first, of which the low byte is kept. A later
    // descriptor overwrites the values of an earlier one, while the count goes up for each.
    if (tag == 0x3D01 && n >= 4) m_nBits = v[3];
    if (tag == 0x3D07 && n >= 4) m_nChannels = v[3];
  });
  ++m_nDescriptors;
  return 0;
}

bool CIMXProxyAudioReader::SelectRange(int32_t nIndex) {
  const auto& d = Deltas();
  const auto delta = [&](size_t i) -> uint64_t { return i < d.size() ? d[i].elementDelta : m_nEditUnitByteCount; };
  // The audio elements start at the third entry of the delta table. Stream 1 runs from entry 3 to
  // entry 4, stream 3 from entry 5 to the end of the unit, and -1 takes them all from entry 2 on.
  const size_t first = nIndex < 0 ? 2 : size_t(nIndex) + 2;
  const uint64_t offset = delta(first);
  const uint64_t end = nIndex < 0 || nIndex == 3 ? m_nEditUnitByteCount : delta(first + 1);
  // Element ranges come from the file: they must lie, in order, inside the edit unit.
  if (first >= d.size() || offset >= end || end > m_nEditUnitByteCount) return false;
  m_nAudioOffset = static_cast<uint32_t>(offset);
  m_nAudioLength = static_cast<uint32_t>(end - offset);
  return true;
}

int32_t CIMXProxyAudioReader::Initialize(int32_t nMode) {
  m_nDescriptors = 0;
  m_nBits = m_nChannels = 0;
  if (int32_t r = CIMXProxyDataReader::Initialize(nMode); r != 0) return r;
  m_nSelected = -1;
  if (!SelectRange(-1)) {
    // Without a usable table the range falls back to the whole edit unit.
    m_nAudioOffset = 0;
    m_nAudioLength = m_nEditUnitByteCount;
  }
  if (ResizeBuffer(m_nAudioLength) != 0) return -1;
  return Seek(Segment().essenceStart);
}

int32_t CIMXProxyAudioReader::SelectDataStream(int32_t nIndex) {
  if (nIndex == m_nSelected || Deltas().empty()) return m_nSelected;
  if (nIndex < -1 || nIndex > 3) return -2;
  // Tested before the selection is stored: a bad range leaves the old stream and its offsets as
  // they were.
  if (!SelectRange(nIndex)) return -2;
  m_nSelected = nIndex;
  if (ResizeBuffer(m_nAudioLength) != 0) return -1;
  if (HaveSegment()) Seek(Segment().essenceStart);
  return nIndex;
}

double CIMXProxyAudioReader::GetPositionTime(uint64_t nPosition) {
  if (!HaveSegment() || m_nEditUnitByteCount == 0 || m_dEditRate <= 0) return 0.0;
  const uint64_t start = Segment().essenceStart;
  if (nPosition <= start) return 0.0;
  // Counted from the start of the segment, unlike in the video reader; the callers add the
  // segment's first edit unit themselves.
  return double(nPosition - start) * m_nFramesPerUnit / (m_dEditRate * m_nEditUnitByteCount);
}

int32_t CIMXProxyAudioReader::ReadUnit(uint64_t nUnit, uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize,
                                       double* pTime) {
  if (Seek(nUnit + m_nAudioOffset) != 0 || !EnsureBuffered(m_nAudioLength)) return kVrkNoMoreData;
  uint8_t key[16];
  uint64_t length = 0;
  if (!ReadKlvKey(key, &length) || length > m_nAudioLength) return 103;
  const uint32_t elements = m_nSelected < 0 ? 4 : 1;
  // Sized by the first element for all four. The copy below takes at most that length from each,
  // so a longer later element cannot overrun the caller's buffer.
  const uint64_t needed = uint64_t{elements} * length;
  if (needed > nCapacity) {
    if (pnSize) *pnSize = static_cast<uint32_t>(std::min<uint64_t>(needed, UINT32_MAX));
    return kVrkBufferTooSmall;
  }
  const double o = GetPositionTime(nUnit);
  // The last unit's audio stops at the clip's end.
  uint64_t take = length;
  // Nudged so that an end on a whole frame is not lost to rounding.
  const double end = (o + double(length) / kBytesPerSecond) * m_dEditRate + 1e-6;
  const uint64_t duration = Segment().duration;
  if (duration <= 0xFFFFFFFFu && end >= 0 && uint64_t(end) > duration) {
    // At 25 frames a second, a unit that ends at frame 150 of a clip of 120 loses 30 frames, or
    // 1.2 s, from the end of each element.
    const uint64_t cut = static_cast<uint64_t>((uint64_t(end) - duration) * kBytesPerSecond / m_dEditRate);
    take = cut < take ? take - cut : 0;
  }
  uint32_t written = 0;
  for (uint32_t e = 0; e < elements; ++e) {
    if (e > 0 && (!ReadKlvKey(key, &length) || length > m_nBytesLeft)) return 103;
    if (length > m_nBytesLeft) return 103;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(take, length));
    std::memcpy(pDest + written, m_pRead, n);
    written += n;
    // The full element is consumed even if less was copied, since the next key comes after it.
    Consume(static_cast<uint32_t>(length));
    SkipFill();
  }
  if (pnSize) *pnSize = written;
  if (pTime) *pTime = double(Segment().firstEditUnit) / m_dEditRate + o;
  return 0;
}

int32_t CIMXProxyAudioReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!HaveSegment()) return kVrkNoMoreData;
  if (ppData == nullptr || *ppData == nullptr) return kVrkNoBuffer;
  const uint64_t unit = ReadPosition();
  const int32_t r = ReadUnit(unit, *ppData, nCapacity, pnSize, pTime);
  if (r != 0) {
    // ReadUnit has moved the position into the unit. Going back to its start lets the caller try
    // again, for example with a larger buffer.
    Seek(unit);
    return r;
  }
  Seek(unit + m_nEditUnitByteCount);
  FollowSegment();
  return 0;
}

int32_t CIMXProxyAudioReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (ppData == nullptr || *ppData == nullptr) return kVrkNoBuffer;
  if (m_segments.empty()) return kVrkNoMoreData;
  const size_t saved = m_nCurrentSegment;
  const uint64_t from = ReadPosition();
  size_t s = HaveSegment() ? m_nCurrentSegment : m_segments.size() - 1;
  uint64_t pos = HaveSegment() ? from : LastUnitStart(s) + m_nEditUnitByteCount;
  pos = std::min(pos, LastUnitStart(s) + m_nEditUnitByteCount);
  // Looks for the nearest segment with a whole unit before the position. Local copies are used, so
  // reaching the beginning changes nothing.
  while (pos < m_segments[s].essenceStart + m_nEditUnitByteCount) {
    if (s == 0) return kVrkNoMoreData;
    --s;
    pos = LastUnitStart(s) + m_nEditUnitByteCount;
  }
  // Set before the read because ReadUnit takes start, duration and time from the current segment;
  // a failure puts the old one back.
  m_nCurrentSegment = s;
  const uint64_t unit = pos - m_nEditUnitByteCount;
  const int32_t r = ReadUnit(unit, *ppData, nCapacity, pnSize, pTime);
  if (r != 0) {
    m_nCurrentSegment = saved;
    Seek(from);
    return r;
  }
  Seek(unit);
  return 0;
}

int32_t CIMXProxyAudioReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (nField < 0) nField = 0;
  const uint64_t n = m_nFieldsPerFrame == 2 ? uint64_t(nField) / 2 : uint64_t(nField);
  size_t s = 0;
  if (!SegmentOfFrame(n, true, s)) return 1;
  m_nCurrentSegment = s;
  const EssenceSegment& seg = Segment();
  // Lands on the start of a whole unit: field 260 is frame 130, and with 50 frames a unit that
  // gives unit 2, which starts at frame 100.
  if (Seek(seg.essenceStart + (n - seg.firstEditUnit) / m_nFramesPerUnit * m_nEditUnitByteCount) != 0)
    return kVrkNoMoreData;
  if (pnReached) *pnReached = nField;
  return 0;
}

int32_t CIMXProxyAudioReader::GoToTimeOffset(double* pSeconds) {
  const int32_t r = CIMXProxyDataReader::GoToTimeOffset(pSeconds);
  // The caller gets the time of the unit reached: 5.2 s at 25 frames a second comes back as 4.0 s.
  if (r == 0 && pSeconds && HaveSegment())
    *pSeconds = GetPositionTime(ReadPosition()) + double(Segment().firstEditUnit) / m_dEditRate;
  return r;
}

int32_t CIMXProxyAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  for (int32_t i = 0; pChannels && i < std::min(8, nCapacity); ++i) pChannels[i] = 2;
  return 4;
}

int32_t CIMXProxyAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  formats.clear();
  for (uint32_t i = 0; i < m_nDescriptors; ++i) {
    VrkDataReader::AudioFormat f;
    f.sampleRate = 8000;
    f.bitsPerSample = 0;
    f.channels = static_cast<int32_t>(m_nChannels);
    f.formatCode = 6;
    formats.push_back(f);
  }
  // The total of channels, not the number of formats: four descriptors of 2 channels give 8.
  return static_cast<int32_t>(m_nChannels * m_nDescriptors);
}

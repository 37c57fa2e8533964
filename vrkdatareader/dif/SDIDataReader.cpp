/*
 * Reads recorded SDI frames of two fields each, handing them out whole for video and as gathered
 * audio blocks for audio, and decodes the timecode from one line of the file. The base Initialize
 * counts the fields and reads that line through a small buffer; the derived ones then enlarge the
 * window to five frames, which the reads depend on. File size and field count stay as they were at
 * that point.
 */
#include "vrkdatareader/dif/SDIDataReader.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kInitialBuffer = 1440;
constexpr uint32_t kWindow = 5 * CSDIDataReader::kFrameSize;
// Samples from 40 to 168 count as neither level, so noise around the middle of an edge is not
// taken for a bit.
constexpr uint8_t kHigh = 168;
constexpr uint8_t kLow = 40;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

// ---- timecode ----

std::optional<CSDIDataReader::CVitcExtractor::Result> CSDIDataReader::CVitcExtractor::Extract(const uint8_t* pLine,
                                                                                                uint32_t nSize) const {
  // Measures runs of high and low luma samples and turns their lengths into 90 bits, starting at
  // the first high sample, which must lie within the first 200. Gives nothing unless the start
  // bits and the checksum are right.
  if (!pLine || nSize < kLineSize) return std::nullopt;
  // Luma sample i is byte 1 + 2i.
  auto luma = [&](uint32_t i) { return pLine[1 + 2 * i]; };
  auto matches = [&](bool high, uint32_t i) { return high ? luma(i) > kHigh : luma(i) < kLow; };
  constexpr uint32_t kSamples = kLineSize / 2;
  constexpr uint32_t kStartLimit = 400 / 2;
  constexpr uint32_t kWalkEnd = (1424 - 1) / 2;
  uint32_t pos = 0;
  while (pos < kStartLimit && !matches(true, pos)) ++pos;
  if (pos >= kStartLimit) return std::nullopt;

  uint8_t bits[90] = {};
  uint32_t nbits = 0;
  uint8_t check = 0;
  bool high = true;
  while (pos < kWalkEnd && nbits < 90) {
    uint32_t end = pos;
    while (end < kSamples && matches(high, end)) ++end;
    // A run too short for a bit is a glitch: it goes on with the next run of the same kind.
    while (end - pos < 5 && end < kSamples) {
      // A gap of up to 3 samples is bridged if the level returns after it.
      uint32_t next = end;
      while (next < kSamples && next < end + 3 && !matches(high, next)) ++next;
      if (next >= kSamples || !matches(high, next)) break;
      end = next;
      while (end < kSamples && matches(high, end)) ++end;
    }
    int32_t left = static_cast<int32_t>(end - pos);
    // Bits of 7 and 8 samples in turn: 7.5 samples of 13.5 MHz each.
    while (left >= 5 && nbits < 90) {
      const uint8_t bit = high ? 1 : 0;
      bits[nbits] = bit;
      // Rotates the 8-bit remainder left and adds the bit, which is division by x^8 + 1; after all
      // 90 bits, the last 8 being the checksum, it must be 0.
      check = static_cast<uint8_t>(((check << 1) ^ bit) ^ (check >> 7));
      left -= (nbits % 2 == 0) ? 7 : 8;
      ++nbits;
    }
    pos = end;
    // Across the transition to the next level.
    for (int skip = 0; skip < 2 && pos < kSamples && !matches(!high, pos); ++skip) ++pos;
    high = !high;
  }
  if (nbits < 2 || bits[0] != 1 || bits[1] != 0) return std::nullopt;
  if (nbits < 90 || check != 0) return std::nullopt;
  // Values are stored lowest bit first: 1, 0, 1, 0 is 5.
  auto field = [&](uint32_t from, uint32_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) v |= uint32_t(bits[from + i]) << i;
    return v;
  };
  // Each group of 10 bits opens with two sync bits, so the digits start at 2, 12, 22 and so on,
  // units and tens in turn.
  const uint32_t frames = field(2, 4) + 10 * field(12, 2);
  const uint32_t seconds = field(22, 4) + 10 * field(32, 3);
  const uint32_t minutes = field(42, 4) + 10 * field(52, 3);
  const uint32_t hours = field(62, 4) + 10 * field(72, 2);
  Result r;
  // One binary byte for each part, not BCD: 10:20:30:05 is 0x0A141E05.
  r.packed = (hours << 24) | (minutes << 16) | (seconds << 8) | frames;
  r.fieldMark = bits[75] != 0;
  return r;
}

// ---- base (video) ----

CSDIDataReader::CSDIDataReader(int32_t nDataKind, std::string sName)
    : CFrameStreamReader(nDataKind, kInitialBuffer, std::move(sName)) {}

int32_t CSDIDataReader::Initialize(int32_t) {
  if (!m_pFileReader || !m_pFileReader->IsOpen()) return -1;
  const int64_t size = CurrentFileSize();
  m_nFileSize = size > 0 ? uint64_t(size) : 0;
  m_nFieldCount = m_nFileSize / kFieldSize;
  m_firstTimecode.reset();
  if (m_nBufferCapacity != kInitialBuffer && ResizeBuffer(kInitialBuffer) != 0) return -1;
  if (Seek(0) != 0) return -1;
  int32_t r = SkipBytes(kVitcLineOffset);
  if (r != 0) return r;
  r = FillBuffer();
  if (r != 0) return r;
  // The timecode is kept for the caller; the start field stays 0.
  if (BytesLeft() >= kLineSize) m_firstTimecode = CVitcExtractor().Extract(ReadPointer(), BytesLeft());
  m_nStartField = 0;
  return 0;
}

int32_t CSDIDataReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!ppData || !pnSize) return -1;
  if (*ppData && nCapacity < kFrameSize) {
    *pnSize = kFrameSize;
    return 101;
  }
  const uint64_t pos = ReadPosition();
  // A partial last frame is handed out with its real size, though a caller's buffer must have room
  // for a full one.
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kFrameSize, pos < m_nFileSize ? m_nFileSize - pos : 0));
  if (n == 0) return 100;
  if (BytesLeft() < n) FillBuffer();
  n = std::min(n, BytesLeft());
  if (n == 0) return 100;
  HandOver(ppData, ReadPointer(), n);
  Consume(n);
  *pnSize = n;
  if (pTime) *pTime = FrameTime(pos);
  return 0;
}

int32_t CSDIDataReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!ppData || !pnSize) return -1;
  if (*ppData && nCapacity < kFrameSize) {
    *pnSize = kFrameSize;
    return 101;
  }
  if (ReadPosition() < kFrameSize || !StepBack(kFrameSize)) return 100;
  HandOver(ppData, ReadPointer(), kFrameSize);
  *pnSize = kFrameSize;
  if (pTime) *pTime = FrameTime(ReadPosition());
  return 0;
}

int32_t CSDIDataReader::GoToFieldOffset(int32_t nField, int32_t* pnReached) {
  if (nField < 0) nField = 0;
  // The count itself is still accepted as a field number. Field 7 goes to frame 3 and reports 6.
  if (uint64_t(nField) > m_nFieldCount) return 1;
  if (pnReached) *pnReached = nField & ~1;
  return Seek(uint64_t(nField / 2) * kFrameSize) == 0 ? 0 : -1;
}

int32_t CSDIDataReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  if (!(*pSeconds >= 0)) *pSeconds = 0;
  const double f = m_dFieldRate * *pSeconds + 0.5;
  if (f >= 2147483647.0) return 1;
  const int32_t field = static_cast<int32_t>(f) & ~1;
  *pSeconds = field / m_dFieldRate;
  return GoToFieldOffset(field, nullptr);
}

int32_t CSDIDataReader::GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) {
  if (!pIn || !pOut || !pVideoSystem) return -1;
  *pIn = static_cast<uint32_t>(m_nStartField);
  *pOut = static_cast<uint32_t>(m_nStartField + m_nFieldCount);
  *pVideoSystem = 3;
  return 0;
}

int32_t CSDIDataReader::GoToDataStart() { return Seek(0); }
int32_t CSDIDataReader::GoToDataEnd() { return Seek(m_nFileSize - m_nFileSize % kFrameSize); }

CSDIVideoReader::CSDIVideoReader(std::string sName) : CSDIDataReader(VrkDataReader::kDataKindVideo, std::move(sName)) {}

int32_t CSDIVideoReader::Initialize(int32_t nMode) {
  const int32_t r = CSDIDataReader::Initialize(nMode);
  if (r != 0) return r;
  return ResizeBuffer(kWindow);
}

// ---- audio ----

CSDIAudioReader::CSDIAudioReader(std::string sName) : CSDIDataReader(VrkDataReader::kDataKindAudio, std::move(sName)) {}

int32_t CSDIAudioReader::Initialize(int32_t nMode) {
  const int32_t r = CSDIDataReader::Initialize(nMode);
  if (r != 0) return r;
  return ResizeBuffer(kWindow);
}

// The unit starts with the sum of both fields' 16-bit counts as 4 little-endian bytes (960 + 960 =
// 1920 gives 80 07 00 00), followed by eight blocks taken from the first and second field in turn.
// pFrame must hold a whole frame, as the second field is read at kFieldSize.
void CSDIAudioReader::Gather(const uint8_t* pFrame, uint8_t* pDest) const {
  const uint8_t* f1 = pFrame;
  const uint8_t* f2 = pFrame + kFieldSize;
  const uint32_t count = uint32_t(Le16(f1 + 62)) + Le16(f2 + 62);
  for (int i = 0; i < 4; ++i) pDest[i] = static_cast<uint8_t>(count >> (8 * i));
  uint8_t* out = pDest + 4;
  for (uint32_t k = 0; k < 4; ++k) {
    std::memcpy(out, f1 + 64 + kAudioBlockSize * k, kAudioBlockSize);
    out += kAudioBlockSize;
    std::memcpy(out, f2 + 64 + kAudioBlockSize * k, kAudioBlockSize);
    out += kAudioBlockSize;
  }
}

int32_t CSDIAudioReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  // Checked before the pointer, so a call with capacity 0 and no buffer learns the size.
  if (nCapacity < kAudioUnitSize) {
    *pnSize = kAudioUnitSize;
    return 101;
  }
  if (!ppData || !*ppData) return 102;
  const uint64_t pos = ReadPosition();
  // Both fields are needed, so a partial last frame ends the audio here, while the base
  // GetNextData still hands it out.
  if (!EnsureBuffered(kFrameSize)) return 100;
  Gather(ReadPointer(), *ppData);
  Consume(kFrameSize);
  *pnSize = kAudioUnitSize;
  if (pTime) *pTime = FrameTime(pos);
  return 0;
}

int32_t CSDIAudioReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  if (nCapacity < kAudioUnitSize) {
    *pnSize = kAudioUnitSize;
    return 101;
  }
  if (!ppData || !*ppData) return 102;
  // The checks on the caller's buffer are done by now, so the step back never has to be undone.
  if (ReadPosition() < kFrameSize || !StepBack(kFrameSize)) return 100;
  Gather(ReadPointer(), *ppData);
  *pnSize = kAudioUnitSize;
  if (pTime) *pTime = FrameTime(ReadPosition());
  return 0;
}

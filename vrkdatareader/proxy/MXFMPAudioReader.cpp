/*
 * Reads MPEG audio elements by arithmetic on one fixed element size. Initialize measures the first
 * element when the base reader has no size yet, and seeks and times then count multiples of that
 * size from the essence start. Reading forward checks the key at the position before ReadElement
 * copies the value, while reading backward steps back one size and leaves the position there.
 */
#include "vrkdatareader/proxy/MXFMPAudioReader.h"

#include <algorithm>
#include <cstring>

#include "platform/mxf/MxfDictionary.h"

namespace {
constexpr uint32_t kWindowElements = 50;
constexpr uint64_t kMaxElement = 16u << 20;
}  // namespace

CMXFMPAudioReader::CMXFMPAudioReader(std::string sName) : CMXFDataReader(3, 0x10000, std::move(sName)) {}

int32_t CMXFMPAudioReader::Initialize(int32_t nMode) {
  const int32_t r = CMXFDataReader::Initialize(nMode);
  if (r != 0) return r;
  m_nEssenceStart = ReadPosition();
  if (m_nEditUnitByteCount == 0) {
    if (m_nBytesLeft < 16) FillBuffer();
    if (m_nBytesLeft < 21) return 4;
    const uint8_t* p = m_pRead;
    const uint8_t first = p[16];
    // A first length byte below 0x80 is the length itself, otherwise its low seven bits count the
    // length bytes that follow. Bytes 83 00 02 40 give berBytes 4 and value 576, so size is 16 + 4
    // + 576 = 596.
    const uint32_t berBytes = first < 0x80 ? 1 : 1 + (first & 0x7F);
    if (berBytes > 9 || m_nBytesLeft < 16 + berBytes) return 4;
    uint64_t value = first;
    if (first >= 0x80) {
      value = 0;
      for (uint32_t i = 1; i < berBytes; ++i) value = (value << 8) | p[16 + i];
    }
    uint64_t size = 16 + berBytes + value;
    const uint32_t kag = m_pHeader ? m_pHeader->kagSize : 0;
    // Elements start on multiples of the KAG, so the step includes the fill after the value: 596
    // with a KAG of 512 becomes 1024.
    if (kag > 1) size = (size + kag - 1) / kag * kag;
    if (size > kMaxElement) return 4;  // not an audio element
    m_nEditUnitByteCount = static_cast<uint32_t>(size);
  }
  const uint64_t window = std::min<uint64_t>(uint64_t(m_nEditUnitByteCount) * kWindowElements, 256u << 20);
  if (window > m_nBufferCapacity && ResizeBuffer(static_cast<uint32_t>(window)) != 0) return -1;
  return 0;
}

uint64_t CMXFMPAudioReader::PartitionEnd() const {
  if (m_nCurrentSegment >= m_segments.size() || !m_segments[m_nCurrentSegment].partition) return 0;
  return m_segments[m_nCurrentSegment].partition->endOffset;
}

double CMXFMPAudioReader::TimeAt(uint64_t nPos) const {
  if (!m_nEditUnitByteCount || nPos < m_nEssenceStart) return 0;
  // The integer division drops a part element: with a size of 1024, 2500 bytes past the start is
  // element 2, at 0.048 s.
  return double((nPos - m_nEssenceStart) / m_nEditUnitByteCount) * kElementSeconds;
}

// Each failure seeks back to the key, so a caller can try again with a larger buffer; success also
// passes the fill behind the value.
int32_t CMXFMPAudioReader::ReadElement(uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize) {
  const uint64_t start = ReadPosition();
  uint8_t key[16];
  uint64_t length = 0;
  if (!ReadKlvKey(key, &length) || length > 0xFFFFFFFFu) {
    Seek(start);
    return 103;
  }
  if (length > nCapacity) {
    *pnSize = static_cast<uint32_t>(length);
    Seek(start);
    return 101;
  }
  if (!EnsureBuffered(static_cast<uint32_t>(length))) {
    Seek(start);
    return 100;
  }
  std::memcpy(pDest, m_pRead, static_cast<size_t>(length));
  Consume(static_cast<uint32_t>(length));
  SkipFill();
  *pnSize = static_cast<uint32_t>(length);
  return 0;
}

namespace {
// KLV fill items (any version byte).
bool IsFillKey(const uint8_t* k) {
  const uint8_t* fill = Vrk_Mxf::Dictionary::kFillKeyV1.data();
  return std::memcmp(k, fill, 7) == 0 && std::memcmp(k + 8, fill + 8, 8) == 0;
}
// Generic container essence elements.
bool IsEssenceKey(const uint8_t* k) {
  return std::memcmp(k, Vrk_Mxf::Dictionary::kElementKeyPrefix.data(), 12) == 0;
}
}  // namespace

int32_t CMXFMPAudioReader::GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  if (!ppData || !*ppData) return 102;
  uint64_t pos = ReadPosition();
  if (m_nCurrentSegment >= m_segments.size() || pos >= PartitionEnd()) return 100;
  // Only essence elements are data: a fill item where the next element
  // would start is passed, and whatever follows the last element (the rest
  // of the essence as fill, an index segment, the footer) ends the data.
  {
    uint8_t key[16];
    uint64_t length = 0;
    if (ReadKlvKey(key, &length)) {
      if (IsFillKey(key)) {
        const uint64_t after = ReadPosition() + length;
        if (after >= PartitionEnd() || Seek(after) != 0 || !ReadKlvKey(key, &length)) {
          Seek(pos);
          return 100;
        }
        pos = after;
      }
      if (!IsEssenceKey(key)) {
        Seek(pos);
        return 100;
      }
    }
    Seek(pos);
  }
  if (m_nBytesLeft < m_nEditUnitByteCount) FillBuffer();
  // The last element may be shorter than the common size: with 600 bytes left in the partition and
  // a size of 1024, 600 buffered bytes are enough.
  if (m_nBytesLeft < std::min<uint64_t>(m_nEditUnitByteCount, PartitionEnd() - pos)) return 100;
  const int32_t r = ReadElement(*ppData, nCapacity, pnSize);
  if (r != 0) return r;
  if (pTime) *pTime = TimeAt(pos);
  return 0;
}

int32_t CMXFMPAudioReader::GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) {
  if (!pnSize) return -1;
  if (!ppData || !*ppData) return 102;
  const uint64_t pos = ReadPosition();
  // Less than one whole element lies before the position.
  if (pos < m_nEssenceStart + m_nEditUnitByteCount) return 100;
  const uint64_t start = pos - m_nEditUnitByteCount;
  if (Seek(start) != 0) return 100;
  if (!EnsureBuffered(std::min<uint32_t>(m_nEditUnitByteCount, 21))) {
    Seek(pos);
    return 100;
  }
  const int32_t r = ReadElement(*ppData, nCapacity, pnSize);
  if (r != 0) {
    Seek(pos);
    return r;
  }
  if (pTime) *pTime = TimeAt(start);
  // ReadElement has moved past the element; going back makes the next call return the one before,
  // and GetNextData this same one.
  Seek(start);
  return 0;
}

// Rounds down to an element and writes its time back: 0.3 s is 12.5 elements, so element 12 and
// 0.288 s.
int32_t CMXFMPAudioReader::GoToTimeOffset(double* pSeconds) {
  if (!pSeconds) return -1;
  if (!(*pSeconds >= 0)) *pSeconds = 0;
  const double units = *pSeconds / kElementSeconds;
  if (units > 4e9) return 100;
  // Nudged so that a whole number of elements given in seconds is not lost to rounding.
  const uint64_t n = static_cast<uint64_t>(units + 1e-9);
  *pSeconds = double(n) * kElementSeconds;
  return Seek(m_nEssenceStart + n * m_nEditUnitByteCount);
}

int32_t CMXFMPAudioReader::GoToFieldOffset(int32_t nField, int32_t*) {
  // Fields count at a fixed 50 a second: field 3 is 0.06 s, which lands on element 2. The reached
  // field is not reported.
  double t = nField / 50.0;
  return GoToTimeOffset(&t);
}

int32_t CMXFMPAudioReader::GoToDataStart() { return Seek(m_nEssenceStart); }

int32_t CMXFMPAudioReader::GoToDataEnd() {
  const uint64_t end = PartitionEnd();
  return end ? Seek(end) : -1;
}

int32_t CMXFMPAudioReader::GetAudioChannels(int32_t* pChannels, int32_t nCapacity) {
  if (pChannels && nCapacity > 0) pChannels[0] = 2;
  return 2;
}

// The result is the channel count, not the number of formats, which is one.
int32_t CMXFMPAudioReader::GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) {
  VrkDataReader::AudioFormat f;
  f.sampleRate = 48000;
  f.bitsPerSample = 0;
  f.channels = 2;
  f.formatCode = 2;
  formats.assign(1, f);
  return 2;
}

int32_t CMXFMPAudioReader::GetPictureFormat(int32_t*, int32_t*, uint8_t*) { return -1; }

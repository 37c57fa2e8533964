/*
 * Positions a reader inside the one essence element of a clip-wrapped file and hands out its
 * bytes. Initialize runs the base parse, which leaves the window on the element's key, then reads
 * key and length and moves m_nEssenceStart behind them. Unit times and the lower limit for
 * stepping back are counted from that offset, so they hold only after Initialize has succeeded.
 */
#include "vrkdatareader/mxf/MXFClipReader.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr uint32_t kReadBufferBytes = 0x8000;
}  // namespace

CMXFClipReader::CMXFClipReader(int32_t nDataKind, std::string sName)
    : CMXFDataReader(nDataKind, kReadBufferBytes, std::move(sName)) {
  m_nEssenceStart = 0x8000;
}

int32_t CMXFClipReader::Initialize(int32_t nMode) {
  const int32_t r = CMXFDataReader::Initialize(nMode);
  if (r != 0) return r;
  uint64_t len = 0;
  if (!ReadKlvKey(m_essenceKey.data(), &len) || len == Vrk_Mxf::kBadLength) return -1;
  m_nEssenceLength = static_cast<int64_t>(len);
  m_nEssenceStart = ReadPosition();
  OnEssenceStart();
  return 0;
}

// The base seeks to the first segment's start, where the key lies, and not to m_nEssenceStart, so
// key and length can be parsed again.
int32_t CMXFClipReader::GoToDataStart() {
  const int32_t r = CMXFDataReader::GoToDataStart();
  if (r != 0) return r;
  uint64_t len = 0;
  if (!ReadKlvKey(m_essenceKey.data(), &len)) return -1;
  OnEssenceStart();
  return Seek(m_nEssenceStart);
}

// Leaves the read position alone and checks nothing: the N bytes must already be buffered. A
// pointer handed out goes stale when the buffer is refilled.
void CMXFClipReader::HandOut(uint8_t** ppData, uint64_t n) const {
  if (ppData && *ppData) {
    std::memcpy(*ppData, m_pRead, n);
  } else if (ppData) {
    *ppData = m_pRead;
  }
}

bool CMXFClipReader::StepBack(uint64_t nOffset, uint32_t n, bool bReset) {
  const uint32_t before = static_cast<uint32_t>(m_pRead - m_pBuffer);
  if (before < n) {
    // Offset 100000 with a 32768-byte buffer gives a start of 67232: the target falls on the
    // buffer's end, with as many bytes before it as fit.
    const uint64_t start = nOffset > m_nBufferCapacity
                               ? std::max<uint64_t>(m_nEssenceStart, nOffset - m_nBufferCapacity)
                               : m_nEssenceStart;
    if (bReset) {
      ResetBuffer();
      Seek(start);
    } else {
      Seek(start);
      if (m_nBufferOffset != start || ReadPosition() != start) {
        ResetBuffer();
        Seek(start);
      }
    }
    FillBuffer();
    if (nOffset < m_nBufferOffset || nOffset - m_nBufferOffset > m_nBufferFilled) return false;
    const uint32_t into = static_cast<uint32_t>(nOffset - m_nBufferOffset);
    m_pRead = m_pBuffer + into;
    m_nBytesLeft = m_nBufferFilled - into;
    // Fewer than N bytes lie between the refill's start and the target, as happens close to the
    // essence start.
    if (into < n) return false;
  }
  m_pRead -= n;
  m_nBytesLeft += n;
  return true;
}

double CMXFClipReader::FrameTimeAtOffset(uint64_t nOffset) const {
  if (m_nEditUnitSize == 0 || m_dFieldRate <= 0 || nOffset < m_nEssenceStart) return -1.0;
  const uint64_t unit = (nOffset - m_nEssenceStart) / m_nEditUnitSize;
  return static_cast<double>(unit * m_nFieldsPerFrame) / m_dFieldRate;
}

int32_t CMXFClipReader::GoToFieldTime(double* pSeconds) {
  if (!pSeconds) return -1;
  if (*pSeconds < 0) *pSeconds = 0;
  // At 50 fields per second 1.234 s becomes field 62, and the caller gets 1.24 s back.
  const int32_t f = static_cast<int32_t>(m_dFieldRate * *pSeconds + 0.5);
  *pSeconds = f / m_dFieldRate;
  return GoToFieldOffset(f, nullptr);
}

bool CMXFClipReader::VideoInfoFromDescriptor(const std::vector<uint8_t>& descriptor,
                                             VrkDataReader::VideoInfo* pInfo) {
  if (!pInfo || descriptor.empty()) return false;
  Vrk_Mxf::CDCIVideoInfo cdci;
  if (!GetCDCIVideoInfo(descriptor.data(), descriptor.size(), cdci)) return false;
  pInfo->videoDataType = qvn::media::VideoDataTypeOf(cdci.videoDataType);
  pInfo->resolution = qvn::media::ResolutionCodeOf(static_cast<int32_t>(cdci.sizeClass));  // 1 to 4 as the descriptor's size class
  pInfo->aspect = cdci.aspect;
  pInfo->progressive = cdci.singleField;
  pInfo->width = cdci.width;
  pInfo->height = cdci.height;
  return true;
}

/*
 * Moves backwards through a file that is read through a forward-filling window. StepBack stays
 * inside the window when it can, and otherwise has LoadWindowBefore reload it before the read
 * position is moved.
 */
#include "vrkdatareader/dif/FrameStreamReader.h"

#include <cstring>

bool CFrameStreamReader::LoadWindowBefore(uint64_t nPos) {
  if (!m_pFileReader) return false;
  // With a buffer of 500 bytes, position 1200 starts the window at 700, so all of it precedes the
  // position.
  const uint64_t start = nPos > m_nBufferCapacity ? nPos - m_nBufferCapacity : 0;
  uint64_t target = start;
  if (m_pFileReader->SetFilePointer(&target) != 0) return false;
  m_nBufferOffset = start;
  ResetBuffer();
  OnBufferReset();
  FillBuffer();
  if (nPos < m_nBufferOffset || nPos - m_nBufferOffset > m_nBufferFilled) return false;
  const uint32_t at = static_cast<uint32_t>(nPos - m_nBufferOffset);
  m_pRead = m_pBuffer + at;
  m_nBytesLeft = m_nBufferFilled - at;
  return true;
}

bool CFrameStreamReader::StepBack(uint32_t n) {
  const uint64_t pos = ReadPosition();
  if (pos < n) return false;
  if (BytesBefore() < n && !LoadWindowBefore(pos)) return false;
  if (BytesBefore() < n) return false;
  m_pRead -= n;
  m_nBytesLeft += n;
  return true;
}

void CFrameStreamReader::HandOver(uint8_t** ppData, const uint8_t* p, uint32_t n) {
  if (*ppData) {
    std::memcpy(*ppData, p, n);
  } else {
    *ppData = const_cast<uint8_t*>(p);
  }
}

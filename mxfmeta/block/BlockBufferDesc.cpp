/*
 * Stores buffers for the block writer either as private copies or as borrowed pointers. Every
 * setter goes through Keep, which picks the mode from the descriptor's flag. A null pointer always
 * gives length 0, whatever length was passed.
 */
#include "mxfmeta/block/BlockBufferDesc.h"

namespace {

const uint8_t* Keep(bool bCopy, std::vector<uint8_t>& store, const uint8_t* p, size_t n) {
  if (!bCopy) return p;
  if (p == nullptr) {
    store.clear();
    return nullptr;
  }
  store.assign(p, p + n);
  return store.data();
}

}  // namespace

void GOPBufferDesc::SetData(const uint8_t* p, size_t n) {
  m_pData = Keep(m_bOwnsCopies, m_Data, p, n);
  m_nData = p != nullptr ? n : 0;
}

void GOPBufferDesc::SetHeader(const uint8_t* p, size_t n) {
  m_pHeader = Keep(m_bOwnsCopies, m_Header, p, n);
  m_nHeader = p != nullptr ? n : 0;
}

// The mode must be set first, because the assignment reads it when storing.
AudioBufferDesc::AudioBufferDesc(const AudioBufferDesc& other) : m_bOwnsCopies(other.m_bOwnsCopies) {
  *this = other;
}

AudioBufferDesc& AudioBufferDesc::operator=(const AudioBufferDesc& other) {
  // Without this test, Drop would empty the buffers about to be copied. The target keeps its own
  // mode, so a borrowing target shares the pointers held by other.
  if (this == &other) return *this;
  for (int i = 0; i < 16; ++i) m_ChannelFormats[i] = other.m_ChannelFormats[i];
  m_dwValue1 = other.m_dwValue1;
  m_dwValue2 = other.m_dwValue2;
  Drop();
  for (int i = 0; i < 3; ++i) Store(i, other.m_pBuf[i], other.m_nBuf[i]);
  return *this;
}

void AudioBufferDesc::Drop() {
  for (int i = 0; i < 3; ++i) {
    m_pBuf[i] = nullptr;
    m_nBuf[i] = 0;
    m_Copies[i].clear();
  }
}

void AudioBufferDesc::Store(int i, const uint8_t* p, size_t n) {
  m_pBuf[i] = Keep(m_bOwnsCopies, m_Copies[i], p, n);
  m_nBuf[i] = p != nullptr ? n : 0;
}

void AudioBufferDesc::SetFields(const uint8_t* pFirst, size_t nFirst, const uint8_t* pSecond, size_t nSecond) {
  Drop();
  Store(0, pFirst, nFirst);
  Store(1, pSecond, nSecond);
}

void AudioBufferDesc::SetFrame(const uint8_t* p, size_t n) {
  Drop();
  Store(2, p, n);
}

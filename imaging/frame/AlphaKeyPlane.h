#pragma once

#include <cstddef>
#include <cstdint>

// A read-only 8-bit key plane, one byte per luma sample, addressed as buffer
// plus line x width. The key-mix data of the effects library offers it.
class IAlphaKeyPlane {
 public:
  virtual ~IAlphaKeyPlane() = default;
  virtual const uint8_t* GetBuffer() const = 0;
  virtual size_t GetSize() const = 0;  // bytes
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
};

// A key plane over bytes someone else owns.
class CAlphaKeyPlaneView : public IAlphaKeyPlane {
 public:
  CAlphaKeyPlaneView(const uint8_t* pBuffer, size_t nSize, int nWidth, int nHeight)
      : m_pBuffer(pBuffer), m_nSize(nSize), m_nWidth(nWidth), m_nHeight(nHeight) {}
  const uint8_t* GetBuffer() const override { return m_pBuffer; }
  size_t GetSize() const override { return m_nSize; }
  int GetWidth() const override { return m_nWidth; }
  int GetHeight() const override { return m_nHeight; }

 private:
  const uint8_t* m_pBuffer;
  size_t m_nSize;
  int m_nWidth;
  int m_nHeight;
};

#pragma once

// Planes of bytes the effects keep between pictures: line length x line
// count bytes with a type code; the alpha-key plane ('ALPK') holds one byte
// per sample.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

namespace VrkEdit {

class memory_exception : public std::exception {
 public:
  const char* what() const noexcept override { return "VrkEdit::memory_exception"; }
};

class CVideoDatas {
 public:
  explicit CVideoDatas(uint32_t typeCode) : m_nType(typeCode) {}
  virtual ~CVideoDatas() = default;
  CVideoDatas(const CVideoDatas& other) : m_nType(other.m_nType) { CopyFrom(other); }
  CVideoDatas& operator=(const CVideoDatas& other) {
    if (this != &other) CopyFrom(other);
    return *this;
  }

  // lineLength x lineCount bytes (contents undefined); the same size keeps
  // the buffer. Throws memory_exception when it cannot be had.
  void SetSize(int lineLength, int lineCount) {
    if (lineLength < 0 || lineCount < 0) throw memory_exception();
    const size_t size = static_cast<size_t>(lineLength) * static_cast<size_t>(lineCount);
    if (size != m_nSize || !m_pBuffer) {
      std::unique_ptr<uint8_t[]> buffer;
      if (size > 0) {
        buffer.reset(new (std::nothrow) uint8_t[size]);
        if (!buffer) throw memory_exception();
      }
      m_pBuffer = std::move(buffer);
      m_nSize = size;
    }
    m_nLineLength = lineLength;
    m_nLineCount = lineCount;
  }
  void Free() {
    m_pBuffer.reset();
    m_nSize = 0;
    m_nLineLength = m_nLineCount = 0;
  }
  void CopyFrom(const CVideoDatas& src) {
    SetSize(src.m_nLineLength, src.m_nLineCount);
    if (m_nSize > 0) std::memcpy(m_pBuffer.get(), src.m_pBuffer.get(), m_nSize);
  }
  // Lines of two fields of one size woven into a frame: even lines from
  // `first`, odd lines from `second`.
  void Weave(const CVideoDatas& first, const CVideoDatas& second) {
    if (first.m_nLineLength != second.m_nLineLength || first.m_nLineCount != second.m_nLineCount)
      throw memory_exception();
    SetSize(first.m_nLineLength, 2 * first.m_nLineCount);
    const size_t line = static_cast<size_t>(m_nLineLength);
    for (int i = 0; i < first.m_nLineCount; ++i) {
      std::memcpy(m_pBuffer.get() + 2 * i * line, first.m_pBuffer.get() + i * line, line);
      std::memcpy(m_pBuffer.get() + (2 * i + 1) * line, second.m_pBuffer.get() + i * line, line);
    }
  }

  uint8_t* GetBuffer() { return m_pBuffer.get(); }
  const uint8_t* GetBuffer() const { return m_pBuffer.get(); }
  size_t GetSize() const { return m_nSize; }
  int GetLineLength() const { return m_nLineLength; }
  int GetLineCount() const { return m_nLineCount; }
  uint32_t GetType() const { return m_nType; }

 private:
  uint32_t m_nType;
  std::unique_ptr<uint8_t[]> m_pBuffer;
  size_t m_nSize = 0;
  int m_nLineLength = 0;
  int m_nLineCount = 0;
};

// 'ALPK' as the four bytes A, L, P, K.
inline constexpr uint32_t kAlphaKeyType = 'A' | ('L' << 8) | ('P' << 16) | (static_cast<uint32_t>('K') << 24);

class CVideoAlphaKeyDatas : public CVideoDatas {
 public:
  CVideoAlphaKeyDatas() : CVideoDatas(kAlphaKeyType) {}
};

// The two fields of an alpha plane: both planes become source width x
// (source height / 2) and take the source lines alternately, lines 0, 2, 4,
// ... to `first` when firstIsEven (lines 1, 3, 5, ... otherwise) and the
// others to `second`; an odd last line is dropped.
inline void UnpackAlphaFields(const CVideoAlphaKeyDatas& source, CVideoAlphaKeyDatas& first,
                              CVideoAlphaKeyDatas& second, bool firstIsEven) {
  const int width = source.GetLineLength();
  const int lines = source.GetLineCount() / 2;
  first.SetSize(width, lines);
  second.SetSize(width, lines);
  const size_t line = static_cast<size_t>(width);
  for (int i = 0; i < lines; ++i) {
    const uint8_t* even = source.GetBuffer() + (2 * static_cast<size_t>(i)) * line;
    const uint8_t* odd = even + line;
    std::memcpy(first.GetBuffer() + i * line, firstIsEven ? even : odd, line);
    std::memcpy(second.GetBuffer() + i * line, firstIsEven ? odd : even, line);
  }
}

}  // namespace VrkEdit

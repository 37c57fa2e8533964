#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// A 16-byte aligned, growable byte buffer. Contents are not kept across a
// reallocation.
class AlignedBuffer {
 public:
  class bad_allocation : public std::bad_alloc {
   public:
    const char* what() const noexcept override { return "bad allocation"; }
  };

  AlignedBuffer() = default;
  ~AlignedBuffer();
  AlignedBuffer(const AlignedBuffer&) = delete;
  AlignedBuffer& operator=(const AlignedBuffer&) = delete;

  // Reallocates when the capacity is too small, or larger than needed while
  // shrinking is allowed. Throws bad_allocation.
  void ReserveBytes(size_t n);
  void ReserveWords(size_t n) { ReserveBytes(n * 4); }
  void Free();

  uint8_t* Data() const { return m_pData; }
  uint32_t* Words() const { return reinterpret_cast<uint32_t*>(m_pData); }
  size_t Capacity() const { return m_nCapacity; }
  void SetShrinkAllowed(bool b) { m_bShrinkAllowed = b; }

 private:
  uint8_t* m_pData = nullptr;
  size_t m_nCapacity = 0;
  bool m_bShrinkAllowed = true;
};

/*
 * Owns one 16-byte aligned block and replaces it only after the new allocation has succeeded.
 */
#include "imaging/resizer/AlignedBuffer.h"

#include <cstdlib>

AlignedBuffer::~AlignedBuffer() { Free(); }

void AlignedBuffer::Free() {
  std::free(m_pData);
  m_pData = nullptr;
  m_nCapacity = 0;
}

void AlignedBuffer::ReserveBytes(size_t n) {
  if (m_pData != nullptr && (m_nCapacity == n || (m_nCapacity > n && !m_bShrinkAllowed))) return;
  // Near SIZE_MAX the sum wraps to 0, becomes 16 and then throws.
  size_t rounded = (n + 15) & ~size_t{15};
  if (rounded == 0) rounded = 16;
  if (rounded < n) throw bad_allocation();
  void* p = std::aligned_alloc(16, rounded);
  if (p == nullptr) throw bad_allocation();
  Free();
  m_pData = static_cast<uint8_t*>(p);
  m_nCapacity = n;
}

/*
 * Gives the tests pixel buffers that reveal stray writes: the picture sits inside a larger
 * allocation filled with one known byte, at a chosen offset from a 16-byte boundary. A test fills
 * the picture, runs code on Data(), then asks GuardsIntact() whether anything around it changed.
 */
#pragma once

#include <cstdint>
#include <random>
#include <vector>

// A picture with guard bytes on both sides and a chosen misalignment from 16.
class GuardedPicture {
 public:
  static constexpr size_t kGuard = 64;
  static constexpr uint8_t kGuardByte = 0xA5;

  // The 32 spare bytes cover up to 15 for rounding up and 15 for misalign, so at least 66 guard
  // bytes follow the picture.
  GuardedPicture(size_t bytes, unsigned misalign) : m_raw(bytes + 2 * kGuard + 32, kGuardByte), m_size(bytes) {
    uintptr_t p = reinterpret_cast<uintptr_t>(m_raw.data()) + kGuard;
    p = (p + 15) & ~uintptr_t{15};
    m_data = reinterpret_cast<uint8_t*>(p) + (misalign & 15);
  }
  uint8_t* Data() { return m_data; }
  size_t Size() const { return m_size; }
  void Fill(std::mt19937& rng) {
    for (size_t i = 0; i < m_size; ++i) m_data[i] = static_cast<uint8_t>(rng());
  }
  void Fill(uint8_t v) {
    for (size_t i = 0; i < m_size; ++i) m_data[i] = v;
  }
  bool GuardsIntact() const {
    const uint8_t* b = m_raw.data();
    const size_t start = static_cast<size_t>(m_data - b), end = start + m_size;
    for (size_t i = 0; i < m_raw.size(); ++i)
      if ((i < start || i >= end) && b[i] != kGuardByte) return false;
    return true;
  }
  // The whole allocation, guards included.
  const std::vector<uint8_t>& Raw() const { return m_raw; }
  std::vector<uint8_t> Copy() const { return std::vector<uint8_t>(m_data, m_data + m_size); }

 private:
  std::vector<uint8_t> m_raw;
  uint8_t* m_data;
  size_t m_size;
};

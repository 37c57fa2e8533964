#pragma once

// An MXF byte window over bytes in memory, for tests and fuzzers of the
// file walk that do not go through a data reader.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/mxf/ByteWindow.h"

namespace mxftest {

// A window of CAPACITY bytes over bytes in memory, refilled on demand. It
// counts its resizes; skips take the interface's default (a seek).
class VectorWindow : public Vrk_Mxf::IByteWindow {
 public:
  VectorWindow(const std::vector<uint8_t>& file, uint32_t capacity) : m_file(file), m_capacity(capacity) {}
  uint64_t WindowPosition() const override { return m_start + m_read; }
  bool WindowSeek(uint64_t offset) override {
    if (offset >= m_start && offset <= m_start + m_filled) {
      m_read = static_cast<uint32_t>(offset - m_start);
    } else {
      m_start = offset;
      m_read = m_filled = 0;
    }
    return true;
  }
  bool WindowEnsure(uint32_t n) override {
    if (WindowAvailable() >= n) return true;
    m_start += m_read;
    m_read = 0;
    const uint64_t left = m_start < m_file.size() ? m_file.size() - m_start : 0;
    m_filled = static_cast<uint32_t>(std::min<uint64_t>(left, m_capacity));
    return m_filled >= n;
  }
  const uint8_t* WindowData() const override {
    return m_file.data() + std::min<uint64_t>(m_start + m_read, m_file.size());
  }
  uint32_t WindowAvailable() const override { return m_filled - m_read; }
  void WindowConsume(uint32_t n) override { m_read += n; }
  int64_t WindowFileSize() const override { return static_cast<int64_t>(m_file.size()); }
  uint32_t WindowCapacity() const override { return m_capacity; }
  bool WindowResize(uint32_t capacity) override {
    ++resizes;
    m_capacity = capacity;
    m_filled = std::min(m_filled, m_read + capacity);
    return true;
  }
  int resizes = 0;

 private:
  const std::vector<uint8_t>& m_file;
  uint32_t m_capacity;
  uint64_t m_start = 0;
  uint32_t m_read = 0, m_filled = 0;
};

}  // namespace mxftest

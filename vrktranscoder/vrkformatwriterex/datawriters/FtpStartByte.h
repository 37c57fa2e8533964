#pragma once

// Servers such as vsftpd open a store restarted at offset 0 anew, cutting the
// file there: a writer that goes back to write its header again would lose
// all that follows it. An FTP writer going back to the start restarts at 1
// instead and keeps the first byte it wrote there (a header's first byte does
// not change: a box size's high byte, the "R" of RIFF, a partition key).
// Where that byte is not known (an append to a file whose size the server did
// not tell) the store restarts at 0 as asked.

#include <cstdint>
#include <optional>

class CFtpStartByte {
 public:
  static constexpr std::int64_t kUnknown = -1;

  // A transfer opened with the next write landing at OFFSET (kUnknown: an
  // append whose start is not known).
  void Opened(std::int64_t offset) {
    m_offset = offset;
    m_first.reset();
    m_skip = false;
  }
  // The offset a store going to POSITION restarts at: 1 in place of 0 when
  // the first byte is known.
  std::int64_t RestartAt(std::uint64_t position) {
    m_offset = static_cast<std::int64_t>(position);
    m_skip = position == 0 && m_first.has_value();
    return m_skip ? 1 : m_offset;
  }
  // Leading bytes of a write of DATA not to send (the kept first byte), or -1
  // when the write would change the first byte, which cannot be written again.
  int Skip(const void* data, std::uint32_t length) const {
    if (!m_skip || length == 0) return 0;
    return *static_cast<const std::uint8_t*>(data) == *m_first ? 1 : -1;
  }
  // A write of DATA made (the bytes skipped included).
  void Wrote(const void* data, std::uint32_t length) {
    if (length == 0) return;
    if (m_offset == 0) m_first = *static_cast<const std::uint8_t*>(data);
    if (m_offset != kUnknown) m_offset += length;
    m_skip = false;
  }

 private:
  std::int64_t m_offset = 0;
  std::optional<std::uint8_t> m_first;
  bool m_skip = false;
};

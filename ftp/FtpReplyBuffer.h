#pragma once

// The reply reader's buffer: finds complete FTP replies (RFC 959 three-digit
// codes, multi-line replies) in the bytes received on a control connection.

#include <cstddef>
#include <cstdint>
#include <string>

namespace VrkFtpClient {

class CFtpReplyBuffer {
 public:
  static constexpr size_t kSize = 4096;

  enum class Scan {
    Reply,     // a complete reply was found
    NeedMore,  // receive more into FreeSpace()
    Full,      // the buffer is full without a final line: its bytes are dropped
  };

  // Starts reading one reply: the bytes kept after the previous reply are scanned first.
  void Begin();
  // Looks for the next final line. On Reply, TEXT is the reply without its
  // last CR LF and CODE its code; the bytes after it are kept for the next reply.
  Scan Next(std::string& text, int& code);

  char* FreeSpace() { return m_buf + m_used; }
  size_t FreeSize() const { return kSize - m_used; }
  void Commit(size_t n) { m_used += n; }

  // Drops everything received.
  void Clear() { m_carry = 0, m_used = 0; }
  uint16_t CarryOver() const { return m_carry; }

 private:
  char m_buf[kSize];
  uint16_t m_carry = 0;  // bytes at the buffer start that follow the last reply returned
  size_t m_used = 0;
  size_t m_scan = 0;
  size_t m_lineStart = 0;
  size_t m_replyStart = 0;
  bool m_inReply = false;
};

}  // namespace VrkFtpClient

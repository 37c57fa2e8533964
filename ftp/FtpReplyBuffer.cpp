#include "ftp/FtpReplyBuffer.h"

#include <cstring>

namespace VrkFtpClient {

namespace {
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void CFtpReplyBuffer::Begin() {
  m_used = m_carry;
  m_scan = m_lineStart = m_replyStart = 0;
  m_inReply = false;
}

CFtpReplyBuffer::Scan CFtpReplyBuffer::Next(std::string& text, int& code) {
  // Stops one byte short of the end: a CR there may meet its LF in the next receive.
  while (m_scan + 1 < m_used) {
    if (m_buf[m_scan] != '\r' || m_buf[m_scan + 1] != '\n') {
      ++m_scan;
      continue;
    }
    const size_t lineEnd = m_scan + 2;
    const size_t length = lineEnd - m_lineStart;
    const char* line = m_buf + m_lineStart;
    bool final = false;
    if (length < 6) {
      m_inReply = false;
    } else if (IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2])) {
      if (line[3] == ' ') {
        m_inReply = true;
        final = true;
      } else if (line[3] == '-') {
        m_inReply = true;
      }
    }
    if (final) {
      text.assign(m_buf + m_replyStart, m_scan - m_replyStart);
      code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      const size_t rest = m_used - lineEnd;
      std::memmove(m_buf, m_buf + lineEnd, rest);
      m_carry = static_cast<uint16_t>(rest);
      m_used = rest;
      m_scan = m_lineStart = m_replyStart = 0;
      m_inReply = false;
      return Scan::Reply;
    }
    m_lineStart = lineEnd;
    if (!m_inReply) m_replyStart = m_lineStart;
    m_scan = lineEnd;
  }
  if (m_used >= kSize) {
    Clear();
    return Scan::Full;
  }
  return Scan::NeedMore;
}

}  // namespace VrkFtpClient

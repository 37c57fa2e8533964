/*
 * Collects streamed text in m_line, which starts out as the prefix, and hands it to the logger at
 * each newline. Single characters come through overflow and runs of text through xsputn; both end
 * a line in EndLine.
 */
#include "jobs/model/Log4cxxStream.h"

#include <cstring>

#include "toolbox/log/Loggers.h"

log4cxxStreamBuf::log4cxxStreamBuf(const std::string& prefix, const std::string& loggerName)
    : m_logger(log4cxx::Logger::getLogger(loggerName)), m_prefix(prefix), m_line(prefix) {
  // No put area: text arrives through xsputn and overflow.
  setp(nullptr, nullptr);
}

bool log4cxxStreamBuf::Writes() const { return VrkTbx::Log::ReachesAppender(m_logger, log4cxx::Level::getWarn()); }

void log4cxxStreamBuf::EndLine() {
  // A line no appender takes is not made into an event.
  if (Writes()) LOG4CXX_WARN(m_logger, m_line);
  // Done even when nothing was logged, so a dropped line does not run into the next one.
  m_line.assign(m_prefix);
}

log4cxxStreamBuf::int_type log4cxxStreamBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::eof();
  const char c = traits_type::to_char_type(ch);
  if (c == '\n')
    EndLine();
  else
    m_line += c;
  return ch;
}

// Splits the run at newlines: "a\nb" logs the prefix with "a" and leaves the prefix with "b"
// waiting.
std::streamsize log4cxxStreamBuf::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize at = 0; at < n;) {
    const auto* end = static_cast<const char*>(std::memchr(s + at, '\n', static_cast<size_t>(n - at)));
    const std::streamsize stop = end != nullptr ? end - s : n;
    m_line.append(s + at, static_cast<size_t>(stop - at));
    at = stop;
    if (end != nullptr) {
      EndLine();
      ++at;
    }
  }
  return n;
}

log4cxxStream::log4cxxStream(const std::string& loggerName, const std::string& prefix)
    : std::ostream(nullptr), m_buf(prefix, loggerName) {
  // The base is constructed before m_buf, so it starts with no buffer and in a bad state. Setting
  // the buffer here also clears that state.
  rdbuf(&m_buf);
}

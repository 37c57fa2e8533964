#include "jobs/model/Log4cxxStream.h"

log4cxxStreamBuf::log4cxxStreamBuf(const std::string& prefix, const std::string& loggerName)
    : m_logger(log4cxx::Logger::getLogger(loggerName)), m_prefix(prefix) {
  // No put area: every character goes through overflow.
  setp(nullptr, nullptr);
  m_line << m_prefix;
}

log4cxxStreamBuf::int_type log4cxxStreamBuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::eof();
  const char c = traits_type::to_char_type(ch);
  if (c == '\n') {
    if (m_logger->isWarnEnabled()) LOG4CXX_WARN(m_logger, m_line.str());
    m_line.str(std::string());
    m_line.clear();
    m_line << m_prefix;
  } else {
    m_line << c;
  }
  return ch;
}

log4cxxStream::log4cxxStream(const std::string& loggerName, const std::string& prefix)
    : std::ostream(nullptr), m_buf(prefix, loggerName) {
  rdbuf(&m_buf);
}

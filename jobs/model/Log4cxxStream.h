#pragma once

#include <log4cxx/logger.h>

#include <ostream>
#include <streambuf>
#include <string>

// An output stream whose every complete line becomes one warning event of a
// logger, after a fixed prefix. Text after the last newline is not logged.
class log4cxxStreamBuf : public std::streambuf {
 public:
  log4cxxStreamBuf(const std::string& prefix, const std::string& loggerName);
  // False while a line would reach no appender (its text need not be made).
  bool Writes() const;

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  void EndLine();
  log4cxx::LoggerPtr m_logger;
  std::string m_prefix;
  std::string m_line;
};

class log4cxxStream : public std::ostream {
 public:
  log4cxxStream(const std::string& loggerName, const std::string& prefix);

 private:
  log4cxxStreamBuf m_buf;
};

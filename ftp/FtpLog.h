#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include <log4cxx/logger.h>

namespace VrkFtpClient {
// The FTP client's logger, below the program's main logger.
inline log4cxx::LoggerPtr ClientLog() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core.VrkFtpClient");
  return logger;
}

// Eight upper-case hex digits, the way the logs show handles and error codes.
inline std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}
}  // namespace VrkFtpClient

#pragma once

#include <log4cxx/logger.h>

namespace VrkFtpClient {
// The FTP client's logger, below the program's main logger.
inline log4cxx::LoggerPtr ClientLog() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core.VrkFtpClient");
  return logger;
}
}  // namespace VrkFtpClient

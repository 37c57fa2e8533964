#pragma once

#include <log4cxx/logger.h>

// The program's core logger.
inline log4cxx::LoggerPtr WriterLogger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  return logger;
}

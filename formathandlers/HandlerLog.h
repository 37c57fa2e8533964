#pragma once

#include <log4cxx/logger.h>

// The program's core logger, shared by the format helpers.
inline log4cxx::LoggerPtr FormatHelperLogger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  return logger;
}

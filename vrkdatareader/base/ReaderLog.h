#pragma once

#include <log4cxx/logger.h>

// The logger of every media reader.
inline log4cxx::LoggerPtr VrkReaderLogger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  return logger;
}

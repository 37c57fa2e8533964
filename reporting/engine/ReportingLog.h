/*
 * Hands the reporting code one shared logger, looked up on first use.
 */
#pragma once

#include <log4cxx/logger.h>

namespace reporting {

inline const log4cxx::LoggerPtr& ReportingLog() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.reporting");
  return logger;
}

}  // namespace reporting

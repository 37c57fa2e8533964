#pragma once

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <sstream>
#include <string>

namespace qvn::jobio {

log4cxx::LoggerPtr CoreLogger();  // "quorvane.core"
log4cxx::LoggerPtr JobsLogger();  // "quorvane.jobs"

// One line with the location source (the class) and operation names.
void LogAt(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, const char* pszSource,
           const char* pszOperation, const std::string& sMessage);

}  // namespace qvn::jobio

#define QVN_JOBIO_LOG(logger, level, source, operation, stream)                                  \
  do {                                                                                          \
    const log4cxx::LoggerPtr& qvnJobioLogger_ = (logger);                                       \
    if (qvnJobioLogger_->isEnabledFor(level)) {                                                 \
      std::ostringstream qvnJobioStream_;                                                       \
      qvnJobioStream_ << stream;                                                                \
      ::qvn::jobio::LogAt(qvnJobioLogger_, (level), (source), (operation), qvnJobioStream_.str()); \
    }                                                                                           \
  } while (0)

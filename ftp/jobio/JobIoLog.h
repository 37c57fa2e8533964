/*
 * Gives the job code one logging macro that checks the level, builds the text in a local stream
 * and passes it to LogAt with the source and operation names.
 */
#pragma once

#include <log4cxx/level.h>
#include <log4cxx/logger.h>

#include <sstream>
#include <string>

#include "toolbox/log/Loggers.h"

namespace qvn::jobio {

using VrkTbx::Log::CoreLog;
using VrkTbx::Log::JobsLog;

// One line with the location source (the class) and operation names.
void LogAt(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, const char* pszSource,
           const char* pszOperation, const std::string& sMessage);

}  // namespace qvn::jobio

// The stream argument is pasted unparenthesised so that callers can chain <<, and it is evaluated
// only when the level is enabled, so it must carry no needed side effects. The do/while makes the
// macro a single statement.
#define QVN_JOBIO_LOG(logger, level, source, operation, stream)                                  \
  do {                                                                                          \
    const log4cxx::LoggerPtr& qvnJobioLogger_ = (logger);                                       \
    if (qvnJobioLogger_->isEnabledFor(level)) {                                                 \
      std::ostringstream qvnJobioStream_;                                                       \
      qvnJobioStream_ << stream;                                                                \
      ::qvn::jobio::LogAt(qvnJobioLogger_, (level), (source), (operation), qvnJobioStream_.str()); \
    }                                                                                           \
  } while (0)

#pragma once

#include <log4cxx/logger.h>

#include "jobs/model/XStatus.h"

namespace qvn::jobedl {

// The logger of every part of the EDL processing.
log4cxx::LoggerPtr EdlLog();

}  // namespace qvn::jobedl

// Uniform failure reporting of the EDL processing: the first error fixes the
// meta job's status code, every error adds its text and a log line.
class COvxGbMetaProcErrorHandler {
 public:
  static constexpr int kMessageBufferSize = 1024;

  COvxGbMetaProcErrorHandler() = default;
  virtual ~COvxGbMetaProcErrorHandler() = default;

  // Returns `result` so a failing operation can end with `return SetError(...)`.
  // `prefix` and `format` may be null; a message longer than the buffer is cut.
  int SetError(const char* prefix, int code, int result, const char* format, ...)
      __attribute__((format(printf, 5, 6)));

  // Not owned; while null, errors are only logged.
  XStatusInterface* jobStatus = nullptr;
};

/*
 * Gives the EDL code one shared logger and one failure path that updates the job status, logs, and
 * hands back the caller's result.
 */
#include "jobs/edl/MetaProcErrorHandler.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace qvn::jobedl {

log4cxx::LoggerPtr EdlLog() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.jobs.edlbackup");
  return logger;
}

}  // namespace qvn::jobedl

int COvxGbMetaProcErrorHandler::SetError(const char* prefix, int code, int result, const char* format,
                                         ...) {
  // Only a status still ok takes the code, so a follow-up failure adds its text without replacing
  // the first code.
  if (jobStatus != nullptr && jobStatus->IsOk()) {
    jobStatus->SetCode(static_cast<XStatusCode>(code));
    jobStatus->AppendMessage(std::string());
  }
  if (format == nullptr) {
    LOG4CXX_WARN(qvn::jobedl::EdlLog(),
                 "EDL Backup : Triggering error code without description [" << code << "]");
    return result;
  }
  char buffer[kMessageBufferSize];
  va_list args;
  va_start(args, format);
  // Writes at most 1023 characters plus the terminator: a 1500-character message loses its last
  // 477.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  const std::string text(buffer);
  if (jobStatus != nullptr) jobStatus->AppendMessage(text);
  if (prefix != nullptr) {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), prefix << " " << text);
  } else {
    LOG4CXX_ERROR(qvn::jobedl::EdlLog(), "EDL Backup : " << text);
  }
  return result;
}

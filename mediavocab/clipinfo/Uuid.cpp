#include "mediavocab/clipinfo/Uuid.h"

#include <uuid/uuid.h>

#include <atomic>

#include <log4cxx/logger.h>

namespace qvn {

std::string MakeUuidString() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  uuid_t id;
  // -1: made without the uuid daemon, so unique only among this computer's
  // callers of the clock file.
  // Without the daemon (an optional service) the UUID is still valid and
  // unique among this computer's: said once, as a fact, not as an error.
  static std::atomic<bool> told{false};
  if (uuid_generate_time_safe(id) != 0 && !told.exchange(true)) {
    LOG4CXX_INFO(logger, "UUIDs are made without the uuidd time service: each is unique to this computer only"
                         " (see uuid_generate_time_safe(3))");
  }
  if (uuid_is_null(id)) {
    LOG4CXX_ERROR(logger, "Can't create a valid GUID.");
    return {};
  }
  char text[37];
  uuid_unparse_upper(id, text);
  return std::string(text, 36);
}

}  // namespace qvn

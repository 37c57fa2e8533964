#include "qvn_lib/settings/Uuid.h"

#include <uuid/uuid.h>

#include <log4cxx/logger.h>

namespace qvn {

std::string MakeUuidString() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  uuid_t id;
  // -1: made without the uuid daemon, so unique only among this computer's
  // callers of the clock file.
  if (uuid_generate_time_safe(id) != 0) {
    LOG4CXX_ERROR(logger, "Can't create a valid UUID : the UUID is guaranteed to be unique to this computer only"
                          " (no uuidd time service; see uuid_generate_time_safe(3))");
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

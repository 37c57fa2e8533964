/*
 * Looks the logger up on the first call and keeps it.
 */
#include "transcoder/grabs/GrabsLog.h"

namespace qvn::grabs {
log4cxx::LoggerPtr Logger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.transcoder");
  return logger;
}
}  // namespace qvn::grabs

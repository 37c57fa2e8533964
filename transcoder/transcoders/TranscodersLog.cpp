/*
 * Hands out one shared log4cxx logger, fetched once on first use.
 */
#include "transcoder/transcoders/TranscodersLog.h"

namespace qvn::transcoders {
log4cxx::LoggerPtr Logger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.transcoder");
  return logger;
}
}  // namespace qvn::transcoders

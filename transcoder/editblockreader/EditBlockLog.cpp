/*
 * Looks the logger up on the first call and hands out that one afterwards.
 */
#include "transcoder/editblockreader/EditBlockLog.h"

namespace VrkEditBlockReader {

log4cxx::LoggerPtr EditBlockLogger() {
  static log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("vrkedit.editblockreader");
  return logger;
}

}  // namespace VrkEditBlockReader

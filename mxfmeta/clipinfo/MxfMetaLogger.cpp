/*
 * Sends messages to one named log4cxx logger, looked up on first use, unless the caller passes a
 * logger of its own.
 */
#include "mxfmeta/clipinfo/MxfMetaLogger.h"

#include <log4cxx/level.h>
#include <log4cxx/spi/location/locationinfo.h>

log4cxx::LoggerPtr GetMxfMetaLogger() {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.mxfmeta");
  return logger;
}

bool MxfMetaLogEnabled(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level) {
  const log4cxx::LoggerPtr& l = logger ? logger : GetMxfMetaLogger();
  return l->isEnabledFor(level);
}

void MxfMetaLog(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, const char* pszFile,
                const char* pszFunction, const std::string& sMessage) {
  const log4cxx::LoggerPtr& l = logger ? logger : GetMxfMetaLogger();
  if (!l->isEnabledFor(level)) return;
  l->forcedLog(level, sMessage, log4cxx::spi::LocationInfo(pszFile, pszFile, pszFunction, 0));
}

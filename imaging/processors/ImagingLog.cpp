/*
 * Writes a message through log4cxx, treating any level other than Error as a warning.
 */
#include "imaging/processors/ImagingLog.h"

#include <log4cxx/level.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/location/locationinfo.h>

void ImagingLog(LogLevel level, const char* pszFile, const char* pszFunction, int nLine,
                const std::string& sText) {
  static const log4cxx::LoggerPtr logger = log4cxx::Logger::getLogger("quorvane.core");
  const log4cxx::LevelPtr lvl = level == LogLevel::Error ? log4cxx::Level::getError() : log4cxx::Level::getWarn();
  if (!logger->isEnabledFor(lvl)) return;
  // The level was checked above, so forcedLog skips a second check.
  logger->forcedLog(lvl, sText, log4cxx::spi::LocationInfo(pszFile, pszFile, pszFunction, nLine));
}

/*
 * Writes an already built message through forcedLog, which skips the level check that
 * QVN_JOBIO_LOG has made before calling.
 */
#include "ftp/jobio/JobIoLog.h"

#include <log4cxx/spi/location/locationinfo.h>

namespace qvn::jobio {

void LogAt(const log4cxx::LoggerPtr& logger, const log4cxx::LevelPtr& level, const char* pszSource,
           const char* pszOperation, const std::string& sMessage) {
  logger->forcedLog(level, sMessage, log4cxx::spi::LocationInfo(pszSource, pszSource, pszOperation, 0));
}

}  // namespace qvn::jobio

/*
 * Gives the clip-metadata classes one path into log4cxx. A caller can test the level with
 * MxfMetaLogEnabled before building its text with MxfMetaFormatV; MxfMetaLog checks the level
 * again and passes the finished line on.
 */
#include "mediavocab/clipmeta/clipinfo/MxfMetaLogger.h"

#include <log4cxx/level.h>
#include <log4cxx/spi/location/locationinfo.h>

#include <cstdio>

log4cxx::LoggerPtr GetMxfMetaLogger() {
  // Never destroyed: readers and writers on workers may log while the process exits.
  static const auto* logger = new log4cxx::LoggerPtr(log4cxx::Logger::getLogger("quorvane.mxfmeta"));
  return *logger;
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

std::string MxfMetaFormatV(const char* pszFormat, va_list args) {
  // The measuring pass uses up the list it reads, so it gets a copy and args stays intact for the
  // writing pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, pszFormat, copy);
  va_end(copy);
  std::string s(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(s.data(), s.size() + 1, pszFormat, args);
  return s;
}

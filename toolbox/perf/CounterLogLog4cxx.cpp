/*
 * Passes the counter logger's wide-character lines to log4cxx; a null logger, a null line or
 * disabled INFO returns before the line is copied and converted.
 */
#include "toolbox/perf/CounterLogLog4cxx.h"

#include "toolbox/log/CodePage.h"

#include <log4cxx/logger.h>

#include <string>

namespace VRK::CounterLogger {

void LogLineToLogger(std::uintptr_t nUser, const wchar_t* pwszLine) {
  auto* pLogger = reinterpret_cast<log4cxx::Logger*>(nUser);
  if (pLogger == nullptr || pwszLine == nullptr || !pLogger->isInfoEnabled()) return;
  std::wstring line(pwszLine);
  if (!line.empty() && line.back() == L'\n') line.pop_back();
  pLogger->info(WideToUtf8(line));
}

}  // namespace VRK::CounterLogger

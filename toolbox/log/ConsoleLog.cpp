#include "toolbox/log/ConsoleLog.h"

#include <cstdarg>
#include <cstdio>

CConsoleLog::CConsoleLog() : m_hMutex(VrkTbx::detail::CreateLogMutex("UelnypzBecal_zxt&@_")) {}

CConsoleLog::~CConsoleLog() = default;

void CConsoleLog::Printf(const char* pszFormat, ...) {
  if (!m_hMutex) return;
  VrkTbx::detail::CLogMutexLock lock(*m_hMutex);
  if (!lock.Owned()) return;
  va_list args;
  va_start(args, pszFormat);
  std::vfprintf(stdout, pszFormat, args);
  va_end(args);
  std::fflush(stdout);
}

void CConsoleLog::Close() { m_hMutex.reset(); }

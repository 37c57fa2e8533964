/*
 * Formats, masks and prints console text while holding a named mutex shared between processes.
 */
#include "toolbox/log/ConsoleLog.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "toolbox/text/Secrets.h"

CConsoleLog::CConsoleLog() : m_hMutex(VrkTbx::detail::CreateLogMutex("UelnypzBecal_zxt&@_")) {}

CConsoleLog::~CConsoleLog() = default;

void CConsoleLog::Printf(const char* pszFormat, ...) {
  if (!m_hMutex) return;
  VrkTbx::detail::CLogMutexLock lock(*m_hMutex);
  if (!lock.Owned()) return;
  va_list args;
  va_start(args, pszFormat);
  va_list copy;
  va_copy(copy, args);
  // Measures the length on a copy, since the second pass needs the arguments unread.
  const int n = pszFormat ? std::vsnprintf(nullptr, 0, pszFormat, copy) : 0;
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  // The extra byte is the string's own terminator.
  if (n > 0) std::vsnprintf(text.data(), text.size() + 1, pszFormat, args);
  va_end(args);
  // The console is a log like the others: its secrets are masked.
  const std::string masked = VrkTbx::MaskSecrets(text, VrkTbx::BareServers::kWords);
  std::fwrite(masked.data(), 1, masked.size(), stdout);
  // Flushed before the lock is released, so other holders' output cannot cut in.
  std::fflush(stdout);
}

// Later Printf calls return at once.
void CConsoleLog::Close() { m_hMutex.reset(); }

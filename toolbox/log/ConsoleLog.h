#pragma once

#include <memory>

#include "toolbox/log/LogMutex.h"

// Console output serialised across all processes of the machine.
class CConsoleLog {
 public:
  CConsoleLog();
  ~CConsoleLog();
  CConsoleLog(const CConsoleLog&) = delete;
  CConsoleLog& operator=(const CConsoleLog&) = delete;

  // Prints nothing when the mutex could not be created.
  void Printf(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  void Close();

 private:
  std::unique_ptr<VrkTbx::detail::CLogMutex> m_hMutex;
};

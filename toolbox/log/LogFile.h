#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>

#include "toolbox/log/CodePage.h"

namespace VrkTbx::detail {
class CLogMutex;
}

// Receives every line of a redirected log: the user value given with the
// callback and the line (no stamp, no line end).
using PFN_TBXLOG_CALLBACK = void (*)(std::uintptr_t nUser, const char* pszText);

// A size-limited text log that several processes may append to. Lines are
// stamped; a machine-wide mutex named after the file serialises all writers
// of a file of that name; a file that grows past its limit moves to a backup
// name (last character of the path replaced by '~') and starts again.
class CLogFile {
 public:
  // Milliseconds of a steady clock, used for the once-a-second size check.
  using PFN_TICKS = uint64_t (*)();
  // `pfnTicks` null: the real steady clock.
  explicit CLogFile(PFN_TICKS pfnTicks = nullptr);
  virtual ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // 1 on success, 0 on failure (the object is then closed). With a callback
  // set: 1, and nothing is opened.
  virtual int Open(const char* pszPath, uint32_t dwMaxBytes);
  virtual int Close();
  virtual int Reset();
  virtual bool IsOpen();
  virtual int WriteNewLine();
  virtual int PrintfW(const wchar_t* pwszFormat, ...);
  virtual int Printf(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  virtual int VPrintfW(const wchar_t* pwszFormat, va_list args);
  virtual int VPrintf(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0)));
  virtual int WriteW(const wchar_t* pwszText);
  // 1 when the text was written completely (or handed to the callback).
  virtual int Write(const char* pszText);
  virtual const char* GetFileName();
  virtual void SetCallback(std::uintptr_t nUser, PFN_TBXLOG_CALLBACK pfnCallback);

  bool m_bEcho = false;
  bool m_bEnabled = true;

 protected:
  // The stamped line as VPrintf builds it (without callback).
  static std::string StampLine(const std::string& sMessage);
  std::string FormatLine(const char* pszFormat, va_list args) const;
  std::wstring FormatLineW(const wchar_t* pwszFormat, va_list args) const;

  const PFN_TICKS m_pfnTicks;
  uint64_t m_dwLastCheck = 0;
  // When a renamed file was last looked for.
  uint64_t m_dwLastFollow = 0;
  int m_hFile = -1;
  // The file's size when last asked (at m_dwLastSize) plus this process's
  // lines since.
  bool m_bSizeKnown = false;
  uint64_t m_qwKnownSize = 0;
  uint64_t m_dwLastSize = 0;
  std::unique_ptr<VrkTbx::detail::CLogMutex> m_hMutex;
  uint32_t m_dwMaxBytes = 0;
  std::string m_szFileName;
  PFN_TBXLOG_CALLBACK m_pfnCallback = nullptr;
  std::uintptr_t m_nUser = 0;

 private:
  int ResetLocked();
  void FollowRenamedFile();
  // Every change of m_hFile goes through it: the known size is then unknown.
  void SetHandle(int fd);
  // Asks the file's size; false (size unknown) when it cannot be had.
  bool MeasureSize(uint64_t now);
  uint64_t Ticks() const;
};

/*
 * Routes formatted lines to a log file that is shared by the process, owned by one object or
 * borrowed from another. The ownership flag decides whether DropOwned deletes the file, and each
 * change of log goes through it first.
 */
#include "mediavocab/clipmeta/common/VrkMXFLog.h"

#include <cstdarg>

#include "toolbox/log/LogFile.h"

CLogFile* VrkMXFGetGlobalLog() {
  // Never destroyed: objects with static lifetime may log while exiting.
  static CLogFile* const s_pLog = new CLogFile();
  return s_pLog;
}

int VrkMXFSetGlobalLog(const char* pszPath, uint32_t dwMaxBytes) {
  CLogFile* pLog = VrkMXFGetGlobalLog();
  if (pszPath != nullptr) return pLog->Open(pszPath, dwMaxBytes);
  // Closing a log that is not open counts as success.
  return pLog->IsOpen() ? pLog->Close() : 1;
}

VrkMXFLog::VrkMXFLog() : m_pLogFile(VrkMXFGetGlobalLog()) {}

VrkMXFLog::~VrkMXFLog() { DropOwned(); }

void VrkMXFLog::DropOwned() {
  if (m_bOwnsLogFile) delete m_pLogFile;
  m_pLogFile = nullptr;
  m_bOwnsLogFile = false;
}

int VrkMXFLog::SetLogFile(const char* pszPath, uint32_t dwMaxBytes) {
  // The old log is gone before the new path is tried, so a failed open leaves the object without
  // one.
  DropOwned();
  if (pszPath == nullptr) return 1;
  if (*pszPath == '\0') {
    m_pLogFile = VrkMXFGetGlobalLog();
    return 1;
  }
  auto* pLog = new CLogFile();
  if (pLog->Open(pszPath, dwMaxBytes) != 1) {
    delete pLog;
    return 0;
  }
  m_pLogFile = pLog;
  m_bOwnsLogFile = true;
  return 1;
}

void VrkMXFLog::UseLogOf(const VrkMXFLog* pOther) {
  DropOwned();
  // Only the pointer is copied: a file owned by the other object must outlive its use here.
  m_pLogFile = pOther != nullptr ? pOther->m_pLogFile : nullptr;
}

int VrkMXFLog::Log(const char* pszFormat, ...) {
  if (m_pLogFile == nullptr) return 1;
  va_list args;
  va_start(args, pszFormat);
  const int rc = m_pLogFile->VPrintf(pszFormat, args);
  va_end(args);
  return rc;
}

uint32_t VrkMXFLog::Fail(uint32_t dwCode, const char* pszFormat, ...) {
  if (m_pLogFile != nullptr) {
    va_list args;
    va_start(args, pszFormat);
    m_pLogFile->VPrintf(pszFormat, args);
    va_end(args);
  }
  return dwCode;
}

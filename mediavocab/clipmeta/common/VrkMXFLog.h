#pragma once

#include <cstdint>

class CLogFile;

// Log base of every VrkMXF class: lines go to the process-wide VrkMXF log
// unless the object is given a file of its own or another object's log.
class VrkMXFLog {
 public:
  VrkMXFLog();
  VrkMXFLog(const VrkMXFLog&) = delete;
  VrkMXFLog& operator=(const VrkMXFLog&) = delete;
  virtual ~VrkMXFLog();

  // Null path: no log (1). Empty path: the process-wide log (1). Otherwise a
  // file of this object's own: 1 when it opened, 0 (and no log) when not.
  virtual int SetLogFile(const char* pszPath, uint32_t dwMaxBytes);
  // Writes to the other object's log (not owned), or to none for null.
  void UseLogOf(const VrkMXFLog* pOther);
  // One line; 1 without a log.
  int Log(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

 protected:
  // Logs "(<operation>) <message>" and answers dwCode, for the failure paths.
  uint32_t Fail(uint32_t dwCode, const char* pszFormat, ...) __attribute__((format(printf, 3, 4)));

 private:
  void DropOwned();

  CLogFile* m_pLogFile = nullptr;
  bool m_bOwnsLogFile = false;
};

// Opens (path) or closes (null) the process-wide VrkMXF log.
int VrkMXFSetGlobalLog(const char* pszPath, uint32_t dwMaxBytes);
// The process-wide VrkMXF log (never null; closed until opened).
CLogFile* VrkMXFGetGlobalLog();

#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "platform/win32/ProcessMutex.h"

namespace VrkTbx::detail {

// The machine-wide lock of a log file or of the console: a recursive
// in-process mutex, then the process-shared mutex of the name
// (qvn::platform::ProcessMutex: no system call while no other process wants
// it). It writes no owner record: a lock left by a dead owner is simply taken
// over, as the log only appends whole lines.
class CLogMutex {
 public:
  // Throws std::system_error when the mutex file cannot be opened.
  explicit CLogMutex(const std::string& sName);
  ~CLogMutex();
  CLogMutex(const CLogMutex&) = delete;
  CLogMutex& operator=(const CLogMutex&) = delete;

  bool Lock();
  void Unlock();

 private:
  qvn::platform::ProcessMutex m_shared;
  std::recursive_mutex m_mutex;
  unsigned m_generation = 0;  // of the process m_nDepth belongs to
  // Changed only by the thread holding m_mutex.
  int m_nDepth = 0;
};

// nullptr when the mutex file cannot be opened.
std::unique_ptr<CLogMutex> CreateLogMutex(const std::string& sName);

// Holds the lock for a scope, waiting without time-out.
class CLogMutexLock {
 public:
  explicit CLogMutexLock(CLogMutex& m);
  ~CLogMutexLock();
  CLogMutexLock(const CLogMutexLock&) = delete;
  CLogMutexLock& operator=(const CLogMutexLock&) = delete;
  bool Owned() const { return m_bOwned; }

 private:
  CLogMutex& m_m;
  bool m_bOwned;
};

}  // namespace VrkTbx::detail

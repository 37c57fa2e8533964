#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>

namespace VrkTbx::detail {

// The machine-wide lock of a log file or of the console: a recursive
// in-process mutex, then the flock of the lock file of the name (the file
// qvn::platform::NamedMutex uses, so both exclude each other). It writes no
// owner record: the kernel drops the flock of a process that dies, and the
// log only appends whole lines, so a lock left by a dead owner is simply
// taken over.
class CLogMutex {
 public:
  // Throws std::system_error when the lock file cannot be opened.
  explicit CLogMutex(const std::string& sName);
  ~CLogMutex();
  CLogMutex(const CLogMutex&) = delete;
  CLogMutex& operator=(const CLogMutex&) = delete;

  bool Lock();
  void Unlock();

 private:
  bool Reopen();

  std::string m_sFile;
  std::recursive_mutex m_mutex;
  int m_fd = -1;
  unsigned m_generation = 0;  // of the process that opened m_fd
  // Changed only by the thread holding m_mutex.
  int m_nDepth = 0;
};

// nullptr when the lock file cannot be opened.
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

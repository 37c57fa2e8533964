#pragma once

#include <memory>
#include <string>

namespace VrkTbx::detail {

// The machine-wide mutex of a log file or of the console, re-entrant for the
// thread that holds it.
class CLogMutex {
 public:
  virtual ~CLogMutex() = default;
  // nullptr when the mutex cannot be created.
  static std::unique_ptr<CLogMutex> Create(const std::string& sName);
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class CLogMutexLock {
 public:
  explicit CLogMutexLock(CLogMutex& m) : m_m(m) { m_m.Lock(); }
  ~CLogMutexLock() { m_m.Unlock(); }
  CLogMutexLock(const CLogMutexLock&) = delete;
  CLogMutexLock& operator=(const CLogMutexLock&) = delete;

 private:
  CLogMutex& m_m;
};

}  // namespace VrkTbx::detail

#pragma once

#include <memory>
#include <string>

#include "platform/win32/NamedMutex.h"

namespace VrkTbx::detail {

// The machine-wide mutex of a log file or of the console; nullptr when it
// cannot be created.
std::unique_ptr<qvn::platform::NamedMutex> CreateLogMutex(const std::string& sName);

// Holds the mutex for a scope, waiting without time-out. A mutex left by a
// dead owner is taken over: the log only appends whole lines.
class CLogMutexLock {
 public:
  explicit CLogMutexLock(qvn::platform::NamedMutex& m);
  ~CLogMutexLock();
  CLogMutexLock(const CLogMutexLock&) = delete;
  CLogMutexLock& operator=(const CLogMutexLock&) = delete;
  bool Owned() const { return m_bOwned; }

 private:
  qvn::platform::NamedMutex& m_m;
  bool m_bOwned;
};

}  // namespace VrkTbx::detail

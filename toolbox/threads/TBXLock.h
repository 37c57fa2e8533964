#pragma once

#include <cstdint>
#include <memory>

#include "platform/win32/TimedMutex.h"
#include "toolbox/threads/Event.h"

// An unnamed mutex, created not owned, waited for with the time-out given at
// construction. Re-entrant for the owning thread.
class CTBXLock {
 public:
  explicit CTBXLock(uint32_t dwTimeOut = VrkTbx::kInfinite);
  virtual ~CTBXLock();
  CTBXLock(const CTBXLock&) = delete;
  CTBXLock& operator=(const CTBXLock&) = delete;

  // 0 when acquired within the time-out (also when a thread ended while it
  // held the mutex), 1 on time-out or failure.
  int Lock();
  void Unlock();

 private:
  std::unique_ptr<qvn::platform::TimedMutex> m_hMutex;
  uint32_t m_dwTimeOut;
};

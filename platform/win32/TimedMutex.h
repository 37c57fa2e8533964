#pragma once

#include <cstdint>

#include <pthread.h>

#include "platform/win32/WaitTypes.h"

namespace qvn::platform {

// An unnamed mutex of one process, created not owned. The owning thread may
// lock it again (and unlocks as often). When the owner ends without unlocking,
// the next Lock gets the mutex and reports Abandoned, as the data it guards
// may be half-changed.
class TimedMutex {
 public:
  TimedMutex();  // throws std::system_error when the system refuses the mutex
  ~TimedMutex();
  TimedMutex(const TimedMutex&) = delete;
  TimedMutex& operator=(const TimedMutex&) = delete;

  // Signaled, Abandoned (both: now owned), TimedOut or Failed.
  WaitStatus Lock(uint32_t dwMilliseconds);
  // false when the calling thread does not own the mutex.
  bool Unlock();

 private:
  pthread_mutex_t m_mutex;
};

}  // namespace qvn::platform

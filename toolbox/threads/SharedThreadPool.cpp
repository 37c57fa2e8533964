#include "toolbox/threads/SharedThreadPool.h"

namespace VrkTbx::Thread {

VrkTbx::CCriticalSectionLock& SharedPoolLock() {
  // Never destroyed: users may leave during static destruction.
  static auto* lock = new VrkTbx::CCriticalSectionLock();
  return *lock;
}

}  // namespace VrkTbx::Thread

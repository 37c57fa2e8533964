#pragma once

#include <cstddef>

#include "toolbox/threads/CriticalSection.h"
#include "toolbox/threads/MultiThreads.h"

namespace VrkTbx::Thread {

// The process-wide critical section of the shared pools.
VrkTbx::CCriticalSectionLock& SharedPoolLock();

// One process-wide pool per context type, counted by its users: the first
// user's thread count makes it (with 64 KiB stack reservations), later users
// share it whatever they ask, and the last one to leave deletes it. The
// key-application image processor holds its workers this way.
template <class TContext>
class TSharedMultiThreads {
 public:
  static constexpr size_t kStackSize = 65536;

  // nThreads < 0 asks for no pool: null, not counted. Otherwise the shared
  // pool (nThreads 0: one worker per processor). Throws std::system_error when
  // the first user's workers cannot be made, and counts nothing then.
  static TMultiThreadsWithContext<TContext>* AddUser(int nThreads) {
    if (nThreads < 0) return nullptr;
    CScopeCriticalSection guard(&SharedPoolLock());
    if (s_pPool == nullptr) {
      auto* pPool = new TMultiThreadsWithContext<TContext>();
      try {
        pPool->Create(static_cast<unsigned>(nThreads), kStackSize);
      } catch (...) {
        delete pPool;
        throw;
      }
      s_pPool = pPool;
    }
    ++s_nUsers;
    return s_pPool;
  }

  // One user less; the pool goes with the last one.
  static void ReleaseUser() {
    TMultiThreadsWithContext<TContext>* pDelete = nullptr;
    {
      CScopeCriticalSection guard(&SharedPoolLock());
      if (s_nUsers == 0) return;
      if (--s_nUsers == 0) {
        pDelete = s_pPool;
        s_pPool = nullptr;
      }
    }
    delete pDelete;
  }

  static int GetUserCount() {
    CScopeCriticalSection guard(&SharedPoolLock());
    return s_nUsers;
  }

 private:
  static inline TMultiThreadsWithContext<TContext>* s_pPool = nullptr;
  static inline int s_nUsers = 0;
};

}  // namespace VrkTbx::Thread

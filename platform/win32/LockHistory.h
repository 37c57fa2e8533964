#pragma once

// ThreadSanitizer keeps the lock orders it has seen by the lock's address, and
// learns that a lock ended only from pthread_mutex_destroy, which libstdc++'s
// std::mutex and std::recursive_mutex never call. An object made where others
// lived (a stack frame, a recycled allocation) then inherits their orders and
// is reported for cycles that join locks of different objects. Its constructor
// hands its locks here before their first use; other builds do nothing.

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVN_TSAN_LOCK_HISTORY 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QVN_TSAN_LOCK_HISTORY 1
#endif
#if defined(QVN_TSAN_LOCK_HISTORY)
#include <sanitizer/tsan_interface.h>
#endif

namespace qvn::platform {

template <class... Locks>
inline void StartLockHistory([[maybe_unused]] Locks&... locks) {
#if defined(QVN_TSAN_LOCK_HISTORY)
  (__tsan_mutex_destroy(static_cast<void*>(&locks), 0), ...);
#endif
}

}  // namespace qvn::platform

#include "platform/win32/TimedMutex.h"

#include <cerrno>
#include <ctime>
#include <system_error>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVN_TSAN_MUTEX 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QVN_TSAN_MUTEX 1
#endif
#if defined(QVN_TSAN_MUTEX)
#include <sanitizer/tsan_interface.h>
#endif

namespace qvn::platform {

// A robust mutex: the kernel hands a mutex whose owner thread ended over to the
// next locker with EOWNERDEAD, which is exactly an abandoned Windows mutex.
TimedMutex::TimedMutex() {
  pthread_mutexattr_t attr;
  int rc = pthread_mutexattr_init(&attr);
  if (rc == 0) rc = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  if (rc == 0) rc = pthread_mutex_init(&m_mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (rc != 0) throw std::system_error(rc, std::generic_category(), "cannot create mutex");
}

TimedMutex::~TimedMutex() { pthread_mutex_destroy(&m_mutex); }

WaitStatus TimedMutex::Lock(uint32_t dwMilliseconds) {
  int rc;
  if (dwMilliseconds == kInfinite) {
    rc = pthread_mutex_lock(&m_mutex);
  } else if (dwMilliseconds == 0) {
    rc = pthread_mutex_trylock(&m_mutex);
  } else {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    ts.tv_sec += static_cast<time_t>(dwMilliseconds / 1000);
    ts.tv_nsec += static_cast<long>(dwMilliseconds % 1000) * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000L;
    }
#if defined(QVN_TSAN_MUTEX)
    // ThreadSanitizer intercepts lock, trylock and unlock of this mutex but
    // not clocklock: told here, it sees every acquisition.
    __tsan_mutex_pre_lock(&m_mutex, __tsan_mutex_try_lock);
    rc = pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &ts);
    __tsan_mutex_post_lock(&m_mutex,
                           rc == 0 || rc == EOWNERDEAD ? __tsan_mutex_try_lock
                                                       : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                           0);
#else
    rc = pthread_mutex_clocklock(&m_mutex, CLOCK_MONOTONIC, &ts);
#endif
  }
  switch (rc) {
    case 0:
      return WaitStatus::Signaled;
    case EOWNERDEAD:
      pthread_mutex_consistent(&m_mutex);
      return WaitStatus::Abandoned;
    case EBUSY:
    case ETIMEDOUT:
      return WaitStatus::TimedOut;
    default:
      return WaitStatus::Failed;
  }
}

bool TimedMutex::Unlock() { return pthread_mutex_unlock(&m_mutex) == 0; }

}  // namespace qvn::platform

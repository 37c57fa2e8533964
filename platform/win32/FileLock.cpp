/*
 * Takes an exclusive flock by one blocking call for an infinite wait, otherwise by non-blocking
 * tries against a steady-clock deadline.
 */
#include "platform/win32/FileLock.h"

#include <sched.h>
#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/win32/WaitTypes.h"

namespace qvn::platform {
namespace {

int LockOnce(int fd, bool bBlock) {
  for (;;) {
    if (::flock(fd, bBlock ? LOCK_EX : LOCK_EX | LOCK_NB) == 0) return 0;
    // A signal can interrupt flock before it gets the lock; that is retried, not reported.
    if (errno != EINTR) return errno;
  }
}

}  // namespace

int LockFileWithTimeout(int fd, uint32_t dwMilliseconds) {
  if (dwMilliseconds == kInfinite) return LockOnce(fd, true);
  // A free lock is taken without reading the clock.
  const int first = LockOnce(fd, false);
  if (first != EWOULDBLOCK) return first;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(dwMilliseconds);
  constexpr unsigned kYields = 32;
  auto pause = std::chrono::microseconds(25);
  for (unsigned nTries = 1;; ++nTries) {
    if (nTries > 1) {
      const int err = LockOnce(fd, false);
      if (err != EWOULDBLOCK) return err;
    }
    const auto now = Clock::now();
    if (now >= deadline) return EWOULDBLOCK;
    if (nTries <= kYields) {
      ::sched_yield();
    } else {
      // Clipped to the time left, so a last try follows at about the deadline. Pauses run 25, 50
      // and so on to 6400 microseconds, then stay at 10000.
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(10));
    }
  }
}

}  // namespace qvn::platform

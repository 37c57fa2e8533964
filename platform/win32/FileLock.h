#pragma once

#include <cstdint>

namespace qvn::platform {

// Takes the exclusive flock of FD, waiting at most dwMilliseconds (kInfinite:
// as long as it takes; 0: one try). flock has no time-out, so a bounded wait
// polls: a few yields for locks held only briefly, then sleeps that double up
// to 10 ms. Returns 0, EWOULDBLOCK when the lock was still held elsewhere at
// the deadline, or the errno of another failure.
int LockFileWithTimeout(int fd, uint32_t dwMilliseconds);

}  // namespace qvn::platform

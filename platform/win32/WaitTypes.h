#pragma once

#include <cstddef>
#include <cstdint>

namespace qvn::platform {

// Time-out value that waits without limit.
inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Most events one multi-object wait accepts.
inline constexpr size_t kMaxWaitEvents = 50;

enum class WaitStatus {
  Signaled,   // the object was signalled (for a wait on several: see the index)
  Abandoned,  // a mutex whose owner ended without releasing it; now owned by the caller
  TimedOut,
  Failed,     // bad arguments or a system failure; nothing was consumed
};

struct WaitResult {
  WaitStatus status = WaitStatus::Failed;
  // For a wait on any one of several events: the lowest index that was
  // signalled (and consumed when auto-reset). 0 otherwise.
  uint32_t index = 0;
};

}  // namespace qvn::platform

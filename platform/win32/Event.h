#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/win32/WaitTypes.h"

namespace qvn::platform {

enum class ResetMode { Auto, Manual };

// An unnamed kernel-style event. An auto-reset event lets exactly one wait
// through per Set and clears itself; a manual-reset event stays signalled
// until Reset. Usable from any thread; it must outlive every wait on it.
class Event {
 public:
  Event(ResetMode mode, bool bInitiallySignaled);
  ~Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Signaled or TimedOut.
  WaitStatus Wait(uint32_t dwMilliseconds);

  bool IsManualReset() const { return m_bManual; }

 private:
  friend WaitResult WaitForEvents(std::span<Event* const> events, bool bWaitAll,
                                  uint32_t dwMilliseconds);
  struct Waiter;

  std::mutex m_mutex;
  bool m_bSignaled;
  const bool m_bManual;
  std::vector<Waiter*> m_waiters;  // threads blocked in a wait that includes this event
};

// One wait on 1 to kMaxWaitEvents events.
// - bWaitAll false: returns as soon as one is signalled, with the lowest such
//   index; only that event is consumed when it is auto-reset.
// - bWaitAll true: returns when all are signalled at the same moment and then
//   consumes every auto-reset one at once; while not all are signalled none is
//   consumed. An event may appear only once.
// Failed for an empty list, more than kMaxWaitEvents, a null entry or a
// repeated event in a wait for all.
WaitResult WaitForEvents(std::span<Event* const> events, bool bWaitAll, uint32_t dwMilliseconds);

}  // namespace qvn::platform

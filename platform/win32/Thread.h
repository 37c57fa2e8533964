#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include <pthread.h>

#include "platform/win32/WaitTypes.h"

namespace qvn::platform {

// Kernel id of the calling thread; never 0.
uint32_t CurrentThreadId();

// A thread with a chosen stack size. There is no way to end it by force: its
// owner asks it to stop, joins with a time-out and, when it still runs,
// detaches it and keeps what it uses alive.
class Thread {
 public:
  // stackSize 0 takes the system's default; other sizes are raised to a floor
  // that leaves room for thread-local storage and guard pages. Throws
  // std::system_error when no thread can be made.
  Thread(std::function<void()> fn, size_t stackSize);
  // A thread neither joined nor detached is detached here.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Signaled once the function has returned and the thread is reaped,
  // TimedOut while it still runs, Failed after Detach or a successful Join.
  WaitStatus Join(uint32_t dwMilliseconds);
  void Detach();
  bool Joinable() const { return m_bJoinable; }
  uint32_t Id() const;

  static constexpr size_t kMinStackSize = 256 * 1024;

 private:
  struct State;
  static void* Main(void* arg) noexcept;

  std::shared_ptr<State> m_state;
  pthread_t m_thread{};
  bool m_bJoinable = false;
};

}  // namespace qvn::platform

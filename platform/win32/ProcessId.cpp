/*
 * Caches getpid() in an atomic on first use and registers, once, a fork handler that overwrites it
 * in the child.
 */
#include "platform/win32/ProcessId.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

namespace qvn::platform {
namespace {

std::atomic<pid_t> g_pid{0};

}  // namespace

pid_t CurrentProcessId() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_pid.store(::getpid(), std::memory_order_relaxed); });
    return true;
  }();
  (void)registered;
  pid_t pid = g_pid.load(std::memory_order_relaxed);
  // Threads racing here store the same id.
  if (pid == 0) {
    pid = ::getpid();
    g_pid.store(pid, std::memory_order_relaxed);
  }
  return pid;
}

}  // namespace qvn::platform

#pragma once

#include "platform/crash/exception_record.h"

#include <signal.h>

#include <utility>

namespace qvn::platform::crash {

// Called on the crashing thread, on the alternate signal stack, for a fatal
// signal. Returns the value for the system: 0 lets the system's own fault
// handling run (a core file where the limits allow it), anything else ends the
// process quietly.
using FatalHandler = int (*)(const ExceptionPointers* pointers);

// Installs handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and SIGABRT.
// The first call wins; later calls only give the calling thread its alternate
// stack. Returns false when the handlers could not be installed.
bool InstallFatalSignalHandlers(FatalHandler handler);

// The time the handling of a fatal signal (dump and report) may take before
// the process ends by that signal anyway: 60 s; 0 for no limit. A report that
// blocks on a lock the crashed thread held ends this way instead of hanging.
void SetCrashDeadline(unsigned seconds);
// Starts that time for a crash by SIGNAL; later calls change nothing. The
// fatal-signal handlers call it; crash paths of their own call it first.
void ArmCrashDeadline(int signal);

// Gives the calling thread an alternate signal stack, so a stack overflow
// still reaches the handler. The stack stays for the life of the thread; use
// ThreadCrashScope on threads that end before the process.
void EnsureAlternateStack();

// Makes the calling thread ready for crash capture for the life of the
// object: an alternate signal stack, released (and switched off) when the
// object goes. Does nothing on a thread that already has one. Every thread
// start of ours holds one around the thread's function.
class ThreadCrashScope {
 public:
  ThreadCrashScope();
  ~ThreadCrashScope();
  ThreadCrashScope(const ThreadCrashScope&) = delete;
  ThreadCrashScope& operator=(const ThreadCrashScope&) = delete;

 private:
  void* m_stack = nullptr;
  stack_t m_previous{};
};

// Wraps a thread function (for std::thread) so that it runs inside a
// ThreadCrashScope.
template <typename Fn>
auto WithCrashCapture(Fn fn) {
  return [fn = std::move(fn)]() mutable {
    ThreadCrashScope scope;
    fn();
  };
}

// True when the calling thread has an alternate signal stack.
bool HasAlternateStack();

// Ends the process after a crash without returning: the system's handling
// (core file) when allowSystemHandling, else a quiet end by the signal.
[[noreturn]] void EndProcessAfterCrash(int signal, bool allowSystemHandling);

// Turns a signal and its details into the exception record reports read.
void FillRecordFromSignal(int signal, const siginfo_t* info, const ucontext_t* context,
                          ExceptionRecord* record);

}  // namespace qvn::platform::crash

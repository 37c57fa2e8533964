#include "platform/crash/crash_signals.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace qvn::platform::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT};
constexpr size_t kAltStackSize = 256 * 1024;
// A fault this close to the stack pointer is taken for a stack overflow.
constexpr uintptr_t kStackOverflowWindow = 64 * 1024;

std::atomic<FatalHandler> g_handler{nullptr};
std::atomic<unsigned> g_deadlineSeconds{60};
std::atomic<int> g_crashSignal{0};
thread_local bool t_hasAltStack = false;

uintptr_t InstructionPointer(const ucontext_t* ctx) {
#if defined(__x86_64__)
  return ctx ? static_cast<uintptr_t>(ctx->uc_mcontext.gregs[REG_RIP]) : 0;
#elif defined(__aarch64__)
  return ctx ? static_cast<uintptr_t>(ctx->uc_mcontext.pc) : 0;
#else
  (void)ctx;
  return 0;
#endif
}

uintptr_t StackPointer(const ucontext_t* ctx) {
#if defined(__x86_64__)
  return ctx ? static_cast<uintptr_t>(ctx->uc_mcontext.gregs[REG_RSP]) : 0;
#elif defined(__aarch64__)
  return ctx ? static_cast<uintptr_t>(ctx->uc_mcontext.sp) : 0;
#else
  (void)ctx;
  return 0;
#endif
}

bool IsWriteFault(const ucontext_t* ctx) {
#if defined(__x86_64__)
  // Page-fault error code: bit 1 is set for a write access.
  return ctx != nullptr && (ctx->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
  (void)ctx;
  return false;
#endif
}

// The crash handling took too long (a report blocked on a lock the crashed
// thread held, say): the process ends by the signal of the crash.
void OnCrashDeadline(int, siginfo_t*, void*) {
  static const char kText[] = "crash handling did not finish in time; the process ends\n";
  ssize_t ignored = ::write(2, kText, sizeof kText - 1);
  (void)ignored;
  const int sig = g_crashSignal.load();
  EndProcessAfterCrash(sig != 0 ? sig : SIGABRT, false);
}

void OnFatalSignal(int sig, siginfo_t* info, void* uctx) {
  ArmCrashDeadline(sig);
  const auto* ctx = static_cast<const ucontext_t*>(uctx);
  ExceptionRecord record;
  FillRecordFromSignal(sig, info, ctx, &record);
  ExceptionPointers pointers{&record, ctx};
  int result = 1;
  if (FatalHandler handler = g_handler.load()) result = handler(&pointers);
  EndProcessAfterCrash(sig, result == 0);
}


// The new stack's memory, or null when the thread keeps what it has. A
// stack set up by someone else (a sanitizer runtime) is replaced, as it may
// be too small for the handler, and given back in PREVIOUS.
void* SetUpAlternateStack(stack_t* previous) {
  if (t_hasAltStack) return nullptr;
  void* mem = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) return nullptr;
  stack_t ss{};
  ss.ss_sp = mem;
  ss.ss_size = kAltStackSize;
  if (::sigaltstack(&ss, previous) != 0) {
    ::munmap(mem, kAltStackSize);
    return nullptr;
  }
  t_hasAltStack = true;
  return mem;
}

}  // namespace

void EnsureAlternateStack() { SetUpAlternateStack(nullptr); }

void SetCrashDeadline(unsigned seconds) { g_deadlineSeconds = seconds; }

void ArmCrashDeadline(int sig) {
  int expected = 0;
  if (!g_crashSignal.compare_exchange_strong(expected, sig)) return;  // armed by the first crash
  const unsigned seconds = g_deadlineSeconds.load();
  if (seconds == 0) return;
  struct sigaction sa {};
  sa.sa_sigaction = OnCrashDeadline;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&sa.sa_mask);
  ::sigaction(SIGALRM, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGALRM);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::alarm(seconds);
}


bool HasAlternateStack() { return t_hasAltStack; }

ThreadCrashScope::ThreadCrashScope() { m_stack = SetUpAlternateStack(&m_previous); }

ThreadCrashScope::~ThreadCrashScope() {
  if (m_stack == nullptr) return;
  // The previous stack (or none) comes back before the memory goes, so no
  // signal can land on freed memory.
  stack_t ss = m_previous;
  if ((ss.ss_flags & SS_DISABLE) != 0 || ss.ss_sp == nullptr) {
    ss = stack_t{};
    ss.ss_flags = SS_DISABLE;
  } else {
    ss.ss_flags = 0;
  }
  if (::sigaltstack(&ss, nullptr) == 0) {
    ::munmap(m_stack, kAltStackSize);
    t_hasAltStack = false;
  }
}

bool InstallFatalSignalHandlers(FatalHandler handler) {
  EnsureAlternateStack();
  FatalHandler expected = nullptr;
  if (!g_handler.compare_exchange_strong(expected, handler)) return true;
  bool ok = true;
  for (int sig : kSignals) {
    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(sig, &sa, nullptr) != 0) ok = false;
  }
  return ok;
}

void EndProcessAfterCrash(int sig, bool allowSystemHandling) {
  if (!allowSystemHandling) {
    struct rlimit none {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
  }
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  ::sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

void FillRecordFromSignal(int sig, const siginfo_t* info, const ucontext_t* ctx,
                          ExceptionRecord* record) {
  *record = ExceptionRecord{};
  record->signal = sig;
  record->signalCode = info ? info->si_code : 0;
  record->flags = kNonContinuable;
  const uintptr_t ip = InstructionPointer(ctx);
  const auto faultAddr = info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  record->address = reinterpret_cast<const void*>(ip != 0 ? ip : faultAddr);
  const int code = record->signalCode;
  switch (sig) {
    case SIGSEGV: {
      const uintptr_t sp = StackPointer(ctx);
      const uintptr_t distance = faultAddr > sp ? faultAddr - sp : sp - faultAddr;
      if (sp != 0 && faultAddr != 0 && distance < kStackOverflowWindow) {
        record->code = kStackOverflow;
      } else {
        record->code = kAccessViolation;
      }
      record->numberParameters = 2;
      record->information[0] = IsWriteFault(ctx) ? 1 : 0;
      record->information[1] = faultAddr;
      break;
    }
    case SIGBUS:
      record->code = code == BUS_ADRALN ? kDatatypeMisalignment : kInPageError;
      record->numberParameters = 2;
      record->information[0] = IsWriteFault(ctx) ? 1 : 0;
      record->information[1] = faultAddr;
      break;
    case SIGILL:
      record->code = (code == ILL_PRVOPC || code == ILL_PRVREG) ? kPrivilegedInstruction
                                                                 : kIllegalInstruction;
      break;
    case SIGFPE:
      switch (code) {
        case FPE_INTDIV: record->code = kIntDivideByZero; break;
        case FPE_INTOVF: record->code = kIntOverflow; break;
        case FPE_FLTDIV: record->code = kFltDivideByZero; break;
        case FPE_FLTOVF: record->code = kFltOverflow; break;
        case FPE_FLTUND: record->code = kFltUnderflow; break;
        case FPE_FLTRES: record->code = kFltInexactResult; break;
        case FPE_FLTSUB: record->code = kArrayBoundsExceeded; break;
        default: record->code = kFltInvalidOperation; break;
      }
      break;
    case SIGTRAP:
      record->code = code == TRAP_TRACE ? kSingleStep : kBreakpoint;
      break;
    default:
      record->code = kSignalBase | static_cast<uint32_t>(sig);
      break;
  }
}

}  // namespace qvn::platform::crash

// Crashes on purpose in the way its first argument names, with the crash
// handler configured as the main program configures it.
//   crash_on_purpose segv|abort|terminate|newfail|fpe|stack|thread-stack|thread-default-stack|runner-stack|
//                    worker-segv|report-hangs|malloc-locked DUMP_FOLDER LOG_FILE
// The *-stack kinds other than stack overflow the stack of another thread
// than the main one: a thread with a chosen stack size, one with the system's
// default and a toolbox runner thread's work item. worker-segv writes to
// address 0 in FaultOnPurpose on a thread named "qvn-faulter" while a thread
// named "qvn-blocked" waits in a read that never returns and the main thread
// joins. report-hangs writes to address 0 with a report that never returns
// (as one blocked on a lock the crashed thread holds) and a one-second crash
// deadline. malloc-locked writes to address 0 while a thread named
// "qvn-heaplock" holds the allocator's lock for ever (malloc_stats writing to
// a full pipe), with a five-second crash deadline; it needs the allocator
// without per-thread caches and with one arena
// (GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.arena_max=1).
#include "toolbox/crash/MiniDump.h"
#include "toolbox/crash/MiniDumpHandler.h"

#include "platform/crash/crash_signals.h"
#include "platform/crash/process_capture.h"
#include "platform/win32/Thread.h"
#include "toolbox/threads/RunnerThread.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <new>
#include <stdexcept>
#include <vector>

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/patternlayout.h>

namespace {

volatile int g_zero = 0;

// Recurses until the stack runs out; the volatile bound hides that from the compiler.
volatile int g_limit = 1 << 30;
int Recurse(int depth) {
  volatile char pad[4096];
  pad[0] = static_cast<char>(depth);
  if (depth >= g_limit) return pad[0];
  return Recurse(depth + 1) + pad[0];
}

// Small frames on a worker's stack, so that no frame steps over the one
// guard page below a thread's stack.
int RecurseSmall(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth >= g_limit) return pad[0];
  return RecurseSmall(depth + 1) + pad[0];
}

__attribute__((noinline)) void FaultOnPurpose(volatile int* target) {
  *target = 1;  // the faulting line
  __asm__ volatile("" ::: "memory");
}

void HangingReport(const MiniDump::ExceptionPointers*, void*) {
  for (;;) ::pause();
}

// Reads a small /proc file into buf without the allocator; its length.
size_t ReadSmall(const char* path, char* buf, size_t size) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, buf, size - 1);
  ::close(fd);
  buf[n > 0 ? n : 0] = '\0';
  return n > 0 ? static_cast<size_t>(n) : 0;
}

// Waits until thread tid sleeps in the kernel waiting in a pipe (at most five
// seconds: a kernel may name no wait channel), without the allocator.
void AwaitPipeSleep(pid_t tid) {
  char statPath[64], wchanPath[64];
  std::snprintf(statPath, sizeof statPath, "/proc/self/task/%d/stat", static_cast<int>(tid));
  std::snprintf(wchanPath, sizeof wchanPath, "/proc/self/task/%d/wchan", static_cast<int>(tid));
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    char text[1024];
    ReadSmall(statPath, text, sizeof text);
    const char* paren = std::strrchr(text, ')');
    const bool asleep = paren != nullptr && paren[1] == ' ' && paren[2] == 'S';
    ReadSmall(wchanPath, text, sizeof text);
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Five seconds also end the wait for a thread that never blocks (an
    // allocator of a sanitizer whose malloc_stats takes no lock).
    if ((asleep && std::strstr(text, "pipe") != nullptr) || now.tv_sec - start.tv_sec > 5) return;
    sched_yield();
  }
}

class Overflow : public VrkTbx::Thread::IRunnable {
 public:
  void Run() override { result = RecurseSmall(0); }
  volatile int result = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: crash_on_purpose KIND DUMP_FOLDER LOG_FILE\n");
    return 2;
  }
  auto layout = std::make_shared<log4cxx::PatternLayout>("%p %c %F %M - %m%n");
  auto appender = std::make_shared<log4cxx::FileAppender>(layout, argv[3], false);
  log4cxx::Logger::getRootLogger()->addAppender(appender);

  MiniDump::SetMode(0);
  MiniDump::SetPathName(std::string(argv[2]));
  MiniDump::SetMiniDumpType(1);
  MiniDump::SetMiniDumpCallback(&MiniDumpHandler, nullptr);
  MiniDump::EnableDrWaston(false);
  MiniDump::EnableMultipleMiniDump(true);
  MiniDump::EnableAbortAfterMiniDump(true);
#ifdef QVN_SYMBOLIZER
  qvn::platform::crash::SetSymbolizerProgram(QVN_SYMBOLIZER);
#endif
  MiniDump::AddHandler(6);
  SetMiniDumpHandlerPause(0);

  const char* kind = argv[1];
  if (std::strcmp(kind, "report-hangs") == 0) {
    MiniDump::SetMiniDumpCallback(&HangingReport, nullptr);
    qvn::platform::crash::SetCrashDeadline(1);
    *static_cast<volatile int*>(nullptr) = 1;
  }
  if (std::strcmp(kind, "malloc-locked") == 0) {
    qvn::platform::crash::SetCrashDeadline(5);
    int full[2];
    if (::pipe2(full, O_NONBLOCK | O_CLOEXEC) != 0) return 2;
    static char chunk[4096];
    while (::write(full[1], chunk, sizeof chunk) > 0) {
    }
    ::fcntl(full[1], F_SETFL, 0);
    FILE* blocking = ::fdopen(full[1], "w");
    if (blocking == nullptr) return 2;
    std::setvbuf(blocking, nullptr, _IONBF, 0);
    std::atomic<pid_t> holderTid{0};
    std::thread holder([&] {
      pthread_setname_np(pthread_self(), "qvn-heaplock");
      holderTid = static_cast<pid_t>(::gettid());
      // Prints each arena's figures to stderr with the arena locked.
      stderr = blocking;
      ::malloc_stats();
    });
    while (holderTid == 0) std::this_thread::yield();
    AwaitPipeSleep(holderTid);
    FaultOnPurpose(static_cast<volatile int*>(nullptr));
  }
  if (std::strcmp(kind, "segv") == 0) {
    *static_cast<volatile int*>(nullptr) = 1;
  } else if (std::strcmp(kind, "abort") == 0) {
    std::abort();
  } else if (std::strcmp(kind, "terminate") == 0) {
    throw std::runtime_error("nobody catches this");
  } else if (std::strcmp(kind, "newfail") == 0) {
    std::vector<char*> hold;
    for (;;) hold.push_back(new char[size_t{1} << 46]);
  } else if (std::strcmp(kind, "fpe") == 0) {
    volatile int numerator = 1000;
    return numerator / g_zero;
  } else if (std::strcmp(kind, "stack") == 0) {
    return Recurse(0);
  } else if (std::strcmp(kind, "thread-stack") == 0) {
    volatile int result = 0;
    qvn::platform::Thread worker(qvn::platform::Thread::Options{.stackSize = 512 * 1024},
                                 [&result] { result = RecurseSmall(0); });
    worker.join();
    return result;
  } else if (std::strcmp(kind, "thread-default-stack") == 0) {
    volatile int result = 0;
    qvn::platform::Thread worker([&result] { result = RecurseSmall(0); });
    worker.join();
    return result;
  } else if (std::strcmp(kind, "runner-stack") == 0) {
    Overflow work;
    VrkTbx::Thread::CRunnerThread runner(512 * 1024);
    runner.Start(&work);
    runner.Join(qvn::platform::kInfinite);
    return work.result;
  } else if (std::strcmp(kind, "worker-segv") == 0) {
    int never[2];
    if (::pipe(never) != 0) return 2;
    std::atomic<pid_t> blockedTid{0};
    std::thread blocked([&] {
      pthread_setname_np(pthread_self(), "qvn-blocked");
      blockedTid = static_cast<pid_t>(::gettid());
      char c;
      return static_cast<void>(::read(never[0], &c, 1));
    });
    // The fault comes once the blocked thread sleeps in its read: asleep, and
    // waiting in the pipe (a sleep before the read, in the sanitizers' set-up
    // of the thread, is not enough). A kernel that names no wait channel gets
    // five seconds.
    while (blockedTid == 0) std::this_thread::yield();
    const std::string task = "/proc/self/task/" + std::to_string(blockedTid.load());
    const auto slurp = [](const std::string& path) {
      std::ifstream in(path);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      const std::string text = slurp(task + "/stat");
      const auto paren = text.rfind(')');
      const bool asleep = paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'S';
      if (asleep && (slurp(task + "/wchan").find("pipe") != std::string::npos ||
                     std::chrono::steady_clock::now() > giveUp))
        break;
      std::this_thread::yield();
    }
    std::thread faulter([] {
      pthread_setname_np(pthread_self(), "qvn-faulter");
      FaultOnPurpose(static_cast<volatile int*>(nullptr));
    });
    faulter.join();
    blocked.join();
    return 0;
  }
  std::fprintf(stderr, "unknown kind %s\n", kind);
  return 2;
}

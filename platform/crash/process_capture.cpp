#include "platform/crash/process_capture.h"

#include <execinfo.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/crash/safe_line.h"
#include "platform/fdio/fd_io.h"

namespace qvn::platform::crash {
namespace {

// How long the other threads have to give their stacks, all together: each
// answers at once when it runs, but on a loaded machine a thread can wait
// more than a second for a processor. Only a thread that blocks the signal
// makes the report wait this long.
constexpr long kStackWaitMs = 5000;
// How long the symbolizer may take.
constexpr long kSymbolizerMs = 20000;
// Frames above the interrupted one (the handler's own) are dropped.
constexpr int kSpareFrames = 16;

ProcessCapture g_capture;
std::atomic<bool> g_haveCapture{false};
std::atomic<bool> g_prepared{false};
int g_stackSignal = 0;
char g_symbolizer[4096];
char g_maps[512 * 1024];
char g_text[2 * 1024 * 1024];

// A stack request's slot: generation << 2 | state.
enum SlotState : uint32_t { kIdle = 0, kRequested = 1, kWriting = 2, kDone = 3 };
std::atomic<uint32_t> g_slots[kMaxCapturedThreads];
std::atomic<uint32_t> g_generation{0};
std::atomic<int> g_pending{0};

uint32_t Slot(uint32_t generation, SlotState state) { return generation << 2 | state; }

pid_t Gettid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

long NowMs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

uintptr_t InterruptedPc(const void* uctx) {
  const auto* ctx = static_cast<const ucontext_t*>(uctx);
  if (ctx == nullptr) return 0;
#if defined(__x86_64__)
  return static_cast<uintptr_t>(ctx->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(ctx->uc_mcontext.pc);
#else
  return 0;
#endif
}

// Takes the calling thread's stack into ENTRY, starting at the frame AT when
// it shows (the frames above are the signal handler's).
void TakeOwnStack(ThreadCapture& entry, uintptr_t at) {
  void* frames[kMaxCapturedFrames + kSpareFrames];
  const int n = ::backtrace(frames, kMaxCapturedFrames + kSpareFrames);
  int first = 0;
  bool exact = false;
  for (int i = 0; at != 0 && i < n && i < kSpareFrames + 8; ++i) {
    if (reinterpret_cast<uintptr_t>(frames[i]) == at) {
      first = i;
      exact = true;
      break;
    }
  }
  int count = 0;
  for (int i = first; i < n && count < kMaxCapturedFrames; ++i) {
    entry.frames[count++] = reinterpret_cast<uintptr_t>(frames[i]);
  }
  entry.frameCount = count;
  entry.firstExact = exact;
  entry.stack = ThreadCapture::kTaken;
}

long FutexWait(std::atomic<int>* word, int expected, long ms) {
  struct timespec rel {ms / 1000, (ms % 1000) * 1000000L};
  return ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAIT_PRIVATE, expected, &rel, nullptr, 0);
}

void FutexWakeAll(std::atomic<int>* word) {
  ::syscall(SYS_futex, reinterpret_cast<int*>(word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void OnStackRequest(int, siginfo_t* info, void* uctx) {
  // Only our own requests (tgkill from this process) are answered.
  if (info == nullptr || info->si_code != SI_TKILL || info->si_pid != ::getpid()) return;
  const int savedErrno = errno;
  const pid_t self = Gettid();
  const uint32_t generation = g_generation.load();
  const int count = g_capture.threadCount;
  for (int i = 0; i < count && i < kMaxCapturedThreads; ++i) {
    if (g_capture.threads[i].tid != self) continue;
    // The stack goes to a local copy first: the slot is written only while
    // the requester still waits for it.
    ThreadCapture local;
    TakeOwnStack(local, InterruptedPc(uctx));
    uint32_t expected = Slot(generation, kRequested);
    if (g_slots[i].compare_exchange_strong(expected, Slot(generation, kWriting))) {
      ThreadCapture& entry = g_capture.threads[i];
      std::memcpy(entry.frames, local.frames, sizeof(entry.frames));
      entry.frameCount = local.frameCount;
      entry.firstExact = local.firstExact;
      entry.stack = ThreadCapture::kTaken;
      g_slots[i].store(Slot(generation, kDone));
      if (g_pending.fetch_sub(1) == 1) FutexWakeAll(&g_pending);
    }
    break;
  }
  errno = savedErrno;
}

// Reads a small /proc file into BUF (NUL-terminated); the count read.
size_t ReadSmall(const char* path, char* buf, size_t size) {
  buf[0] = '\0';
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  int error = 0;
  const size_t n = qvn::platform::ReadAll(fd, buf, size - 1, error);
  ::close(fd);
  buf[n] = '\0';
  return n;
}

void TaskPath(pid_t tid, const char* leaf, char* out, size_t size) {
  SafeLine p;
  p.Text("/proc/self/task/").Dec(tid).Char('/').Text(leaf);
  const size_t n = p.Size() < size - 1 ? p.Size() : size - 1;
  std::memcpy(out, p.Data(), n);
  out[n] = '\0';
}

void ReadThreadInfo(ThreadCapture& entry) {
  char path[64];
  char buf[1024];
  TaskPath(entry.tid, "comm", path, sizeof path);
  size_t n = ReadSmall(path, buf, sizeof entry.name);
  while (n > 0 && (buf[n - 1] == '\n' || buf[n - 1] == '\0')) buf[--n] = '\0';
  std::memcpy(entry.name, buf, n + 1);
  TaskPath(entry.tid, "stat", path, sizeof path);
  n = ReadSmall(path, buf, sizeof buf);
  // "tid (name) S ...": the name may hold anything, the state follows its last ')'.
  for (size_t i = n; i > 0; --i) {
    if (buf[i - 1] == ')') {
      if (i + 1 < n) entry.state = buf[i + 1];
      break;
    }
  }
  TaskPath(entry.tid, "wchan", path, sizeof path);
  n = ReadSmall(path, entry.wchan, sizeof entry.wchan);
  while (n > 0 && entry.wchan[n - 1] == '\n') entry.wchan[--n] = '\0';
  if (n == 0) std::memcpy(entry.wchan, "?", 2);
}

struct LinuxDirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

void ListThreads(ProcessCapture& capture) {
  const int fd = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buf[4096];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buf, sizeof buf);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* d = reinterpret_cast<const LinuxDirent64*>(buf + at);
      at += d->reclen;
      long tid = 0;
      const char* c = d->name;
      if (*c < '0' || *c > '9') continue;
      for (; *c >= '0' && *c <= '9'; ++c) tid = tid * 10 + (*c - '0');
      ++capture.threadsSeen;
      if (capture.threadCount >= kMaxCapturedThreads) continue;
      ThreadCapture& entry = capture.threads[capture.threadCount++];
      entry.tid = static_cast<pid_t>(tid);
    }
  }
  ::close(fd);
}

void ResetEntry(ThreadCapture& entry) {
  entry.tid = 0;
  entry.name[0] = '\0';
  entry.state = '?';
  entry.wchan[0] = '\0';
  entry.crashed = false;
  entry.firstExact = false;
  entry.stack = ThreadCapture::kNotAsked;
  entry.frameCount = 0;
  for (auto& s : entry.symbols) s = nullptr;
}

// --- the symbolizer -------------------------------------------------------

bool SendAll(int fd, const char* data, size_t size, long deadline) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    const long left = deadline - NowMs();
    if (left <= 0) return false;
    struct pollfd p {fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
  }
  return true;
}

// A bare fork: the clone system call without the C library's fork handlers
// (which take the allocator's locks), so it is safe in a signal handler. The
// child only moves descriptors and executes, through system calls. (vfork
// would share memory with a child that runs sanitizer interceptors.)
pid_t StartChild(const char* program, int in, int out, int err) {
  char* const argv[] = {const_cast<char*>(program), nullptr};
  char* const envp[] = {nullptr};
  const long pid = ::syscall(SYS_clone, static_cast<unsigned long>(SIGCHLD), 0UL, 0UL, 0UL, 0UL);
  if (pid == 0) {
    ::syscall(SYS_dup2, in, 0);
    ::syscall(SYS_dup2, out, 1);
    if (err >= 0) ::syscall(SYS_dup2, err, 2);
    ::syscall(SYS_close_range, 3U, ~0U, 0U);
    ::syscall(SYS_execve, program, argv, envp);
    ::syscall(SYS_exit_group, 127);
  }
  return static_cast<pid_t>(pid);
}

// Runs the symbolizer over every frame; the text it gave (lines in frame
// order) stays in g_text. Its size, 0 when there is none.
size_t RunSymbolizer(const ProcessCapture& capture, const char* maps, size_t mapsSize) {
  if (g_symbolizer[0] == '\0') return 0;
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return 0;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return 0;
  }
  const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // Blocked while the child is set up; the symbolizer clears its mask. Also
  // keeps SIGPIPE away when it ends early.
  sigset_t all, old;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t pid = StartChild(g_symbolizer, in[0], out[1], devnull);
  ::close(in[0]);
  ::close(out[1]);
  if (devnull >= 0) ::close(devnull);
  size_t got = 0;
  if (pid > 0) {
    const long deadline = NowMs() + kSymbolizerMs;
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    bool ok = SendAll(in[1], maps, mapsSize, deadline);
    if (ok && mapsSize > 0 && maps[mapsSize - 1] != '\n') ok = SendAll(in[1], "\n", 1, deadline);
    ok = ok && SendAll(in[1], "--\n", 3, deadline);
    for (int t = 0; ok && t < capture.threadCount; ++t) {
      const ThreadCapture& entry = capture.threads[t];
      for (int f = 0; ok && f < entry.frameCount; ++f) {
        SafeLine line;
        if (f > 0 || !entry.firstExact) line.Char('r');
        line.HexDigits(entry.frames[f], 1).Char('\n');
        ok = SendAll(in[1], line.Data(), line.Size(), deadline);
      }
    }
    ::close(in[1]);
    in[1] = -1;
    bool finished = false;
    while (ok && got < sizeof(g_text) - 1) {
      const ssize_t n = ::read(out[0], g_text + got, sizeof(g_text) - 1 - got);
      if (n > 0) {
        got += static_cast<size_t>(n);
        continue;
      }
      if (n == 0) {
        finished = true;
        break;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN) break;
      const long left = deadline - NowMs();
      if (left <= 0) break;
      struct pollfd p {out[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    }
    if (!finished) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (in[1] >= 0) ::close(in[1]);
  ::close(out[0]);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return got;
}

// The module map line that holds PC: its file's base name.
bool ModuleOf(const char* maps, size_t size, uintptr_t pc, const char** name, size_t* nameSize) {
  const char* p = maps;
  const char* end = maps + size;
  while (p < end) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (eol == nullptr) eol = end;
    uintptr_t lo = 0, hi = 0;
    const char* c = p;
    auto hex = [&](uintptr_t& v) {
      for (; c < eol; ++c) {
        const char ch = *c;
        if (ch >= '0' && ch <= '9') v = v * 16 + static_cast<uintptr_t>(ch - '0');
        else if (ch >= 'a' && ch <= 'f') v = v * 16 + static_cast<uintptr_t>(ch - 'a' + 10);
        else break;
      }
    };
    hex(lo);
    if (c < eol && *c == '-') {
      ++c;
      hex(hi);
    }
    if (pc >= lo && pc < hi) {
      // The path is the sixth field.
      int field = 1;
      while (c < eol && field < 6) {
        while (c < eol && *c == ' ') ++c;
        if (field == 5) break;
        while (c < eol && *c != ' ') ++c;
        ++field;
      }
      while (c < eol && *c != ' ') ++c;
      while (c < eol && *c == ' ') ++c;
      const char* base = c;
      for (const char* q = c; q < eol; ++q) {
        if (*q == '/') base = q + 1;
      }
      if (c >= eol || *c != '/') base = eol;  // anonymous memory, [stack], [vdso]
      *name = base;
      *nameSize = static_cast<size_t>(eol - base);
      return true;
    }
    p = eol + 1;
  }
  return false;
}

}  // namespace

int StackRequestSignal() { return g_stackSignal; }

void SetSymbolizerProgram(const char* path) {
  size_t n = path ? std::strlen(path) : 0;
  if (n >= sizeof g_symbolizer) n = 0;
  std::memcpy(g_symbolizer, path ? path : "", n);
  g_symbolizer[n] = '\0';
}

bool PrepareProcessCapture() {
  if (g_prepared.exchange(true)) return true;
  // The first backtrace loads the unwinder; later ones do not allocate.
  void* frames[2];
  const bool unwinder = ::backtrace(frames, 2) > 0;
  g_stackSignal = SIGRTMAX - 4;
  struct sigaction sa {};
  sa.sa_sigaction = OnStackRequest;
  sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  const bool handler = ::sigaction(g_stackSignal, &sa, nullptr) == 0;
  if (g_symbolizer[0] == '\0') {
    char exe[3072];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
      exe[n] = '\0';
      char* slash = std::strrchr(exe, '/');
      if (slash != nullptr) *slash = '\0';
      for (const char* leaf : {"/qvn_symbolizer", "/../lib/quorvane/qvn_symbolizer"}) {
        char candidate[sizeof g_symbolizer];
        SafeLine p;
        p.Text(exe).Text(leaf).Char('\0');
        if (p.Size() > sizeof candidate) continue;
        std::memcpy(candidate, p.Data(), p.Size());
        if (::access(candidate, X_OK) == 0) {
          SetSymbolizerProgram(candidate);
          break;
        }
      }
    }
  }
  return unwinder && handler;
}

ProcessCapture& CaptureProcess(const void* faultAddress) {
  ProcessCapture& capture = g_capture;
  g_haveCapture.store(false);
  for (auto& entry : capture.threads) ResetEntry(entry);
  capture.pid = ::getpid();
  capture.threadCount = 0;
  capture.threadsSeen = 0;
  capture.crashedIndex = -1;
  capture.withLines = false;
  ListThreads(capture);
  const pid_t self = Gettid();
  for (int i = 0; i < capture.threadCount; ++i) {
    if (capture.threads[i].tid == self) capture.crashedIndex = i;
  }
  if (capture.crashedIndex < 0) {
    // More threads than entries: the last one becomes ours.
    if (capture.threadCount == 0) capture.threadCount = 1;
    capture.crashedIndex = capture.threadCount - 1;
    ResetEntry(capture.threads[capture.crashedIndex]);
    capture.threads[capture.crashedIndex].tid = self;
  }
  // Names and states first: a thread that answers a stack request runs.
  for (int i = 0; i < capture.threadCount; ++i) ReadThreadInfo(capture.threads[i]);
  ThreadCapture& own = capture.threads[capture.crashedIndex];
  own.crashed = true;
  TakeOwnStack(own, reinterpret_cast<uintptr_t>(faultAddress));

  const uint32_t generation = g_generation.fetch_add(1) + 1;
  int asked = 0;
  if (g_stackSignal != 0) {
    for (int i = 0; i < capture.threadCount; ++i) {
      g_slots[i].store(i == capture.crashedIndex ? Slot(generation, kIdle) : Slot(generation, kRequested));
      if (i != capture.crashedIndex) ++asked;
    }
    g_pending.store(asked);
    for (int i = 0; i < capture.threadCount; ++i) {
      if (i == capture.crashedIndex) continue;
      if (::syscall(SYS_tgkill, capture.pid, capture.threads[i].tid, g_stackSignal) != 0) {
        uint32_t expected = Slot(generation, kRequested);
        if (g_slots[i].compare_exchange_strong(expected, Slot(generation, kIdle))) {
          capture.threads[i].stack = ThreadCapture::kGone;
          g_pending.fetch_sub(1);
        }
      }
    }
    const long deadline = NowMs() + kStackWaitMs;
    for (int left; (left = g_pending.load()) > 0;) {
      const long ms = deadline - NowMs();
      if (ms <= 0) break;
      FutexWait(&g_pending, left, ms);
    }
    for (int i = 0; i < capture.threadCount; ++i) {
      if (i == capture.crashedIndex) continue;
      uint32_t expected = Slot(generation, kRequested);
      if (g_slots[i].compare_exchange_strong(expected, Slot(generation, kIdle))) {
        if (capture.threads[i].stack != ThreadCapture::kGone) capture.threads[i].stack = ThreadCapture::kNoAnswer;
        continue;
      }
      // A thread in the middle of copying its stack finishes in a moment.
      for (int spin = 0; spin < 100000 && g_slots[i].load() == Slot(generation, kWriting); ++spin) ::sched_yield();
    }
  }
  g_haveCapture.store(true);
  return capture;
}

void SymbolizeCapture(ProcessCapture& capture) {
  size_t mapsSize = 0;
  const char* maps = ReadModuleMap(&mapsSize);
  size_t textSize = RunSymbolizer(capture, maps, mapsSize);
  // Its lines, in the order the frames were given.
  size_t at = 0;
  bool any = false;
  for (int t = 0; t < capture.threadCount; ++t) {
    ThreadCapture& entry = capture.threads[t];
    for (int f = 0; f < entry.frameCount; ++f) {
      entry.symbols[f] = nullptr;
      if (at >= textSize) continue;
      char* eol = static_cast<char*>(std::memchr(g_text + at, '\n', textSize - at));
      if (eol == nullptr) {
        at = textSize;
        continue;
      }
      *eol = '\0';
      entry.symbols[f] = g_text + at;
      at = static_cast<size_t>(eol - g_text) + 1;
      any = true;
    }
  }
  capture.withLines = any;
  // Frames it did not name get their module from the map.
  for (int t = 0; t < capture.threadCount; ++t) {
    ThreadCapture& entry = capture.threads[t];
    for (int f = 0; f < entry.frameCount; ++f) {
      if (entry.symbols[f] != nullptr) continue;
      const char* name = nullptr;
      size_t nameSize = 0;
      SafeLine line;
      if (ModuleOf(maps, mapsSize, entry.frames[f], &name, &nameSize)) line.Text(name, nameSize);
      line.Text("!").Hex(entry.frames[f], 8).Char('\0');
      if (textSize + line.Size() > sizeof g_text) continue;
      std::memcpy(g_text + textSize, line.Data(), line.Size());
      entry.symbols[f] = g_text + textSize;
      textSize += line.Size();
    }
  }
}

const ProcessCapture* LastCapture() { return g_haveCapture.load() ? &g_capture : nullptr; }

const char* ReadModuleMap(size_t* size) {
  *size = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return g_maps;
  int error = 0;
  *size = qvn::platform::ReadAll(fd, g_maps, sizeof g_maps, error);
  ::close(fd);
  return g_maps;
}

bool WriteCallStack(int fd, const ProcessCapture& capture, const char* prefix) {
  if (capture.crashedIndex < 0) return true;
  const ThreadCapture& entry = capture.threads[capture.crashedIndex];
  bool ok = true;
  for (int f = 0; f < entry.frameCount; ++f) {
    if (entry.frames[f] == 0) continue;
    SafeLine line;
    line.Text(prefix);
    if (entry.symbols[f] != nullptr) line.Text(entry.symbols[f]);
    else line.Text("!").Hex(entry.frames[f], 8);
    ok = line.WriteTo(fd) && ok;
  }
  return ok;
}

bool WriteThreads(int fd, const ProcessCapture& capture) {
  bool ok = SafeLine().Text("threads: ").Dec(capture.threadsSeen).WriteTo(fd);
  for (int t = 0; t < capture.threadCount; ++t) {
    const ThreadCapture& entry = capture.threads[t];
    SafeLine head;
    head.Text("thread ").Dec(entry.tid).Text(" \"").Text(entry.name).Text("\" state ").Char(entry.state)
        .Text(" wchan ").Text(entry.wchan);
    if (entry.crashed) head.Text(" crashed");
    if (entry.stack == ThreadCapture::kNoAnswer) head.Text(" no stack: did not answer");
    if (entry.stack == ThreadCapture::kGone) head.Text(" no stack: ended");
    if (entry.stack == ThreadCapture::kNotAsked) head.Text(" no stack: not asked");
    ok = head.WriteTo(fd) && ok;
    for (int f = 0; f < entry.frameCount; ++f) {
      SafeLine line;
      line.Text("  #").Dec(f).Char(' ').Hex(entry.frames[f], 16).Char(' ');
      if (entry.symbols[f] != nullptr) line.Text(entry.symbols[f]);
      ok = line.WriteTo(fd) && ok;
    }
  }
  if (capture.threadsSeen > capture.threadCount) {
    ok = SafeLine().Text("threads not kept: ").Dec(capture.threadsSeen - capture.threadCount).WriteTo(fd) && ok;
  }
  return ok;
}

}  // namespace qvn::platform::crash

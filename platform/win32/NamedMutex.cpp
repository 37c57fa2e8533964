#include "platform/win32/NamedMutex.h"

#include "platform/win32/FileLock.h"
#include "platform/win32/ProcessId.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths/paths.h"
#include "platform/win32/TimedMutex.h"

namespace qvn::platform {


// One per name and process: flock excludes two descriptors of one process from
// each other, so all handles of a name share one descriptor, and a robust
// in-process mutex decides which thread owns it.
//
// The owner's mark: the first kMarkBytes of the file hold the owner's pid as
// text while it holds the name and zeros when it is free, so a mark found by
// the next owner was left by one that died. It is read and written through a
// shared mapping of the file, so that taking the name costs the flock alone;
// where the file cannot be made that long (a file size limit) it is read and
// written with pread and pwrite.
struct NamedMutex::Shared {
  static constexpr size_t kMarkBytes = 16;

  TimedMutex owner;
  int fd = -1;
  pid_t pid = 0;
  char* mark = nullptr;  // the mapped first page, or none
  // Changed only by the thread that owns `owner`.
  int depth = 0;
  bool bFileLocked = false;

  ~Shared() {
    if (mark != nullptr) ::munmap(mark, static_cast<size_t>(::sysconf(_SC_PAGESIZE)));
    if (fd >= 0) ::close(fd);
  }

  // Maps the mark when the file is, or can be made, long enough. The mapping
  // is made through a descriptor of its own: a mapping holds its file open,
  // and one of the locked descriptor would keep the lock alive in a child
  // of fork() after this process died.
  void MapMark() {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    if (st.st_size < static_cast<off_t>(kMarkBytes) && ::ftruncate(fd, static_cast<off_t>(kMarkBytes)) != 0) return;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int mapFd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (mapFd < 0) return;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    void* p = ::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, mapFd, 0);
    ::close(mapFd);
    if (p == MAP_FAILED) return;
    // A child of fork() opens names of its own.
    (void)::madvise(p, page, MADV_DONTFORK);
    mark = static_cast<char*>(p);
  }

  // Under the file lock: true when a dead owner left its mark.
  bool TakeMark() {
    char text[kMarkBytes] = {};
    std::snprintf(text, sizeof text, "%d\n", static_cast<int>(pid));
    if (mark != nullptr) {
      const bool bLeft = std::any_of(mark, mark + kMarkBytes, [](char c) { return c != '\0'; });
      std::memcpy(mark, text, kMarkBytes);
      return bLeft;
    }
    char old[kMarkBytes] = {};
    const ssize_t nRead = ::pread(fd, old, sizeof old, 0);
    const bool bLeft = nRead > 0 && std::any_of(old, old + nRead, [](char c) { return c != '\0'; });
    [[maybe_unused]] ssize_t nWritten = ::pwrite(fd, text, sizeof text, 0);
    return bLeft;
  }

  void ClearMark() {
    if (mark != nullptr) {
      std::memset(mark, 0, kMarkBytes);
      return;
    }
    const char zero[kMarkBytes] = {};
    [[maybe_unused]] ssize_t nWritten = ::pwrite(fd, zero, sizeof zero, 0);
  }
};

namespace {

std::mutex g_tableMutex;

std::map<std::string, std::weak_ptr<NamedMutex::Shared>>& Table() {
  // Never destroyed: handles may outlive static destruction.
  static auto* table = new std::map<std::string, std::weak_ptr<NamedMutex::Shared>>();
  return *table;
}

// A child of fork() must not keep its parent's lock files open: a lock lives
// as long as any descriptor of it, so the name would stay taken after the
// parent died. Exec closes them (O_CLOEXEC); a plain fork closes them here.
void CloseInheritedDescriptors() {
  for (auto& [file, weak] : Table()) {
    if (auto s = weak.lock(); s && s->fd >= 0) {
      ::close(s->fd);
      s->fd = -1;
      s->mark = nullptr;  // not inherited (MADV_DONTFORK)
    }
  }
}

void InstallForkHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    pthread_atfork([] { g_tableMutex.lock(); }, [] { g_tableMutex.unlock(); },
                   [] {
                     CloseInheritedDescriptors();
                     g_tableMutex.unlock();
                   });
  });
}

uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string NamedMutex::EncodeName(std::string_view name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  // File names are limited to 255 bytes.
  constexpr size_t kMaxEncoded = 200;
  if (out.size() > kMaxEncoded) {
    char hash[17];
    std::snprintf(hash, sizeof(hash), "%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    out.resize(kMaxEncoded - 17);
    // Do not cut an escape in half.
    while (!out.empty() && (out.back() == '%' || (out.size() >= 2 && out[out.size() - 2] == '%'))) {
      out.pop_back();
    }
    out += '~';
    out += hash;
  }
  return out;
}

std::filesystem::path NamedMutex::FileFor(std::string_view name) {
  return RuntimeDir() / ("mutex-" + EncodeName(name));
}

NamedMutex::NamedMutex(std::string_view name) : m_name(name) {
  const std::filesystem::path file = FileFor(name);
  InstallForkHandlers();
  std::lock_guard<std::mutex> g(g_tableMutex);
  std::weak_ptr<Shared>& slot = Table()[file.string()];
  // A child of fork() inherits the parent's entry but not its lock: it needs
  // a descriptor of its own.
  if (auto s = slot.lock(); s && s->pid == CurrentProcessId()) {
    m_shared = std::move(s);
    return;
  }
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "cannot open mutex file " + file.string());
  }
  auto s = std::make_shared<Shared>();
  s->fd = fd;
  s->pid = CurrentProcessId();
  s->MapMark();
  slot = s;
  m_shared = std::move(s);
}

NamedMutex::~NamedMutex() = default;

WaitStatus NamedMutex::Lock(uint32_t dwMilliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  // A handle that came through fork() from the parent is dead in the child.
  if (m_shared->pid != CurrentProcessId()) return WaitStatus::Failed;
  WaitStatus st = m_shared->owner.Lock(dwMilliseconds);
  if (st == WaitStatus::Abandoned) {
    // A thread of this process ended while it owned the name; the file lock,
    // if it took it, is still ours.
    m_shared->depth = 0;
  } else if (st != WaitStatus::Signaled) {
    return st;
  }
  if (m_shared->depth++ > 0) return st;
  if (!m_shared->bFileLocked) {
    // What the in-process owner lock took of the time-out is not given again.
    uint32_t dwLeft = dwMilliseconds;
    if (dwMilliseconds != kInfinite) {
      const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
      dwLeft = spent >= dwMilliseconds ? 0 : dwMilliseconds - static_cast<uint32_t>(spent);
    }
    const int err = LockFileWithTimeout(m_shared->fd, dwLeft);
    if (err != 0) {
      m_shared->depth = 0;
      m_shared->owner.Unlock();
      return err == EWOULDBLOCK ? WaitStatus::TimedOut : WaitStatus::Failed;
    }
    m_shared->bFileLocked = true;
    if (m_shared->TakeMark()) st = WaitStatus::Abandoned;
  }
  return st;
}

bool NamedMutex::Unlock() {
  if (m_shared->pid != CurrentProcessId()) return false;
  // Only the owner thread, or any thread while nobody owns the name, gets the
  // in-process mutex here; the owner then holds it once more than its depth.
  const WaitStatus st = m_shared->owner.Lock(0);
  if (st == WaitStatus::Abandoned) {
    // Its owner thread ended: let the name go, and leave the pid in the file so
    // that the next owner learns it was abandoned.
    m_shared->depth = 0;
    if (m_shared->bFileLocked) ::flock(m_shared->fd, LOCK_UN);
    m_shared->bFileLocked = false;
    m_shared->owner.Unlock();
    return false;
  }
  if (st != WaitStatus::Signaled) return false;
  const bool bOwned = m_shared->depth > 0;
  m_shared->owner.Unlock();
  if (!bOwned) return false;
  if (--m_shared->depth == 0) {
    m_shared->ClearMark();
    ::flock(m_shared->fd, LOCK_UN);
    m_shared->bFileLocked = false;
  }
  m_shared->owner.Unlock();
  return true;
}

}  // namespace qvn::platform

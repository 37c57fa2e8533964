#include "toolbox/log/LogMutex.h"

#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/win32/FileLock.h"
#include "platform/win32/NamedMutex.h"
#include "platform/win32/WaitTypes.h"

namespace VrkTbx::detail {

namespace {

// Bumped in every child of fork(), so a lock notices it runs in a new
// process without asking for the pid on every line.
std::atomic<unsigned> g_forkGeneration{0};

unsigned ForkGeneration() {
  static const bool registered = [] {
    ::pthread_atfork(nullptr, nullptr, [] { g_forkGeneration.fetch_add(1); });
    return true;
  }();
  (void)registered;
  return g_forkGeneration.load(std::memory_order_relaxed);
}

}  // namespace

CLogMutex::CLogMutex(const std::string& sName)
    : m_sFile(qvn::platform::NamedMutex::FileFor(sName).string()) {
  if (!Reopen()) throw std::system_error(errno, std::generic_category(), "cannot open mutex file " + m_sFile);
}

CLogMutex::~CLogMutex() {
  if (m_fd >= 0) ::close(m_fd);
}

// A descriptor inherited through fork() shares its lock with the parent: the
// child takes one of its own. Exec closes it (O_CLOEXEC).
bool CLogMutex::Reopen() {
  const int fd = ::open(m_sFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
  m_generation = ForkGeneration();
  m_nDepth = 0;
  return true;
}

bool CLogMutex::Lock() {
  m_mutex.lock();
  if (m_nDepth > 0) {
    ++m_nDepth;
    return true;
  }
  if (m_generation != ForkGeneration() && !Reopen()) {
    m_mutex.unlock();
    return false;
  }
  if (qvn::platform::LockFileWithTimeout(m_fd, qvn::platform::kInfinite) != 0) {
    m_mutex.unlock();
    return false;
  }
  m_nDepth = 1;
  return true;
}

void CLogMutex::Unlock() {
  if (--m_nDepth == 0) ::flock(m_fd, LOCK_UN);
  m_mutex.unlock();
}

std::unique_ptr<CLogMutex> CreateLogMutex(const std::string& sName) {
  try {
    return std::make_unique<CLogMutex>(sName);
  } catch (const std::exception&) {
    return nullptr;
  }
}

CLogMutexLock::CLogMutexLock(CLogMutex& m) : m_m(m), m_bOwned(m.Lock()) {}

CLogMutexLock::~CLogMutexLock() {
  if (m_bOwned) m_m.Unlock();
}

}  // namespace VrkTbx::detail

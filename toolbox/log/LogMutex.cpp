#include "toolbox/log/LogMutex.h"

#include <atomic>
#include <exception>

#include <pthread.h>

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

CLogMutex::CLogMutex(const std::string& sName) : m_shared(sName), m_generation(ForkGeneration()) {}

CLogMutex::~CLogMutex() = default;

bool CLogMutex::Lock() {
  m_mutex.lock();
  // A child of fork() shares the mutex with its parent but owns none of the
  // parent's levels of it.
  if (const unsigned generation = ForkGeneration(); generation != m_generation) {
    m_generation = generation;
    m_nDepth = 0;
  }
  if (m_nDepth > 0) {
    ++m_nDepth;
    return true;
  }
  if (m_shared.Lock() == qvn::platform::WaitStatus::Failed) {
    m_mutex.unlock();
    return false;
  }
  m_nDepth = 1;
  return true;
}

void CLogMutex::Unlock() {
  if (--m_nDepth == 0) m_shared.Unlock();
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

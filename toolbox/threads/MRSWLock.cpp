#include "toolbox/threads/MRSWLock.h"

#include "platform/win32/Thread.h"

#include <chrono>
#include <vector>

using qvn::platform::CurrentThreadId;

namespace {

// Read locks this thread holds, per lock: a nested read must not wait behind
// a writer that waits for this very thread.
struct HeldRead {
  const CMRSWLock* lock;
  int depth;
};
thread_local std::vector<HeldRead> t_heldReads;

constexpr int kSpins = 200;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

HeldRead* FindHeld(const CMRSWLock* lock) {
  for (HeldRead& held : t_heldReads)
    if (held.lock == lock) return &held;
  return nullptr;
}

}  // namespace

CMRSWLock::CMRSWLock() = default;

CMRSWLock::~CMRSWLock() = default;

bool CMRSWLock::IsWriter() const {
  return m_dwOwnerThread.load(std::memory_order_relaxed) == CurrentThreadId();
}

void CMRSWLock::ReadLock() {
  if (IsWriter()) return;
  HeldRead* held = FindHeld(this);
  const uint32_t blocked = held ? kWriter : (kWriter | kWaiting);
  uint32_t s = m_state.load(std::memory_order_relaxed);
  bool entered = false;
  while (!(s & blocked)) {
    if (m_state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
      entered = true;
      break;
    }
  }
  if (!entered) ReadLockSlow(held != nullptr);
  if (held)
    ++held->depth;
  else
    t_heldReads.push_back({this, 1});
}

void CMRSWLock::ReadLockSlow(bool nested) {
  const uint32_t blocked = nested ? kWriter : (kWriter | kWaiting);
  // Writers hold the lock briefly: a short spin usually beats a sleep.
  for (int spin = 0; spin < kSpins; ++spin) {
    uint32_t s = m_state.load(std::memory_order_relaxed);
    if (!(s & blocked) &&
        m_state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    CpuRelax();
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    uint32_t s = m_state.load(std::memory_order_relaxed);
    while (!(s & blocked)) {
      if (m_state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    }
    m_readersGo.wait(lock);
  }
}

void CMRSWLock::ReadUnlock() {
  if (IsWriter()) return;
  if (HeldRead* held = FindHeld(this); held && --held->depth == 0) {
    *held = t_heldReads.back();
    t_heldReads.pop_back();
  }
  const uint32_t before = m_state.fetch_sub(1, std::memory_order_release);
  if ((before & kReaders) == 1 && (before & kWaiting)) {
    // The last reader out lets a waiting writer in; taking the mutex orders
    // this wake after the writer's check.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_writersGo.notify_all();
  }
}

bool CMRSWLock::WriteLock(uint32_t dwMilliseconds) {
  if (!IsWriter()) {
    // Uncontended: take it at once.
    uint32_t free = 0;
    if (m_state.compare_exchange_strong(free, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) {
      ++m_nWriterDepth;
      m_dwOwnerThread.store(CurrentThreadId(), std::memory_order_relaxed);
      return true;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_nWaitingWriters;
    m_state.fetch_or(kWaiting, std::memory_order_relaxed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliseconds);
    for (;;) {
      uint32_t s = m_state.load(std::memory_order_relaxed);
      if (!(s & (kWriter | kReaders))) {
        const uint32_t next = kWriter | (m_nWaitingWriters > 1 ? kWaiting : 0u);
        if (m_state.compare_exchange_strong(s, next, std::memory_order_acquire, std::memory_order_relaxed)) break;
        continue;
      }
      bool timedOut = false;
      if (dwMilliseconds == VrkTbx::kInfinite)
        m_writersGo.wait(lock);
      else
        timedOut = m_writersGo.wait_until(lock, deadline) == std::cv_status::timeout;
      if (timedOut || (dwMilliseconds != VrkTbx::kInfinite && std::chrono::steady_clock::now() >= deadline)) {
        s = m_state.load(std::memory_order_relaxed);
        if (!(s & (kWriter | kReaders))) continue;  // free after all: take it
        if (--m_nWaitingWriters == 0) m_state.fetch_and(~kWaiting, std::memory_order_relaxed);
        m_readersGo.notify_all();
        return false;
      }
    }
    --m_nWaitingWriters;
  }
  ++m_nWriterDepth;
  m_dwOwnerThread.store(CurrentThreadId(), std::memory_order_relaxed);
  return true;
}

void CMRSWLock::WriteUnlock() {
  if (m_nWriterDepth-- == 1) {
    m_dwOwnerThread.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state.store(m_nWaitingWriters > 0 ? kWaiting : 0u, std::memory_order_release);
    if (m_nWaitingWriters > 0)
      m_writersGo.notify_one();
    else
      m_readersGo.notify_all();
  }
}

int CMRSWLock::GetReaderCount() { return static_cast<int>(m_state.load(std::memory_order_acquire) & kReaders); }

CMRSWLock::CReadGuard::CReadGuard(CMRSWLock* pLock) : m_pLock(pLock), m_ppSlot(&m_pLock) {
  if (m_pLock && !m_pLock->IsWriter()) {
    m_pLock->ReadLock();
    m_bCounted = true;
  }
}

CMRSWLock::CReadGuard::~CReadGuard() { Release(); }

void CMRSWLock::CReadGuard::Release() {
  if (m_ppSlot == nullptr || *m_ppSlot == nullptr) return;
  CMRSWLock* pLock = *m_ppSlot;
  *m_ppSlot = nullptr;
  if (!m_bCounted) return;
  m_bCounted = false;
  pLock->ReadUnlock();
}

CMRSWLock::CWriteGuard::CWriteGuard(CMRSWLock* pLock) : m_pLock(pLock), m_ppSlot(&m_pLock) {
  // A wait that fails takes nothing, so there is nothing to give back.
  if (m_pLock && !m_pLock->WriteLock(VrkTbx::kInfinite)) m_pLock = nullptr;
}

CMRSWLock::CWriteGuard::~CWriteGuard() { Release(); }

void CMRSWLock::CWriteGuard::Release() {
  if (m_ppSlot == nullptr || *m_ppSlot == nullptr) return;
  CMRSWLock* pLock = *m_ppSlot;
  *m_ppSlot = nullptr;
  pLock->WriteUnlock();
}

#include "toolbox/threads/MRSWLock.h"

#include "platform/win32/Thread.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

// Under ThreadSanitizer the lock tells the tool what it is, a reader-writer
// mutex: its own atomics and futex sleeps are then ignored, the order it
// gives (writer to readers, readers to the next writer) is what the tool
// sees, and its lock-order checks cover it.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVN_TSAN_MRSW 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QVN_TSAN_MRSW 1
#endif
#if defined(QVN_TSAN_MRSW)
#include <sanitizer/tsan_interface.h>
#define QVN_MRSW_ANNOTATE(call) call
#else
#define QVN_MRSW_ANNOTATE(call) \
  do {                          \
  } while (false)
#endif

using qvn::platform::CurrentThreadId;

namespace {

// Read locks this thread holds, per lock: a nested read must not wait behind
// a writer that waits for this very thread. The last lock entered sits in
// its own slot (the usual case is one lock at a time), others in a list.
// The slot and the list's size are one plain thread-local, so a lock or an
// unlock looks up its thread's state once; the list (which needs a guarded
// thread-local, being destroyed with the thread) is touched only when this
// thread holds more than one lock.
struct HeldRead {
  const CMRSWLock* lock;
  int depth;
};
struct ThreadReads {
  HeldRead last;
  std::size_t more;  // entries in t_moreReads
};
thread_local ThreadReads t_reads{{nullptr, 0}, 0};
thread_local std::vector<HeldRead> t_moreReads;

// Sleeps while *word still holds value (or until woken); spurious returns
// are fine, callers re-check.
void FutexWait(std::atomic<uint32_t>& word, uint32_t value) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

constexpr int kSpins = 200;
constexpr auto kWriterPause = std::chrono::microseconds(50);
constexpr auto kWriterSpin = std::chrono::microseconds(2000);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::atomic_signal_fence(std::memory_order_seq_cst);
#endif
}

// The list's side, out of the common path.
[[gnu::noinline]] HeldRead* FindMoreHeld(const CMRSWLock* lock) {
  for (HeldRead& held : t_moreReads)
    if (held.lock == lock) return &held;
  return nullptr;
}

[[gnu::noinline]] void PushLastHeld(ThreadReads& reads) {
  t_moreReads.push_back(reads.last);
  ++reads.more;
}

[[gnu::noinline]] void PopHeld(ThreadReads& reads, HeldRead* held) {
  if (held == &reads.last)
    reads.last = t_moreReads.back();
  else
    *held = t_moreReads.back();
  t_moreReads.pop_back();
  --reads.more;
}

inline HeldRead* FindHeld(ThreadReads& reads, const CMRSWLock* lock) {
  if (reads.last.lock == lock) return &reads.last;
  return reads.more == 0 ? nullptr : FindMoreHeld(lock);
}

inline void AddHeld(ThreadReads& reads, const CMRSWLock* lock) {
  if (reads.last.lock != nullptr) PushLastHeld(reads);
  reads.last = {lock, 1};
}

inline void DropHeld(ThreadReads& reads, HeldRead* held) {
  if (held == &reads.last && reads.more == 0)
    reads.last = {nullptr, 0};
  else
    PopHeld(reads, held);
}

}  // namespace

CMRSWLock::CMRSWLock() {
  QVN_MRSW_ANNOTATE(__tsan_mutex_create(this, __tsan_mutex_write_reentrant | __tsan_mutex_read_reentrant));
}

CMRSWLock::~CMRSWLock() { QVN_MRSW_ANNOTATE(__tsan_mutex_destroy(this, 0)); }

inline bool CMRSWLock::IsWriter() const {
  // No owner (the usual case) needs no look at this thread's id.
  const uint32_t owner = m_dwOwnerThread.load(std::memory_order_relaxed);
  return owner != 0 && owner == CurrentThreadId();
}

inline bool CMRSWLock::ReadLockCounted() {
  if (IsWriter()) return false;
  ThreadReads& reads = t_reads;
  HeldRead* held = FindHeld(reads, this);
#if defined(QVN_TSAN_MRSW)
  // A read of a lock this thread reads already never waits (no writer can
  // hold it): no lock order comes of it, as of a try.
  const unsigned flags = held ? __tsan_mutex_try_read_lock : __tsan_mutex_read_lock;
#endif
  QVN_MRSW_ANNOTATE(__tsan_mutex_pre_lock(this, flags));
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
    AddHeld(reads, this);
  QVN_MRSW_ANNOTATE(__tsan_mutex_post_lock(this, flags, 0));
  return true;
}

inline void CMRSWLock::ReadUnlockCounted() {
  QVN_MRSW_ANNOTATE(__tsan_mutex_pre_unlock(this, __tsan_mutex_read_lock));
  ThreadReads& reads = t_reads;
  if (HeldRead* held = FindHeld(reads, this); held && --held->depth == 0) DropHeld(reads, held);
  const uint32_t before = m_state.fetch_sub(1, std::memory_order_release);
  if ((before & kReaders) == 1 && (before & kWaiting)) [[unlikely]]
    HandToWriter();
  QVN_MRSW_ANNOTATE(__tsan_mutex_post_unlock(this, __tsan_mutex_read_lock));
}

void CMRSWLock::ReadLock() { (void)ReadLockCounted(); }

void CMRSWLock::ReadUnlock() {
  if (!IsWriter()) ReadUnlockCounted();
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
  // Sleep on the release counter: whoever unblocks readers bumps it after
  // changing the state and wakes the sleepers it then sees.
  for (;;) {
    const uint32_t seq = m_releases.load();
    m_readSleepers.fetch_add(1);
    uint32_t s = m_state.load();
    bool entered = false;
    while (!(s & blocked)) {
      if (m_state.compare_exchange_weak(s, s + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
        entered = true;
        break;
      }
    }
    if (!entered) FutexWait(m_releases, seq);
    m_readSleepers.fetch_sub(1);
    if (entered) return;
  }
}

void CMRSWLock::WakeReaders() {
  m_releases.fetch_add(1);
  if (m_readSleepers.load() > 0) FutexWakeAll(m_releases);
}


void CMRSWLock::HandToWriter() {
  // The last reader out gives the lock straight to a waiting writer, so no
  // one can come between and the writer need not race for it once awake.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nWaitingWriters == 0) return;  // the writer gave up, and let readers go
  uint32_t s = m_state.load(std::memory_order_relaxed);
  while (!(s & (kWriter | kReaders))) {
    if (m_state.compare_exchange_weak(s, kWriter | kHanded | kWaiting, std::memory_order_acq_rel,
                                      std::memory_order_relaxed)) {
      m_writersGo.notify_one();
      return;
    }
  }
}

bool CMRSWLock::TryClaimForWriter() {
  uint32_t s = m_state.load(std::memory_order_acquire);
  for (;;) {
    uint32_t next;
    if (s & kHanded)
      next = s & ~kHanded;
    else if (!(s & (kWriter | kReaders)))
      next = kWriter | kWaiting;
    else
      return false;
    if (m_state.compare_exchange_weak(s, next, std::memory_order_acquire, std::memory_order_acquire)) break;
  }
  // Only writers change the state while one holds it, and they do so under
  // the mutex held here.
  --m_nWaitingWriters;
  m_state.store(kWriter | (m_nWaitingWriters > 0 ? kWaiting : 0u), std::memory_order_relaxed);
  return true;
}

bool CMRSWLock::WriteLock(uint32_t dwMilliseconds) {
#if defined(QVN_TSAN_MRSW)
  // A wait with a limit is a try as far as lock orders go: it cannot hang.
  const unsigned flags = dwMilliseconds == VrkTbx::kInfinite ? 0u : __tsan_mutex_try_lock;
#endif
  QVN_MRSW_ANNOTATE(__tsan_mutex_pre_lock(this, flags));
  if (!IsWriter()) {
    // Uncontended: take it at once.
    uint32_t free = 0;
    if (!m_state.compare_exchange_strong(free, kWriter, std::memory_order_acquire, std::memory_order_relaxed) &&
        !WriteLockSlow(dwMilliseconds)) {
      QVN_MRSW_ANNOTATE(__tsan_mutex_post_lock(this, flags | __tsan_mutex_try_lock_failed, 0));
      return false;
    }
  }
  ++m_nWriterDepth;
  m_dwOwnerThread.store(CurrentThreadId(), std::memory_order_relaxed);
  QVN_MRSW_ANNOTATE(__tsan_mutex_post_lock(this, flags, 0));
  return true;
}

bool CMRSWLock::WriteLockSlow(uint32_t dwMilliseconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_nWaitingWriters;
  m_state.fetch_or(kWaiting, std::memory_order_relaxed);
  const bool infinite = dwMilliseconds == VrkTbx::kInfinite;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(infinite ? 0 : dwMilliseconds);
  // Readers inside leave soon once none may enter: watching for it a while
  // saves the wake-up's delay (writers are rare, so is the spin). Past the
  // first stretch the spin yields, so that a reader put off its processor
  // while holding the lock may finish.
  const auto pauseUntil = infinite ? start + kWriterPause : std::min(start + kWriterPause, deadline);
  const auto spinUntil = infinite ? start + kWriterSpin : std::min(start + kWriterSpin, deadline);
  bool spun = false;
  for (;;) {
    if (TryClaimForWriter()) return true;
    if (!spun && std::chrono::steady_clock::now() < spinUntil) {
      spun = true;
      lock.unlock();
      for (;;) {
        const uint32_t s = m_state.load(std::memory_order_relaxed);
        if ((s & kHanded) || !(s & (kWriter | kReaders))) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= spinUntil) break;
        if (now < pauseUntil)
          CpuRelax();
        else
          std::this_thread::yield();
      }
      // The reader that hands over holds the mutex for a moment: wait for it
      // awake, as a sleeper's wake-up costs far more than that moment.
      for (int spin = 0; !lock.try_lock(); ++spin) {
        if (spin == kSpins) {
          lock.lock();
          break;
        }
        CpuRelax();
      }
      continue;
    }
    if (infinite) {
      m_writersGo.wait(lock);
      continue;
    }
    if (m_writersGo.wait_until(lock, deadline) == std::cv_status::no_timeout &&
        std::chrono::steady_clock::now() < deadline)
      continue;
    if (TryClaimForWriter()) return true;  // free after all: take it
    if (--m_nWaitingWriters == 0) m_state.fetch_and(~kWaiting);
    WakeReaders();
    return false;
  }
}

void CMRSWLock::WriteUnlock() {
  QVN_MRSW_ANNOTATE(__tsan_mutex_pre_unlock(this, 0));
  if (m_nWriterDepth-- == 1) {
    m_dwOwnerThread.store(0, std::memory_order_relaxed);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_nWaitingWriters > 0) {
      // Writers go first, straight from one to the next.
      m_state.store(kWriter | kHanded | kWaiting, std::memory_order_release);
      m_writersGo.notify_one();
    } else {
      m_state.store(0, std::memory_order_release);
      lock.unlock();
      WakeReaders();
    }
  }
  QVN_MRSW_ANNOTATE(__tsan_mutex_post_unlock(this, 0));
}

int CMRSWLock::GetReaderCount() { return static_cast<int>(m_state.load(std::memory_order_acquire) & kReaders); }

CMRSWLock::CReadGuard::CReadGuard(CMRSWLock* pLock) : m_pLock(pLock), m_ppSlot(&m_pLock) {
  if (m_pLock) m_bCounted = m_pLock->ReadLockCounted();
}

CMRSWLock::CReadGuard::~CReadGuard() { Release(); }

void CMRSWLock::CReadGuard::Release() {
  if (m_ppSlot == nullptr || *m_ppSlot == nullptr) return;
  CMRSWLock* pLock = *m_ppSlot;
  *m_ppSlot = nullptr;
  if (!m_bCounted) return;
  m_bCounted = false;
  pLock->ReadUnlockCounted();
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

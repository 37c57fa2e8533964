#include "toolbox/threads/MRSWLock.h"

#include "platform/win32/Thread.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>
#include <vector>

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35)) && \
    defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer)
#include <sys/rseq.h>
#define QVN_HAVE_RSEQ_AREA 1
#endif
#endif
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

// Read locks this thread holds, per lock, and the processor line each is
// counted on: a nested read must not wait behind a writer that waits for
// this very thread, and is given back where it was counted even if the
// thread moved to another processor meanwhile. The last lock entered sits in its own slot
// (the usual case is one lock at a time), others in a list. The slot and the
// list's size are one plain thread-local, so a lock or an unlock looks up
// its thread's state once; the list (which needs a guarded thread-local,
// being destroyed with the thread) is touched only when this thread holds
// more than one lock.
struct HeldRead {
  const CMRSWLock* lock;
  uint32_t line;  // the processor line it is counted on, of this lock's counters
  int depth;
};
struct ThreadReads {
  HeldRead last;
  std::size_t more;  // entries in t_moreReads
  // Where the C library keeps the processor this thread runs on, found at
  // first use (see CurrentCpu).
  const volatile int32_t* cpu;
};
thread_local ThreadReads t_reads{{nullptr, 0, 0}, 0, nullptr};
thread_local std::vector<HeldRead> t_moreReads;

// Reader counters of all locks, by processor. A block holds one line of
// counters per processor, one counter of each line per lock (its column):
// readers on one processor write that processor's lines only, whichever
// locks they read, and a lock costs one counter per processor. Blocks are
// never given back; a lock's column is, when the lock goes.
constexpr std::size_t kColumns = 32;
struct alignas(128) ProcessorLine {
  std::atomic<int32_t> count[kColumns];
};

class ReaderCounterPool {
 public:
  // Never destroyed: locks in static objects may go after it would.
  static ReaderCounterPool& Get() {
    static ReaderCounterPool* pool = new ReaderCounterPool;
    return *pool;
  }
  uint32_t Lines() const { return m_nLines; }
  // A column, all its counters at 0.
  std::atomic<int32_t>* Take() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_free.empty()) {
      ProcessorLine* block = m_blocks.emplace_back(std::make_unique<ProcessorLine[]>(m_nLines)).get();
      for (std::size_t column = kColumns; column-- > 0;) m_free.push_back(&block[0].count[column]);
    }
    std::atomic<int32_t>* column = m_free.back();
    m_free.pop_back();
    // A lock destroyed while read (a misuse) must not leave its readers here.
    for (uint32_t line = 0; line < m_nLines; ++line) column[line * kColumns].store(0, std::memory_order_relaxed);
    return column;
  }
  void Give(std::atomic<int32_t>* column) {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_free.push_back(column);
  }

 private:
  ReaderCounterPool() {
    const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    m_nLines = static_cast<uint32_t>(std::clamp(configured, 1L, 1024L));
  }
  std::mutex m_mutex;
  std::vector<std::unique_ptr<ProcessorLine[]>> m_blocks;
  std::vector<std::atomic<int32_t>*> m_free;
  uint32_t m_nLines = 1;
};

// Sleeps while *word still holds value (or until woken); spurious returns
// are fine, callers re-check.
void FutexWait(std::atomic<uint32_t>& word, uint32_t value) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
  ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

// Read in place of the processor where the C library keeps none: ask it.
const int32_t g_askForCpu = -1;

[[gnu::noinline]] const volatile int32_t* FindCpuSource() {
#if defined(QVN_HAVE_RSEQ_AREA)
  if (__rseq_size != 0) {
    const auto* area = reinterpret_cast<const volatile struct rseq*>(
        static_cast<const char*>(__builtin_thread_pointer()) + __rseq_offset);
    return reinterpret_cast<const volatile int32_t*>(&area->cpu_id);
  }
#endif
  return &g_askForCpu;
}

// The processor this thread runs on (it may move at any time: only a hint),
// or a negative value. The C library keeps it in the thread's restartable
// sequence area, read without a call where that is registered; the place is
// looked up once per thread.
inline int CurrentCpu(ThreadReads& reads) {
  if (reads.cpu == nullptr) [[unlikely]]
    reads.cpu = FindCpuSource();
  const int32_t cpu = *reads.cpu;
  if (cpu >= 0) [[likely]]
    return cpu;
  return ::sched_getcpu();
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

inline void AddHeld(ThreadReads& reads, const CMRSWLock* lock, uint32_t line) {
  if (reads.last.lock != nullptr) PushLastHeld(reads);
  reads.last = {lock, line, 1};
}

inline void DropHeld(ThreadReads& reads, HeldRead* held) {
  if (held == &reads.last && reads.more == 0)
    reads.last = {nullptr, 0, 0};
  else
    PopHeld(reads, held);
}

}  // namespace

CMRSWLock::CMRSWLock()
    : m_pReaders(ReaderCounterPool::Get().Take()), m_nLines(ReaderCounterPool::Get().Lines()) {
  QVN_MRSW_ANNOTATE(__tsan_mutex_create(this, __tsan_mutex_write_reentrant | __tsan_mutex_read_reentrant));
}

CMRSWLock::~CMRSWLock() {
  QVN_MRSW_ANNOTATE(__tsan_mutex_destroy(this, 0));
  ReaderCounterPool::Get().Give(m_pReaders);
}

inline bool CMRSWLock::IsWriter() const {
  // No owner (the usual case) needs no look at this thread's id.
  const uint32_t owner = m_dwOwnerThread.load(std::memory_order_relaxed);
  return owner != 0 && owner == CurrentThreadId();
}

inline uint32_t CMRSWLock::LocalLine() const {
  const int cpu = CurrentCpu(t_reads);
  // Processors added after start (beyond the count configured then) share.
  uint32_t line = cpu < 0 ? 0u : static_cast<uint32_t>(cpu);
  if (line >= m_nLines) [[unlikely]]
    line %= m_nLines;
  return line;
}

inline std::atomic<int32_t>& CMRSWLock::Counter(uint32_t line) const { return m_pReaders[line * kColumns]; }

inline bool CMRSWLock::TryEnter(std::atomic<int32_t>& slot, uint32_t blocked) {
  // Both sequentially consistent: a writer sets the state before it sums.
  slot.fetch_add(1, std::memory_order_seq_cst);
  if (!(m_state.load(std::memory_order_seq_cst) & blocked)) [[likely]]
    return true;
  slot.fetch_sub(1, std::memory_order_seq_cst);
  // The writer may have seen this reader's count and wait for it to go.
  if (m_state.load(std::memory_order_seq_cst) & kWaiting) ReleaseToWriter();
  return false;
}

[[gnu::always_inline]] inline bool CMRSWLock::ReadLockCounted() {
  if (IsWriter()) return false;
  ThreadReads& reads = t_reads;
  HeldRead* held = FindHeld(reads, this);
#if defined(QVN_TSAN_MRSW)
  // A read of a lock this thread reads already never waits (no writer can
  // hold it): no lock order comes of it, as of a try.
  const unsigned flags = held ? __tsan_mutex_try_read_lock : __tsan_mutex_read_lock;
#endif
  QVN_MRSW_ANNOTATE(__tsan_mutex_pre_lock(this, flags));
  if (held) {
    // Goes past a waiting writer (it waits for this thread); a writer that
    // holds the lock took it on a free lock, found this thread counted and
    // gives it back at once.
    std::atomic<int32_t>& slot = Counter(held->line);
    if (!TryEnter(slot, kWriter)) ReadLockSlow(slot, kWriter);
    ++held->depth;
  } else {
    const uint32_t line = LocalLine();
    std::atomic<int32_t>& slot = Counter(line);
    if (!TryEnter(slot, kWriter | kWaiting)) ReadLockSlow(slot, kWriter | kWaiting);
    AddHeld(reads, this, line);
  }
  QVN_MRSW_ANNOTATE(__tsan_mutex_post_lock(this, flags, 0));
  return true;
}

[[gnu::always_inline]] inline void CMRSWLock::ReadUnlockCounted() {
  QVN_MRSW_ANNOTATE(__tsan_mutex_pre_unlock(this, __tsan_mutex_read_lock));
  ThreadReads& reads = t_reads;
  HeldRead* held = FindHeld(reads, this);
  // A read lock taken on another thread is given back anywhere: only the sum counts.
  std::atomic<int32_t>& slot = Counter(held ? held->line : LocalLine());
  if (held && --held->depth == 0) DropHeld(reads, held);
  slot.fetch_sub(1, std::memory_order_seq_cst);
  if (m_state.load(std::memory_order_seq_cst) & kWaiting) [[unlikely]]
    ReleaseToWriter();
  QVN_MRSW_ANNOTATE(__tsan_mutex_post_unlock(this, __tsan_mutex_read_lock));
}

void CMRSWLock::ReadLock() { (void)ReadLockCounted(); }

void CMRSWLock::ReadUnlock() {
  if (!IsWriter()) ReadUnlockCounted();
}

int32_t CMRSWLock::SumReaders() const {
  int32_t sum = 0;
  for (uint32_t line = 0; line < m_nLines; ++line)
    sum += m_pReaders[line * kColumns].load(std::memory_order_seq_cst);
  return sum;
}

void CMRSWLock::ReadLockSlow(std::atomic<int32_t>& slot, uint32_t blocked) {
  // Writers hold the lock briefly: a short spin usually beats a sleep.
  for (int spin = 0; spin < kSpins; ++spin) {
    if (!(m_state.load(std::memory_order_relaxed) & blocked) && TryEnter(slot, blocked)) return;
    CpuRelax();
  }
  // Sleep on the release word, with the sleepers' bit set before the last
  // look at the state: whoever unblocks readers changes the state first,
  // then bumps the word and wakes if it finds the bit.
  for (;;) {
    uint32_t seq = m_releases.load();
    while (!(seq & kSleepers) && !m_releases.compare_exchange_weak(seq, seq | kSleepers)) {
    }
    seq |= kSleepers;
    if (!(m_state.load() & blocked) && TryEnter(slot, blocked)) return;
    if (m_state.load() & blocked) FutexWait(m_releases, seq);
  }
}

void CMRSWLock::WakeReaders() {
  // No bit: a reader about to sleep sets it before it looks at the state,
  // which the caller changed before this look, so it sees the change.
  uint32_t seq = m_releases.load();
  if (!(seq & kSleepers)) return;
  while (!m_releases.compare_exchange_weak(seq, (seq + 2) & ~kSleepers)) {
  }
  FutexWakeAll(m_releases);
}

void CMRSWLock::ReleaseToWriter() {
  // Of the readers that leave while a writer waits, the last one sees the
  // sum at 0 (each sums after its own decrement); the others do nothing.
  if (!NoReaders()) return;
  // It gives the lock straight to the writer, so that no one can come
  // between and the writer need not race for it once awake. A reader that
  // backs out keeps the sum above 0 for a moment; it then comes here too.
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_nWaitingWriters == 0) return;  // the writer gave up, and let readers go
  // Outside this mutex only a writer taking a free lock changes the state,
  // and a writer waits here: it is not free.
  if ((m_state.load(std::memory_order_relaxed) & kWriter) || !NoReaders()) return;
  m_state.store(kWriter | kHanded | kWaiting, std::memory_order_seq_cst);
  m_writersGo.notify_one();
}

bool CMRSWLock::TryClaimForWriter() {
  const uint32_t s = m_state.load(std::memory_order_acquire);
  if (!(s & kHanded) && ((s & kWriter) || !NoReaders())) return false;
  // Only writers change the state while one waits, and they do so under
  // the mutex held here.
  --m_nWaitingWriters;
  m_state.store(kWriter | (m_nWaitingWriters > 0 ? kWaiting : 0u), std::memory_order_seq_cst);
  return true;
}

bool CMRSWLock::WriteLock(uint32_t dwMilliseconds) {
#if defined(QVN_TSAN_MRSW)
  // A wait with a limit is a try as far as lock orders go: it cannot hang.
  const unsigned flags = dwMilliseconds == VrkTbx::kInfinite ? 0u : __tsan_mutex_try_lock;
#endif
  QVN_MRSW_ANNOTATE(__tsan_mutex_pre_lock(this, flags));
  if (!IsWriter()) {
    // Uncontended: take it at once, unless readers are inside after all.
    uint32_t free = 0;
    const bool bTook =
        m_state.compare_exchange_strong(free, kWriter, std::memory_order_seq_cst, std::memory_order_relaxed);
    if (!(bTook && NoReaders()) && !WriteLockSlow(dwMilliseconds, bTook)) {
      QVN_MRSW_ANNOTATE(__tsan_mutex_post_lock(this, flags | __tsan_mutex_try_lock_failed, 0));
      return false;
    }
  }
  ++m_nWriterDepth;
  m_dwOwnerThread.store(CurrentThreadId(), std::memory_order_relaxed);
  QVN_MRSW_ANNOTATE(__tsan_mutex_post_lock(this, flags, 0));
  return true;
}

bool CMRSWLock::WriteLockSlow(uint32_t dwMilliseconds, bool bTook) {
  std::unique_lock<std::mutex> lock(m_mutex);
  ++m_nWaitingWriters;
  // Having taken a free lock with readers inside, wait for them like any
  // writer: no one claims a lock whose writer bit is set.
  if (bTook) {
    m_state.store(kWaiting, std::memory_order_seq_cst);
    WakeReaders();  // nested readers, who pass a waiting writer
  } else {
    m_state.fetch_or(kWaiting, std::memory_order_seq_cst);
  }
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
        if ((s & kHanded) || (!(s & kWriter) && NoReaders())) break;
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
    // No writer waits (they mark it under the mutex before they sleep): free
    // the lock without the mutex.
    uint32_t held = kWriter;
    if (m_state.compare_exchange_strong(held, 0, std::memory_order_seq_cst, std::memory_order_relaxed)) {
      WakeReaders();
    } else {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_nWaitingWriters > 0) {
        // Writers go first, straight from one to the next.
        m_state.store(kWriter | kHanded | kWaiting, std::memory_order_seq_cst);
        m_writersGo.notify_one();
      } else {
        m_state.store(0, std::memory_order_seq_cst);
        lock.unlock();
        WakeReaders();
      }
    }
  }
  QVN_MRSW_ANNOTATE(__tsan_mutex_post_unlock(this, 0));
}

int CMRSWLock::GetReaderCount() { return SumReaders(); }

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

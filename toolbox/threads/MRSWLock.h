#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "platform/win32/Event.h"
#include "toolbox/threads/Event.h"

// Multi-reader single-writer lock with writer preference. Readers count
// themselves in a counter of the processor they run on, each processor's on
// its own cache line, so that readers on different processors do not
// contend; a writer sums them. A writer that asks stops new readers from
// coming in, waits for those inside to leave, and goes before them. A thread
// that already holds a read lock may take it again even while a writer waits
// (it would otherwise wait for itself). The writer thread may take the write
// lock again (counted) and may read freely (not counted). Read locks are
// counted per call, not per thread. A thread that holds a read lock must not ask for
// the write lock: it would wait for itself.
class CMRSWLock {
 public:
  class CReadGuard;
  class CWriteGuard;

  CMRSWLock();
  virtual ~CMRSWLock();
  CMRSWLock(const CMRSWLock&) = delete;
  CMRSWLock& operator=(const CMRSWLock&) = delete;

  void ReadLock();
  void ReadUnlock();
  // false when the lock could not be had within the time; nothing changes then.
  bool WriteLock(uint32_t dwMilliseconds = VrkTbx::kInfinite);
  // Only the owner may call it; the caller is not checked.
  void WriteUnlock();

  int GetReaderCount();
  // A writer waits (new readers are held back).
  bool HasWaitingWriter() const { return (m_state.load(std::memory_order_acquire) & kWaiting) != 0; }
  // Meaningful for the writer thread only.
  int GetWriterDepth() const { return m_nWriterDepth; }
  uint32_t GetOwnerThread() const { return m_dwOwnerThread.load(std::memory_order_relaxed); }

 private:
  inline bool IsWriter() const;
  // false (nothing taken) for the writer thread. Inline in the lock's own
  // source, so that the guards need no further call on the fast path.
  inline bool ReadLockCounted();
  // Gives back a counted read lock (not the writer's).
  inline void ReadUnlockCounted();
  // Entry failed (the reader is not counted): waits until it succeeds.
  void ReadLockSlow(std::atomic<int32_t>& slot, uint32_t blocked);
  // The state was changed so that held-back readers may go on.
  void WakeReaders();
  // The mutex is held. Takes the lock when it was handed over or is free.
  bool TryClaimForWriter();
  // bTook: the caller set kWriter on a free state but found readers inside.
  bool WriteLockSlow(uint32_t dwMilliseconds, bool bTook);

  static constexpr uint32_t kWriter = 0x80000000u;   // a writer holds the lock
  static constexpr uint32_t kWaiting = 0x40000000u;  // writers wait: no new reader comes in
  // Set with kWriter: the lock was handed to a waiting writer, who has not
  // claimed it yet. Nobody else gets in meanwhile.
  static constexpr uint32_t kHanded = 0x20000000u;
  static constexpr uint32_t kSleepers = 1u;  // in m_releases

  // A reader counts itself in `slot`, then looks at the state (entering
  // unless it shows one of `blocked`); a writer sets the state, then sums
  // the counters: one of the two always sees the other.
  inline bool TryEnter(std::atomic<int32_t>& slot, uint32_t blocked);
  // The line of the processor the caller runs on, and a line's counter.
  inline uint32_t LocalLine() const;
  inline std::atomic<int32_t>& Counter(uint32_t line) const;
  // After a reader left: a waiting writer gets the lock when none is inside.
  void ReleaseToWriter();
  int32_t SumReaders() const;
  bool NoReaders() const { return SumReaders() == 0; }

  // Read by every reader, written by writers only; on a line of its own
  // start, apart from the data the lock guards.
  alignas(64) std::atomic<uint32_t> m_state{0};
  // Read without the guard: a thread only compares it with its own id.
  std::atomic<uint32_t> m_dwOwnerThread{0};
  int m_nWriterDepth = 0;
  // This lock's reader counter on the first processor's line, from a pool
  // shared by all locks (see the source); m_nLines processors' lines.
  std::atomic<int32_t>* m_pReaders;
  uint32_t m_nLines;
  // Guards the writers' sleeps and m_nWaitingWriters; readers take it only
  // to hand the lock to a waiting writer.
  std::mutex m_mutex;
  std::condition_variable m_writersGo;
  // Readers sleep on this word: a count, bumped whenever they may go on,
  // above a bit (kSleepers) that a reader sets before it sleeps and the
  // waker clears, so that only a wake with sleepers makes a call.
  std::atomic<uint32_t> m_releases{0};
  int m_nWaitingWriters = 0;
};

// Holds the lock for reading for its lifetime (nothing for a null lock).
class CMRSWLock::CReadGuard {
 public:
  explicit CReadGuard(CMRSWLock* pLock);
  ~CReadGuard();
  CReadGuard(const CReadGuard&) = delete;
  CReadGuard& operator=(const CReadGuard&) = delete;

  // Gives the read access back now; the destructor then does nothing.
  void Release();

 private:
  CMRSWLock* m_pLock;
  CMRSWLock** m_ppSlot;  // where the lock pointer is held; release goes through it
  // The writer's own read guards neither count nor release, even when the
  // write lock is given up before the guard ends.
  bool m_bCounted = false;
};

// Holds one level of the write lock for its lifetime (nothing for a null lock).
class CMRSWLock::CWriteGuard {
 public:
  explicit CWriteGuard(CMRSWLock* pLock);
  ~CWriteGuard();
  CWriteGuard(const CWriteGuard&) = delete;
  CWriteGuard& operator=(const CWriteGuard&) = delete;

  // Gives this level of write access back now; the destructor then does nothing.
  void Release();

 private:
  CMRSWLock* m_pLock;
  CMRSWLock** m_ppSlot;
};

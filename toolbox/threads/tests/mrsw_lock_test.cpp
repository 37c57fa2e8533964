#include "toolbox/threads/MRSWLock.h"

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <sched.h>

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QVN_TEST_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define QVN_TEST_TSAN 1
#endif

namespace {

using namespace std::chrono_literals;

// Runs fn on another thread and tells whether it finished within the time.
class Background {
 public:
  explicit Background(std::function<void()> fn)
      : m_thread([this, fn = std::move(fn)] {
          fn();
          m_bDone = true;
        }) {}
  ~Background() { m_thread.join(); }
  bool DoneWithin(std::chrono::milliseconds ms) {
    const auto end = std::chrono::steady_clock::now() + ms;
    while (!m_bDone && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return m_bDone;
  }

 private:
  std::atomic<bool> m_bDone{false};
  std::thread m_thread;
};

// True when another thread gets the write lock at once (and gives it back).
bool FreeForAnotherWriter(CMRSWLock& lock) {
  bool bGot = false;
  std::thread([&] {
    bGot = lock.WriteLock(0);
    if (bGot) lock.WriteUnlock();
  }).join();
  return bGot;
}

TEST(CMRSWLock, WriterThatLockedTwiceMustUnlockTwice) {
  for (bool bGuards : {false, true}) {
    SCOPED_TRACE(bGuards ? "guards" : "lock operations");
    CMRSWLock lock;
    std::optional<CMRSWLock::CWriteGuard> outer, inner;
    if (bGuards) {
      outer.emplace(&lock);
      inner.emplace(&lock);
    } else {
      ASSERT_TRUE(lock.WriteLock());
      ASSERT_TRUE(lock.WriteLock(0)) << "re-entry succeeds at once";
    }
    EXPECT_EQ(lock.GetWriterDepth(), 2);
    bGuards ? inner.reset() : lock.WriteUnlock();
    std::thread([&] { EXPECT_FALSE(lock.WriteLock(0)); }).join();
    Background reader([&] { CMRSWLock::CReadGuard r(&lock); });
    EXPECT_FALSE(reader.DoneWithin(30ms)) << "one level of write access is still held";
    bGuards ? outer.reset() : lock.WriteUnlock();
    EXPECT_TRUE(reader.DoneWithin(5000ms));
    EXPECT_EQ(lock.GetOwnerThread(), 0u);
    EXPECT_TRUE(FreeForAnotherWriter(lock));
  }
}

// Readers count themselves per processor: a read taken on any of them keeps
// writers out, also once the reader moved on and read again elsewhere.
TEST(CMRSWLock, ReadersOnAnyProcessorKeepWritersOut) {
  cpu_set_t allowed;
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) cpus.push_back(cpu);
  auto pinTo = [](int cpu) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return ::sched_setaffinity(0, sizeof one, &one) == 0 && ::sched_getcpu() == cpu;
  };
  CMRSWLock lock;
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    const int first = cpus[i], next = cpus[(i + 1) % cpus.size()];
    SCOPED_TRACE("read on processor " + std::to_string(first) + ", again on " + std::to_string(next));
    std::thread([&] {
      ASSERT_TRUE(pinTo(first));
      lock.ReadLock();
      EXPECT_EQ(lock.GetReaderCount(), 1);
      EXPECT_FALSE(FreeForAnotherWriter(lock));
      ASSERT_TRUE(pinTo(next));
      {
        CMRSWLock::CReadGuard again(&lock);
        EXPECT_EQ(lock.GetReaderCount(), 2);
      }
      EXPECT_EQ(lock.GetReaderCount(), 1);
      EXPECT_FALSE(FreeForAnotherWriter(lock)) << "the first read is still held";
      lock.ReadUnlock();
    }).join();
    EXPECT_EQ(lock.GetReaderCount(), 0);
    EXPECT_TRUE(FreeForAnotherWriter(lock));
  }
}

// Locks keep their readers apart, however many there are and however often
// they come and go; one destroyed while still read (a misuse, which
// ThreadSanitizer would report) leaves nothing to the locks made after it,
// at its address or elsewhere.
TEST(CMRSWLock, EachLockCountsOnlyItsOwnReaders) {
  constexpr std::size_t kLocks = 100, kWindow = 10;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<std::unique_ptr<CMRSWLock>> locks;
    for (std::size_t i = 0; i < kLocks; ++i) locks.push_back(std::make_unique<CMRSWLock>());
    // Every other lock of a window read, every lock looked at.
    for (std::size_t from = 0; from < kLocks; from += kWindow) {
      for (std::size_t i = from; i < from + kWindow; i += 2) locks[i]->ReadLock();
      for (std::size_t i = 0; i < kLocks; ++i)
        EXPECT_EQ(locks[i]->GetReaderCount(), i >= from && i < from + kWindow && i % 2 == 0 ? 1 : 0) << "lock " << i;
      EXPECT_FALSE(FreeForAnotherWriter(*locks[from]));
      EXPECT_TRUE(FreeForAnotherWriter(*locks[from + 1]));
      for (std::size_t i = from; i < from + kWindow; i += 2) locks[i]->ReadUnlock();
    }
#if !defined(QVN_TEST_TSAN)
    if (round == 0)
      for (std::size_t i = 0; i < kLocks; i += 7) locks[i]->ReadLock();
#endif
  }
}

TEST(CMRSWLock, WriteLockWithNoTimeFailsAtOnceWhileReadersHold) {
  CMRSWLock lock;
  lock.ReadLock();
  std::thread secondReader([&] { lock.ReadLock(); });
  secondReader.join();
  EXPECT_EQ(lock.GetReaderCount(), 2);
  std::thread([&] {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock.WriteLock(0));
    EXPECT_FALSE(lock.WriteLock(30));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
    EXPECT_EQ(lock.GetOwnerThread(), 0u) << "a failed write lock changes nothing";
  }).join();
  lock.ReadUnlock();
  std::thread([&] { EXPECT_FALSE(lock.WriteLock(0)) << "one reader is left"; }).join();
  lock.ReadUnlock();
  EXPECT_EQ(lock.GetReaderCount(), 0);
  EXPECT_TRUE(FreeForAnotherWriter(lock));
}

TEST(CMRSWLock, WriterReadsWithoutBeingCounted) {
  CMRSWLock lock;
  ASSERT_TRUE(lock.WriteLock());
  lock.ReadLock();
  EXPECT_EQ(lock.GetReaderCount(), 0);
  {
    CMRSWLock::CReadGuard r(&lock);
    EXPECT_EQ(lock.GetReaderCount(), 0);
  }
  lock.ReadUnlock();
  EXPECT_EQ(lock.GetReaderCount(), 0);
  EXPECT_EQ(lock.GetWriterDepth(), 1);
  lock.WriteUnlock();
  EXPECT_TRUE(FreeForAnotherWriter(lock));
}

TEST(CMRSWLock, GuardsOnNullLocksAndEarlyRelease) {
  { CMRSWLock::CReadGuard r(nullptr); }
  {
    CMRSWLock::CWriteGuard w(nullptr);
    w.Release();
  }
  CMRSWLock lock;
  {
    // Read, give it back, then write in the same block.
    CMRSWLock::CReadGuard r(&lock);
    EXPECT_EQ(lock.GetReaderCount(), 1);
    r.Release();
    EXPECT_EQ(lock.GetReaderCount(), 0);
    CMRSWLock::CWriteGuard w(&lock);
    EXPECT_EQ(lock.GetWriterDepth(), 1);
  }
  EXPECT_EQ(lock.GetReaderCount(), 0);
  EXPECT_EQ(lock.GetOwnerThread(), 0u);
  {
    // The writer's read guard outlives its write guard: it took nothing, so it
    // gives nothing back.
    std::optional<CMRSWLock::CWriteGuard> w;
    w.emplace(&lock);
    CMRSWLock::CReadGuard r(&lock);
    w.reset();
  }
  EXPECT_EQ(lock.GetReaderCount(), 0);
  EXPECT_TRUE(FreeForAnotherWriter(lock));
}

void WaitUntil(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + 5000ms;
  while (!ready() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(ready());
}

TEST(CMRSWLock, HeldReadEntersAgainPastAWaitingWriterNewReadersDoNot) {
  // The holder reads two locks, so that the nested read is found among
  // several held ones.
  CMRSWLock a, b;
  std::atomic<bool> holding{false}, goNested{false}, nestedDone{false}, release{false}, wrote{false};
  Background holder([&] {
    a.ReadLock();
    b.ReadLock();
    holding = true;
    while (!goNested) std::this_thread::sleep_for(1ms);
    a.ReadLock();
    b.ReadUnlock();
    nestedDone = true;
    a.ReadUnlock();
    while (!release) std::this_thread::sleep_for(1ms);
    a.ReadUnlock();
  });
  WaitUntil([&] { return holding.load(); });
  Background writer([&] {
    CMRSWLock::CWriteGuard w(&a);
    wrote = true;
  });
  WaitUntil([&] { return a.HasWaitingWriter(); });
  Background newReader([&] { CMRSWLock::CReadGuard r(&a); });
  EXPECT_FALSE(newReader.DoneWithin(30ms)) << "a new reader goes after the waiting writer";
  goNested = true;
  WaitUntil([&] { return nestedDone.load(); });
  EXPECT_FALSE(wrote.load()) << "the holder still reads";
  release = true;
  EXPECT_TRUE(writer.DoneWithin(5000ms));
  EXPECT_TRUE(newReader.DoneWithin(5000ms));
  EXPECT_TRUE(holder.DoneWithin(5000ms));
  EXPECT_EQ(a.GetReaderCount(), 0);
  EXPECT_EQ(b.GetReaderCount(), 0);
}

TEST(CMRSWLock, ReadersHeldBackByAWriterThatGivesUpGoOn) {
  CMRSWLock lock;
  lock.ReadLock();
  Background writer([&] { EXPECT_FALSE(lock.WriteLock(150)); });
  WaitUntil([&] { return lock.HasWaitingWriter(); });
  Background reader([&] { CMRSWLock::CReadGuard r(&lock); });
  EXPECT_FALSE(reader.DoneWithin(20ms));
  // The first reader still holds: only the writer's giving up lets it in.
  EXPECT_TRUE(reader.DoneWithin(5000ms));
  EXPECT_TRUE(writer.DoneWithin(5000ms));
  EXPECT_FALSE(lock.HasWaitingWriter());
  lock.ReadUnlock();
  EXPECT_TRUE(FreeForAnotherWriter(lock));
}

TEST(CMRSWLock, ReadersShareAndWritersExcludeEveryone) {
  CMRSWLock lock;
  std::atomic<int> readers{0}, writers{0}, maxReaders{0};
  std::atomic<bool> bBroken{false};
  auto reader = [&] {
    for (int i = 0; i < 400; ++i) {
      CMRSWLock::CReadGuard g(&lock);
      const int n = ++readers;
      int m = maxReaders.load();
      while (n > m && !maxReaders.compare_exchange_weak(m, n)) {
      }
      if (writers.load() != 0) bBroken = true;
      std::this_thread::yield();
      --readers;
    }
  };
  auto writer = [&] {
    for (int i = 0; i < 200; ++i) {
      CMRSWLock::CWriteGuard g(&lock);
      CMRSWLock::CWriteGuard again(&lock);
      if (++writers != 1 || readers.load() != 0) bBroken = true;
      std::this_thread::yield();
      --writers;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(reader);
  for (int i = 0; i < 2; ++i) threads.emplace_back(writer);
  for (auto& t : threads) t.join();
  EXPECT_FALSE(bBroken.load());
  EXPECT_EQ(lock.GetReaderCount(), 0);
  EXPECT_EQ(lock.GetOwnerThread(), 0u);
}


// The last reader out hands the lock to a waiting writer, and each writer to
// the next, before any held-back reader; a writer that gave up meanwhile
// leaves no hand-over unclaimed.
TEST(CMRSWLock, WaitingWritersGoOneAfterAnotherBeforeHeldBackReaders) {
  CMRSWLock lock;
  std::mutex orderGuard;
  std::string order;
  auto note = [&](char c) {
    std::lock_guard<std::mutex> g(orderGuard);
    order += c;
  };
  lock.ReadLock();
  Background quitter([&] { EXPECT_FALSE(lock.WriteLock(300)); });
  WaitUntil([&] { return lock.HasWaitingWriter(); });
  std::vector<std::unique_ptr<Background>> writers;
  for (int i = 0; i < 2; ++i)
    writers.push_back(std::make_unique<Background>([&] {
      CMRSWLock::CWriteGuard w(&lock);
      note('w');
      std::this_thread::sleep_for(5ms);
    }));
  Background reader([&] {
    CMRSWLock::CReadGuard r(&lock);
    note('r');
  });
  EXPECT_TRUE(quitter.DoneWithin(5000ms));
  EXPECT_TRUE(lock.HasWaitingWriter()) << "the other writers still wait";
  EXPECT_FALSE(reader.DoneWithin(20ms));
  lock.ReadUnlock();
  for (auto& w : writers) EXPECT_TRUE(w->DoneWithin(5000ms));
  EXPECT_TRUE(reader.DoneWithin(5000ms));
  EXPECT_EQ(order, "wwr");
  EXPECT_FALSE(lock.HasWaitingWriter());
  EXPECT_TRUE(FreeForAnotherWriter(lock));
}

}  // namespace

// Plain data handed from reader to writer, writer to writer and writer to
// reader through every hand-over of the lock: the lock's ordering alone must
// keep the accesses apart (ThreadSanitizer reports any it cannot see ordered).
TEST(CMRSWLock, OrdersPlainDataOnEveryHandOver) {
  CMRSWLock lock;
  int value = 0;  // not atomic: only the lock orders it
  std::atomic<bool> readerIn{false}, firstWriterIn{false}, secondWriterIn{false}, lateReaderComing{false};
  int seenByReader = -1, seenByLateReader = -1;

  // A reader reads while a writer waits; its leaving hands the lock over.
  std::thread reader([&] {
    lock.ReadLock();
    readerIn = true;
    while (!lock.HasWaitingWriter()) std::this_thread::yield();
    seenByReader = value;
    lock.ReadUnlock();
  });
  while (!readerIn) std::this_thread::yield();
  std::thread writerA([&] {
    lock.WriteLock();
    firstWriterIn = true;
    value = 1;
    // A second writer waits; it gets the lock straight from this one.
    while (!lock.HasWaitingWriter()) std::this_thread::yield();
    value = 2;
    lock.WriteUnlock();
  });
  while (!firstWriterIn) std::this_thread::yield();
  std::thread writerB([&] {
    lock.WriteLock();
    secondWriterIn = true;
    // A reader comes while this writer holds the lock; it reads after it.
    while (!lateReaderComing) std::this_thread::yield();
    value = value * 10;
    lock.WriteUnlock();
  });
  reader.join();
  writerA.join();
  while (!secondWriterIn) std::this_thread::yield();
  std::thread lateReader([&] {
    lateReaderComing = true;
    CMRSWLock::CReadGuard guard(&lock);
    seenByLateReader = value;
  });
  writerB.join();
  lateReader.join();
  EXPECT_EQ(seenByReader, 0);
  EXPECT_EQ(seenByLateReader, 20);
}

// Readers and writers at random: a reader never sees a write half done.
TEST(CMRSWLock, ReadersNeverSeeAHalfDoneWrite) {
  CMRSWLock lock;
  int first = 0, second = 0;  // not atomic: only the lock orders them
  std::atomic<bool> torn{false};
  std::vector<std::thread> threads;
  for (int r = 0; r < 3; ++r)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        CMRSWLock::CReadGuard guard(&lock);
        if (first != second) torn = true;
      }
    });
  for (int w = 0; w < 2; ++w)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        CMRSWLock::CWriteGuard guard(&lock);
        ++first;
        ++second;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_FALSE(torn);
  EXPECT_EQ(first, 1000);
  EXPECT_EQ(second, 1000);
}

#if defined(QVN_TEST_TSAN)
namespace {

// The tool knows the lock: two locks taken in both orders (a reader that
// then writes the other) are reported as a possible deadlock. In a child,
// where the report ends the process.
TEST(CMRSWLock, ThreadSanitizerSeesItsLockOrders) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        CMRSWLock a;
        CMRSWLock b;
        {
          CMRSWLock::CReadGuard ra(&a);
          CMRSWLock::CWriteGuard wb(&b);
        }
        CMRSWLock::CReadGuard rb(&b);
        CMRSWLock::CWriteGuard wa(&a);
        std::exit(0);
      },
      ::testing::ExitedWithCode(66), "lock-order-inversion");  // the tool's exit code
}

}  // namespace
#endif

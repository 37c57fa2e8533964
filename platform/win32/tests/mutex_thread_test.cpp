/*
 * Exercises the in-process locks and the Thread wrapper with real threads. The lock tests hold a
 * lock on one thread and probe it from another, because both locks let their owner enter again and
 * a probe by the owner would prove nothing. The Thread tests hold a worker at an Event, look at
 * its state from outside, then set the event and join, or watch for the end of a detached one.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <pthread.h>

#include "platform/win32/CriticalSection.h"
#include "platform/win32/Event.h"
#include "platform/win32/Thread.h"
#include "platform/win32/TimedMutex.h"

namespace qvn::platform {
namespace {

using namespace std::chrono_literals;

// The stack size of the calling thread; 0 when it cannot be read.
size_t CurrentStackSize() {
  pthread_attr_t attr;
  size_t size = 0;
  // The attributes are filled, and need destroying, only when this call succeeds; otherwise size
  // stays 0.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
  }
  return size;
}

TEST(CriticalSection, OwnerReentersOthersWaitUntilFullyLeft) {
  CriticalSection cs;
  cs.Enter();
  cs.Enter();
  // Tries the lock from a fresh thread and leaves it again if it got in, so a probe changes
  // nothing. The plain bool is safe to read because join comes first.
  auto tryFromOther = [&] {
    bool bGot = false;
    std::thread t([&] {
      bGot = cs.TryEnter();
      if (bGot) cs.Leave();
    });
    t.join();
    return bGot;
  };
  EXPECT_FALSE(tryFromOther());
  cs.Leave();
  EXPECT_FALSE(tryFromOther()) << "entered twice, left once";
  cs.Leave();
  EXPECT_TRUE(tryFromOther());
}

TEST(TimedMutex, ReentrantForOwnerTimesOutForOthers) {
  TimedMutex m;
  ASSERT_EQ(m.Lock(kInfinite), WaitStatus::Signaled);
  // The owner's second lock succeeds even with no time to wait and brings the depth to 2, so below
  // two unlocks succeed and the third fails.
  ASSERT_EQ(m.Lock(0), WaitStatus::Signaled);
  std::thread t([&] {
    EXPECT_EQ(m.Lock(0), WaitStatus::TimedOut);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(m.Lock(30), WaitStatus::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 30ms);
    EXPECT_FALSE(m.Unlock()) << "a thread that does not own it cannot unlock";
  });
  t.join();
  EXPECT_TRUE(m.Unlock());
  EXPECT_TRUE(m.Unlock());
  EXPECT_FALSE(m.Unlock());
  std::thread u([&] {
    EXPECT_EQ(m.Lock(100), WaitStatus::Signaled);
    EXPECT_TRUE(m.Unlock());
  });
  u.join();
}

// Waits with a time-out exclude each other like the others: the count comes
// out whole, and a race detector sees the guarded count as guarded.
TEST(TimedMutex, TimedWaitsGuardPlainData) {
  TimedMutex m;
  int count = 0;
  auto add = [&] {
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(m.Lock(60000), WaitStatus::Signaled);
      // Read, yield and write are kept apart so that a lock that fails to exclude would lose
      // increments and leave less than 2 * 2000 = 4000.
      const int seen = count;
      std::this_thread::yield();
      count = seen + 1;
      ASSERT_TRUE(m.Unlock());
    }
  };
  std::thread a(add);
  std::thread b(add);
  a.join();
  b.join();
  EXPECT_EQ(count, 4000);
}

TEST(TimedMutex, LockLeftByAnEndedThreadIsAbandonedThenNormal) {
  TimedMutex m;
  std::thread t([&] {
    ASSERT_EQ(m.Lock(kInfinite), WaitStatus::Signaled);
    // The thread ends at depth 2. The next owner starts at depth 1, so its first Unlock frees the
    // mutex and its second one fails.
    ASSERT_EQ(m.Lock(kInfinite), WaitStatus::Signaled);
  });
  t.join();
  EXPECT_EQ(m.Lock(1000), WaitStatus::Abandoned);
  EXPECT_TRUE(m.Unlock());
  EXPECT_FALSE(m.Unlock()) << "the dead owner's depth is not inherited";
  EXPECT_EQ(m.Lock(0), WaitStatus::Signaled);
  EXPECT_TRUE(m.Unlock());
}

TEST(Thread, RunsWithTheRequestedStackAndJoinsWithTimeOut) {
  Event release(ResetMode::Manual, false);
  std::atomic<size_t> stack{0};
  std::atomic<uint32_t> id{0};
  constexpr size_t kStack = 4u << 20;
  Thread t(Thread::Options{.stackSize = kStack}, [&] {
    stack = CurrentStackSize();
    id = CurrentThreadId();
    // Keeps the thread alive so that the 20 ms join has to time out, which must leave it joinable
    // for the later one.
    release.Wait(kInfinite);
  });
  EXPECT_EQ(t.Join(20), WaitStatus::TimedOut);
  EXPECT_TRUE(t.joinable());
  release.Set();
  EXPECT_EQ(t.Join(kInfinite), WaitStatus::Signaled);
  EXPECT_FALSE(t.joinable());
  EXPECT_EQ(t.Join(0), WaitStatus::Failed);
  EXPECT_GE(stack.load(), kStack);
  EXPECT_NE(id.load(), 0u);
  EXPECT_NE(id.load(), CurrentThreadId());
  EXPECT_EQ(t.Id(), id.load());
}

TEST(Thread, SmallStacksAreRaisedToTheFloor) {
  std::atomic<size_t> stack{0};
  Thread t(Thread::Options{.stackSize = 4096}, [&] { stack = CurrentStackSize(); });
  ASSERT_EQ(t.Join(kInfinite), WaitStatus::Signaled);
  EXPECT_GE(stack.load(), Thread::kMinStackSize);
}

TEST(Thread, DetachedThreadKeepsRunningWhatItCaptured) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  Event go(ResetMode::Manual, false);
  std::weak_ptr<std::atomic<bool>> watch = flag;
  {
    // The event is captured by reference: the test must not return before the flag is set, which
    // happens after the wait. The flag is captured as a shared copy, which the thread itself keeps
    // alive.
    Thread t([flag, &go] {
      go.Wait(kInfinite);
      *flag = true;
    });
    t.detach();
    EXPECT_FALSE(t.joinable());
  }
  auto keep = watch.lock();
  flag.reset();
  ASSERT_TRUE(keep);
  go.Set();
  while (!keep->load()) std::this_thread::sleep_for(1ms);
  // This reference let the test read the flag after dropping its own; while it lives, watch cannot
  // expire.
  keep.reset();
  // The thread drops its copy when its function returns.
  for (int i = 0; i < 2000 && !watch.expired(); ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace qvn::platform

/*
 * Checks Thread as a joining thread with a stop token, a name and an alternate signal stack,
 * together with the interruptible sleep, the crash scopes and the thread id after a fork. Worker
 * threads write what they see into locals of the test, which reads plain ones only after a join.
 * Flags polled while both sides run are atomic. Several workers spin until asked to stop, so a
 * lost stop request shows as a hang, not as a failed expectation.
 */
#include "platform/win32/Thread.h"

#include "platform/crash/crash_signals.h"
#include "testsupport/testsupport.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace crash = qvn::platform::crash;
using qvn::platform::Thread;

namespace {

std::string OwnName() {
  // Linux thread names take at most 16 bytes with the terminating zero, so the buffer has room to
  // spare.
  char name[32] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof name);
  return name;
}

TEST(Thread, TheFunctionGetsTheStopTokenAndItsArgumentsMoved) {
  std::atomic<bool> stopped{false};
  std::unique_ptr<int> seen;
  Thread t(
      [&](std::stop_token token, std::unique_ptr<int> value, int extra) {
        *value += extra;
        // Moves the integer, now 40 + 2 = 42, out to the test, so it outlives the thread's
        // arguments.
        seen = std::move(value);
        while (!token.stop_requested()) std::this_thread::yield();
        stopped = true;
      },
      std::make_unique<int>(40), 2);
  EXPECT_TRUE(t.request_stop());
  EXPECT_FALSE(t.request_stop()) << "a second request changes nothing";
  t.join();
  EXPECT_TRUE(stopped);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, 42);
  EXPECT_FALSE(t.joinable());
  // The stop state can still be asked after the thread has been joined.
  EXPECT_TRUE(t.get_stop_token().stop_requested());
}

TEST(Thread, DestructionAndMoveAssignmentStopAndJoinTheRunningThread) {
  std::atomic<int> ended{0};
  auto body = [&ended](std::stop_token token) {
    while (!token.stop_requested()) std::this_thread::yield();
    ended.fetch_add(1);
  };
  {
    Thread t(body);
    Thread moved(std::move(t));
    EXPECT_FALSE(t.joinable());
    EXPECT_TRUE(moved.joinable());
    // The assignment returns only after the first thread has ended, so the count is exactly 1:
    // nobody has yet asked the second one to stop. Leaving the block ends that one and makes it 2.
    moved = Thread(body);  // the first thread is stopped and joined here
    EXPECT_EQ(ended.load(), 1);
  }
  EXPECT_EQ(ended.load(), 2);
}

TEST(Thread, CarriesItsNameCutToWhatTheSystemKeeps) {
  const struct {
    const char* given;
    // The longer name keeps its first 15 characters, the 16th byte being the terminating zero.
    const char* shown;
  } cases[] = {{"backup", "backup"}, {"a-much-longer-thread-name", "a-much-longer-t"}};
  for (const auto& c : cases) {
    std::string name;
    Thread t(Thread::Options{.name = c.given}, [&name] { name = OwnName(); });
    t.join();
    EXPECT_EQ(name, c.shown);
  }
}

TEST(Thread, MisuseIsReportedNotUndefined) {
  Thread none;
  EXPECT_FALSE(none.joinable());
  EXPECT_THROW(none.join(), std::system_error);
  EXPECT_THROW(none.detach(), std::system_error);
  EXPECT_EQ(none.Join(0), qvn::platform::WaitStatus::Failed);
  EXPECT_EQ(none.Id(), 0u);
  EXPECT_FALSE(none.get_stop_token().stop_possible());

  std::errc seen{};
  // The new thread may run before joinsItself is fully constructed, so it waits until the pointer
  // is published after the constructor returns.
  std::atomic<Thread*> holder{nullptr};
  Thread joinsItself([&seen, &holder] {
    while (holder.load() == nullptr) std::this_thread::yield();
    try {
      holder.load()->join();
    } catch (const std::system_error& e) {
      // Kept for the test to compare after the join; if join did not throw, seen stays zero and
      // the comparison fails.
      seen = static_cast<std::errc>(e.code().value());
    }
  });
  holder = &joinsItself;
  ASSERT_EQ(joinsItself.Join(qvn::platform::kInfinite), qvn::platform::WaitStatus::Signaled);
  EXPECT_EQ(seen, std::errc::resource_deadlock_would_occur);
}

TEST(ThisThread, SleepEndsAtTheStopRequest) {
  // Starts as true so that the false expected below can only come from SleepFor.
  std::atomic<bool> result{true};
  std::atomic<bool> sleeping{false};
  Thread t([&] {
    sleeping = true;
    result = qvn::platform::this_thread::SleepFor(std::chrono::hours(1));
  });
  while (!sleeping) std::this_thread::yield();
  // The request may arrive just before the sleep begins or in the middle of it; SleepFor has to
  // return false either way.
  t.request_stop();
  t.join();  // an hour unless the request ends the sleep
  EXPECT_FALSE(result);
  // Outside a Thread nothing can stop the sleep.
  EXPECT_FALSE(qvn::platform::this_thread::StopToken().stop_possible());
  EXPECT_TRUE(qvn::platform::this_thread::SleepFor(std::chrono::milliseconds(1)));
}

struct AltStackSeen {
  bool ours = false;
  bool enabled = false;
};

AltStackSeen LookAtAltStack() {
  AltStackSeen seen;
  seen.ours = crash::HasAlternateStack();
  stack_t current{};
  // With a null first argument sigaltstack only reports the current setting; SS_DISABLE means that
  // the thread has no alternate stack.
  if (::sigaltstack(nullptr, &current) == 0) seen.enabled = (current.ss_flags & SS_DISABLE) == 0;
  return seen;
}

TEST(ThreadCrashCapture, PlatformThreadsRunOnAnAlternateSignalStack) {
  AltStackSeen seen;
  qvn::platform::Thread worker([&seen] { seen = LookAtAltStack(); });
  ASSERT_EQ(worker.Join(qvn::platform::kInfinite), qvn::platform::WaitStatus::Signaled);
  EXPECT_TRUE(seen.ours);
  EXPECT_TRUE(seen.enabled);
}

TEST(ThreadCrashCapture, ScopeGivesBackThePreviousStackAtItsEnd) {
  AltStackSeen before, inside, after;
  // A plain std::thread is used because a platform Thread already runs on an alternate stack,
  // which would hide what the scope itself sets up.
  std::thread plain([&] {
    before = LookAtAltStack();
    // WithCrashCapture returns a callable; the trailing call runs it on this same thread, so the
    // three looks can be compared.
    crash::WithCrashCapture([&] { inside = LookAtAltStack(); })();
    after = LookAtAltStack();
  });
  plain.join();
  EXPECT_FALSE(before.ours);
  EXPECT_TRUE(inside.ours);
  EXPECT_TRUE(inside.enabled);
  EXPECT_FALSE(after.ours);
  EXPECT_EQ(after.enabled, before.enabled) << "a sanitizer's own stack, or none, is back";
}

TEST(ThreadCrashCapture, NestedScopesKeepTheOuterStack) {
  AltStackSeen inner, afterInner;
  std::thread plain([&] {
    crash::ThreadCrashScope outer;
    {
      crash::ThreadCrashScope nested;
      inner = LookAtAltStack();
    }
    // The inner scope has ended but the outer one has not, so the stack must still be installed
    // and enabled.
    afterInner = LookAtAltStack();
  });
  plain.join();
  EXPECT_TRUE(inner.ours);
  EXPECT_TRUE(afterInner.ours);
  EXPECT_TRUE(afterInner.enabled);
}

TEST(CurrentThreadId, AForkedChildSeesItsOwnId) {
  // Asked before the fork on purpose: an id remembered here would be copied into the child, where
  // it is wrong. The child exits with 1 if it sees the parent's id and 2 if its id differs from
  // the kernel's.
  const uint32_t parentId = qvn::platform::CurrentThreadId();
  ASSERT_EQ(parentId, static_cast<uint32_t>(::syscall(SYS_gettid)));
  auto child = qvn::testsupport::ForkChild([parentId] {
    const uint32_t id = qvn::platform::CurrentThreadId();
    if (id == parentId) return 1;
    return id == static_cast<uint32_t>(::syscall(SYS_gettid)) ? 0 : 2;
  });
  EXPECT_EQ(child.Wait(), 0);
}

}  // namespace

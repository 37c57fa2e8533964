#include "platform/win32/Thread.h"

#include "platform/crash/crash_signals.h"
#include "testsupport/testsupport.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

namespace crash = qvn::platform::crash;

namespace {

struct AltStackSeen {
  bool ours = false;
  bool enabled = false;
};

AltStackSeen LookAtAltStack() {
  AltStackSeen seen;
  seen.ours = crash::HasAlternateStack();
  stack_t current{};
  if (::sigaltstack(nullptr, &current) == 0) seen.enabled = (current.ss_flags & SS_DISABLE) == 0;
  return seen;
}

TEST(ThreadCrashCapture, PlatformThreadsRunOnAnAlternateSignalStack) {
  AltStackSeen seen;
  qvn::platform::Thread worker([&seen] { seen = LookAtAltStack(); }, 0);
  ASSERT_EQ(worker.Join(qvn::platform::kInfinite), qvn::platform::WaitStatus::Signaled);
  EXPECT_TRUE(seen.ours);
  EXPECT_TRUE(seen.enabled);
}

TEST(ThreadCrashCapture, ScopeGivesBackThePreviousStackAtItsEnd) {
  AltStackSeen before, inside, after;
  std::thread plain([&] {
    before = LookAtAltStack();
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
    afterInner = LookAtAltStack();
  });
  plain.join();
  EXPECT_TRUE(inner.ours);
  EXPECT_TRUE(afterInner.ours);
  EXPECT_TRUE(afterInner.enabled);
}

TEST(CurrentThreadId, AForkedChildSeesItsOwnId) {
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

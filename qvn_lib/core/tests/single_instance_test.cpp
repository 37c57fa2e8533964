#include "qvn_lib/core/SingleInstance.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "testsupport/testsupport.h"

namespace {

using qvn::testsupport::ForkChild;

// A child that takes the lock, reports on the pipe, then waits to be killed.
qvn::testsupport::ChildGuard Holder(int fds[2]) {
  return ForkChild([fds] {
    ::close(fds[0]);
    SingleInstanceLock lock;
    char ok = lock.IsAppAlreadyRunning() ? 'n' : 'y';
    if (::write(fds[1], &ok, 1) != 1) return 3;
    for (;;) ::pause();
  });
}

TEST(SingleInstanceTest, ASecondProcessIsRefusedUntilTheFirstDies) {
  qvn::testsupport::ScopedRoot root;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto first = Holder(fds);
  ::close(fds[1]);
  char got = 0;
  ASSERT_EQ(::read(fds[0], &got, 1), 1);
  ::close(fds[0]);
  ASSERT_EQ(got, 'y');

  auto second = ForkChild([] {
    SingleInstanceLock lock;
    std::string message;
    return lock.IsAppAlreadyRunning(&message) && message == "Application is already running." ? 0 : 1;
  });
  EXPECT_EQ(second.Wait(), 0);

  ::kill(first.Pid(), SIGKILL);
  EXPECT_EQ(first.Wait(), -SIGKILL);
  SingleInstanceLock lock;
  EXPECT_FALSE(lock.IsAppAlreadyRunning());
  EXPECT_FALSE(lock.IsAppAlreadyRunning());  // held for the run

  auto third = ForkChild([] { return SingleInstanceLock().IsAppAlreadyRunning() ? 0 : 1; });
  EXPECT_EQ(third.Wait(), 0);
}

TEST(SingleInstanceTest, OtherNamesAreIndependent) {
  qvn::testsupport::ScopedRoot root;
  SingleInstanceLock a("Quorvane");
  SingleInstanceLock b("Quorvane-other");
  EXPECT_FALSE(a.IsAppAlreadyRunning());
  EXPECT_FALSE(b.IsAppAlreadyRunning());
}

}  // namespace

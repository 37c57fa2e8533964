#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "testsupport/testsupport.h"
#include "toolbox/log/LogMutex.h"

namespace {

// True when a byte arrives on fd within ms.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) == 1;
}

// A lock made before fork() excludes the parent in the child: the child
// waits while the parent holds it, and gets it once the parent lets go.
TEST(CLogMutex, ExcludesAcrossForkOfTheProcessThatOpenedIt) {
  qvn::testsupport::ScopedRoot sandbox;
  auto mutex = VrkTbx::detail::CreateLogMutex("Global\\fork-test.log");
  ASSERT_NE(mutex, nullptr);
  ASSERT_TRUE(mutex->Lock());
  mutex->Unlock();
  int go[2], locked[2];
  ASSERT_EQ(::pipe(go), 0);
  ASSERT_EQ(::pipe(locked), 0);
  auto child = qvn::testsupport::ForkChild([&] {
    char c;
    if (::read(go[0], &c, 1) != 1) return 2;
    if (!mutex->Lock()) return 3;
    if (::write(locked[1], "L", 1) != 1) return 4;
    mutex->Unlock();
    return 0;
  });
  ASSERT_TRUE(mutex->Lock());
  ASSERT_EQ(::write(go[1], "G", 1), 1);
  EXPECT_FALSE(Readable(locked[0], 200)) << "the child got the lock the parent holds";
  mutex->Unlock();
  EXPECT_TRUE(Readable(locked[0], 5000));
  EXPECT_EQ(child.Wait(), 0);
  for (int fd : {go[0], go[1], locked[0], locked[1]}) ::close(fd);
}

}  // namespace

/*
 * Checks LockFileWithTimeout on two descriptors of one file: it returns 0 once the lock is taken,
 * EWOULDBLOCK when the time runs out, and EBADF for an invalid descriptor.
 */
#include "platform/win32/FileLock.h"

#include "platform/win32/WaitTypes.h"
#include "testsupport/testsupport.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

namespace {

using qvn::platform::LockFileWithTimeout;

struct Fd {
  explicit Fd(const std::filesystem::path& path) : fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

TEST(FileLockWithTimeout, WaitsForTheHolderOrGivesUpAtTheDeadline) {
  qvn::testsupport::TempDir dir;
  const auto path = dir.File("lock");
  // An flock belongs to the open file description, so two separate opens of one path compete even
  // within one process; a dup of the first would share its lock.
  Fd holder(path), waiter(path);
  ASSERT_GE(holder.fd, 0);
  ASSERT_GE(waiter.fd, 0);
  ASSERT_EQ(LockFileWithTimeout(holder.fd, 0), 0);

  EXPECT_EQ(LockFileWithTimeout(waiter.fd, 0), EWOULDBLOCK);
  EXPECT_EQ(LockFileWithTimeout(waiter.fd, 20), EWOULDBLOCK);

  // Released while the waiter polls: the waiter gets it well before its deadline.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ::flock(holder.fd, LOCK_UN);
  });
  EXPECT_EQ(LockFileWithTimeout(waiter.fd, 60000), 0);
  release.join();
  EXPECT_EQ(LockFileWithTimeout(holder.fd, 0), EWOULDBLOCK) << "now the waiter holds it";

  ::flock(waiter.fd, LOCK_UN);
  // The waiter has just let go, so this returns at once; were the lock still held, the test would
  // hang here.
  EXPECT_EQ(LockFileWithTimeout(holder.fd, qvn::platform::kInfinite), 0);
  EXPECT_EQ(LockFileWithTimeout(-1, 10), EBADF);
}

}  // namespace

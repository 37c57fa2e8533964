// The writer probe sees a file held for writing by another process (open for
// writing, or under a write lock), and nothing for readers or closed files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>

#include "platform/win32/WriterProbe.h"
#include "testsupport/testsupport.h"

namespace {

// While the child holds the file open with flags, plus a write lock if lock is set, the probe must
// answer held.
struct Case {
  const char* name;
  int flags;
  bool lock;
  bool held;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failures instead of
// the raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class WriterProbe : public ::testing::TestWithParam<Case> {};

TEST_P(WriterProbe, SeesWhatAnotherProcessHolds) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.WriteFile("media.mxf", "0123456789").string();
  EXPECT_FALSE(qvn::platform::IsFileHeldByWriter(path)) << "nobody has the file open";

  // Two pipes fix the order: the child reports on ready once it has opened and locked the file,
  // then waits on release, so the probe runs while the descriptor is open.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const Case c = GetParam();
  // A different exit code marks each step that can fail, so Wait() answering 0 means the child got
  // through all of them.
  auto child = qvn::testsupport::ForkChild([&] {
    const int fd = open(path.c_str(), c.flags);
    if (fd < 0) return 1;
    if (c.lock) {
      // Zeroed l_start and l_len make the lock cover the whole file, and an OFD lock needs l_pid
      // to be 0.
      struct flock lk {};
      lk.l_type = F_WRLCK;
      lk.l_whence = SEEK_SET;
      if (fcntl(fd, F_OFD_SETLK, &lk) != 0) return 2;
    }
    char b = 'r';
    if (write(ready[1], &b, 1) != 1) return 3;
    if (read(release[0], &b, 1) != 1) return 4;
    close(fd);
    return 0;
  });
  char b = 0;
  ASSERT_EQ(read(ready[0], &b, 1), 1);
  EXPECT_EQ(qvn::platform::IsFileHeldByWriter(path), c.held) << c.name;
  ASSERT_EQ(write(release[1], &b, 1), 1);
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_FALSE(qvn::platform::IsFileHeldByWriter(path)) << "the writer has let go";
  for (int fd : {ready[0], ready[1], release[0], release[1]}) close(fd);
}

INSTANTIATE_TEST_SUITE_P(Holders, WriterProbe,
                         ::testing::Values(Case{"reader", O_RDONLY, false, false},
                                           Case{"writer", O_WRONLY, false, true},
                                           Case{"appender", O_WRONLY | O_APPEND, false, true},
                                           Case{"read-write", O_RDWR, false, true},
                                           Case{"read-write with lock", O_RDWR, true, true}),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores: "read-write
                           // with lock" becomes read_write_with_lock.
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (ch == ' ' || ch == '-') ch = '_';
                           return n;
                         });

TEST(WriterProbeMissing, AMissingFileIsNotHeld) {
  EXPECT_FALSE(qvn::platform::IsFileHeldByWriter("/nonexistent/dir/file.mxf"));
}

}  // namespace

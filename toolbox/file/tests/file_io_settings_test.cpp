#include "toolbox/file/FileIoCommon.h"

#include "testsupport/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

// One write at a time behind the caller: its result is what pwrite gave, a
// second write is refused while one is waiting to be taken, a thread ended
// starts again at the next write, and an object destroyed with a write in
// flight leaves it written.
TEST(WriteBehind, WritesOneRequestAtATimeAndEndsAfterIt) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.File("behind.bin").string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string first(100000, 'a');
  const std::string second(5000, 'b');
  {
    VrkTbx::CWriteBehind behind;
    EXPECT_EQ(behind.Wait(), -EINVAL) << "nothing handed over";
    ASSERT_TRUE(behind.Submit(fd, first.data(), static_cast<uint32_t>(first.size()), 0));
    errno = 0;
    EXPECT_FALSE(behind.Submit(fd, second.data(), static_cast<uint32_t>(second.size()), 0));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_EQ(behind.Wait(), static_cast<int64_t>(first.size()));
    ASSERT_TRUE(behind.Submit(-1, second.data(), static_cast<uint32_t>(second.size()), 0));
    EXPECT_EQ(behind.Wait(), -EBADF);
    behind.End();
    EXPECT_EQ(behind.Wait(), -EINVAL) << "an ended write's result is forgotten";
    ASSERT_TRUE(behind.Submit(fd, second.data(), static_cast<uint32_t>(second.size()), first.size()));
  }
  struct stat st{};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(static_cast<size_t>(st.st_size), first.size() + second.size());
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, first + second);
}

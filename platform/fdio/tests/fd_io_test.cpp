#include "platform/fdio/fd_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <filesystem>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

using qvn::platform::ReadAll;
using qvn::platform::WriteAll;

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return v;
}

// A pipe holds far less than a megabyte, so each side sees many short
// transfers whatever the order the threads run in.
TEST(FdIo, ShortTransfersThroughAPipeAddUpToTheWhole) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::vector<uint8_t> sent = Pattern(1 << 20);
  bool wrote = false;
  std::thread writer([&] {
    wrote = WriteAll(fds[1], sent.data(), sent.size());
    close(fds[1]);
  });
  std::vector<uint8_t> got(sent.size() + 16);
  int error = -1;
  const size_t n = ReadAll(fds[0], got.data(), got.size(), error);
  writer.join();
  close(fds[0]);
  EXPECT_TRUE(wrote);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(n, sent.size());
  got.resize(sent.size());
  EXPECT_EQ(got, sent);
}

TEST(FdIo, ReadAllStopsAtTheEndOfTheFile) {
  char path[] = "/tmp/fdioXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  ASSERT_TRUE(WriteAll(fd, "hello", 5));
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  char buf[16] = {};
  int error = -1;
  EXPECT_EQ(ReadAll(fd, buf, sizeof buf, error), 5u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(ReadAll(fd, buf, sizeof buf, error), 0u);
  EXPECT_EQ(error, 0);
  close(fd);
}

TEST(FdIo, FailuresReportTheirErrno) {
  char buf[4] = {};
  int error = 0;
  EXPECT_EQ(ReadAll(-1, buf, sizeof buf, error), 0u);
  EXPECT_EQ(error, EBADF);
  errno = 0;
  EXPECT_FALSE(WriteAll(-1, buf, sizeof buf));
  EXPECT_EQ(errno, EBADF);

  const int full = open("/dev/full", O_WRONLY);
  if (full >= 0) {
    errno = 0;
    EXPECT_FALSE(WriteAll(full, buf, sizeof buf));
    EXPECT_EQ(errno, ENOSPC);
    close(full);
  }

  // A full non-blocking pipe: the write fails instead of spinning.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  const std::vector<uint8_t> big = Pattern(1 << 20);
  errno = 0;
  EXPECT_FALSE(WriteAll(fds[1], big.data(), big.size()));
  EXPECT_EQ(errno, EAGAIN);
  close(fds[0]);
  close(fds[1]);
}

// A file made for writing is never reached through a link at its name,
// whether the link leads to a file or to a place not there yet.
TEST(FdIo, CreateForWritingRefusesALinkAtTheName) {
  char dir[] = "/tmp/fdioXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string d = dir;
  {
    std::FILE* f = std::fopen((d + "/target").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("kept", f);
    std::fclose(f);
  }
  ASSERT_EQ(symlink((d + "/target").c_str(), (d + "/link").c_str()), 0);
  ASSERT_EQ(symlink((d + "/absent").c_str(), (d + "/dangling").c_str()), 0);
  for (const char* name : {"/link", "/dangling"}) {
    errno = 0;
    EXPECT_EQ(qvn::platform::CreateForWriting((d + name).c_str()), nullptr) << name;
    EXPECT_EQ(errno, ELOOP) << name;
  }
  EXPECT_NE(access((d + "/absent").c_str(), F_OK), 0);
  char buf[8] = {};
  const int fd = open((d + "/target").c_str(), O_RDONLY);
  int error = 0;
  EXPECT_EQ(ReadAll(fd, buf, sizeof buf, error), 4u);
  close(fd);
  EXPECT_EQ(std::string(buf), "kept");
  // A plain name is made, or emptied as by fopen "wb".
  for (const char* name : {"/new", "/target"}) {
    std::FILE* f = qvn::platform::CreateForWriting((d + name).c_str());
    ASSERT_NE(f, nullptr) << name;
    std::fputs("x", f);
    EXPECT_EQ(std::fclose(f), 0);
    struct stat st {};
    ASSERT_EQ(stat((d + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1) << name;
  }
  for (const char* name : {"/link", "/dangling", "/target", "/new"}) unlink((d + name).c_str());
  rmdir(dir);
}

}  // namespace

namespace fdio_copy_test {

namespace ts = qvn::testsupport;

// Both ends of a copy below their roots: a folder link out of drive C at
// either end refuses the copy and touches nothing outside.
TEST(FdIoCopy, CopiesStayBelowTheirRoots) {
  ts::ScopedRoot sandbox("qvn-fdio-copy-");
  const std::filesystem::path c = sandbox.Root() / "C", outside = sandbox.Root() / "outside";
  std::filesystem::create_directories(c / "in");
  std::filesystem::create_directories(outside);
  ts::WriteFile((c / "in" / "a.mxf").string(), "media");
  ts::WriteFile((outside / "a.mxf").string(), "secret");
  std::filesystem::create_directory_symlink(outside, c / "out");
  EXPECT_EQ(qvn::platform::CopyFile((c / "in" / "a.mxf").string(), (c / "out" / "b.mxf").string(), false), EXDEV);
  EXPECT_EQ(qvn::platform::CopyFile((c / "out" / "a.mxf").string(), (c / "in" / "b.mxf").string(), false), EXDEV);
  EXPECT_FALSE(std::filesystem::exists(outside / "b.mxf"));
  EXPECT_FALSE(std::filesystem::exists(c / "in" / "b.mxf"));
  EXPECT_EQ(qvn::platform::CopyFile((c / "in" / "a.mxf").string(), (c / "in" / "b.mxf").string(), false), 0);
  EXPECT_EQ(ts::ReadFile(c / "in" / "b.mxf"), "media");
  EXPECT_EQ(qvn::platform::CopyFile((c / "in" / "a.mxf").string(), (c / "in" / "b.mxf").string(), false), EEXIST);
}

}  // namespace fdio_copy_test

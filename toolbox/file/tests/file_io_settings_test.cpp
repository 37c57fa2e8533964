#include "toolbox/file/FileIoCommon.h"

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;

void SetCommon(const char* name, uint32_t value) {
  auto key = Registry().CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
  ASSERT_TRUE(key.ok()) << key.message();
  ASSERT_TRUE(key->SetDword(name, value).ok());
}

TEST(FileIoSettings, ReadFromTheHiveAndAgainOnlyWhenItsFileChanges) {
  qvn::testsupport::ScopedRoot root;
  VrkTbx::CFileIoSettings none = VrkTbx::CFileIoSettings::FromRegistry();
  EXPECT_EQ(none.dwReaderNoBuffering, 0u);
  EXPECT_EQ(none.dwWriterMode, 0u);

  SetCommon("FileReader NoBuffering", 1);
  SetCommon("FileWriter Mode", 2);
  VrkTbx::CFileIoSettings first = VrkTbx::CFileIoSettings::FromRegistry();
  EXPECT_EQ(first.dwReaderNoBuffering, 1u);
  EXPECT_EQ(first.dwWriterMode, 2u);
  EXPECT_EQ(first.dwWriterNoBuffering, 0u);

  // The same file, rewritten in place with other bytes of the same length
  // and given back its time: taken for the version already read.
  const auto hive = Registry().HiveFile(RegHive::LocalMachine);
  struct stat before {};
  ASSERT_EQ(::stat(hive.c_str(), &before), 0);
  std::string text = qvn::testsupport::ReadFile(hive);
  const auto at = text.find("\"FileWriter Mode\"=dword:00000002");
  ASSERT_NE(at, std::string::npos) << text;
  text[at + std::string("\"FileWriter Mode\"=dword:0000000").size()] = '7';
  { std::fstream(hive, std::ios::in | std::ios::out | std::ios::binary) << text; }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, hive.c_str(), times, 0), 0);
  EXPECT_EQ(VrkTbx::CFileIoSettings::FromRegistry().dwWriterMode, 2u) << "no new read";

  // A real change is seen at once.
  SetCommon("FileWriter NoBuffering", 1);
  VrkTbx::CFileIoSettings changed = VrkTbx::CFileIoSettings::FromRegistry();
  EXPECT_EQ(changed.dwWriterNoBuffering, 1u);
  EXPECT_EQ(changed.dwWriterMode, 7u) << "the in-place edit is read with the change";
}

TEST(FileIoSettings, EachDataRootHasItsOwnSettings) {
  uint32_t values[2] = {};
  for (uint32_t v : {3u, 4u}) {
    qvn::testsupport::ScopedRoot root;
    SetCommon("FileWriter Mode", v);
    values[v - 3] = VrkTbx::CFileIoSettings::FromRegistry().dwWriterMode;
  }
  EXPECT_EQ(values[0], 3u);
  EXPECT_EQ(values[1], 4u);
}

}  // namespace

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

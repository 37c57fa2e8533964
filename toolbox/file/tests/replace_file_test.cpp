/*
 * Checks that replacing a file is all or nothing, and that the update lock makes a
 * read-change-write sequence exclusive. Replacement alone protects readers from partial text but
 * not writers from overwriting each other's updates, so the counting test holds the lock around
 * both the read and the replacement. Most tests finish by listing the folder, which exposes a
 * temporary or lock file left behind.
 */
#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/testsupport.h"
#include "toolbox/file/ReplaceFile.h"

namespace {

namespace fs = std::filesystem;
namespace ts = qvn::testsupport;

// Sorted because directory_iterator returns entries in no fixed order.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, ReplacesTheWholeFileAndKeepsItsMode) {
  ts::TempDir dir;
  const std::string path = dir.FileString("index.xml");
  // The result converts to true on an error, so ASSERT_FALSE means the replacement succeeded.
  ASSERT_FALSE(TbxReplaceFile(path, "first"));
  EXPECT_EQ(ts::ReadFile(path), "first");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_FALSE(TbxReplaceFile(path, "a longer second text"));
  EXPECT_EQ(ts::ReadFile(path), "a longer second text");
  // Shorter than the text before it, so any leftover tail of the old content would show.
  ASSERT_FALSE(TbxReplaceFile(path, "3"));
  EXPECT_EQ(ts::ReadFile(path), "3");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"index.xml"});
}

TEST(ReplaceFile, AFailureLeavesTheOldFileWholeAndNoTemporary) {
  ts::TempDir dir;
  const std::string path = dir.FileString("index.xml");
  ts::WriteFile(path, "old");
  std::string seen;
  // The callback gets the temporary's path before the rename; throwing from it stands for a
  // failure at the last moment, and the exception must reach the caller.
  EXPECT_THROW(TbxReplaceFile(path, "new",
                              [&](const std::string& temporary) {
                                seen = ts::ReadFile(temporary);
                                throw std::runtime_error("disk full");
                              }),
               std::runtime_error);
  EXPECT_EQ(seen, "new");  // written and flushed before the rename
  EXPECT_EQ(ts::ReadFile(path), "old");
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"index.xml"});

  // A folder in the file's place, a missing folder.
  dir.MakeDir("taken");
  dir.WriteFile("taken/inner", "x");
  // A folder can't be replaced by a file, so this must return an error and leave the folder in
  // place.
  EXPECT_TRUE(TbxReplaceFile(dir.FileString("taken"), "new"));
  EXPECT_TRUE(fs::is_directory(dir.File("taken")));
  EXPECT_EQ(TbxReplaceFile(dir.FileString("none/index.xml"), "new"), std::errc::no_such_file_or_directory);
  EXPECT_EQ(Names(dir.Path()), (std::vector<std::string>{"index.xml", "taken"}));
}

// Writers of one file in several threads: a reader always finds one whole
// text, and no temporary is left.
TEST(ReplaceFile, ConcurrentWritersOfOneFileNeverShowAPart) {
  ts::TempDir dir;
  const std::string path = dir.FileString("side.xml");
  // Each text is one repeated letter with its own length, so a cut or mixed read equals none of
  // the three.
  const std::string texts[] = {std::string(3000, 'a'), std::string(700, 'b'), std::string(9000, 'c')};
  ts::WriteFile(path, texts[0]);
  std::atomic<int> writing{3};
  std::atomic<int> failures{0};
  std::vector<std::thread> writers;
  for (const std::string& text : texts) {
    writers.emplace_back([&, text] {
      for (int i = 0; i < 300; ++i)
        if (TbxReplaceFile(path, text)) ++failures;
      --writing;
    });
  }
  int reads = 0, torn = 0;
  // The second condition guarantees at least one read even if the writers finish before the loop
  // starts.
  while (writing > 0 || reads == 0) {
    const std::string now = ts::ReadFile(path);
    ++reads;
    if (now != texts[0] && now != texts[1] && now != texts[2]) ++torn;
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"side.xml"});
}

// Read, add one, write back: under the lock no update is lost, whether the
// writers are threads of this process or another process.
TEST(UpdateLock, ThreadsAndProcessesLoseNoUpdate) {
  ts::TempDir dir;
  const std::string path = dir.FileString("count");
  ts::WriteFile(path, "0");
  constexpr int kEach = 150;
  auto addOne = [&] {
    // Declared first so that it is released last: the return expression completes the replacement
    // before the lock's destructor runs.
    const CTbxUpdateLock lock(path);
    if (!lock.IsHeld()) return false;
    const int value = std::stoi(ts::ReadFile(path));
    return !TbxReplaceFile(path, std::to_string(value + 1));
  };
  // The other process first, while this one has no other thread.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports only through its exit status and leaves by _exit, which skips destructors; a
  // normal return would remove the folder the parent is still using.
  if (child == 0) {
    for (int i = 0; i < kEach; ++i)
      if (!addOne()) ::_exit(1);
    ::_exit(0);
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i)
        if (!addOne()) ++failures;
    });
  for (auto& t : threads) t.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(failures, 0);
  // Four threads and one child add 150 each: 5 * 150 = 750.
  EXPECT_EQ(ts::ReadFile(path), std::to_string(5 * kEach));
  // The lock file goes with its last holder.
  EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"count"});
}

TEST(UpdateLock, AFolderThatCannotHoldTheLockFileIsAnError) {
  ts::TempDir dir;
  // The constructor doesn't throw here; the failure is read from IsHeld() and Error(), and the
  // lock file's name is available even so.
  const CTbxUpdateLock lock(dir.FileString("none/index.xml"));
  EXPECT_FALSE(lock.IsHeld());
  EXPECT_EQ(lock.Error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(lock.LockFileName(), dir.FileString("none/index.xml") + ".lock");
}

}  // namespace

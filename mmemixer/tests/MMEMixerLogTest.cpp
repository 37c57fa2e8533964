/*
 * Tests how a mixer's name becomes a log folder and a child logger with a file of its own.
 * MixerLogFolder turns a name into a path inside the program log folder, and CMMENamedLogger uses
 * that folder when SetName opens the file. Objects with the same logger share its appender, and
 * the file closes when the last of them is renamed or destroyed. The tests look at the real file
 * system and at the process's open descriptors, so they see closing and rolling as they happen.
 */
#include "mmemixer/MMEMixerLog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "testsupport/testsupport.h"
#include "toolbox/log/TbxLog4cxx.h"

namespace fs = std::filesystem;

namespace mme_mixer_log_test {
namespace {

// Whether this process holds the file open.
bool IsOpenHere(const fs::path& file) {
  std::error_code ec;
  // The links under /proc/self/fd hold resolved paths, so the file's path is resolved too. The
  // weak form also accepts a file that does not exist.
  const fs::path target = fs::weakly_canonical(file, ec);
  for (const auto& e : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code ec2;
    // A descriptor may vanish during the scan. The error code then leaves an empty path, which
    // matches nothing.
    if (fs::read_symlink(e.path(), ec2) == target) return true;
  }
  return false;
}

size_t CountFiles(const fs::path& dir) {
  size_t n = 0;
  std::error_code ec;
  // A missing folder sets the error code and yields the end iterator, so the count is 0.
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) ++n;
  }
  return n;
}

TEST(MixerLogFolder, NameIsAFolderOnlyInsideTheProgramLogFolder) {
  qvn::testsupport::ScopedRoot root;
  const fs::path logs = log4cxx::vrk::DefaultLogFolder();
  struct Case {
    std::string name;
    fs::path folder;
  };
  // Names below the program's Windows folder keep their subfolders and spaces. Others keep just
  // their last part, without characters such as the space, the semicolon or the dollar sign.
  // Dot-dot parts cannot climb out, and a name with nothing usable still gives a folder: an empty
  // one becomes an underscore.
  const Case cases[] = {
      {"C:\\VrkLogs\\Quorvane\\job42", logs / "job42"},
      {"C:\\VrkLogs\\Quorvane\\jobs\\a b", logs / "jobs" / "a b"},
      {"D:\\logs\\job42", logs / "job42"},
      {"C:\\VrkLogs\\Quorvane\\..\\..\\etc", logs / "etc"},
      {"/etc/cron.d/x;rm", logs / "xrm"},
      {"job 7", logs / "job7"},
      {"..", logs / ".._"},
      {"\\\\nosuch\\share\\m$", logs / "m"},
      {"", logs / "_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MixerLogFolder(c.name, logs).lexically_normal(), c.folder.lexically_normal()) << c.name;
  }
  EXPECT_EQ(MixerNameLastPart("a/b\\c"), "c");
  EXPECT_EQ(MixerNameLastPart("abc"), "abc");
}

struct NamedLoggerFixture : ::testing::Test {
  qvn::testsupport::ScopedRoot root;
  fs::path logs = root.Root() / "logs";
  // The program log folder has to exist before a name opens a file in it.
  void SetUp() override { fs::create_directories(logs); }
};

TEST_F(NamedLoggerFixture, EmptyNameGivesTheMainLoggerAndNoFile) {
  CMMENamedLogger named;
  named.SetProgramLogFolder(logs);
  log4cxx::LoggerPtr logger = named.SetName("", log4cxx::Logger::getLogger("quorvane.core"));
  EXPECT_EQ(logger->getName(), "quorvane.core");
  LOG4CXX_INFO(logger, "a line");
  // Counts from the root rather than from logs, so a file created beside the log folder is noticed
  // too.
  EXPECT_EQ(CountFiles(root.Root()), 0u);
}

TEST_F(NamedLoggerFixture, NamesNestAndShareOneSetOfAppenders) {
  CMMENamedLogger first, second;
  first.SetProgramLogFolder(logs);
  second.SetProgramLogFolder(logs);
  log4cxx::LoggerPtr base = log4cxx::Logger::getLogger("mixlog.nest");
  log4cxx::LoggerPtr a = first.SetName("jobA", base);
  log4cxx::LoggerPtr b = second.SetName("jobA", base);
  EXPECT_EQ(a->getName(), "mixlog.nest.jobA");
  EXPECT_EQ(a, b);
  // A second appender on the shared logger would write each line twice.
  EXPECT_EQ(a->getAllAppenders().size(), 1u);
  const fs::path file = logs / "jobA" / "mixlog.nest.jobA_appender_async.log";
  EXPECT_TRUE(fs::exists(file));

  // Naming again nests under the current logger; the old appenders stay
  // while the other object still uses them.
  log4cxx::LoggerPtr nested = first.SetName("inner", a);
  EXPECT_EQ(nested->getName(), "mixlog.nest.jobA.inner");
  EXPECT_TRUE(IsOpenHere(file));
  EXPECT_EQ(a->getAllAppenders().size(), 1u);
}

TEST_F(NamedLoggerFixture, RenameOrDestructionOfTheLastUserClosesTheFile) {
  log4cxx::LoggerPtr base = log4cxx::Logger::getLogger("mixlog.rename");
  const fs::path oldFile = logs / "old" / "mixlog.rename.old_appender_async.log";
  const fs::path newFile = logs / "new" / "mixlog.rename.new_appender_async.log";
  {
    // The inner block ends this object's life, so the checks after it see what destruction leaves
    // behind.
    CMMENamedLogger named;
    named.SetProgramLogFolder(logs);
    log4cxx::LoggerPtr logger = named.SetName("old", base);
    LOG4CXX_INFO(logger, "before rename");
    ASSERT_TRUE(IsOpenHere(oldFile));
    // Naming from the same base replaces the old name instead of nesting under it, and drops the
    // last use of the old file.
    named.SetName("new", base);
    EXPECT_FALSE(IsOpenHere(oldFile));
    EXPECT_TRUE(logger->getAllAppenders().empty());
    // The line was logged through an asynchronous appender, so finding it shows that closing wrote
    // out what was still queued.
    EXPECT_NE(qvn::testsupport::ReadFile(oldFile).find("before rename"), std::string::npos);
    EXPECT_TRUE(IsOpenHere(newFile));
  }
  EXPECT_FALSE(IsOpenHere(newFile));
  EXPECT_TRUE(log4cxx::Logger::getLogger("mixlog.rename.new")->getAllAppenders().empty());
}

TEST_F(NamedLoggerFixture, FiveRollOversKeepTheFileAndThreeOlderOnesWithinTheSize) {
  log4cxx::LoggerPtr base = log4cxx::Logger::getLogger("mixlog.roll");
  const fs::path dir = logs / "roll";
  const std::string stem = "mixlog.roll.roll_appender_async";
  {
    CMMENamedLogger named;
    named.SetProgramLogFolder(logs);
    log4cxx::LoggerPtr logger = named.SetName("roll", base);
    const std::string payload(1000, 'x');
    // Each line is a little over 1000 bytes: 5.5 files' worth.
    const int lines = static_cast<int>(5.5 * kMixerLogMaxFileSize / 1000);
    for (int i = 0; i < lines; ++i) LOG4CXX_INFO(logger, i << " " << payload);
    // Destruction closes the asynchronous appender, which writes what it holds.
  }
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    names.insert(e.path().filename().string());
    EXPECT_LE(fs::file_size(e.path()), kMixerLogMaxFileSize) << e.path();
    // A rolled file was full; the current one holds what came after (its size
    // depends on the layout's length per line).
    const bool current = e.path().filename() == stem + ".log";
    // The current file may have rolled just before the end, so it need only be non-empty.
    EXPECT_GT(fs::file_size(e.path()), current ? 0 : kMixerLogMaxFileSize / 2) << e.path();
  }
  // Comparing the whole set also catches a fourth older file or a stray name.
  EXPECT_EQ(names, (std::set<std::string>{stem + ".log", stem + "~1.log", stem + "~2.log", stem + "~3.log"}));
}

}  // namespace

}  // namespace mme_mixer_log_test

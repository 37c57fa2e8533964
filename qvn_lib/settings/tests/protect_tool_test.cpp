// qvnprotect, run as a program: what it prints opens with the protector of
// the same user and data root, and what it refuses leaves nothing behind.
#include "toolbox/crypto/Protector.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = qvn::testsupport;

ts::CommandResult RunTool(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv{QVNPROTECT_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return ts::RunCommand(argv, input);
}

fs::path KeyFolder(const ts::ScopedRoot& root) { return root.Root() / "protect"; }

TEST(ProtectTool, PrintsAValueTheProgramOpens) {
  struct Case {
    std::string input;
    std::string password;
  } cases[] = {
      {"Db-Secret-17\n", "Db-Secret-17"},
      {"Db-Secret-17\r\n", "Db-Secret-17"},  // a line typed on Windows
      {"no line end", "no line end"},
      {"with blanks & <marks> \"q\"\n", "with blanks & <marks> \"q\""},
  };
  for (const Case& c : cases) {
    ts::ScopedRoot root;
    const auto run = RunTool({}, c.input);
    ASSERT_TRUE(run.Ok()) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');
    const std::string stored = run.out.substr(0, run.out.size() - 1);
    EXPECT_TRUE(qvn::protect::IsProtected(stored)) << stored;
    EXPECT_EQ(stored.find(c.password), std::string::npos);
    EXPECT_EQ(run.err.find(c.password), std::string::npos);
    EXPECT_EQ(qvn::protect::Unprotect(stored, "test"), c.password) << c.input;
    EXPECT_EQ(RunTool({"--check"}, stored + "\n").out, "opens\n");
  }
}

TEST(ProtectTool, RefusesWhatItCannotProtect) {
  ts::ScopedRoot root;
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
  } cases[] = {
      {{}, "", 2},                       // nothing read
      {{}, "\n", 2},                     // an empty line
      {{"Db-Secret-17"}, "", 2},         // a password on the command line is never taken
      {{"--check", "extra"}, "x\n", 2},  // usage
  };
  for (const Case& c : cases) {
    const auto run = RunTool(c.args, c.input);
    EXPECT_EQ(run.status, c.status) << c.input;
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists(KeyFolder(root)));  // no key made for nothing
}

TEST(ProtectTool, ChecksAStoredValueAgainstThisUsersKey) {
  ts::ScopedRoot root;
  const std::string stored = *qvn::protect::Protect("Gfx-Db-Pass-9");
  std::string damaged = stored;
  damaged[10] = damaged[10] == 'A' ? 'B' : 'A';
  EXPECT_EQ(RunTool({"--check"}, stored + "\n").status, 0);
  EXPECT_EQ(RunTool({"--check"}, damaged + "\n").status, 1);
  EXPECT_EQ(RunTool({"--check"}, "Gfx-Db-Pass-9\n").status, 3);  // stored in the clear
  {
    ts::ScopedRoot other;  // another data root: another key
    EXPECT_EQ(RunTool({"--check"}, stored + "\n").status, 1);
  }
}

TEST(ProtectTool, AKeyFolderThatIsALinkGivesNoValue) {
  ts::ScopedRoot root;
  ts::TempDir elsewhere;
  fs::create_directory_symlink(elsewhere.Path(), KeyFolder(root));
  const auto run = RunTool({}, "Db-Secret-17\n");
  EXPECT_EQ(run.status, 4);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("no key"), std::string::npos) << run.err;
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));  // nothing written through the link
}

}  // namespace

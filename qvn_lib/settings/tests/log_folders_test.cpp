#include "qvn_lib/settings/LogFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qvn::platform::MapWindowsPath;
using qvn::platform::RegHive;
using qvn::platform::Registry;

class LogFoldersTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;
  void SetLogsPath(const std::string& path) {
    Registry().CreateKey(RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common")->SetString("Logs Path", path);
  }
};

TEST_F(LogFoldersTest, LogsPathAndSubfolderAreJoinedAsWritten) {
  struct Case {
    const char* logsPath;
    const char* result;
  };
  for (Case c : {Case{"D:\\Logs\\", "D:\\Logs\\Quorvane\\"}, Case{"D:\\Logs", "D:\\LogsQuorvane\\"},
                 Case{"E:\\a\\b\\", "E:\\a\\b\\Quorvane\\"}}) {
    SetLogsPath(c.logsPath);
    EXPECT_EQ(GetLogsFolder("Quorvane"), c.result) << c.logsPath;
    EXPECT_TRUE(fs::is_directory(MapWindowsPath(c.result))) << c.result;
  }
  SetLogsPath("D:\\Logs\\");
  EXPECT_EQ(GetLogFilePath("Quorvane", "VrkMXF.log"), "D:\\Logs\\Quorvane\\VrkMXF.log");
}

TEST_F(LogFoldersTest, MissingOrUncreatableFoldersFallBackBelowCNeverAtTheRoot) {
  EXPECT_EQ(GetLogsFolder("Quorvane"), "C:\\Quorvane\\");  // no Common key
  EXPECT_TRUE(fs::is_directory(MapWindowsPath("C:\\Quorvane\\")));
  SetLogsPath("\\\\server\\share\\logs\\");  // an unmapped share cannot be created
  EXPECT_EQ(GetLogsFolder("Quorvane"), "C:\\Quorvane\\");
  // A file where the folder should be.
  fs::create_directories(MapWindowsPath("D:\\"));
  std::ofstream(MapWindowsPath("D:\\Blocked")) << "x";
  SetLogsPath("D:\\Blocked\\");
  EXPECT_EQ(GetLogsFolder("Quorvane"), "C:\\Quorvane\\");
  SetLogsPath("D:\\");
  EXPECT_EQ(GetLogsFolder(""), "C:\\");
}

TEST_F(LogFoldersTest, APosixLogsPathWorks) {
  qvn::testsupport::TempDir dir;
  SetLogsPath(dir.Path().string() + "/");
  EXPECT_EQ(GetLogsFolder("Quorvane"), dir.Path().string() + "/Quorvane/");
  EXPECT_TRUE(fs::is_directory(dir.Path() / "Quorvane"));
}

TEST_F(LogFoldersTest, MaxLogFileSize) {
  EXPECT_EQ(GetMaxLogFileSize(), 2097152u);  // no key: nothing written
  EXPECT_FALSE(Registry().OpenKey(RegHive::CurrentUser, "SOFTWARE\\Vrk Systems\\Quorvane").ok());
  auto key = Registry().CreateKey(RegHive::CurrentUser, "SOFTWARE\\Vrk Systems\\Quorvane").value();
  EXPECT_EQ(GetMaxLogFileSize(), 2097152u);
  EXPECT_EQ(key.ReadDword("Max Log Size In Mb", 0), 2u);
  key.SetDword("Max Log Size In Mb", 10);
  EXPECT_EQ(GetMaxLogFileSize(), 10485760u);
}

}  // namespace

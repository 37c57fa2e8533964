/*
 * Checks how log folders are deleted, deleted on request by a marker file, and moved into dated
 * backups. Tests name folders by Windows paths and look at the result through the mapped paths
 * below a scoped root, so that real files are created, linked and removed. Where links matter,
 * their targets lie in a separate temporary folder, which shows whether a delete went through a
 * link.
 */
#include "qvn_lib/core/LogMaintenance.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/paths/paths.h"
#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qvn::platform::MapWindowsPath;

// Holds the scoped root for one test. The functions under test get logs_ as a Windows path, while
// Logs() gives the same folder as a real path for the checks.
class LogMaintenanceTest : public ::testing::Test {
 protected:
  qvn::testsupport::ScopedRoot root_;
  const std::string logs_ = "C:\\VrkLogs\\Quorvane\\";
  fs::path Logs() { return MapWindowsPath(logs_); }
  // Creates missing parent folders and replaces the content of a file that is already there.
  void Touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // Counts direct entries only, either the folders or everything else. symlink_status does not
  // follow links, so a link to a folder counts as a non-folder.
  size_t Count(const fs::path& folder, bool folders) {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder)) n += fs::is_directory(fs::symlink_status(e.path())) == folders;
    return n;
  }
};

TEST_F(LogMaintenanceTest, DeletingAFolderRemovesLinksInsideButNeverTheirTargets) {
  qvn::testsupport::TempDir outside;
  Touch(outside.File("keep/precious.log"));
  Touch(Logs() / "a.log");
  Touch(Logs() / "sub" / "b.log");
  ::chmod((Logs() / "sub" / "b.log").c_str(), 0444);
  // Following this link during the delete would take precious.log with it; only the link itself
  // may go.
  fs::create_directory_symlink(outside.File("keep"), Logs() / "link-to-dir");
  fs::create_symlink(outside.File("keep/precious.log"), Logs() / "sub" / "link-to-file");
  EXPECT_TRUE(DeleteFolderTree(logs_));
  // Asks about the entry itself, so even a dangling link left in its place would be noticed.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Logs())));
  EXPECT_TRUE(fs::exists(outside.File("keep/precious.log")));
}

TEST_F(LogMaintenanceTest, DrivesTheDataRootAndLinkedFoldersAreRefused) {
  Touch(MapWindowsPath("C:\\x.log"));
  // Drive roots with and without the backslash, the data root, its parent and the root of the file
  // system.
  for (const std::string& refused : {std::string("C:\\"), std::string("C:"), std::string("D:\\"),
                                     root_.Root().string(), root_.Root().parent_path().string(), std::string("/")}) {
    EXPECT_FALSE(DeleteFolderTree(refused)) << refused;
  }
  EXPECT_TRUE(fs::exists(MapWindowsPath("C:\\x.log")));
  qvn::testsupport::TempDir outside;
  Touch(outside.File("t/f"));
  // Only the parent is made, because the link itself has to be the last part of the path to
  // delete.
  fs::create_directories(Logs().parent_path());
  fs::create_directory_symlink(outside.File("t"), MapWindowsPath("C:\\VrkLogs\\linked"));
  EXPECT_FALSE(DeleteFolderTree("C:\\VrkLogs\\linked\\"));
  EXPECT_TRUE(fs::exists(outside.File("t/f")));
  EXPECT_FALSE(DeleteFolderTree("C:\\VrkLogs\\missing\\"));
}

TEST_F(LogMaintenanceTest, AMarkedLogFolderIsDeletedWhole) {
  Touch(Logs() / "Quorvane.Others.log");
  EXPECT_FALSE(DeleteLogFolderIfMarked(logs_));
  EXPECT_TRUE(fs::exists(Logs()));
  // The marker counts by its name; an empty file is enough.
  Touch(Logs() / kDeleteLogFolderMarker, "");
  EXPECT_TRUE(DeleteLogFolderIfMarked(logs_));
  EXPECT_FALSE(fs::exists(Logs()));
}

TEST_F(LogMaintenanceTest, KeepLogsWithSixOldBackupsKeepsTheFourNewestAndAddsOne) {
  // KeepLogs takes no folder, so this value has to be set before the call. It names the parent of
  // logs_.
  qvn::platform::Registry()
      .CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common")
      ->SetString("Logs Path", "C:\\VrkLogs\\");
  const char* old[] = {"20240101_000000", "20240102_000000", "20240103_000000",
                       "20240104_000000", "20240105_000000", "20240106_000000"};
  for (const char* stamp : old) Touch(Logs() / (std::string("Quorvane v3.2.7.119_") + stamp) / "old.log");
  Touch(Logs() / "Quorvane v3.2.7.1other.txt");  // a file with the prefix is no backup
  Touch(Logs() / "Quorvane.Others.log", "others");
  Touch(Logs() / "VrkMXF.log", "mxf");
  Touch(Logs() / "Unrelated" / "keep.txt");

  const std::time_t now = 1717243199;  // a fixed moment: the folder name comes from it
  KeepLogs(now);
  // The expected name is built in local time, which keeps the test independent of the machine's
  // time zone.
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &local);
  const fs::path backup = Logs() / (std::string("Quorvane v3.2.7.119") + stamp);

  // Six old backups less the two oldest leave four, and the new one makes five.
  EXPECT_EQ(Count(Logs(), true), 6u);  // five backups and "Unrelated"
  for (const char* gone : {"20240101_000000", "20240102_000000"}) {
    EXPECT_FALSE(fs::exists(Logs() / (std::string("Quorvane v3.2.7.119_") + gone))) << gone;
  }
  EXPECT_TRUE(fs::exists(Logs() / "Quorvane v3.2.7.119_20240106_000000" / "old.log"));
  EXPECT_EQ(Count(Logs(), false), 0u);  // every file moved
  EXPECT_EQ(qvn::testsupport::ReadFile(backup / "Quorvane.Others.log"), "others");
  EXPECT_TRUE(fs::exists(backup / "Quorvane v3.2.7.1other.txt"));
  EXPECT_TRUE(fs::exists(Logs() / "Unrelated" / "keep.txt"));

  // A second backup in the same second finds its folder there and moves nothing.
  Touch(Logs() / "new.log");
  // The same time gives the same folder name; the empty result says that no backup was made.
  EXPECT_EQ(BackupLogFolder(logs_, now), "");
  EXPECT_TRUE(fs::exists(Logs() / "new.log"));
}

}  // namespace

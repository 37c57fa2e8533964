#include "platform/paths/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using qvn::platform::MapWindowsPath;
using qvn::platform::PathError;

namespace {

namespace ts = qvn::testsupport;

// QUORVANE_ROOT and XDG_RUNTIME_DIR point into a sandbox of the test.
class PathsTest : public ::testing::Test {
 protected:
  ts::ScopedRoot sandbox_{"qvn-paths-"};
  fs::path root_ = sandbox_.Root();
};

TEST_F(PathsTest, DataRootFollowsTheEnvironment) {
  EXPECT_EQ(qvn::platform::DataRoot(), root_);
}

struct MapCase {
  const char* windows;
  const char* expected;  // relative to the root when it does not start with '/'
};

TEST_F(PathsTest, MapsDriveRelativeAndPosixPaths) {
  const MapCase cases[] = {
      {"C:\\VrkLogs\\Quorvane\\", "C/VrkLogs/Quorvane/"},
      {"c:/VrkLogs/Quorvane/a.log", "C/VrkLogs/Quorvane/a.log"},
      {"D:\\Media\\.\\clips\\..\\clip 1.mxf", "D/Media/clip 1.mxf"},
      {"C:\\", "C/"},
      {"C:name", "C/name"},
      {"\\Quorvane Notif Cache\\batch_1", "C/Quorvane Notif Cache/batch_1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapWindowsPath(c.windows), root_ / c.expected) << c.windows;
  }
  EXPECT_EQ(MapWindowsPath("sub\\file.xml"), fs::path("sub/file.xml"));
  EXPECT_EQ(MapWindowsPath("/srv/media/a.mxf"), fs::path("/srv/media/a.mxf"));
  EXPECT_EQ(MapWindowsPath(""), fs::path());
}

TEST_F(PathsTest, RefusesPathsThatClimbAboveTheirRoot) {
  for (const char* bad : {"C:\\..\\etc\\passwd", "C:\\a\\..\\..\\b", "..\\x", "\\..\\y"}) {
    EXPECT_THROW(MapWindowsPath(bad), PathError) << bad;
  }
  EXPECT_THROW(MapWindowsPath(std::string_view("C:\\a\0b", 6)), PathError);
}

TEST_F(PathsTest, UncPathsGoThroughTheShareTable) {
  EXPECT_THROW(MapWindowsPath("\\\\server\\share\\clip.mxf"), PathError);
  {
    std::ofstream conf(qvn::platform::UncShareTable());
    conf << "# shares\n\\\\Server\\Share = /mnt/ovx share\n\\\\bad = /x\nnot a line\n";
  }
  EXPECT_EQ(MapWindowsPath("\\\\SERVER\\share\\dir\\clip.mxf"), fs::path("/mnt/ovx share/dir/clip.mxf"));
  EXPECT_EQ(MapWindowsPath("//server/SHARE"), fs::path("/mnt/ovx share"));
  EXPECT_THROW(MapWindowsPath("\\\\server\\other\\a"), PathError);
  EXPECT_THROW(MapWindowsPath("\\\\server\\share\\..\\..\\etc"), PathError);
  EXPECT_THROW(MapWindowsPath("\\\\server"), PathError);
}

TEST_F(PathsTest, RuntimeDirIsPrivateAndRefusesAForeignLink) {
  const fs::path xdg = sandbox_.Runtime();
  const fs::path dir = qvn::platform::RuntimeDir();
  EXPECT_EQ(dir, xdg / "quorvane");
  struct stat st {};
  ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  fs::remove(dir);
  fs::create_directory(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", dir);
  EXPECT_THROW(qvn::platform::RuntimeDir(), PathError);
}

}  // namespace

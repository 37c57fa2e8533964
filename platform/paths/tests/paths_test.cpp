#include "platform/paths/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/paths/RequestPathMemo.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using qvn::platform::MapWindowsPath;
using qvn::platform::MapWindowsPathText;
using qvn::platform::PathError;

namespace {

namespace ts = qvn::testsupport;

// QUORVANE_ROOT and XDG_RUNTIME_DIR point into a sandbox of the test.
class PathsTest : public ::testing::Test {
 protected:
  ts::ScopedRoot sandbox_{"qvn-paths-"};
  fs::path root_ = sandbox_.Root();
};

// The root is kept between calls, so a change of the variables must reach
// the next call, and mapped paths with it.
TEST_F(PathsTest, DataRootFollowsTheEnvironment) {
  EXPECT_EQ(qvn::platform::DataRoot(), root_);
  const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  ASSERT_EQ(::setenv("QUORVANE_ROOT", (root_ / "other").c_str(), 1), 0);
  EXPECT_EQ(qvn::platform::DataRoot().native(), (root_ / "other").native());
  EXPECT_EQ(MapWindowsPath("C:\\a").native(), (root_ / "other" / "C" / "a").native());
  ASSERT_EQ(::unsetenv("QUORVANE_ROOT"), 0);
  ASSERT_EQ(::setenv("HOME", root_.c_str(), 1), 0);
  const fs::path expected = ::geteuid() == 0 ? fs::path("/var/lib/quorvane") : root_ / ".quorvane";
  EXPECT_EQ(qvn::platform::DataRoot().native(), expected.native());
  if (::geteuid() != 0) {
    ASSERT_EQ(::setenv("HOME", (root_ / "h").c_str(), 1), 0);
    EXPECT_EQ(qvn::platform::DataRoot().native(), (root_ / "h" / ".quorvane").native());
  }
  ASSERT_EQ(::setenv("HOME", home.c_str(), 1), 0);
  ASSERT_EQ(::setenv("QUORVANE_ROOT", root_.c_str(), 1), 0);
  EXPECT_EQ(qvn::platform::DataRoot(), root_);
}

// A destructor that runs after the thread's own data were destroyed (a
// static object's at exit, a thread_local made earlier) still gets the root.
TEST_F(PathsTest, DataRootAnswersAfterTheThreadsCacheIsGone) {
  struct AtThreadEnd {
    std::string* seen;
    ~AtThreadEnd() { *seen = qvn::platform::DataRoot().native(); }
  };
  std::string seen;
  std::thread([&seen] {
    thread_local AtThreadEnd late{nullptr};
    late.seen = &seen;  // made before the cache, so destroyed after it
    EXPECT_EQ(qvn::platform::DataRoot(), fs::path(std::getenv("QUORVANE_ROOT")));
  }).join();
  EXPECT_EQ(seen, root_.native());
}

// The mapped text itself, separators included (path equality would not tell
// "a//b" from "a/b"), against a root spelled with a trailing separator.
TEST_F(PathsTest, MappedTextIsTheRootWithTheKeptSteps) {
  ASSERT_EQ(::setenv("QUORVANE_ROOT", (root_.native() + "/").c_str(), 1), 0);
  const std::string r = root_.native();
  const struct {
    const char* windows;
    std::string expected;
  } cases[] = {
      {"C:\\a\\..\\b", r + "/C/b"},
      {"C:\\", r + "/C/"},
      {"d:\\x\\y\\..\\..\\", r + "/D/"},
      {"\\top\\.\\f.mxf", r + "/C/top/f.mxf"},
      {"sub\\..\\x", "x"},
      {"sub\\..\\", ""},
      {"C:\\a\\b\\..\\c\\..\\..\\e", r + "/C/e"},
      {"a\\b\\..\\c", "a/c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapWindowsPath(c.windows).native(), c.expected) << c.windows;
    EXPECT_EQ(MapWindowsPathText(c.windows), c.expected) << c.windows;
  }
  ASSERT_EQ(::setenv("QUORVANE_ROOT", root_.c_str(), 1), 0);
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

TEST_F(PathsTest, LocalPathsUnderAMountPointGoBackToTheirShare) {
  EXPECT_FALSE(qvn::platform::UncPathOf("/mnt/media/a.mxf"));
  {
    std::ofstream conf(qvn::platform::UncShareTable());
    conf << "\\\\Srv\\Media = /mnt/media\n\\\\srv\\Deep = /mnt/media/deep/\n";
  }
  const struct {
    const char* local;
    const char* unc;  // "" for none
  } cases[] = {
      {"/mnt/media/Clip 1/V01.mxf", "\\\\Srv\\Media\\Clip 1\\V01.mxf"},
      {"/mnt/media", "\\\\Srv\\Media"},
      {"/mnt/media/deep/x.mxf", "\\\\srv\\Deep\\x.mxf"},  // the deeper mount point wins
      {"/mnt/media/./a/../b.mxf", "\\\\Srv\\Media\\b.mxf"},
      {"/mnt/media/../etc/passwd", ""},
      {"/mnt/mediaX/a.mxf", ""},
      {"mnt/media/a.mxf", ""},
  };
  for (const auto& c : cases) {
    const auto unc = qvn::platform::UncPathOf(c.local);
    EXPECT_EQ(unc.value_or(""), c.unc) << c.local;
    if (unc) {
      EXPECT_EQ(MapWindowsPath(*unc), fs::path(c.local).lexically_normal()) << "round trip of " << c.local;
    }
  }
}

// Paths from requests: mapped, and kept inside the data root's drive folders
// and the mapped shares.
TEST_F(PathsTest, RequestPathsStayInsideTheDrivesAndTheMappedShares) {
  const fs::path share = root_.parent_path() / (root_.filename().string() + "-share");
  {
    std::ofstream conf(qvn::platform::UncShareTable());
    conf << "\\\\media\\clips = " << share.string() << "\n";
  }
  const std::string r = root_.string();
  const std::string s = share.string();
  const struct {
    std::string path;
    std::string expected;  // empty: refused
  } cases[] = {
      {"C:\\Media\\in.mxf", r + "/C/Media/in.mxf"},
      {"d:/out/", r + "/D/out/"},
      {"\\Media\\x", r + "/C/Media/x"},
      {"\\\\MEDIA\\clips\\a\\b.mxf", s + "/a/b.mxf"},
      {"\\\\media\\other\\b.mxf", ""},                  // unmapped share
      {"/etc/passwd", ""},                                   // POSIX outside the roots
      {"/tmp/", ""},
      {r + "/C/out/", r + "/C/out/"},                        // POSIX inside a drive folder
      {r + "/C", r + "/C"},
      {s + "/a.mxf", s + "/a.mxf"},                           // POSIX inside a share
      {r + "/registry/HKLM.reg", ""},                        // the root itself holds no drive
      {r + "/c/out/", ""},                                   // nor a folder that no drive maps to
      {r, ""},
      {r + "/C/a/../b/./c.mxf", r + "/C/b/c.mxf"},           // ".." staying inside
      {r + "/C/../registry/HKLM.reg", ""},                   // ".." climbing out
      {r + "/C/../../../../../../../../etc/passwd", ""},
      {s + "/../" + share.filename().string() + "x/a", ""},
      {"C:\\out\\..\\..\\registry\\", ""},
      {"C:\\out\\..\\in\\", r + "/C/in/"},
      {"out\\a.mxf", ""},                                    // relative: the working folder
      {"", ""},
  };
  // Each path alone, then all of them as the paths of one request.
  for (const bool oneRequest : {false, true}) {
    std::optional<qvn::platform::RequestPathMemo> request;
    if (oneRequest) request.emplace();
    for (const auto& c : cases) {
      if (c.expected.empty()) {
        EXPECT_THROW(qvn::platform::MapRequestPath(c.path), PathError) << c.path << " " << oneRequest;
      } else {
        EXPECT_EQ(qvn::platform::MapRequestPath(c.path).string(), c.expected) << c.path << " " << oneRequest;
      }
    }
  }
}

// Links inside a drive folder or a share are followed: a request path whose
// real place leaves its drive or share is refused in every form, one that
// stays inside is accepted as written; roots that are links themselves work.
TEST_F(PathsTest, RequestPathsFollowLinksAndStayInsideTheirRoot) {
  const fs::path outside = sandbox_.Dir().Path() / "outside";
  const fs::path realShare = sandbox_.Dir().Path() / "real-share";
  const fs::path shareLink = sandbox_.Dir().Path() / "share-link";
  for (const fs::path& d : {outside, realShare, root_ / "C" / "real", root_ / "D"}) fs::create_directories(d);
  std::ofstream(outside / "f.mxf") << "x";
  fs::create_directory_symlink(realShare, shareLink);
  {
    std::ofstream conf(qvn::platform::UncShareTable());
    conf << "\\\\media\\clips = " << shareLink.string() << "\n";
  }
  fs::create_directory_symlink(outside, root_ / "C" / "out");
  fs::create_symlink(outside / "f.mxf", root_ / "C" / "f.mxf");
  fs::create_symlink(outside / "none.mxf", root_ / "C" / "dangling.mxf");
  fs::create_directory_symlink("real", root_ / "C" / "inner");
  fs::create_directory_symlink("../D", root_ / "C" / "d");
  fs::create_symlink("loop", root_ / "C" / "loop");
  std::ofstream(root_ / "C" / "plain.mxf") << "x";
  std::ofstream(root_ / "C" / "real" / "plain.mxf") << "x";
  fs::create_directory_symlink("../outside", realShare / "out");
  fs::create_directory_symlink(".", realShare / "here");
  const std::string r = root_.string();
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {
      {"C:\\out\\", false},                        // a folder link out of the drive
      {"C:\\out\\new\\x.mxf", false},            // and what would be made below it
      {r + "/C/out/", false},
      {"C:\\f.mxf", false},                          // a file link out
      {r + "/C/f.mxf", false},
      {"C:\\dangling.mxf", false},                   // a link to a file not yet there
      {"C:\\d\\x.mxf", false},                     // into another drive
      {"C:\\loop\\x", false},
      {"\\\\media\\clips\\out\\a.mxf", false},  // out of a share
      {shareLink.string() + "/out/a.mxf", false},
      {realShare.string() + "/a.mxf", false},        // the share's real place is not a root by itself
      {"C:\\inner\\x.mxf", true},                  // links that stay inside
      {r + "/C/inner/new/", true},
      {"C:\\out.mxf", true},                         // nothing there yet: nothing to follow
      {"C:\\plain.mxf\\x", true},                   // a file where a folder would be
      {"C:\\real\\plain.mxf\\x", true},
      {"\\\\media\\clips\\here\\a.mxf", true},  // a share whose mount point is a link
      {shareLink.string() + "/a.mxf", true},
  };
  for (const bool oneRequest : {false, true}) {
    std::optional<qvn::platform::RequestPathMemo> request;
    if (oneRequest) request.emplace();
    for (const auto& c : cases) {
      if (c.accepted) {
        EXPECT_NO_THROW(qvn::platform::MapRequestPath(c.path)) << c.path << " " << oneRequest;
      } else {
        EXPECT_THROW(qvn::platform::MapRequestPath(c.path), PathError) << c.path << " " << oneRequest;
      }
    }
  }
  // A data root that is itself a link keeps its drives.
  const fs::path rootLink = sandbox_.Dir().Path() / "root-link";
  fs::create_directory_symlink(root_, rootLink);
  ASSERT_EQ(::setenv("QUORVANE_ROOT", rootLink.c_str(), 1), 0);
  EXPECT_EQ(qvn::platform::MapRequestPath("C:\\inner\\x.mxf"), rootLink / "C" / "inner" / "x.mxf");
  EXPECT_NO_THROW(qvn::platform::MapRequestPath((rootLink / "C" / "x.mxf").string()));
  EXPECT_THROW(qvn::platform::MapRequestPath("C:\\out\\x.mxf"), PathError);
  ASSERT_EQ(::setenv("QUORVANE_ROOT", root_.c_str(), 1), 0);
}

// What one request learnt of its paths' roots is not kept for the next: a
// link made or moved in between, in a drive folder, in the data root's own
// steps or in a share's mount point, is seen by the next request.
TEST_F(PathsTest, EachRequestSeesTheLinksAsTheyAreThen) {
  const fs::path outside = sandbox_.Dir().Path() / "outside";
  const fs::path elsewhere = sandbox_.Dir().Path() / "elsewhere";
  const fs::path realRoot = sandbox_.Dir().Path() / "real-root";
  const fs::path rootLink = sandbox_.Dir().Path() / "root-link";
  const fs::path share = sandbox_.Dir().Path() / "share";
  for (const fs::path& d : {outside, elsewhere, realRoot / "C" / "in", root_ / "C" / "in", share / "in"})
    fs::create_directories(d);
  fs::create_directory_symlink(realRoot, rootLink);
  {
    std::ofstream conf(qvn::platform::UncShareTable());
    conf << "\\\\media\\clips = " << share.string() << "\n";
  }
  const auto accepted = [](const std::string& path) {
    const qvn::platform::RequestPathMemo request;
    try {
      (void)qvn::platform::MapRequestPathText(path);
      return true;
    } catch (const PathError&) {
      return false;
    }
  };
  // A folder below the drive, then a link out in its place.
  ASSERT_TRUE(accepted("C:\\in\\a.mxf"));
  fs::remove(root_ / "C" / "in");
  fs::create_directory_symlink(outside, root_ / "C" / "in");
  EXPECT_FALSE(accepted("C:\\in\\a.mxf"));
  EXPECT_FALSE(accepted((root_ / "C" / "in" / "a.mxf").string()));
  // A drive folder not there yet, then made with a link out below it.
  ASSERT_TRUE(accepted("E:\\new\\a.mxf"));
  fs::create_directories(root_ / "E");
  fs::create_directory_symlink(outside, root_ / "E" / "new");
  EXPECT_FALSE(accepted("E:\\new\\a.mxf"));
  // A share's path below its mount point, then the mount point's folder
  // made a link to a place where that folder is a link out.
  ASSERT_TRUE(accepted("\\\\media\\clips\\in\\a.mxf"));
  fs::create_directory_symlink(outside, elsewhere / "in");
  fs::rename(share, sandbox_.Dir().Path() / "share-before");
  fs::create_directory_symlink(elsewhere, share);
  EXPECT_FALSE(accepted("\\\\media\\clips\\in\\a.mxf"));
  // The data root reached through a link: moved to a root where the drive
  // folder's "in" is a link out.
  ASSERT_EQ(::setenv("QUORVANE_ROOT", rootLink.c_str(), 1), 0);
  EXPECT_TRUE(accepted("C:\\in\\a.mxf"));
  fs::create_directories(elsewhere / "C");
  fs::create_directory_symlink(outside, elsewhere / "C" / "in");
  fs::remove(rootLink);
  fs::create_directory_symlink(elsewhere, rootLink);
  EXPECT_FALSE(accepted("C:\\in\\a.mxf"));
  // The data root itself moved between requests: the next one maps below the new root.
  const auto mapped = [](const std::string& path) {
    const qvn::platform::RequestPathMemo request;
    return qvn::platform::MapRequestPathText(path);
  };
  ASSERT_EQ(::setenv("QUORVANE_ROOT", realRoot.c_str(), 1), 0);
  EXPECT_EQ(mapped("D:\\a.mxf"), (realRoot / "D" / "a.mxf").string());
  ASSERT_EQ(::setenv("QUORVANE_ROOT", root_.c_str(), 1), 0);
  EXPECT_EQ(mapped("D:\\a.mxf"), (root_ / "D" / "a.mxf").string());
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

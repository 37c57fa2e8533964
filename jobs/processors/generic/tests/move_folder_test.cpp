// Folder moves on one file system (a rename) and from /dev/shm to the
// temporary folder (a copy, then the source removed).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "jobs/processors/generic/MoveHelper.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

// A folder "clips" with a file, a sub-folder with a file and a link.
fs::path MakeClips(const fs::path& parent) {
  const fs::path clips = parent / "clips";
  fs::create_directories(clips / "day1");
  qvn::testsupport::WriteFile(clips / "a.mxf", std::string(70000, 'a'));
  qvn::testsupport::WriteFile(clips / "day1" / "b.mov", "bbb");
  fs::create_symlink("../a.mxf", clips / "day1" / "link");
  return clips;
}

// Relative path -> content ("->target" for links, "/" for folders).
std::map<std::string, std::string> Tree(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) tree[rel] = "->" + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) tree[rel] = "/";
    else if (it->is_regular_file()) tree[rel] = ReadFile(it->path());
    else tree[rel] = "special";
  }
  return tree;
}

// A temporary folder on /dev/shm, another file system than the temporary folder's.
struct ShmTemp {
  ShmTemp() {
    qvn::testsupport::ScopedEnv shm("TMPDIR", "/dev/shm");
    dir.emplace();
  }
  std::optional<TempDir> dir;
};

std::string Dir(const fs::path& p) { return p.string() + "/"; }

TEST(MoveFolder, RenamesOnOneFileSystemWithoutOverwriting) {
  TempDir dir;
  const fs::path clips = MakeClips(dir.Path() / "src");
  const auto before = Tree(clips);
  const fs::path target = dir.Path() / "target";
  fs::create_directories(target / "clips");
  fs::create_directories(target / "clips(1)");
  ASSERT_TRUE(OvxGbProc_MoveHelper::MoveFolder(7, clips.string(), Dir(target)));
  EXPECT_FALSE(fs::exists(clips));
  EXPECT_EQ(Tree(target / "clips(2)"), before);
  EXPECT_TRUE(fs::is_empty(target / "clips"));
  EXPECT_TRUE(fs::is_empty(target / "clips(1)"));
}

TEST(MoveFolder, CopiesAcrossFileSystemsThenRemovesTheSource) {
  TempDir dst;
  ShmTemp shm;
  const TempDir& src = *shm.dir;
  ASSERT_NE(fs::path(src.Path()).string().rfind("/dev/shm/", 0), std::string::npos);
  struct stat a {}, b {};
  ASSERT_EQ(::stat(src.Path().c_str(), &a), 0);
  ASSERT_EQ(::stat(dst.Path().c_str(), &b), 0);
  ASSERT_NE(a.st_dev, b.st_dev) << "the test needs two file systems";

  const fs::path clips = MakeClips(src.Path());
  const auto before = Tree(clips);
  fs::create_directories(dst.Path() / "clips");
  // The target is given without its separator, the source with one.
  ASSERT_TRUE(OvxGbProc_MoveHelper::MoveFolder(8, clips.string() + "/", dst.Path().string()));
  EXPECT_FALSE(fs::exists(clips));
  EXPECT_EQ(Tree(dst.Path() / "clips(1)"), before);
  EXPECT_TRUE(fs::is_symlink(dst.Path() / "clips(1)" / "day1" / "link"));
}

TEST(MoveFolder, FailedCopyLeavesTheSourceAndNoPartialFolder) {
  TempDir dst;
  ShmTemp shm;
  const TempDir& src = *shm.dir;
  const fs::path clips = MakeClips(src.Path());
  // A pipe is no file a plain copy can take.
  ASSERT_EQ(::mkfifo((clips / "day1" / "pipe").c_str(), 0600), 0);
  const auto before = Tree(clips);
  EXPECT_FALSE(OvxGbProc_MoveHelper::MoveFolder(9, clips.string(), Dir(dst.Path())));
  EXPECT_EQ(Tree(clips), before);
  EXPECT_TRUE(fs::is_empty(dst.Path()));
}

TEST(MoveFolder, RefusesAMoveIntoItself) {
  TempDir dir;
  const fs::path clips = MakeClips(dir.Path());
  const auto before = Tree(clips);
  EXPECT_FALSE(OvxGbProc_MoveHelper::MoveFolder(10, clips.string(), Dir(clips / "day1")));
  EXPECT_EQ(Tree(clips), before);
}

TEST(CopyFolder, RefusesAnExistingFolder) {
  TempDir dir;
  const fs::path clips = MakeClips(dir.Path());
  fs::create_directories(dir.Path() / "copy");
  qvn::testsupport::WriteFile(dir.Path() / "copy" / "keep", "k");
  EXPECT_FALSE(OvxGbProc_MoveHelper::CopyFolder(clips, dir.Path() / "copy"));
  EXPECT_EQ(ReadFile(dir.Path() / "copy" / "keep"), "k");
}

}  // namespace

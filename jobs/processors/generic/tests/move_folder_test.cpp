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

// The folders a move acts on lie below a root, as a job's do.
class Rooted : public ::testing::Test {
 protected:
  void Share(const std::string& name, const fs::path& folder) { qvn::testsupport::ShareFolder(root, name, folder); }
  qvn::testsupport::ScopedRoot root;
};
using MoveFolder = Rooted;
using CopyFolder = Rooted;

TEST_F(MoveFolder, RenamesOnOneFileSystemWithoutOverwriting) {
  TempDir dir;
  Share("dir", dir.Path());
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

TEST_F(MoveFolder, CopiesAcrossFileSystemsThenRemovesTheSource) {
  TempDir dst;
  ShmTemp shm;
  const TempDir& src = *shm.dir;
  Share("dst", dst.Path());
  Share("src", src.Path());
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

TEST_F(MoveFolder, FailedCopyLeavesTheSourceAndNoPartialFolder) {
  TempDir dst;
  ShmTemp shm;
  const TempDir& src = *shm.dir;
  Share("dst", dst.Path());
  Share("src", src.Path());
  const fs::path clips = MakeClips(src.Path());
  // A pipe is no file a plain copy can take.
  ASSERT_EQ(::mkfifo((clips / "day1" / "pipe").c_str(), 0600), 0);
  const auto before = Tree(clips);
  EXPECT_FALSE(OvxGbProc_MoveHelper::MoveFolder(9, clips.string(), Dir(dst.Path())));
  EXPECT_EQ(Tree(clips), before);
  EXPECT_TRUE(fs::is_empty(dst.Path()));
}

// The folder, or the folder above the target, swapped for a link out of its
// root before a move across file systems: nothing outside is read, made or
// removed.
TEST_F(MoveFolder, AFolderSwappedForALinkOutIsNeverMovedThrough) {
  TempDir outside;
  MakeClips(outside.Path());
  // Links alone: a copy by text would list them and copy them as links.
  const fs::path victims = outside.Path() / "links";
  fs::create_directories(victims);
  fs::create_symlink("../clips/a.mxf", victims / "l");
  const auto before = Tree(outside.Path());
  for (const bool swapSource : {true, false}) {
    SCOPED_TRACE(swapSource ? "the source" : "the target folder");
    TempDir dst;
    ShmTemp shm;
    const TempDir& src = *shm.dir;
    Share(swapSource ? "dst1" : "dst2", dst.Path());
    Share(swapSource ? "src1" : "src2", src.Path());
    const fs::path clips = MakeClips(src.Path());
    const auto source = Tree(clips);
    const fs::path target = dst.Path() / "in";
    fs::create_directories(target);
    const fs::path swapped = swapSource ? clips : target;
    fs::rename(swapped, swapped.string() + ".before");
    fs::create_directory_symlink(swapSource ? victims : outside.Path(), swapped);
    EXPECT_FALSE(OvxGbProc_MoveHelper::MoveFolder(11, clips.string(), Dir(target)));
    EXPECT_EQ(Tree(outside.Path()), before);
    if (swapSource) {
      EXPECT_EQ(Tree(dst.Path()), (std::map<std::string, std::string>{{"in", "/"}}));
    } else {
      EXPECT_TRUE(fs::is_empty(dst.Path() / "in.before"));
      EXPECT_EQ(Tree(clips), source) << "the source stays";
    }
  }
}

TEST_F(MoveFolder, RefusesAMoveIntoItself) {
  TempDir dir;
  Share("dir", dir.Path());
  const fs::path clips = MakeClips(dir.Path());
  const auto before = Tree(clips);
  EXPECT_FALSE(OvxGbProc_MoveHelper::MoveFolder(10, clips.string(), Dir(clips / "day1")));
  EXPECT_EQ(Tree(clips), before);
}

TEST_F(CopyFolder, RefusesAnExistingFolder) {
  TempDir dir;
  Share("dir", dir.Path());
  const fs::path clips = MakeClips(dir.Path());
  fs::create_directories(dir.Path() / "copy");
  qvn::testsupport::WriteFile(dir.Path() / "copy" / "keep", "k");
  EXPECT_FALSE(OvxGbProc_MoveHelper::CopyFolder(clips, dir.Path() / "copy"));
  EXPECT_EQ(ReadFile(dir.Path() / "copy" / "keep"), "k");
}

}  // namespace

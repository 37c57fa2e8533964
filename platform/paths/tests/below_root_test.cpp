/*
 * Runs the calls that open, list, rename, link and remove files below a root against a real folder
 * tree, and checks both the error reported and what is left on disk. The fixture builds the tree
 * anew for each test. The tests send plain paths or a JobPath through its links and expect EXDEV
 * where a path leaves its root. Several tests end by comparing the outside folder with the text
 * SetUp took of it, so a stray write shows even when the reported error is right.
 */
#include "platform/paths/below_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using qvn::platform::InFileBelowRoot;
using qvn::platform::MakeFoldersBelowRoot;
using qvn::platform::OpenBelowRoot;
using qvn::platform::OutFileBelowRoot;

namespace below_root_test {

namespace ts = qvn::testsupport;

// Every file below FOLDER with its bytes, links not followed.
std::string FilesBelow(const fs::path& folder) {
  // One line per entry: a regular file as "name=bytes", a folder as its name alone. The outside
  // folder starts as "file.txt=out", so a changed byte, a new entry and a missing one all alter
  // the text.
  std::string out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    out += fs::relative(it->path(), folder).string();
    if (it->is_regular_file()) {
      std::ifstream in(it->path());
      out += "=" + std::string(std::istreambuf_iterator<char>(in), {});
    }
    out += "\n";
  }
  return out;
}

// Drive C and a share, with links that stay inside their root and links
// that leave it, and a folder "outside" below no root.
class BelowRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(c_ / "real");
    fs::create_directories(c_ / "sub");
    fs::create_directories(outside_);
    fs::create_directories(nas_);
    std::ofstream(c_ / "real" / "file.txt") << "in";
    std::ofstream(outside_ / "file.txt") << "out";
    // ReloadShares takes this line because its key splits into two steps, "nas" and "media", and
    // its mount starts with '/'. That makes nas_ a root of its own, beside drive C.
    std::ofstream(root_ / "unc-shares.conf") << "\\\\nas\\media = " << nas_.string() << "\n";
    fs::create_directory_symlink("real", c_ / "alias");
    fs::create_directory_symlink(c_ / "real", c_ / "absalias");
    // A relative link is read from the folder that holds it: from C/sub, "../real" is C/real,
    // still in the drive. The same form made directly in C, "../outside", is already above the
    // drive.
    fs::create_directory_symlink("../real", c_ / "sub" / "back");
    fs::create_directory_symlink(outside_, c_ / "out");
    fs::create_directory_symlink("../outside", c_ / "up");
    // The kernel jumps straight to the process's working folder here instead of walking a link
    // text, so this link needs a case of its own.
    fs::create_directory_symlink("/proc/self/cwd", c_ / "magic");
    // The target lies below a root, but not below the share's: crossing from one root into another
    // counts as leaving.
    fs::create_directory_symlink(c_ / "real", nas_ / "todrive");
    fs::create_symlink("file.txt", c_ / "real" / "named.txt");
    // Taken last, once the outside file has its content; later comparisons rely on this state.
    before_ = FilesBelow(outside_);
  }

  static std::string ReadFileText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::string Read(int fd) {
    // Takes at most 64 bytes, ample for the short texts used here, and closes the descriptor. A
    // failed open passed in as -1 gives an empty text, so the caller's comparison fails.
    std::string text(64, '\0');
    const ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    ::close(fd);
    return text;
  }

  // Declaration order matters: root_ is made from sandbox_, and the three folders after it from
  // root_.
  ts::ScopedRoot sandbox_{"qvn-below-root-"};
  fs::path root_ = sandbox_.Root();
  fs::path c_ = root_ / "C";
  fs::path nas_ = root_ / "nas";
  fs::path outside_ = root_ / "outside";
  std::string before_;
};

struct Case {
  const char* name;
  std::string folder;  // below the sandbox's root
  int error;           // 0: opened below the root
};

// The rows with error 0 all end in C/real by different ways, which is why the loop can look for
// their results there.
const Case kCases[] = {
    {"a plain folder", "C/real", 0},
    {"a relative link inside", "C/alias", 0},
    {"an absolute link inside", "C/absalias", 0},
    {"a link up that stays inside", "C/sub/back", 0},
    {"a link out", "C/out", EXDEV},
    {"a relative link climbing out", "C/up", EXDEV},
    {"a magic link", "C/magic", EXDEV},
    {"a link from a share into a drive", "nas/todrive", EXDEV},
};

TEST_F(BelowRootTest, ReadsAndWritesOnlyBelowTheRoot) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = root_ / c.folder;
    const int in = OpenBelowRoot((folder / "file.txt").native(), O_RDONLY);
    if (c.error == 0) {
      ASSERT_GE(in, 0) << std::strerror(errno);
      EXPECT_EQ(Read(in), "in");
    } else {
      EXPECT_EQ(in, -1);
      EXPECT_EQ(errno, c.error);
    }
    const int out = OpenBelowRoot((folder / "new.txt").native(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(out >= 0, c.error == 0) << std::strerror(errno);
    if (out >= 0) ::close(out);
    // Looked up by the direct path, not through the link under test, to prove where the file
    // landed.
    EXPECT_EQ(fs::exists(c_ / "real" / "new.txt"), c.error == 0);
    std::error_code ec;
    // Removed through the folder below the root; a file outside stays.
    const fs::path removed = folder / (c.error == 0 ? "new.txt" : "file.txt");
    // A refused row names file.txt, which exists behind C/out and C/up, so a removal that followed
    // those links would have something to delete.
    EXPECT_EQ(qvn::platform::RemoveBelowRoot(removed, ec), c.error == 0);
    EXPECT_EQ(ec.value(), c.error) << ec.message();
    EXPECT_FALSE(fs::exists(c_ / "real" / "new.txt"));

    const bool made = MakeFoldersBelowRoot(folder / "made" / "deeper", ec);
    EXPECT_EQ(made, c.error == 0);
    EXPECT_EQ(ec.value(), c.error) << ec.message();
    EXPECT_EQ(fs::is_directory(c_ / "real" / "made" / "deeper"), c.error == 0);
    // The next row needs a clean start: making folders that already exist returns false, which
    // would fail its check.
    fs::remove_all(c_ / "real" / "made");
  }
  EXPECT_EQ(FilesBelow(outside_), before_);
}

// A file made is never reached through a link at its name; one read is.
TEST_F(BelowRootTest, ALinkAtTheNameIsFollowedOnlyToRead) {
  const std::string named = (c_ / "real" / "named.txt").native();
  EXPECT_EQ(Read(OpenBelowRoot(named, O_RDONLY)), "in");
  // Refused although the link's target is a file in the same folder: for writing, a link as the
  // last step gives ELOOP wherever it leads.
  EXPECT_EQ(OpenBelowRoot(named, O_WRONLY | O_CREAT | O_TRUNC), -1);
  EXPECT_EQ(errno, ELOOP);
}

TEST_F(BelowRootTest, FoldersAreMadeStepByStep) {
  std::error_code ec;
  EXPECT_TRUE(MakeFoldersBelowRoot(c_ / "a" / "b" / "c", ec)) << ec.message();
  EXPECT_TRUE(fs::is_directory(c_ / "a" / "b" / "c"));
  // False has two meanings, told apart by the error code: clear when the folders were already
  // there, set when a step could not be made, as with the file in the way below.
  EXPECT_FALSE(MakeFoldersBelowRoot(c_ / "a" / "b" / "c", ec));
  EXPECT_FALSE(ec) << ec.message();
  EXPECT_FALSE(MakeFoldersBelowRoot(c_ / "real" / "file.txt" / "x", ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  // The drive folder itself is made too, from the data root down.
  EXPECT_TRUE(MakeFoldersBelowRoot(root_ / "D" / "x", ec)) << ec.message();
  EXPECT_TRUE(fs::is_directory(root_ / "D" / "x"));
}

// A rename names both ends from their folders below their roots.
TEST_F(BelowRootTest, RenamesStayBelowTheRoots) {
  // The result is the error number itself, not errno. Both refused renames must leave file.txt in
  // place, since the third one moves it.
  EXPECT_EQ(qvn::platform::RenameBelowRoot(c_ / "real" / "file.txt", c_ / "out" / "moved.txt"), EXDEV);
  EXPECT_EQ(qvn::platform::RenameBelowRoot(c_ / "up" / "file.txt", c_ / "real" / "moved.txt"), EXDEV);
  EXPECT_EQ(qvn::platform::RenameBelowRoot(c_ / "alias" / "file.txt", c_ / "sub" / "back" / "moved.txt"), 0);
  EXPECT_TRUE(fs::exists(c_ / "real" / "moved.txt"));
  EXPECT_EQ(FilesBelow(outside_), before_);
}

// The root is found from the path as written and the kernel walks its ".."
// steps below it: one that climbs above the root fails, whatever the steps
// look like once normalised; one that stays inside works.
TEST_F(BelowRootTest, DotDotNeverClimbsAboveTheRoot) {
  // Counting depth below the drive, "real/../sub/../real" goes 1, 0, 1, 0, 1 and never drops below
  // 0, while "real/../../outside" goes 1, 0, -1 and is refused. "C/../D/x.txt" would normalise to
  // a good path in drive D, but its first step makes C the root.
  const struct {
    const char* name;
    std::string path;  // below the sandbox's root
    int error;
  } cases[] = {
      {"up and back into the drive", "C/real/../sub/../real/x.txt", 0},
      {"above the drive", "C/real/../../outside/x.txt", EXDEV},
      {"above the drive into another", "C/../D/x.txt", EXDEV},
      {"above the share", "nas/../outside/x.txt", EXDEV},
      {"through a link, then up", "C/alias/../../outside/x.txt", EXDEV},
  };
  // With D present, the refusal of the path from C into D cannot come from a missing folder.
  fs::create_directories(root_ / "D");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = root_ / c.path;
    for (const bool job : {false, true}) {
      errno = 0;
      // O_EXCL fails on an existing file, so the second pass works only because the first one
      // removed x.txt again.
      const int fd = job ? OpenBelowRoot(qvn::platform::JobPath(path), O_WRONLY | O_CREAT | O_EXCL, 0644)
                         : OpenBelowRoot(path.native(), O_WRONLY | O_CREAT | O_EXCL, 0644);
      EXPECT_EQ(fd >= 0 ? 0 : errno, c.error) << (job ? "job path" : "text");
      if (fd >= 0) ::close(fd);
      std::error_code ec;
      EXPECT_EQ(job ? qvn::platform::RemoveBelowRoot(qvn::platform::JobPath(path), ec)
                    : qvn::platform::RemoveBelowRoot(path, ec),
                c.error == 0);
      EXPECT_EQ(ec.value(), c.error);
      // The return value is left unchecked: on the second pass "made" already exists, which gives
      // false with a clear error code.
      MakeFoldersBelowRoot(path.parent_path() / "made", ec);
      EXPECT_EQ(ec.value(), c.error) << ec.message();
    }
    EXPECT_FALSE(fs::exists(outside_ / "x.txt"));
    EXPECT_FALSE(fs::exists(root_ / "D" / "x.txt"));
  }
  EXPECT_EQ(FilesBelow(outside_), before_);
}

// A job's path below no root is refused by every call, and one below its
// root is looked up, listed, linked, moved and removed without a step out.
TEST_F(BelowRootTest, AJobPathActsBelowItsRootOnly) {
  using qvn::platform::JobPath;
  // The file exists, so the refusals below come from its having no root and not from a failed
  // lookup.
  const JobPath loose(outside_ / "file.txt");
  EXPECT_FALSE(loose.Rooted());
  struct stat st {};
  std::vector<std::string> names;
  std::string text;
  std::error_code ec;
  EXPECT_EQ(OpenBelowRoot(loose, O_RDONLY), -1);
  EXPECT_EQ(errno, EXDEV);
  EXPECT_EQ(qvn::platform::StatBelowRoot(loose, st), EXDEV);
  EXPECT_EQ(qvn::platform::ListBelowRoot(JobPath(outside_), names), EXDEV);
  // One end without a root is enough to refuse the call, even though the other lies in drive C.
  EXPECT_EQ(qvn::platform::RenameBelowRoot(loose, JobPath(c_ / "real" / "in.txt")), EXDEV);
  EXPECT_EQ(qvn::platform::LinkBelowRoot(loose, JobPath(c_ / "real" / "in.txt")), EXDEV);
  EXPECT_FALSE(qvn::platform::RemoveBelowRoot(loose, ec));
  EXPECT_EQ(ec.value(), EXDEV);
  EXPECT_EQ(qvn::platform::RemoveAllBelowRoot(JobPath(outside_), ec), -1);
  EXPECT_EQ(ec.value(), EXDEV);
  EXPECT_FALSE(MakeFoldersBelowRoot(JobPath(outside_ / "made"), ec));
  EXPECT_EQ(ec.value(), EXDEV);
  // Here the link is a step on the way and leads out, hence EXDEV; in the next call it is the last
  // step and is itself what gets opened, hence ENOTDIR.
  EXPECT_EQ(qvn::platform::StatBelowRoot(JobPath(c_ / "out" / "file.txt"), st), EXDEV);
  EXPECT_EQ(qvn::platform::ListBelowRoot(JobPath(c_ / "out"), names), ENOTDIR);  // a link, not followed

  // By default the last step is described as it stands, a link as a link; the third argument asks
  // for what it leads to.
  ASSERT_EQ(qvn::platform::StatBelowRoot(JobPath(c_ / "alias"), st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(qvn::platform::StatBelowRoot(JobPath(c_ / "alias"), st, true), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  ASSERT_EQ(qvn::platform::ListBelowRoot(JobPath(c_ / "real"), names), 0);
  // The order of a folder listing is not fixed, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file.txt", "named.txt"}));
  // Reading or writing a link's text does not walk it, so a target outside is allowed in both
  // calls.
  ASSERT_EQ(qvn::platform::ReadLinkBelowRoot(JobPath(c_ / "out"), text), 0);
  EXPECT_EQ(text, outside_.string());
  EXPECT_EQ(qvn::platform::LinkBelowRoot(JobPath(c_ / "real" / "file.txt"), JobPath(c_ / "sub" / "hard.txt")), 0);
  EXPECT_EQ(qvn::platform::LinkBelowRoot(JobPath(c_ / "real" / "file.txt"), JobPath(c_ / "sub" / "hard.txt")), EEXIST);
  EXPECT_EQ(qvn::platform::MakeLinkBelowRoot(outside_.string(), JobPath(c_ / "sub" / "made")), 0);
  // Moving hard.txt away also settles the count below: sub then holds just the links back and
  // made, so three entries go.
  EXPECT_EQ(qvn::platform::RenameBelowRoot(JobPath(c_ / "sub" / "hard.txt"), JobPath(c_ / "real" / "moved.txt")), 0);
  EXPECT_EQ(ReadFileText(c_ / "real" / "moved.txt"), "in");
  // A tree with links out is removed as it stands, the links as links.
  EXPECT_EQ(qvn::platform::RemoveAllBelowRoot(JobPath(c_ / "sub"), ec), 3) << ec.message();  // sub, back, made
  EXPECT_FALSE(fs::exists(fs::symlink_status(c_ / "sub")));
  // A tree that is already gone counts as 0 removed without an error, unlike the -1 of a refusal.
  EXPECT_EQ(qvn::platform::RemoveAllBelowRoot(JobPath(c_ / "sub"), ec), 0);
  EXPECT_FALSE(ec);
  EXPECT_EQ(qvn::platform::RemoveAllBelowRoot(JobPath(c_ / "out"), ec), 1);
  EXPECT_EQ(FilesBelow(outside_), before_);
  EXPECT_EQ(qvn::platform::FileErrorText(EXDEV), "leads outside the drive folders and shares");
}

// Below no root a path is opened as it stands, links and all.
TEST_F(BelowRootTest, APathBelowNoRootOpensAsItStands) {
  // The name "elsewhere" is neither a single drive letter nor a mount point, so RootOf finds no
  // root, although the link leads to the same folder as C/out.
  fs::create_directory_symlink(outside_, root_ / "elsewhere");
  EXPECT_EQ(Read(OpenBelowRoot((root_ / "elsewhere" / "file.txt").native(), O_RDONLY)), "out");
  std::error_code ec;
  EXPECT_TRUE(MakeFoldersBelowRoot(root_ / "elsewhere" / "made", ec)) << ec.message();
  EXPECT_TRUE(fs::is_directory(outside_ / "made"));
}

TEST_F(BelowRootTest, StreamsOpenBelowTheRoot) {
  {
    OutFileBelowRoot out(c_ / "alias" / "text.txt");
    ASSERT_TRUE(out.is_open());
    out << "line\n";
    out.close();
    EXPECT_TRUE(out.good());
    EXPECT_FALSE(out.is_open());
  }
  {
    // Nothing closes this stream by hand: the end of the scope has to write the text out before
    // the reader opens the file.
    OutFileBelowRoot out(c_ / "alias" / "text.txt", std::ios_base::app);
    out << "more\n";
  }
  InFileBelowRoot in(c_ / "real" / "text.txt");
  ASSERT_TRUE(in.is_open());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "line\nmore\n");

  OutFileBelowRoot refused(c_ / "out" / "text.txt");
  EXPECT_FALSE(refused.is_open());
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.Error(), EXDEV);
  // Writing to a refused stream must do no harm; the comparison at the end shows that the text
  // went nowhere outside.
  refused << "lost";
  // "r+" opens an existing file for writing, so following the link would hand out the outside file
  // itself.
  std::FILE* f = qvn::platform::FopenBelowRoot((c_ / "out" / "file.txt").native(), "r+");
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(errno, EXDEV);
  f = qvn::platform::FopenBelowRoot((c_ / "alias" / "file.txt").native(), "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  InFileBelowRoot unread(c_ / "out" / "file.txt");
  EXPECT_FALSE(unread.is_open());
  EXPECT_EQ(unread.Error(), EXDEV);
  EXPECT_EQ(FilesBelow(outside_), before_);
}

}  // namespace below_root_test

/*
 * Moves and deletes a clip's companion files in real temporary folders and judges the outcome from
 * the files left on disk, the captured log lines and the reported status. Rooted supplies a data
 * root, a folder outside it and a folder on a second file system, and both fixtures build their
 * working folders inside its drive C. The move tests replace the sleep and move hooks of
 * CompanionMoveTiming, so retries can be counted without waiting. The delete tests pass in their
 * own media deleter, which decides whether the media goes, fails with a chosen error, or has its
 * folder swapped underneath.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "ftp/jobio/JobProcessorFileHandler.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "testsupport/testsupport.h"

namespace qvn::jobio {
namespace {

namespace fs = std::filesystem;
using Handler = COvxGbJobProcessorFileHandler;
using qvn::testsupport::ReadFile;
using qvn::testsupport::ScopedRoot;
using qvn::testsupport::TempDir;
using testing::FakeStatus;
using testing::LogLines;

// Deletes the media file itself, as the media readers do for a plain file.
class UnlinkDeleter : public IMediaFileDeleter {
 public:
  // On failure nError carries an errno value; on success it is left as the caller set it.
  bool DeleteMediaFile(const std::string& sPath, int& nError) override {
    if (forcedError != 0) {
      nError = forcedError;
      return false;
    }
    if (unlink(sPath.c_str()) == 0) return true;
    nError = errno;
    return false;
  }
  // Zero deletes for real; any other value is reported as the error and the file is not touched.
  int forcedError = 0;
};

// Every entry below FOLDER with its bytes, links not followed.
std::string Entries(const fs::path& folder) {
  // A file a.xml holding x becomes the line a.xml=x, a folder just its name. The order is the file
  // system's own, so compare a folder with its own earlier state, not with another folder.
  std::string out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    out += fs::relative(it->path(), folder).string();
    if (it->is_regular_file()) out += "=" + ReadFile(it->path());
    out += "\n";
  }
  return out;
}

std::string Joined(const LogLines& log) {
  std::string out;
  for (const auto& l : log.Lines()) out += l.level + " " + l.message + "\n";
  return out;
}

// A data root whose drive C holds the test's folders, and a share mapped onto
// a folder of /dev/shm (another file system); "outside" is below no root.
class Rooted {
 protected:
  Rooted() {
    fs::create_directories(c);
    fs::create_directories(outside);
    // Unescaped, the line reads \\shm\x = and then the folder. It makes the /dev/shm folder count
    // as a share, so moves into it stay within the allowed roots.
    qvn::testsupport::WriteFile(root.Root() / "unc-shares.conf", "\\\\shm\\x = " + shm.Path().string() + "\n");
  }
  static fs::path Made(const fs::path& p) {
    fs::create_directories(p);
    return p;
  }
  // Moves FOLDER aside and puts a link to OUTSIDE in its place.
  void SwapForLinkOut(const fs::path& folder) const {
    // The rename comes first because the link needs the name to be free. The real contents stay
    // reachable under the .before name, where the tests look for them afterwards.
    fs::rename(folder, folder.string() + ".before");
    fs::create_directory_symlink(outside, folder);
  }
  // Must stay ahead of c and outside: members are initialised in declaration order and both are
  // computed from root.Root().
  ScopedRoot root;
  fs::path c = root.Root() / "C";
  fs::path outside = root.Root() / "outside";
  TempDir shm{fs::path("/dev/shm"), "qvn-test-"};
};

TEST(CompanionFiles, ListedInProcessingOrder) {
  using V = std::vector<std::string>;
  // Four names replace the media's extension, but the xmp name is appended to the whole file name:
  // clip.mxf gives clip.xml and clip.mxf.xmp. Without an extension the two rules meet, and clip
  // gives clip.xmp.
  EXPECT_EQ(Handler::GetMediaCompanionFiles("D:\\a\\clip.mxf", ""),
            (V{"D:\\a\\clip.vrk.xml", "D:\\a\\clip.xml", "D:\\a\\clip.aaf", "D:\\a\\clip.fcpxml", "D:\\a\\clip.mxf.xmp"}));
  EXPECT_EQ(Handler::GetMediaCompanionFiles("D:\\a\\clip", ""),
            (V{"D:\\a\\clip.vrk.xml", "D:\\a\\clip.xml", "D:\\a\\clip.aaf", "D:\\a\\clip.fcpxml", "D:\\a\\clip.xmp"}));
  // A metadata file passed in takes the first place, whatever its folder or stem.
  EXPECT_EQ(Handler::GetMediaCompanionFiles("D:\\a\\clip.mov", "D:\\meta\\x.vrk.xml").front(), "D:\\meta\\x.vrk.xml");
}

class CompanionMoveTest : public ::testing::Test, protected Rooted {
 protected:
  CompanionMoveTest() {
    // Records the requested delay instead of waiting, so a test can check both the number and the
    // length of the pauses.
    timing.sleep = [this](std::chrono::milliseconds d) { sleeps.push_back(d); };
  }
  std::string Src(const std::string& n) const { return from.FileString(n); }
  std::string Dst(const std::string& n) const { return to.FileString(n); }
  // The base Rooted is constructed before these members, so c already exists when the two folders
  // are made in it.
  TempDir from{c, "from-"};
  TempDir to{c, "to-"};
  CompanionMoveTiming timing;
  std::vector<std::chrono::milliseconds> sleeps;
};

TEST_F(CompanionMoveTest, ExistingCompanionsFollowTheMedia) {
  // clip.aaf is left out on purpose of the checks below: a companion that does not exist must be
  // passed over without a retry. other.xml has another stem and must stay.
  for (const char* n : {"clip.vrk.xml", "clip.xml", "clip.mov.xmp", "clip.fcpxml", "other.xml"}) from.WriteFile(n, n);
  LogLines log;
  // The media file itself is never created; its path serves just to derive the companion names.
  Handler::MoveMediaCompanionFiles("", Src("clip.mov"), to.Path().string() + "/", timing);
  for (const char* n : {"clip.vrk.xml", "clip.xml", "clip.mov.xmp", "clip.fcpxml"}) {
    EXPECT_FALSE(fs::exists(Src(n))) << n;
    EXPECT_EQ(ReadFile(Dst(n)), n);
  }
  EXPECT_TRUE(fs::exists(Src("other.xml")));
  EXPECT_FALSE(fs::exists(Dst("clip.aaf")));
  EXPECT_TRUE(log.Contains(" Moved the file [" + Src("clip.xml") + "] to [" + Dst("clip.xml") + "]"));
  EXPECT_TRUE(sleeps.empty());
}

TEST_F(CompanionMoveTest, AGivenMetadataFileReplacesTheSideFile) {
  TempDir meta(c, "meta-");
  meta.WriteFile("x.vrk.xml", "meta");
  from.WriteFile("clip.vrk.xml", "side");
  Handler::MoveMediaCompanionFiles(meta.FileString("x.vrk.xml"), Src("clip.mxf"), to.Path().string() + "/", timing);
  // The given file keeps its own name in the target folder, and the side file clip.vrk.xml is
  // neither moved nor renamed.
  EXPECT_EQ(ReadFile(Dst("x.vrk.xml")), "meta");
  EXPECT_EQ(ReadFile(Src("clip.vrk.xml")), "side");
  EXPECT_FALSE(fs::exists(Dst("clip.vrk.xml")));
}

TEST_F(CompanionMoveTest, MovesAcrossFileSystemsAndNeverReplaces) {
  from.WriteFile("clip.xml", std::string(300000, 'z'));
  const std::string target = shm.FileString("clip.xml");
  // MoveFileA returns 0 on success and an errno value otherwise. A rename cannot cross file
  // systems, so this move has to copy the bytes and then remove the source.
  EXPECT_EQ(MoveFileA(Src("clip.xml"), target), 0);
  EXPECT_EQ(ReadFile(target), std::string(300000, 'z'));
  EXPECT_FALSE(fs::exists(Src("clip.xml")));
  size_t entries = 0;
  for (const auto& e : fs::directory_iterator(shm.Path())) entries += e.path().filename() == "clip.xml" ? 0 : 1;
  EXPECT_EQ(entries, 0u) << "a temporary copy was left behind";
  // Checks the premise of the test: on a single file system a plain rename could pass everything
  // above without copying a byte.
  if (qvn::testsupport::FileSystemType(from.Path()) == qvn::testsupport::FileSystemType(shm.Path()))
    ADD_FAILURE() << "the temporary folder and /dev/shm are one file system: the copy path was not exercised";

  // An existing target stays as it is, and so does the source.
  from.WriteFile("again.xml", "new");
  shm.WriteFile("again.xml", "old");
  EXPECT_EQ(MoveFileA(Src("again.xml"), shm.FileString("again.xml")), EEXIST);
  EXPECT_EQ(ReadFile(shm.FileString("again.xml")), "old");
  EXPECT_EQ(ReadFile(Src("again.xml")), "new");
  to.WriteFile("same.xml", "old");
  from.WriteFile("same.xml", "new");
  // The same rule within one file system, where an ordinary rename would silently replace the
  // target.
  EXPECT_EQ(MoveFileA(Src("same.xml"), Dst("same.xml")), EEXIST);
  EXPECT_EQ(MoveFileA(Src("missing.xml"), Dst("missing.xml")), ENOENT);
}

TEST_F(CompanionMoveTest, RetriesAndGivesUpAfterFiveAttempts) {
  from.WriteFile("clip.xml", "x");
  int calls = 0;
  // Calls 1 and 2 report EBUSY and call 3 really moves the file, which gives three calls and two
  // pauses of 500 ms.
  timing.move = [&](const std::string& a, const std::string& b) { return ++calls < 3 ? EBUSY : MoveFileA(a, b); };
  EXPECT_TRUE(Handler::ProcessMediaCompanionFile(Src("clip.xml"), Dst("clip.xml"), timing));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>(2, std::chrono::milliseconds(500))));
  EXPECT_TRUE(fs::exists(Dst("clip.xml")));

  sleeps.clear();
  calls = 0;
  timing.move = [&](const std::string&, const std::string&) { ++calls; return EACCES; };
  LogLines log;
  // Source and target are exchanged because the first half left the file in the target folder.
  EXPECT_FALSE(Handler::ProcessMediaCompanionFile(Dst("clip.xml"), Src("clip.xml"), timing));
  EXPECT_EQ(calls, 5);
  // Five failed attempts make five pauses, so there is also one after the last attempt.
  EXPECT_EQ(sleeps.size(), 5u);
  EXPECT_TRUE(log.Lines().empty());
}

// The companions' folder, or the target folder, swapped for a link out after
// the media moved: nothing outside is moved, made or removed, no move is
// tried again, and the log says why.
TEST_F(CompanionMoveTest, AFolderSwappedForALinkOutIsNeverMovedThrough) {
  const char* const kNames[] = {"clip.vrk.xml", "clip.xml", "clip.aaf", "clip.fcpxml", "clip.mxf.xmp"};
  for (const bool swapSource : {true, false}) {
    SCOPED_TRACE(swapSource ? "the companions' folder" : "the target folder");
    // Each pass needs folders of its own, since the swap leaves a link where one of them was.
    const fs::path src = Made(c / (swapSource ? "src1" : "src2")), dst = Made(c / (swapSource ? "dst1" : "dst2"));
    for (const char* n : kNames) {
      qvn::testsupport::WriteFile(src / n, n);
      // The same names exist outside with other contents, so a move that followed the link would
      // find files to take or to collide with, and the snapshot would show a change.
      qvn::testsupport::WriteFile(outside / n, std::string("outside ") + n);
    }
    const std::string before = Entries(outside);
    // The media went first.
    qvn::testsupport::WriteFile(dst / "clip.mxf", "media");
    SwapForLinkOut(swapSource ? src : dst);
    LogLines log;
    Handler::MoveMediaCompanionFiles("", (src / "clip.mxf").string(), dst.string() + "/", timing);
    EXPECT_EQ(Entries(outside), before);
    // When the source was swapped, its files sit in src1.before; when the target was swapped, they
    // never left src2.
    const fs::path kept = swapSource ? fs::path(src.string() + ".before") : src;
    for (const char* n : kNames) EXPECT_EQ(ReadFile(kept / n), n) << n;
    // The log names the path on the swapped side: the source path in the first pass, the target
    // path in the second.
    const fs::path refused = (swapSource ? src : dst) / "clip.aaf";
    EXPECT_TRUE(log.Contains(" Not moved: the file [" + refused.string() +
                             "]: it leads outside the drive folders and shares"))
        << Joined(log);
    EXPECT_FALSE(log.Contains("Moved the file")) << Joined(log);
    EXPECT_TRUE(sleeps.empty()) << "a move out of the root was tried again";
  }
}

class DeleteMediaFile : public ::testing::Test, protected Rooted {
 protected:
  TempDir dir{c, "clips-"};
};

TEST_F(DeleteMediaFile, DeletesTheCompanionsAfterTheMedia) {
  for (const char* n : {"clip.mxf", "clip.vrk.xml", "clip.aaf", "clip.mxf.xmp", "keep.xml"}) dir.WriteFile(n, "x");
  UnlinkDeleter deleter;
  FakeStatus status;
  LogLines log;
  // clip.xml and clip.fcpxml were not written, so success does not depend on a full set of
  // companions.
  EXPECT_TRUE(Handler::DeleteMediaFile(dir.FileString("clip.mxf"), "J7", "", status, deleter));
  for (const char* n : {"clip.mxf", "clip.vrk.xml", "clip.aaf", "clip.mxf.xmp"}) EXPECT_FALSE(fs::exists(dir.File(n))) << n;
  EXPECT_TRUE(fs::exists(dir.File("keep.xml")));
  EXPECT_TRUE(log.Contains("[J7] Deleted the file [" + dir.FileString("clip.aaf") + "]"));
  EXPECT_TRUE(status.IsOk());
}

TEST_F(DeleteMediaFile, FailuresAndTheFileNotFoundCase) {
  dir.WriteFile("clip.xml", "x");
  UnlinkDeleter deleter;
  FakeStatus status;
  {
    LogLines log;
    // No media exists, so unlink yields ENOENT. That is logged and returns false, but leaves the
    // status untouched.
    EXPECT_FALSE(Handler::DeleteMediaFile(dir.FileString("clip.mxf"), "J7", "", status, deleter));
    EXPECT_TRUE(log.Contains("[J7] Failed to process the file [" + dir.FileString("clip.mxf") + "] - file not found !"));
    EXPECT_TRUE(log.Contains("VRKDataReader::DeleteMediaFile failed "));
    EXPECT_TRUE(status.IsOk());
    EXPECT_TRUE(status.systemErrors.empty());
    EXPECT_TRUE(fs::exists(dir.File("clip.xml")));
  }
  deleter.forcedError = EACCES;
  LogLines log;
  EXPECT_FALSE(Handler::DeleteMediaFile(dir.FileString("clip.mxf"), "J7", "", status, deleter));
  // Any other error does reach the status; EACCES is 13, which the log prints as 0x0000000d. In
  // both cases clip.xml survives, because companions go only once the media has gone.
  EXPECT_EQ(status.systemErrors, std::vector<int>{EACCES});
  EXPECT_TRUE(log.Contains("[J7] Failed to process the file [" + dir.FileString("clip.mxf") + "] - error [0x0000000d]"));
  EXPECT_TRUE(fs::exists(dir.File("clip.xml")));
}

// The media's folder swapped for a link out right after the media was
// deleted: its companions outside stay, and the log says why.
TEST_F(DeleteMediaFile, AFolderSwappedForALinkOutAfterTheMediaIsNeverDeletedThrough) {
  const char* const kNames[] = {"clip.vrk.xml", "clip.xml", "clip.aaf", "clip.fcpxml", "clip.mxf.xmp"};
  for (const char* n : kNames) {
    dir.WriteFile(n, "inside");
    qvn::testsupport::WriteFile(outside / n, "outside");
  }
  dir.WriteFile("clip.mxf", "media");
  const std::string before = Entries(outside);
  // Runs the swap inside the media deletion, which puts it exactly between the media and its
  // companions.
  class SwappingDeleter : public IMediaFileDeleter {
   public:
    explicit SwappingDeleter(std::function<void()> swap) : m_swap(std::move(swap)) {}
    bool DeleteMediaFile(const std::string& sPath, int&) override {
      fs::remove(sPath);
      m_swap();
      return true;
    }

   private:
    std::function<void()> m_swap;
  } deleter([&] { SwapForLinkOut(dir.Path()); });
  FakeStatus status;
  LogLines log;
  // The result tells about the media, so it is true although the companions were refused.
  EXPECT_TRUE(Handler::DeleteMediaFile(dir.FileString("clip.mxf"), "J9", "", status, deleter));
  EXPECT_EQ(Entries(outside), before);
  for (const char* n : kNames) EXPECT_EQ(ReadFile(dir.Path().string() + ".before/" + n), "inside") << n;
  EXPECT_TRUE(log.Contains("[J9] Not deleted: the file [" + dir.FileString("clip.aaf") +
                           "]: it leads outside the drive folders and shares"))
      << Joined(log);
  EXPECT_FALSE(log.Contains("Deleted the file"));
  // Removes the link itself, not the outside folder it points to.
  fs::remove(dir.Path());
}

}  // namespace
}  // namespace qvn::jobio

// Finished media files moved into target folders and destinations' media
// deleted, on the real file system.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "jobs/handler/media/MediaFiles.h"
#include "jobs/model/QvnJob.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using qvn::testsupport::ReadFile;
using qvn::testsupport::TempDir;

// The name "clip.mxf" is already taken in "out", so the move has to open a numbered sub-folder,
// and the side file must land there too and not beside the unrelated clip.
TEST(ProcessMediaFile, MovesBesideATakenNameAndKeepsCompanions) {
  TempDir dir;
  const qvn::testsupport::ScopedRoot root;
  qvn::testsupport::ShareFolder(root, "media", dir.Path());
  dir.MakeDir("in");
  dir.MakeDir("out");
  dir.WriteFile("in/clip.mxf", "media");
  dir.WriteFile("in/clip.vrk.xml", "<side/>");
  dir.WriteFile("out/clip.mxf", "other");
  QUORVANE_JOB job;
  std::string source = dir.FileString("in/clip.mxf");
  ASSERT_TRUE(ProcessorMedia::ProcessMediaFile(job.xStatus, source, 7, dir.FileString("out"),
                                               dir.FileString("in/clip.vrk.xml"), {}));
  // The sub-folder is named after the whole file name, extension included, and the caller's path
  // now points into it.
  EXPECT_EQ(source, dir.FileString("out") + "/clip.mxf (1)/clip.mxf");
  EXPECT_EQ(ReadFile(source), "media");
  EXPECT_EQ(ReadFile(dir.File("out/clip.mxf")), "other");
  EXPECT_EQ(ReadFile(dir.File("out/clip.mxf (1)/clip.vrk.xml")), "<side/>");
  EXPECT_FALSE(fs::exists(dir.File("in/clip.mxf")));

  // Onto itself (another spelling of the same folder): nothing to do.
  std::string same = source;
  // The "/./" makes the two paths differ as text, so only a comparison of the files themselves can
  // match them. Compared as strings, the name would look taken and the file would move one level
  // deeper, into a second "clip.mxf (1)".
  ASSERT_TRUE(ProcessorMedia::ProcessMediaFile(job.xStatus, same, 7, dir.FileString("out/./clip.mxf (1)/"), "", {}));
  EXPECT_EQ(same, source);
  EXPECT_EQ(ReadFile(source), "media");
}

TEST(ProcessMediaFile, FailsWhenEveryNumberedFolderIsTaken) {
  TempDir dir;
  const qvn::testsupport::ScopedRoot root;
  qvn::testsupport::ShareFolder(root, "media", dir.Path());
  dir.MakeDir("out");
  dir.WriteFile("a.mxf", "media");
  dir.WriteFile("out/a.mxf", "other");
  // Uses up each number the move may try. The folders are empty, which shows that a folder's
  // existence is enough to rule it out, whether or not it holds a file of that name.
  for (int n = 1; n <= 99; ++n) dir.MakeDir("out/a.mxf (" + std::to_string(n) + ")");
  QUORVANE_JOB job;
  std::string source = dir.FileString("a.mxf");
  EXPECT_FALSE(ProcessorMedia::ProcessMediaFile(job.xStatus, source, 7, dir.FileString("out"), "", {}));
  // A refused move must leave both the caller's path and the media as they were, so that the job
  // can still find its file.
  EXPECT_EQ(source, dir.FileString("a.mxf"));
  EXPECT_EQ(ReadFile(dir.File("a.mxf")), "media");
}

TEST(ProcessMediaFile, MovesAcrossFileSystems) {
  // This is normally a memory file system of its own, apart from the temporary folder. A plain
  // rename cannot cross file systems, so the content has to be copied and the source removed.
  ASSERT_TRUE(fs::is_directory("/dev/shm"));
  char shm[] = "/dev/shm/qvn-move-XXXXXX";
  ASSERT_NE(mkdtemp(shm), nullptr);
  // A failed ASSERT returns from the test at once; the destructor still removes the folder then.
  struct Remove {
    std::string path;
    ~Remove() { fs::remove_all(path); }
  } guard{shm};
  const std::string from = std::string(shm) + "/x.mxf";
  // The unnamed stream is closed at the end of the statement, so all 100000 bytes are written
  // before the move begins.
  std::ofstream(from) << std::string(100000, 'm');
  TempDir dir;
  const qvn::testsupport::ScopedRoot root;
  qvn::testsupport::ShareFolder(root, "media", dir.Path());
  QUORVANE_JOB job;
  qvn::testsupport::ShareFolder(root, "shm", shm);
  std::string source = from;
  ASSERT_TRUE(ProcessorMedia::ProcessMediaFile(job.xStatus, source, 7, dir.FileString(""), "", {}));
  EXPECT_EQ(ReadFile(source), std::string(100000, 'm'));
  EXPECT_FALSE(fs::exists(from));
}

// Metadata holding one clip with a plain char name, the kind the path rewrite accepts.
VrkMXFInfoEx NamedClip(const char* name) {
  VrkMXFInfoEx info;
  VrkMXFClipInfo clip;
  clip.SetClipName(name);
  info.AddClipInfo(clip);
  return info;
}

TEST(DeleteDestinationMedia, SequencePathsAreDeletedThroughTheId) {
  // The first row meets each condition of the rewrite and keeps the 7 characters "110A_ID" of the
  // sequence name. Each later row breaks one condition and must come back unchanged: the clip's
  // name is already in the path, the destination is not a clip, or the path has no "/Seq/" folder.
  const struct {
    const char* path;
    bool isClip;
    const char* name;
    const char* deleted;
  } cases[] = {
      {"ftp://h/Seq/110A_ID123456_x.CLP", true, "other", "ftp://h/Id/Louth/110A_ID.CLP"},
      {"ftp://h/Seq/110A_ID123456_x.CLP", true, "ID123456", "ftp://h/Seq/110A_ID123456_x.CLP"},
      {"ftp://h/Seq/110A_ID123456_x.CLP", false, "other", "ftp://h/Seq/110A_ID123456_x.CLP"},
      {"ftp://h/Clips/110A_ID123456_x.CLP", true, "other", "ftp://h/Clips/110A_ID123456_x.CLP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    QUORVANE_DESTINATION dest;
    dest.szMediaPath = CDestMediaPath::Formatted(c.path);
    dest.bDestIsClip = c.isClip;
    dest.metadataHandler.SetClipInfo(NamedClip(c.name));
    // Only the path is worked out here, so the FTP addresses are never contacted.
    EXPECT_EQ(ProcessorMedia::DestinationDeletePath(dest), c.deleted);
  }
}

TEST(DeleteDestinationMedia, DeletesTheFileAndItsSideFile) {
  TempDir dir;
  const qvn::testsupport::ScopedRoot root;
  qvn::testsupport::ShareFolder(root, "media", dir.Path());
  dir.WriteFile("a.mxf", "media");
  dir.WriteFile("a.vrk.xml", "<side/>");
  // No metadata path is set on the destination, yet the side file of the same base name must go
  // with the media.
  QUORVANE_DESTINATION dest;
  dest.szMediaPath = CDestMediaPath::Formatted(dir.FileString("a.mxf"));
  EXPECT_TRUE(ProcessorMedia::DeleteDestinationMedia(dest, {}));
  EXPECT_FALSE(fs::exists(dir.File("a.mxf")));
  EXPECT_FALSE(fs::exists(dir.File("a.vrk.xml")));
}

// A playlist's segments go with it through the playlist reader of the
// options the caller gives.
TEST(DeleteDestinationMedia, APlaylistTakesTheSegmentsItsReaderLists) {
  TempDir dir;
  const qvn::testsupport::ScopedRoot root;
  qvn::testsupport::ShareFolder(root, "media", dir.Path());
  dir.WriteFile("show.m3u8", "playlist");
  dir.WriteFile("seg0.ts", "segment");
  dir.WriteFile("other.ts", "kept");
  std::vector<std::string> asked;
  VrkDataReader::MediaFileOptions media;
  // Stands in for a real playlist parser: the file's text, "playlist", is never parsed, and the
  // recorded paths show what the delete asked for.
  media.playlistReader = [&asked](const std::string& path) {
    asked.push_back(path);
    struct Segment : VrkDataReader::IPlaylistElement {
      double GetDuration() const override { return 2.0; }
      // A relative name, which has to be resolved against the playlist's own folder for the
      // segment to be found.
      std::string GetUri() const override { return "seg0.ts"; }
    };
    return std::list<std::shared_ptr<VrkDataReader::IPlaylistElement>>{std::make_shared<Segment>()};
  };
  QUORVANE_DESTINATION dest;
  dest.szMediaPath = CDestMediaPath::Formatted(dir.FileString("show.m3u8"));
  EXPECT_TRUE(ProcessorMedia::DeleteDestinationMedia(dest, media));
  // Asked exactly once, with the full path of the playlist.
  EXPECT_EQ(asked, std::vector<std::string>{dir.FileString("show.m3u8")});
  EXPECT_FALSE(fs::exists(dir.File("show.m3u8")));
  EXPECT_FALSE(fs::exists(dir.File("seg0.ts")));
  // Same folder and same extension but not listed: the delete follows the playlist's entries and
  // not a file pattern.
  EXPECT_TRUE(fs::exists(dir.File("other.ts")));
}

}  // namespace

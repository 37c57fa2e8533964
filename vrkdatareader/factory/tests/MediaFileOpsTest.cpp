#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ftp/ovx/OvxFtpClient.h"
#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "testsupport/MxfStretch.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/factory/MediaFileOps.h"
#include "vrkdatareader/factory/ReaderFactory.h"
#include "vrkdatareader/factory/tests/ReaderLogCapture.h"
#include "vrkdatareader/identify/tests/HeadBuilder.h"

using qvn::media::MediaFile;

namespace {

using namespace VrkDataReader;
namespace fs = std::filesystem;
using qvn::testsupport::TempDir;

// The real file system with faults on chosen paths and a record of the
// waits and removals.
class FaultyFileSystem : public IMediaFileSystem {
 public:
  int Stat(const std::string& p, Kind* k) override { return real->Stat(p, k); }
  int Rename(const std::string& from, const std::string& to) override {
    if (failRename.count(from)) return EACCES;
    return real->Rename(from, to);
  }
  int Move(const std::string& from, const std::string& to) override {
    if (failMove.count(from)) return EACCES;
    return real->Move(from, to);
  }
  int Copy(const std::string& from, const std::string& to, bool replace) override {
    if (failCopy.count(from)) return EIO;
    return real->Copy(from, to, replace);
  }
  int RemoveFile(const std::string& p) override {
    removed.push_back(p);
    if (failRemove.count(p)) return EACCES;
    return real->RemoveFile(p);
  }
  int RemoveFolder(const std::string& p) override { return real->RemoveFolder(p); }
  int MakeFolder(const std::string& p) override { return real->MakeFolder(p); }
  int List(const std::string& f, std::vector<std::string>* n) override { return real->List(f, n); }
  int RealPath(const std::string& p, std::string* r) override { return real->RealPath(p, r); }
  void Sleep(std::chrono::milliseconds wait) override { sleeps.push_back(wait.count()); }

  std::shared_ptr<IMediaFileSystem> real = SystemMediaFileSystem();
  std::set<std::string> failRename, failMove, failCopy, failRemove;
  std::vector<std::string> removed;
  std::vector<long> sleeps;
};

class MediaFileOps : public ::testing::Test {
 protected:
  std::string Make(const std::string& name, const std::string& content = "x") {
    dir.WriteFile(name, content);
    return dir.FileString(name);
  }
  std::vector<std::string> Names(const std::string& folder = "") const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.File(folder))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> List(const std::string& path, int32_t flags = 0x10, int32_t* result = nullptr) {
    FileList files;
    const int32_t r = ListMediaFiles(path.c_str(), files, flags, opts);
    if (result) *result = r;
    return {files.begin(), files.end()};
  }

  // The clips' folder lies below a root: the media operations act on no other.
  qvn::testsupport::ScopedRoot root;
  TempDir dir;
  const bool shared = (qvn::testsupport::ShareFolder(root, "clips", dir.Path()), true);
  std::shared_ptr<FaultyFileSystem> fsys = std::make_shared<FaultyFileSystem>();
  MediaFileOptions opts{fsys, {}, {}};
};

using Strings = std::vector<std::string>;

TEST(MediaFileNames, PathForms) {
  struct Case {
    const char* path;
    bool absolute;
  } cases[] = {{"C:\\clips\\a.mxf", true}, {"c:\\a", true},       {"\\\\srv\\share\\a", true},
               {"/media/a.mxf", true},     {"C:/clips/a.mxf", false}, {"C:", false},
               {"clips\\a.mxf", false},    {"\\\\", false},          {"1:\\a", false}};
  for (const Case& c : cases) EXPECT_EQ(IsAbsoluteWindowsPath(c.path), c.absolute) << c.path;
  EXPECT_FALSE(IsAbsoluteWindowsPath(nullptr));
  EXPECT_TRUE(HasExtension("/a/list.m3u8", "m3u8"));
  EXPECT_FALSE(HasExtension("/a/list.M3U8", "m3u8"));
  EXPECT_FALSE(HasExtension("/a/list.m3u8.bak", "m3u8"));
  EXPECT_FALSE(HasExtension("/a/listm3u8", "m3u8"));
}

TEST_F(MediaFileOps, DeletingPutsTildesInFrontUntilTheNameIsFree) {
  const std::string a = Make("a.mxf");
  Make("~~a.mxf", "other");
  EXPECT_EQ(DeleteMediaFile(a.c_str(), opts), 1);
  EXPECT_EQ(fsys->removed, Strings{dir.FileString("~~~~a.mxf")});
  EXPECT_EQ(Names(), Strings{"~~a.mxf"});
}

TEST_F(MediaFileOps, ALockedFileRollsTheRenamingBackAndRetries) {
  // A 4k clip of three quadrants; the second cannot be renamed.
  const std::string tl = Make("clip.4kTL.mxf"), tr = Make("clip.4kTR.mxf"), bl = Make("clip.4kBL.mxf");
  EXPECT_EQ(List(tl), (Strings{tl, tr, bl}));
  fsys->failRename.insert(tr);
  dir.MakeDir("out");
  ReaderLogCapture log;
  EXPECT_EQ(ProcessMediaFile(0, tl.c_str(), (dir.FileString("out") + "/").c_str(), opts), 0);
  EXPECT_EQ(fsys->sleeps, (std::vector<long>{500, 500, 500, 500, 500}));
  for (int n = 4; n >= 0; --n) EXPECT_TRUE(log.Has("File renaming failed -> Retry. [" + std::to_string(n) + "]"));
  EXPECT_TRUE(log.Has("ERROR *** Failed to locally rename requested file -> Process ABORTED."));
  EXPECT_EQ(Names(), (Strings{"clip.4kBL.mxf", "clip.4kTL.mxf", "clip.4kTR.mxf", "out"}));
  EXPECT_TRUE(Names("out").empty());
}

TEST_F(MediaFileOps, RenamingDropsMissingFilesAndUndoesTheOthersOnFailure) {
  FileList files{Make("a.mxf"), dir.FileString("gone.mxf"), Make("b.mxf"), Make("c.mxf")};
  ReaderLogCapture log;
  ASSERT_TRUE(InvalidateFileName(files, opts));
  EXPECT_EQ(Strings(files.begin(), files.end()),
            (Strings{dir.FileString("~~a.mxf"), dir.FileString("~~b.mxf"), dir.FileString("~~c.mxf")}));
  EXPECT_TRUE(log.Has("File [ " + dir.FileString("gone.mxf") + " ] not found"));

  FileList again{Make("d.mxf"), Make("e.mxf"), Make("f.mxf")};
  fsys->failRename.insert(dir.FileString("f.mxf"));
  EXPECT_FALSE(InvalidateFileName(again, opts));
  EXPECT_EQ(Strings(again.begin(), again.end()),
            (Strings{dir.FileString("d.mxf"), dir.FileString("e.mxf"), dir.FileString("f.mxf")}));
  EXPECT_EQ(Names(), (Strings{"d.mxf", "e.mxf", "f.mxf", "~~a.mxf", "~~b.mxf", "~~c.mxf"}));
}

TEST_F(MediaFileOps, MovesTakeAFreeNameAndMakeOneFolderLevel) {
  dir.MakeDir("out");
  Make("out/a.mxf", "old");
  Make("out/a (1).mxf", "old");
  const std::string a = Make("a.mxf", "new");
  ReaderLogCapture log;
  EXPECT_EQ(ProcessMediaFile(0, a.c_str(), (dir.FileString("out") + "/").c_str(), opts), 1);
  EXPECT_EQ(qvn::testsupport::ReadFile(dir.File("out/a (2).mxf")), "new");
  EXPECT_TRUE(log.Has("] Moved to [ " + dir.FileString("out") + "/a (2).mxf ]"));

  // A destination naming a file stands for its folder, created when missing.
  const std::string b = Make("b.mxf", "b");
  EXPECT_EQ(ProcessMediaFile(0, b.c_str(), (dir.FileString("new") + "/whatever.mxf").c_str(), opts), 1);
  EXPECT_EQ(qvn::testsupport::ReadFile(dir.File("new/b.mxf")), "b");

  // Two missing levels: the move fails and the file keeps its "~~" name,
  // unless asked to give it back.
  const std::string c = Make("c.mxf");
  EXPECT_EQ(ProcessMediaFile(0, c.c_str(), (dir.FileString("x/y") + "/").c_str(), opts), 0);
  EXPECT_TRUE(fs::exists(dir.File("~~c.mxf")));
  const std::string d = Make("d.mxf");
  EXPECT_EQ(ProcessMediaFile(3, d.c_str(), (dir.FileString("x/y") + "/").c_str(), opts), 0);
  EXPECT_TRUE(fs::exists(dir.File("d.mxf")));
}

// Bytes this process has read through system calls so far.
uint64_t BytesReadByProcess() {
  const std::string io = qvn::testsupport::ReadFile("/proc/self/io");
  const size_t at = io.find("rchar:");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
}

// A Move identifies its clip from the head and the footer of the file: an
// XDCAM HD clip of 200 MB and one of 2 GB are identified as the short clip
// they were made from, and each Move (a rename, the inode kept) reads at
// most 16 MiB of its file.
TEST_F(MediaFileOps, AMoveReadsLittleOfItsClipWhateverItsSize) {
  const std::string clip = dir.FileString("clip.mxf");
  auto made = qvn::testsupport::RunShell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -f lavfi "
      "-i sine=r=48000:f=880 -t 1 -map 0 -map 1 -map 2 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M "
      "-maxrate 50M -bufsize 8M -g 12 -bf 2 -c:a pcm_s24le -f mxf '" + clip + "'");
  ASSERT_TRUE(made.Ok()) << made.err;
  qvn::media::VideoDataType video = qvn::media::VideoDataType::kUnknown;
  const auto type = IdentifyMediaFileType(clip.c_str(), &video);
  EXPECT_EQ(type, MediaFile::kHdXdcam);
  dir.MakeDir("out");
  for (const uint64_t target : {uint64_t{200} << 20, uint64_t{2} << 30}) {
    SCOPED_TRACE(target);
    const std::string big = dir.FileString("big.mxf");
    const auto stretched = qvn::testsupport::StretchMxf(clip, big, target);
    ASSERT_TRUE(stretched.ok) << stretched.error;
    qvn::media::VideoDataType bigVideo = qvn::media::VideoDataType::kUnknown;
    uint64_t before = BytesReadByProcess();
    EXPECT_EQ(IdentifyMediaFileType(big.c_str(), &bigVideo), type);
    EXPECT_EQ(bigVideo, video);
    EXPECT_LE(BytesReadByProcess() - before, 16u << 20);

    const auto inode = qvn::testsupport::RunShell("stat -c %i '" + big + "'").out;
    before = BytesReadByProcess();
    ASSERT_EQ(ProcessMediaFile(3, big.c_str(), (dir.FileString("out") + "/").c_str(), opts), 1);
    EXPECT_LE(BytesReadByProcess() - before, 16u << 20);
    const std::string moved = dir.FileString("out/big.mxf");
    EXPECT_EQ(qvn::testsupport::RunShell("stat -c %i '" + moved + "'").out, inode);
    fs::remove(moved);
  }
}

TEST_F(MediaFileOps, EveryMemberMustSucceed) {
  const std::string l = Make("clip_3D0.mxf", "L"), r = Make("clip_3D1.mxf", "R");
  EXPECT_EQ(List(l), (Strings{l, r}));
  dir.MakeDir("out");
  const std::string out = dir.FileString("out") + "/";
  // The first eye fails to copy, the last succeeds: the copy failed.
  fsys->failCopy.insert(l);
  EXPECT_EQ(ProcessMediaFile(2, l.c_str(), dir.FileString("out").c_str(), opts), 0);
  EXPECT_EQ(Names("out"), Strings{"clip_3D1.mxf"});
  fsys->failCopy.clear();
  // The same for a move.
  fsys->failMove.insert(dir.FileString("~~clip_3D0.mxf"));
  EXPECT_EQ(ProcessMediaFile(0, l.c_str(), (dir.FileString("moved") + "/").c_str(), opts), 0);
  EXPECT_EQ(Names("moved"), Strings{"clip_3D1.mxf"});
  // A failed delete leaves the rest alone.
  const std::string x = Make("x_3D0.mxf"), y = Make("x_3D1.mxf");
  fsys->failRemove.insert(dir.FileString("~~x_3D0.mxf"));
  EXPECT_EQ(DeleteMediaFile(x.c_str(), opts), 0);
  EXPECT_TRUE(fs::exists(dir.File("~~x_3D1.mxf")));
}

TEST_F(MediaFileOps, PathsThatAreNotLocalAbsoluteFiles) {
  const std::string a = Make("a.mxf");
  EXPECT_EQ(ProcessMediaFile(2, "ftp://host/Seq/123456C.CLP", "/tmp/", opts), 0);
  EXPECT_EQ(ProcessMediaFile(0, "ftp://host/Seq/123456C.CLP", "/tmp/", opts), 0);
  EXPECT_EQ(ProcessMediaFile(1, "relative/a.mxf", nullptr, opts), 0);
  EXPECT_EQ(ProcessMediaFile(0, a.c_str(), nullptr, opts), 0);
  EXPECT_EQ(ProcessMediaFile(1, nullptr, nullptr, opts), 0);
  EXPECT_TRUE(fs::exists(a));
  FileList files;
  EXPECT_EQ(ListMediaFiles(nullptr, files, 0, opts), -1);
}

class FakeSegment : public IPlaylistElement {
 public:
  explicit FakeSegment(std::string uri) : m_uri(std::move(uri)) {}
  double GetDuration() const override { return 2.0; }
  std::string GetUri() const override { return m_uri; }

 private:
  std::string m_uri;
};

// Lists the #EXTINF segments of a playlist, as the framework's reader does.
std::list<std::shared_ptr<IPlaylistElement>> ReadExtinf(const std::string& path) {
  if (!fs::exists(path)) throw std::runtime_error("Failed to load playlist file");
  std::list<std::shared_ptr<IPlaylistElement>> out;
  std::istringstream in(qvn::testsupport::ReadFile(path));
  bool next = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#EXTINF", 0) == 0)
      next = true;
    else if (next && !line.empty() && line[0] != '#') {
      out.push_back(std::make_shared<FakeSegment>(line));
      next = false;
    }
  }
  return out;
}

std::string Playlist(const Strings& uris) {
  std::string text = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
  for (const std::string& u : uris) text += "#EXTINF:2.0,\n" + u + "\n";
  return text + "#EXT-X-ENDLIST\n";
}

TEST_F(MediaFileOps, HlsPlaylistsAndTheirSegments) {
  opts.playlistReader = ReadExtinf;
  dir.MakeDir("hls");
  const std::string list = Make("hls/show.m3u8", Playlist({"seg0.ts", "sub/seg1.ts"}));
  dir.MakeDir("hls/sub");
  Make("hls/show.live.m3u8");
  Make("hls/seg0.ts");
  Make("hls/sub/seg1.ts");
  const std::string folder = dir.FileString("hls") + "/";
  EXPECT_EQ(List(list), (Strings{list, folder + "show.live.m3u8", folder + "seg0.ts", folder + "sub/seg1.ts"}));
  // Upper case is not a playlist.
  const std::string upper = Make("hls/other.M3U8", Playlist({"seg0.ts"}));
  EXPECT_EQ(List(upper), Strings{upper});
  EXPECT_EQ(DeleteMediaFile(list.c_str(), opts), 1);
  EXPECT_EQ(Names("hls"), (Strings{"other.M3U8", "sub"}));
  EXPECT_TRUE(Names("hls/sub").empty());

  // Without a playlist reader the playlist alone is listed.
  opts.playlistReader = nullptr;
  FileList files;
  ReaderLogCapture log;
  EXPECT_EQ(ReadElementFromPlaylistFile(upper.c_str(), files, opts), -1);
  EXPECT_EQ(Strings(files.begin(), files.end()), Strings{upper});
  EXPECT_TRUE(log.Has("ERROR Failed to load playlist file"));
}

TEST_F(MediaFileOps, MembersOutsideTheirFolderRefuseTheWholeClip) {
  opts.playlistReader = ReadExtinf;
  for (const char* d : {"hls", "elsewhere", "elsewhere/deep", "elsewhere/eye"}) dir.MakeDir(d);
  const std::string victim = Make("elsewhere/keep.ts");
  Make("elsewhere/eye/seg.ts");
  Make("hls/seg0.ts");
  Make("hls/seg_3D0.ts");
  ::symlink(dir.FileString("elsewhere").c_str(), dir.FileString("hls/link").c_str());
  ::symlink(dir.FileString("elsewhere/deep").c_str(), dir.FileString("hls/deep").c_str());
  ::symlink(dir.FileString("elsewhere/eye/seg.ts").c_str(), dir.FileString("hls/seg_3D1.ts").c_str());
  ::symlink(victim.c_str(), dir.FileString("hls/alias.ts").c_str());
  struct Case {
    const char* what;
    std::string uri;
  } cases[] = {
      {"traversal", "../elsewhere/keep.ts"},
      {"absolute", victim},
      {"through a link", "link/keep.ts"},
      // Written, "deep/../keep.ts" is "keep.ts"; the system goes through the link.
      {"back up out of a link", "deep/../keep.ts"},
      {"a link to a file outside", "alias.ts"},
      // The second eye's name is made from the first's; it is a link out.
      {"the other eye through a link", "seg_3D0.ts"},
  };
  const Strings hls{"alias.ts", "deep", "link", "seg0.ts", "seg_3D0.ts", "seg_3D1.ts", "show.m3u8"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string list = Make("hls/show.m3u8", Playlist({"seg0.ts", c.uri}));
    ReaderLogCapture log;
    dir.MakeDir("out");
    for (int op : {0, 1, 2}) EXPECT_EQ(ProcessMediaFile(op, list.c_str(), dir.FileString("out").c_str(), opts), 0);
    EXPECT_TRUE(log.Has("outside its folder")) << log.Text();
    EXPECT_EQ(Names("hls"), hls);
    EXPECT_EQ(Names("elsewhere"), (Strings{"deep", "eye", "keep.ts"}));
    EXPECT_EQ(Names("elsewhere/eye"), Strings{"seg.ts"});
    EXPECT_TRUE(Names("out").empty());
  }
}

// A link whose real place stays in the folder is a member like any file,
// handled as itself: deleting it leaves what it points to.
TEST_F(MediaFileOps, MembersThatAreLinksInsideTheFolderGoAsLinks) {
  opts.playlistReader = ReadExtinf;
  dir.MakeDir("hls");
  dir.MakeDir("hls/real");
  Make("hls/real/seg0.ts");
  ::symlink("real", dir.FileString("hls/alias").c_str());
  ::symlink("real/seg0.ts", dir.FileString("hls/seg1.ts").c_str());
  const std::string list = Make("hls/show.m3u8", Playlist({"alias/../seg1.ts"}));
  EXPECT_EQ(DeleteMediaFile(list.c_str(), opts), 1);
  EXPECT_EQ(Names("hls"), (Strings{"alias", "real"}));
  EXPECT_EQ(Names("hls/real"), Strings{"seg0.ts"});
}

TEST_F(MediaFileOps, MultiStreamDescriptions) {
  dir.MakeDir("ms");
  const std::string desc = Make(
      "ms/clip.xml",
      "<?xml version=\"1.0\"?><VrkMultiStream><VideoStream><StreamFile>v.mxf</StreamFile></VideoStream>"
      "<AudioStream><StreamFile>a1.wav</StreamFile></AudioStream><AudioStream/>"
      "<AudioStream><StreamFile>a2.wav</StreamFile></AudioStream></VrkMultiStream>");
  for (const char* n : {"ms/v.mxf", "ms/a1.wav", "ms/a2.wav"}) Make(n);
  const std::string folder = dir.FileString("ms") + "/";
  EXPECT_EQ(List(desc), (Strings{folder + "v.mxf", folder + "a1.wav", folder + "a2.wav", desc}));
  dir.MakeDir("out");
  EXPECT_EQ(ProcessMediaFile(0, desc.c_str(), (dir.FileString("out") + "/").c_str(), opts), 1);
  EXPECT_EQ(Names("out"), (Strings{"a1.wav", "a2.wav", "clip.xml", "v.mxf"}));

  const std::string evil = Make("ms/evil.xml",
                                "<?xml version=\"1.0\"?><VrkMultiStream><VideoStream><StreamFile>..\\out\\v.mxf"
                                "</StreamFile></VideoStream></VrkMultiStream>");
  EXPECT_EQ(DeleteMediaFile(evil.c_str(), opts), 0);
  EXPECT_TRUE(fs::exists(dir.File("out/v.mxf")));
  EXPECT_TRUE(fs::exists(evil));
}

std::string P2ClipXml(const std::string& name, int audio) {
  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<P2Main xmlns=\"urn:schemas-Professional-Plug-in:P2:"
                  "ClipMetadata:v3.1\"><ClipContent><ClipName>" + name + "</ClipName><Duration>10</Duration>"
                  "<EditUnit>1/25</EditUnit><EssenceList><Video><Codec>DV50_422</Codec><FrameRate>50i</FrameRate>"
                  "<StartTimecode>01:00:00:00</StartTimecode></Video>";
  for (int i = 0; i < audio; ++i) x += "<Audio><SamplingRate>48000</SamplingRate></Audio>";
  return x + "</EssenceList></ClipContent></P2Main>\n";
}

TEST_F(MediaFileOps, P2ClipsListTheirEssenceBeforeTheXml) {
  for (const char* d : {"CONTENTS", "CONTENTS/CLIP", "CONTENTS/VIDEO", "CONTENTS/AUDIO", "CONTENTS/PROXY"}) dir.MakeDir(d);
  const std::string xml = Make("CONTENTS/CLIP/0001AB.XML", P2ClipXml("0001AB", 2));
  const std::string c = dir.FileString("CONTENTS");
  const std::string video = Make("CONTENTS/VIDEO/0001AB.mxf");
  const std::string a0 = Make("CONTENTS/AUDIO/0001AB00.mxf"), a1 = Make("CONTENTS/AUDIO/0001AB01.mxf");
  Make("CONTENTS/PROXY/0001AB.mp4");
  int32_t result = 0;
  EXPECT_EQ(List(xml, 0), Strings{xml});
  const Strings essence = List(xml, 0x10, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(essence.size(), 4u);
  EXPECT_EQ(essence.back(), xml);
  EXPECT_EQ(fs::path(essence[0]).filename().string().substr(0, 6), "0001AB");
  EXPECT_TRUE(fs::equivalent(essence[0], video));
  EXPECT_TRUE(fs::equivalent(essence[1], a0));
  EXPECT_TRUE(fs::equivalent(essence[2], a1));
  const Strings proxy = List(xml, 0x01);
  ASSERT_EQ(proxy.size(), 2u);
  EXPECT_EQ(fs::path(proxy[0]).filename(), "0001AB.mp4");

  EXPECT_EQ(DeleteMediaFile(xml.c_str(), opts), 1);
  EXPECT_TRUE(Names("CONTENTS/VIDEO").empty());
  EXPECT_TRUE(Names("CONTENTS/AUDIO").empty());
  EXPECT_TRUE(Names("CONTENTS/CLIP").empty());
  EXPECT_EQ(Names("CONTENTS/PROXY").size(), 1u);  // the proxy is not deleted
}

TEST_F(MediaFileOps, OpAtomSetsListTheirMembersFirst) {
  using namespace identifytest;
  const Bytes head = MxfHead("1002", {"060E2B34040101020D010301021102 00"});
  const std::string v = Make("NewsV01.mxf", std::string(head.begin(), head.end()));
  const std::string a1 = Make("NewsA01.mxf"), a2 = Make("NewsA02.mxf");
  EXPECT_EQ(List(v), (Strings{a1, a2, v}));
  dir.MakeDir("out");
  EXPECT_EQ(ProcessMediaFile(2, v.c_str(), dir.FileString("out").c_str(), opts), 1);
  EXPECT_EQ(Names("out"), (Strings{"NewsA01.mxf", "NewsA02.mxf", "NewsV01.mxf"}));
}

// A movie whose tracks name their media in another file: every self
// reference ("url " with flag 1) becomes a reference to NAME.
std::string WithExternalReference(const std::string& movie, const std::string& name) {
  auto be32 = [](const std::string& s, size_t at) {
    return (uint32_t(uint8_t(s[at])) << 24) | (uint32_t(uint8_t(s[at + 1])) << 16) |
           (uint32_t(uint8_t(s[at + 2])) << 8) | uint8_t(s[at + 3]);
  };
  auto put32 = [](uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::function<std::string(const std::string&)> rewrite = [&](const std::string& atom) -> std::string {
    const std::string type = atom.substr(4, 4);
    std::string body;
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "dinf") {
      for (size_t p = 8; p + 8 <= atom.size();) {
        const uint32_t n = be32(atom, p);
        body += rewrite(atom.substr(p, n));
        p += n;
      }
    } else if (type == "dref") {
      body = atom.substr(8, 8);
      for (size_t p = 16; p + 12 <= atom.size();) {
        const uint32_t n = be32(atom, p);
        if (atom.substr(p + 4, 4) == "url ") {
          const std::string entry = "url " + std::string(4, '\0') + name + '\0';
          body += put32(uint32_t(entry.size() + 4)) + entry;
        } else {
          body += atom.substr(p, n);
        }
        p += n;
      }
    } else {
      return atom;
    }
    return put32(uint32_t(body.size() + 8)) + type + body;
  };
  std::string out;
  for (size_t p = 0; p + 8 <= movie.size();) {
    const uint32_t n = be32(movie, p);
    if (n < 8) break;
    out += rewrite(movie.substr(p, n));
    p += n;
  }
  return out;
}

TEST_F(MediaFileOps, QuickTimeReferenceMoviesListTheirMedia) {
  const std::string media = dir.FileString("media.mov");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=r=48000 -t 0.2 -c:v dvvideo "
                           "-pix_fmt yuv420p -c:a pcm_s16le '" + media + "'");
  const std::string original = qvn::testsupport::ReadFile(media);
  const std::string ref = Make("ref.mov", WithExternalReference(original, "media.mov"));
  Make("ref.xml");
  EXPECT_EQ(IdentifyMediaFileType(ref.c_str(), nullptr), MediaFile::kQtRefDv);  // a DV reference movie
  // Video first, then the sound tracks, the movie and its side file.
  EXPECT_EQ(List(ref), (Strings{media, media, ref, dir.FileString("ref.xml")}));
  dir.MakeDir("out");
  EXPECT_EQ(ProcessMediaFile(0, ref.c_str(), (dir.FileString("out") + "/").c_str(), opts), 1);
  EXPECT_EQ(Names("out"), (Strings{"media.mov", "ref.mov", "ref.xml"}));

  // A reference out of every root is no member: only the movie goes.
  dir.MakeDir("inner");
  const std::string elsewhere = "../../" + dir.Path().filename().string() + "-no/media.mov";
  const std::string bad = Make("inner/bad.mov", WithExternalReference(original, elsewhere));
  EXPECT_EQ(DeleteMediaFile(bad.c_str(), opts), 1);
  EXPECT_TRUE(fs::exists(dir.File("out/media.mov")));
  EXPECT_FALSE(fs::exists(bad));
}

TEST_F(MediaFileOps, FolderTreesAreRemovedWithoutFollowingLinks) {
  dir.MakeDir("keep");
  Make("keep/precious");
  dir.MakeDir("tree");
  dir.MakeDir("tree/sub");
  Make("tree/a");
  Make("tree/sub/b");
  ::symlink(dir.FileString("keep").c_str(), dir.FileString("tree/sub/link").c_str());
  EXPECT_TRUE(DeleteDirectoryTree(dir.FileString("tree").c_str(), opts));
  EXPECT_FALSE(fs::exists(dir.File("tree")));
  EXPECT_EQ(Names("keep"), Strings{"precious"});
  EXPECT_FALSE(DeleteDirectoryTree(dir.FileString("tree").c_str(), opts));
}

class QuickClient : public COvxFtpClient {
 public:
  QuickClient() : COvxFtpClient("") {
    SetTimings(ftptest::FastTimings());
    SetEchoProbe(std::make_shared<ftptest::FakeEchoProbe>());
  }
};

TEST_F(MediaFileOps, ServerClipsAreDeletedOverFtpWithBusyRetries) {
  opts.makeOvxFtpClient = [] { return std::make_unique<QuickClient>(); };
  struct Case {
    int busy;
    int32_t deleted;
    size_t sleeps;
  } cases[] = {{2, 1, 2}, {6, 0, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busy);
    fsys->sleeps.clear();
    ovxtest::OvxSim sim({"--user", "ovx", "--password", "secret", "--busy", std::to_string(c.busy), "--put-bytes",
                         "/Seq/123456C.CLP=1000"});
    const std::string url = "ftp://ovx:secret@127.0.0.1:" + std::to_string(sim.Port()) + "/Seq/123456C.CLP";
    ReaderLogCapture log;
    EXPECT_EQ(DeleteMediaFile(url.c_str(), opts), c.deleted);
    EXPECT_EQ(fsys->sleeps, std::vector<long>(c.sleeps, 2500));
    EXPECT_EQ(ovxtest::Count(sim.Commands(), "DELE"), size_t(c.deleted));
    EXPECT_FALSE(log.Has("secret"));
    if (!c.deleted) {
      EXPECT_TRUE(log.Has("*** Failed to Connect to OvxFtp [ 5 ]"));
    }
  }
}

}  // namespace

/*
 * Builds output paths from format strings and checks that placeholders are expanded, folders
 * created, extensions added and a number appended until the name is free. A name is taken when a
 * file on disk or the process-wide registry ReservedFileNames holds it. Names granted to a job are
 * collected in a JobReservedNames list, and ReleaseNames gives them back; many tests call it
 * between steps, because a name granted earlier would otherwise push up the next number. The
 * fixture clears the registry before and after each test, and EdlNameTest reuses that fixture for
 * edit list targets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

#include "ftp/jobio/FileNameText.h"
#include "ftp/jobio/FilenameHandler.h"
#include "ftp/jobio/PathFormater.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/CodePage.h"

namespace qvn::jobio {
namespace {

namespace fs = std::filesystem;
using testing::FakeClipInfo;
using testing::FakeDestination;
using testing::FakeJob;
using testing::FakeNLE;
using testing::LogLines;
using qvn::testsupport::TempDir;

// Holds one job, one clip named Goal and the destinations a test adds.
class FilenameHandlerTest : public ::testing::Test {
 protected:
  FilenameHandlerTest() : m_tz("TZ", "UTC") {
    // The C library picks up the changed TZ here; m_tz has already set it in the initialiser list.
    tzset();
    SetAnsiCodePage(1252);
    // There is one registry for the whole process, so names left by an earlier test would change
    // the numbers expected here.
    ReservedFileNames::Instance().Clear();
    // Read in UTC, this moment gives the 2014 and the 10 that the tests expect for %BYEAR and
    // %BMONTH.
    job.created = 1412512215;
    ci.AddClip().SetClipName("Goal");
  }
  ~FilenameHandlerTest() override {
    FilenameHandler::ReleaseNames(names);
    // Also drops names that a test reserved through a list of its own.
    ReservedFileNames::Instance().Clear();
  }
  // The job keeps plain pointers while dests owns the objects. They live on the heap, so both the
  // pointers and the references returned earlier stay valid when dests grows. The default wrapper
  // 1 leads to the extension .mxf.
  FakeDestination& AddDest(const std::string& path, const std::string& format = "%NAME", int wrapper = 1) {
    auto d = std::make_unique<FakeDestination>();
    d->path = path;
    d->nameFormat = format;
    d->wrapper = qvn::media::WrapperTypeOf(wrapper);
    d->clipInfo = &ci;
    job.dests.push_back(d.get());
    dests.push_back(std::move(d));
    return *dests.back();
  }
  // The closing slash marks the path as a folder; nothing is created on disk.
  std::string Folder(const std::string& name) const { return dir.FileString(name) + "/"; }

  qvn::testsupport::ScopedEnv m_tz;
  TempDir dir;
  FakeJob job;
  FakeClipInfo ci;
  JobReservedNames names;
  UniqueNameOptions naming;  // no extension patterns unless a test sets them
  std::vector<std::unique_ptr<FakeDestination>> dests;
};

TEST_F(FilenameHandlerTest, AddExtensionTable) {
  constexpr qvn::media::VideoDataType kNone = qvn::media::VideoDataType::kUnknown;
  // One row is one call. A configured extension is added to a bare name, but replaces one already
  // there only while rendering: clip.mov with .mp4 becomes clip.mp4 when rendering and stays
  // clip.mov otherwise. An unknown ending such as .v2 counts as part of the name. Wrapper 7 also
  // adds _V01, or _A01 when rendering without a video type in the profile, and wrapper 99 has no
  // extension to add.
  struct Case {
    const char* name;
    int wrapper;
    const char* extension;
    bool rendering;
    qvn::media::VideoDataType profileVideo;
    const char* expected;
    // The destination's extension after the call. A missing dot is put in front, so mp4 is kept as
    // .mp4, even when the file name does not use it.
    const char* keptExtension;
  } cases[] = {
      {"clip.mov", 2, "", false, kNone, "clip.mov", ""},
      {"clip.mov", 2, ".mp4", true, kNone, "clip.mp4", ".mp4"},
      {"clip.mov", 2, ".mp4", false, kNone, "clip.mov", ".mp4"},
      {"clip", 2, "mp4", false, kNone, "clip.mp4", ".mp4"},
      {"clip.Mxf", 1, "", false, kNone, "clip.Mxf.mxf", ""},
      {"clip.v2", 3, "", false, kNone, "clip.v2.mxf", ""},
      {"clip", 7, "", false, kNone, "clip_V01.mxf", ""},
      {"clip", 7, "", true, kNone, "clip_A01.mxf", ""},
      {"clip", 7, "", true, qvn::media::VideoDataType::kMp4Art, "clip_V01.mxf", ""},
      {"clip", 8, "", false, kNone, "clip.avi", ""},
      {"clip", 12, "", false, kNone, "clip.dif", ""},
      {"clip", 14, "", false, kNone, "clip.mxf", ""},
      {"clip", 20, "", false, kNone, "clip.wav", ""},
      {"clip", 1000, "", false, kNone, "clip.xml", ""},
      {"clip", 99, "", false, kNone, "clip", ""},
      {"clip.DV", 99, ".mxf", false, kNone, "clip.DV", ".mxf"},
  };
  for (const Case& c : cases) {
    // A fresh destination for each row, because AddExtension writes to the one it is given.
    FakeDestination d;
    d.wrapper = qvn::media::WrapperTypeOf(c.wrapper);
    d.extension = c.extension;
    d.rendering = c.rendering;
    d.profileVideoCodec = c.profileVideo;
    EXPECT_EQ(FilenameHandler::AddExtension(d, c.name), c.expected) << c.name << " " << c.wrapper;
    EXPECT_EQ(d.extension, c.keptExtension) << c.name;
  }
}

TEST_F(FilenameHandlerTest, AddExtensionP2FolderAndQuickTimeReferenceLength) {
  // The subfolders are added with the separator the path already uses, a missing closing separator
  // is supplied, and a path that already ends in them, in any case, is left as it is.
  for (auto [folder, expected] : std::initializer_list<std::pair<const char*, const char*>>{
           {"D:\\P2\\", "D:\\P2\\CONTENTS\\CLIP\\"},
           {"D:\\p2\\Contents\\Clip\\", "D:\\p2\\Contents\\Clip\\"},
           {"/srv/p2/", "/srv/p2/CONTENTS/CLIP/"},
           {"/srv/p2", "/srv/p2/CONTENTS/CLIP/"}}) {
    FakeDestination d;
    d.wrapper = qvn::media::WrapperType::kP2;
    d.path = folder;
    EXPECT_EQ(FilenameHandler::AddExtension(d, "clip"), "clip.xml");
    // The call changes the destination's folder as well as returning the name.
    EXPECT_EQ(d.path, expected);
  }
  FakeDestination ref;
  ref.wrapper = qvn::media::WrapperType::kQuickTimeReference;
  // 56 letters and .mov make 60 characters. The limit is 52, so the stem is cut to 48 and the
  // extension kept; a stem of 44 fits and stays whole.
  const std::string sixty = std::string(56, 'q') + ".mov";
  EXPECT_EQ(FilenameHandler::AddExtension(ref, sixty), std::string(48, 'q') + ".mov");
  EXPECT_EQ(FilenameHandler::AddExtension(ref, std::string(51, 'q')), std::string(48, 'q') + ".mov");
  EXPECT_EQ(FilenameHandler::AddExtension(ref, std::string(44, 'q')), std::string(44, 'q') + ".mov");
  ref.extension = "." + std::string(60, 'e');
  // Here the extension alone is over the limit, so the cut falls inside it: of 62 characters the
  // first 52 remain, c. and 50 letters.
  EXPECT_EQ(FilenameHandler::AddExtension(ref, "c"), ("c." + std::string(60, 'e')).substr(0, 52));
  // Characters, not bytes.
  ref.extension.clear();
  std::string accented;
  // In UTF-8 this letter takes two bytes, so counting bytes would leave half as many letters as
  // expected.
  for (int i = 0; i < 60; ++i) accented += "é";
  std::string expected;
  for (int i = 0; i < 48; ++i) expected += "é";
  EXPECT_EQ(FilenameHandler::AddExtension(ref, accented), expected + ".mov");
}

TEST_F(FilenameHandlerTest, BuildFullDestPathFormatsCreatesAndNumbers) {
  FakeDestination& d = AddDest(Folder("out") + "%BYEAR/");
  FilenameHandler::BuildFullDestPath(job, 2, names, d, naming);
  EXPECT_TRUE(d.status.IsOk());
  // The expanded folder is written back into the destination, so d.path can be used for real files
  // from here on.
  EXPECT_EQ(d.path, Folder("out") + "2014/");
  EXPECT_TRUE(fs::is_directory(d.path));
  EXPECT_EQ(d.full.sPath, d.path + "Goal.mxf");
  EXPECT_EQ(ci.targetName, d.path + "Goal.mxf");

  // From now on the name is taken twice, on disk and in the registry, as names still holds it.
  qvn::testsupport::WriteFile(d.path + "Goal.mxf", "x");
  FakeDestination& second = AddDest(Folder("out") + "%BYEAR/");
  FilenameHandler::BuildFullDestPath(job, 2, names, second, naming);
  EXPECT_EQ(second.full.sPath, d.path + "Goal (1).mxf");
  EXPECT_EQ(names.size(), 2u);
}

// The encoding mode comes with the naming options the caller took from the
// settings: the same clip name gives a different file name per mode.
TEST_F(FilenameHandlerTest, TheNamingOptionsEncodingModeShapesTheName) {
  ci.info.GetClipInfo()->SetClipName("Caf\xC3\xA9 Goal");
  std::map<int32_t, std::string> names_by_mode;
  for (const int32_t mode : {kEncodingLocal, kEncodingAscii}) {
    // A folder for each mode keeps the second name from being numbered because of the first.
    FakeDestination& d = AddDest(Folder("mode" + std::to_string(mode)));
    UniqueNameOptions options;
    options.filenameEncodingMode = mode;
    FilenameHandler::BuildFullDestPath(job, 2, names, d, options);
    ASSERT_TRUE(d.status.IsOk()) << mode << " " << d.status.Code() << " " << d.status.message;
    // The stem leaves out .mxf, so just the clip's part of the name is compared.
    names_by_mode[mode] = fs::path(d.full.sPath).stem().string();
  }
  EXPECT_NE(names_by_mode[kEncodingLocal].find("Goal"), std::string::npos) << names_by_mode[kEncodingLocal];
  // A clip name ASCII cannot hold is replaced as a whole.
  EXPECT_EQ(names_by_mode[kEncodingAscii], "UNICODE_CLIPNAME");
}

TEST_F(FilenameHandlerTest, WindowsFoldersLiveBelowTheDataRoot) {
  qvn::testsupport::ScopedRoot root;
  FakeDestination& d = AddDest("D:\\out\\%BMONTH\\", "clip");
  FilenameHandler::BuildFullDestPath(job, 2, names, d, naming);
  // The path keeps its Windows form, while the folder is really made as D/out/10 below the data
  // root.
  EXPECT_EQ(d.full.sPath, "D:\\out\\10\\clip.mxf");
  EXPECT_TRUE(fs::is_directory(root.Root() / "D" / "out" / "10"));
  qvn::testsupport::WriteFile(root.Root() / "D" / "out" / "10" / "clip.mxf", "x");
  FakeDestination& again = AddDest("D:\\out\\%BMONTH\\", "clip");
  FilenameHandler::BuildFullDestPath(job, 2, names, again, naming);
  // The search has to translate the path in the same way, or it would miss the file written above.
  EXPECT_EQ(again.full.sPath, "D:\\out\\10\\clip (1).mxf");
}

TEST_F(FilenameHandlerTest, FormatsThatCannotBeUsedAndFailedSearches) {
  {
    LogLines log;
    FakeDestination& d = AddDest(Folder("%NAME"));
    FilenameHandler::BuildFullDestPath(job, 2, names, d, naming);
    // %NAME is refused in a folder. The destination gets the error, its path stays unexpanded and
    // no full path is set.
    EXPECT_EQ(d.status.codes, std::vector<int>{4135});
    EXPECT_EQ(d.path, Folder("%NAME"));
    EXPECT_TRUE(d.full.sPath.empty());
    EXPECT_TRUE(log.Contains("FormatString can't be processed : %NAME " + Folder("%NAME")));
  }
  {
    // A folder below a regular file cannot be searched.
    LogLines log;
    dir.WriteFile("file", "x");
    // A regular file stands where a folder is needed, so the system reports ENOTDIR, the 20 at the
    // end of the log line.
    FakeDestination& d = AddDest(Folder("file") + "sub/");
    FilenameHandler::BuildFullDestPath(job, 2, names, d, naming);
    EXPECT_EQ(d.status.Code(), 4020);
    // The failed search still leaves the wanted name, without a number, in the full path.
    EXPECT_EQ(d.full.sPath, Folder("file") + "sub/Goal.mxf");
    EXPECT_TRUE(log.Contains("Exception while trying to insure unique filename : Error while trying to check if "
                             "filename is already used : 20"));
    EXPECT_EQ(ci.targetName, Folder("file") + "sub/Goal.mxf");
  }
}

TEST_F(FilenameHandlerTest, OverwriteOfTheSourceFallsBackToIncrement) {
  const std::string out = Folder("out");
  fs::create_directories(out);
  qvn::testsupport::WriteFile(out + "Goal.mxf", "x");
  // Source and target differ just in their extension, Goal.mov against Goal.mxf, and still count
  // as the same file.
  job.srcPath = {out + "Goal.mov", out + "Goal.mov"};
  FakeDestination& d = AddDest(out);
  d.policy = kPolicyOverwrite;
  LogLines log;
  FilenameHandler::BuildFullDestPath(job, 2, names, d, naming);
  // The error goes to the job, not to the destination, whose policy is changed to increment.
  // Goal.mxf exists, so the result is number 1.
  EXPECT_EQ(job.status.codes, std::vector<int>{4130});
  EXPECT_EQ(d.policy, kPolicyIncrement);
  EXPECT_EQ(d.full.sPath, out + "Goal (1).mxf");
  EXPECT_TRUE(log.Contains("Target == Source in overwritefile configuration !"));

  // Another source: the existing file is overwritten, not searched.
  FilenameHandler::ReleaseNames(names);
  job.srcPath = {out + "Other.mov", out + "Other.mov"};
  FakeDestination& o = AddDest(out);
  o.policy = kPolicyOverwrite;
  FilenameHandler::BuildFullDestPath(job, 2, names, o, naming);
  EXPECT_EQ(o.full.sPath, out + "Goal.mxf");
  // Still the one entry from the first half: the second build added no error.
  EXPECT_EQ(job.status.codes.size(), 1u);
}

TEST_F(FilenameHandlerTest, ReservedNamesOfOtherJobs) {
  qvn::testsupport::ScopedRoot root;
  JobReservedNames other;
  ASSERT_TRUE(FilenameHandler::ReserveName(other, "D:\\out\\clip.mxf"));
  std::string output;
  // The return value is the number that was appended, 0 when the name was free. Nothing is on disk
  // here, so the 1 comes from the other job's reservation alone.
  EXPECT_EQ(FilenameHandler::InsureUniqueFileName("J1", "D:\\out\\clip.mxf", names, output, ".mxf", false, 0, naming), 1);
  EXPECT_EQ(output, "D:\\out\\clip (1).mxf");

  // A key file and its fill are one name.
  EXPECT_FALSE(ReservedFileNames::Instance().TryReserve("D:\\out\\clip (1).key.mxf"));
  ASSERT_TRUE(FilenameHandler::ReserveName(other, "D:\\fill\\clip.mxf"));
  EXPECT_FALSE(ReservedFileNames::Instance().TryReserve("D:\\fill\\clip.key.mxf"));
  ASSERT_TRUE(FilenameHandler::ReserveName(other, "D:\\key\\clip.key.mxf"));
  EXPECT_FALSE(ReservedFileNames::Instance().TryReserve("D:\\key\\clip.mxf"));

  // Addresses are not searched, but the registry still numbers them.
  EXPECT_EQ(FilenameHandler::InsureUniqueFileName("J1", "http://h/c.mxf", names, output, "", false, 0, naming), 0);
  EXPECT_EQ(output, "http://h/c.mxf");
  EXPECT_EQ(FilenameHandler::InsureUniqueFileName("J2", "http://h/c.mxf", other, output, "", false, 0, naming), 1);
  EXPECT_EQ(output, "http://h/c (1).mxf");

  FilenameHandler::ReleaseNames(other);
  EXPECT_TRUE(other.empty());
  const std::vector<std::string> left = ReservedFileNames::Instance().Snapshot();
  // With the other job's names released, exactly this job's two remain, in the order they were
  // reserved.
  EXPECT_EQ(left, names);
}

TEST_F(FilenameHandlerTest, ANameIsRefusedOnlyWhileANameOfTheSameBaseIsReserved) {
  // The names are plain strings to the registry; no file or folder /out is needed.
  struct Step {
    enum Op { kReserve, kRelease } op;
    const char* name;
    bool accepted;  // of a reservation
  };
  // The base is the name without its extension and without a .key part, so clip1.mxf blocks
  // clip1.mov and clip1.key.2. Bases are compared whole: clip, clip1 and clip10 do not block one
  // another. Releasing a name that was never reserved has no effect.
  const std::vector<Step> steps = {
      {Step::kReserve, "/out/clip1.mxf", true},
      {Step::kReserve, "/out/clip1.mov", false},
      {Step::kReserve, "/out/clip1.key.2", false},
      {Step::kReserve, "/out/clip10.mxf", true},
      {Step::kReserve, "/out/clip.mxf", true},
      {Step::kReserve, "/out/a.key.1", true},
      {Step::kReserve, "/out/a.key.2", false},
      {Step::kReserve, "/out/a.mxf", false},
      {Step::kRelease, "/out/never.mxf", false},
      {Step::kRelease, "/out/clip1.mxf", false},
      {Step::kReserve, "/out/clip1.mov", true},
      {Step::kReserve, "/out/clip10.mov", false},
  };
  ReservedFileNames& reserved = ReservedFileNames::Instance();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (s.op == Step::kRelease) reserved.Release(s.name);
    else EXPECT_EQ(reserved.TryReserve(s.name), s.accepted);
  }
  // The snapshot follows the order of reservation; clip1.mov is last because clip1.mxf was
  // released before it came in.
  EXPECT_EQ(reserved.Snapshot(), (std::vector<std::string>{"/out/clip10.mxf", "/out/clip.mxf", "/out/a.key.1",
                                                           "/out/clip1.mov"}));
  reserved.Release("/out/clip10.mxf");
  EXPECT_TRUE(reserved.TryReserve("/out/clip10.mov"));
}

TEST_F(FilenameHandlerTest, EightThreadsAskingForOneNameGetDifferentNames) {
  const std::string wanted = Folder("same") + "clip.mxf";
  fs::create_directories(Folder("same"));
  // Both vectors get their full size before the threads start, so each thread writes to its own
  // element and nothing is reallocated meanwhile.
  std::vector<std::string> got(8);
  std::vector<JobReservedNames> lists(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // i is captured by value, as the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      FilenameHandler::InsureUniqueFileName("J" + std::to_string(i), wanted, lists[i], got[i], ".mxf", false, 0, naming);
    });
  }
  for (std::thread& t : threads) t.join();
  const std::set<std::string> distinct(got.begin(), got.end());
  // No file is written, so only the registry can keep the names apart. One thread gets the plain
  // name and the other seven get numbered ones.
  EXPECT_EQ(distinct.size(), 8u);
  EXPECT_EQ(distinct.count(wanted), 1u);
  for (JobReservedNames& l : lists) FilenameHandler::ReleaseNames(l);
}

// The unique name comes back in UTF-8 whichever form it was asked in: the
// file-call form (UTF-8) as it is, the ANSI code page's bytes converted.
TEST_F(FilenameHandlerTest, UniqueNameIsUtf8) {
  SetAnsiCodePage(1252);
  const std::string out = Folder("out");
  fs::create_directories(out);
  qvn::testsupport::WriteFile(out + "caf\xC3\xA9.mov", "x");
  // The first spelling is valid UTF-8. In the second the single byte E9 is not, and is read
  // through code page 1252, where it is the same letter.
  for (const char* asked : {"caf\xC3\xA9.mov", "caf\xE9.mov"}) {
    SCOPED_TRACE(asked);
    std::string output;
    EXPECT_EQ(FilenameHandler::InsureUniqueFileName("J", out + asked, names, output, ".mov", false, 0, naming), 1);
    EXPECT_EQ(output, out + "caf\xC3\xA9 (1).mov");
    // Without this the second pass would find number 1 reserved and return 2.
    FilenameHandler::ReleaseNames(names);
  }
}

TEST_F(FilenameHandlerTest, CheckExtensionsPatterns) {
  // With patterns set, a number is free when no file with that stem and one of these extensions
  // exists.
  naming.extensionsToCheck = {".mxf", ".xml"};
  const std::string out = Folder("out");
  fs::create_directories(out);
  std::string output;
  EXPECT_EQ(FilenameHandler::InsureUniqueFileName("J", out + "clip.mxf", names, output, ".mxf", false, 0, naming), 0);
  EXPECT_EQ(output, out + "clip.mxf");
  FilenameHandler::ReleaseNames(names);

  qvn::testsupport::WriteFile(out + "clip.xml", "x");
  qvn::testsupport::WriteFile(out + "clip (1).MXF", "x");
  qvn::testsupport::WriteFile(out + "clip (3).xml", "x");
  // clip.xml blocks the plain name and clip (1).MXF blocks number 1 in spite of its capitals, so 2
  // is the first free one.
  EXPECT_EQ(FilenameHandler::InsureUniqueFileName("J", out + "clip.mxf", names, output, ".mxf", false, 0, naming), 2);
  EXPECT_EQ(output, out + "clip (2).mxf");
  // The next asker is refused at 2 by the registry and skips 3 on disk.
  JobReservedNames other;
  EXPECT_EQ(FilenameHandler::InsureUniqueFileName("K", out + "clip.mxf", other, output, ".mxf", false, 0, naming), 4);
  FilenameHandler::ReleaseNames(other);

  // Wildcards of the Windows search.
  naming.extensionsToCheck = {".*"};
  qvn::testsupport::WriteFile(out + "take.wav", "x");
  EXPECT_EQ(FilenameHandler::InsureUniqueFileName("J", out + "take.mxf", names, output, ".mxf", false, 0, naming), 1);
  EXPECT_EQ(output, out + "take (1).mxf");

  // Overwrite consults only the registry.
  FilenameHandler::ReleaseNames(names);
  // The sixth argument turns overwriting on. clip.xml still lies in the folder, but no name with
  // the base clip is reserved any more, so the name is granted as it is.
  EXPECT_EQ(FilenameHandler::InsureUniqueFileName("K", out + "clip.mxf", other, output, ".mxf", true, 0, naming), 0);
  EXPECT_EQ(output, out + "clip.mxf");
  FilenameHandler::ReleaseNames(other);

  LogLines log;
  const std::string longStem(240, 's');
  FilenameHandler::InsureUniqueFileName("J9", out + longStem + ".mxf", names, output, ".mxf", false, 0, naming);
  // The stem is cut from 240 to 235 letters and the extension is kept whole.
  EXPECT_EQ(output, out + std::string(235, 's') + ".mxf");
  EXPECT_TRUE(log.Contains("[J9] File name too long --> truncated !"));
}

TEST_F(FilenameHandlerTest, SameFileNameForAllDestinationsAgreesOnOneNumber) {
  const std::string a = Folder("A"), b = Folder("B");
  fs::create_directories(a);
  fs::create_directories(b);
  qvn::testsupport::WriteFile(a + "Goal.mxf", "x");
  qvn::testsupport::WriteFile(b + "Goal.mxf", "x");
  // Folder A alone would settle for number 1, but B is taken up to 1, so both must move on to 2.
  qvn::testsupport::WriteFile(b + "Goal (1).mxf", "x");
  FakeDestination& da = AddDest(a);
  // The first destination's format names them all, so the word ignored must not appear in any
  // result. The extension still follows each wrapper: B gets .mov, and the .mxf files there block
  // the number all the same.
  FakeDestination& db = AddDest(b, "ignored", 2);
  FakeDestination& server = AddDest("ftp://ovx/clip");
  server.serverClip = true;
  da.policy = db.policy = kPolicySameFileNameForAllDestinations;
  FilenameHandler::BuildFullDestsPathsWithSameFilename(job, names, naming);
  EXPECT_EQ(da.full.sPath, a + "Goal (2).mxf");
  EXPECT_EQ(db.full.sPath, b + "Goal (2).mov");
  // A server clip is left out: it gets no file path and reserves nothing.
  EXPECT_TRUE(server.full.sPath.empty());
  std::vector<std::string> reserved = ReservedFileNames::Instance().Snapshot();
  // Sorted because the order in which the destinations reserve their names is not part of what is
  // checked.
  std::sort(reserved.begin(), reserved.end());
  EXPECT_EQ(reserved, (std::vector<std::string>{a + "Goal (2).mxf", b + "Goal (2).mov"}));
  EXPECT_EQ(names.size(), 2u);
}

TEST_F(FilenameHandlerTest, SameFileNameWithoutACommonNameStops) {
  FakeDestination& da = AddDest(Folder("A"), "%GTC");
  FakeDestination& db = AddDest(Folder("B"), "%GTC");
  LogLines log;
  FilenameHandler::BuildFullDestsPathsWithSameFilename(job, names, naming);
  // %GTC cannot be processed, and since the name is shared the error goes to the job. Neither
  // destination gets a path and nothing is reserved.
  EXPECT_EQ(job.status.codes, std::vector<int>{4135});
  EXPECT_TRUE(log.Contains("FormatString can't be processed : %GTC"));
  EXPECT_TRUE(da.full.sPath.empty());
  EXPECT_TRUE(db.full.sPath.empty());
  EXPECT_TRUE(names.empty());
}

TEST_F(FilenameHandlerTest, SameFileNameWithAnUnusableFolder) {
  FakeDestination& da = AddDest(Folder("A"));
  FakeDestination& bad = AddDest(Folder("%NAME"));
  FilenameHandler::BuildFullDestsPathsWithSameFilename(job, names, naming);
  // One unusable folder does not stop the others: A gets its name as usual, and the error stays
  // with the destination that caused it.
  EXPECT_EQ(da.full.sPath, Folder("A") + "Goal.mxf");
  EXPECT_EQ(bad.status.Code(), 4020);
}

// Adds a destination that carries an edit list target; the tests set nle.target and read the
// result back from the same field.
class EdlNameTest : public FilenameHandlerTest {
 protected:
  EdlNameTest() {
    FakeDestination& d = AddDest(Folder("x"));
    d.nle = &nle;
  }
  FakeNLE nle;
};

TEST_F(EdlNameTest, FolderTargetsGetThePlaylistName) {
  const std::string edl = Folder("EDL");
  // A target that ends in a slash is a folder. It is created, and without a given name or a
  // playlist name the file is called edl.edl.
  nle.target = edl;
  FilenameHandler::InsureUniqueEDLFileName(std::nullopt, names, job, false, naming);
  EXPECT_EQ(nle.target, edl + "edl.edl");
  EXPECT_TRUE(fs::is_directory(edl));

  qvn::testsupport::WriteFile(edl + "edl.edl", "x");
  // The earlier reservation is given back, so the 1 below comes from the file on disk.
  FilenameHandler::ReleaseNames(names);
  nle.target = edl;
  FilenameHandler::InsureUniqueEDLFileName(std::nullopt, names, job, false, naming);
  EXPECT_EQ(nle.target, edl + "edl (1).edl");

  nle.target = edl;
  // Slash and colon become underscores, so a given name cannot lead into another folder.
  FilenameHandler::InsureUniqueEDLFileName(std::string("a/b:c"), names, job, false, naming);
  EXPECT_EQ(nle.target, edl + "a_b_c.edl");

  job.edlXml = "<VRKEDL><Playlist Name=\"Show\"/></VRKEDL>";
  nle.target = edl;
  // This text takes the place of .edl as the ending. Show.fcp is enough to block the name, and the
  // number goes before the whole ending: Show (1).fcp.xml.
  nle.configured = "fcp.xml";
  qvn::testsupport::WriteFile(edl + "Show.fcp", "x");
  FilenameHandler::InsureUniqueEDLFileName(std::nullopt, names, job, false, naming);
  EXPECT_EQ(nle.target, edl + "Show (1).fcp.xml");

  // A file target is only made unique.
  nle.configured.clear();
  // The job's edlXml still names Show, but a target that already has a file name keeps it.
  nle.target = edl + "given.edl";
  FilenameHandler::InsureUniqueEDLFileName(std::nullopt, names, job, false, naming);
  EXPECT_EQ(nle.target, edl + "given.edl");
}

// An Avid file target is an AAF file: a name without the extension gets it
// before it is made unique; a folder target is named as for the other kinds.
TEST_F(EdlNameTest, AnAvidFileTargetIsAnAafFile) {
  const std::string edl = Folder("EDL");
  nle.kind = NleKind::kAvid;
  nle.configured = ".aaf";
  const struct {
    const char* given;
    // The extension is recognised in any case, so MINE.AAF stays as it is, while .v2 is taken as
    // part of the name and .aaf follows it.
    const char* taken;
  } cases[] = {{"mine", "mine.aaf"}, {"mine.aaf", "mine.aaf"}, {"MINE.AAF", "MINE.AAF"}, {"mine.v2", "mine.v2.aaf"}};
  for (const auto& c : cases) {
    // Several rows lead to the same file name, which would be numbered if the previous row still
    // held it.
    FilenameHandler::ReleaseNames(names);
    nle.target = edl + c.given;
    FilenameHandler::InsureUniqueEDLFileName(std::nullopt, names, job, false, naming);
    EXPECT_EQ(nle.target, edl + c.taken) << c.given;
  }
  FilenameHandler::ReleaseNames(names);
  qvn::testsupport::WriteFile(edl + "mine.aaf", "x");
  // The extension has to be added before the search; looking for mine without it could miss the
  // mine.aaf on disk.
  nle.target = edl + "mine";
  FilenameHandler::InsureUniqueEDLFileName(std::nullopt, names, job, false, naming);
  EXPECT_EQ(nle.target, edl + "mine (1).aaf");
  nle.target = edl;
  FilenameHandler::InsureUniqueEDLFileName(std::string("cut"), names, job, false, naming);
  EXPECT_EQ(nle.target, edl + "cut.aaf");
}

TEST_F(EdlNameTest, PlaylistNamesFromTheSourceEdl) {
  // A missing EDL, a playlist without a name and text that is not XML all give an empty string
  // rather than an error. With several playlists the first one counts.
  EXPECT_EQ(FilenameHandler::GetPlaylistName(job), "");
  job.edlXml = "<VRKEDL><Playlist/></VRKEDL>";
  EXPECT_EQ(FilenameHandler::GetPlaylistName(job), "");
  job.edlXml = "not xml";
  EXPECT_EQ(FilenameHandler::GetPlaylistName(job), "");
  job.edlXml = "<VRKEDL><Playlist Name=\"Première\"/><Playlist Name=\"B\"/></VRKEDL>";
  EXPECT_EQ(FilenameHandler::GetPlaylistName(job), "Première");
}

TEST_F(EdlNameTest, AFailedSearchMarksTheJob) {
  dir.WriteFile("file", "x");
  // The target lies below a regular file, so the folder can be neither created nor searched.
  nle.target = Folder("file") + "sub/";
  FilenameHandler::InsureUniqueEDLFileName(std::string("n"), names, job, false, naming);
  EXPECT_EQ(job.status.codes, std::vector<int>{4020});
  EXPECT_EQ(job.status.message, "Can't insure unique filename for EDLTargetPath");
  // The target is still completed with the given name, without a number, although the search
  // failed.
  EXPECT_EQ(nle.target, Folder("file") + "sub/n.edl");
}

}  // namespace
}  // namespace qvn::jobio

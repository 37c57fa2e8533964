// The Final Cut Pro 7 processor: configuration, path mapping, clip records
// and their xmeml files, reuse of existing media, groups, in and out points
// and the timeline file, on a sandboxed data root.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "jobs/model/NLEStatus.h"
#include "nle/FCP/FcpProcessor.h"
#include "nle/FCP/tests/FcpFixtures.h"
#include "nle/models/tests/XmemlCheck.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace fs = std::filesystem;

namespace {

// The attributes are placed straight after the name, so a value has to begin with a space. The
// fixed clock makes the identifiers repeatable from run to run.
std::unique_ptr<CVrkNLEFCPProcessor> MakeFcp(const std::string& inner, const std::string& attributes = "") {
  MSXMLWrapper2::CXml doc;
  const std::string text = "<NLE name='FinalCutPro'" + attributes + ">" + inner + "</NLE>";
  EXPECT_TRUE(doc.LoadXml(text.c_str())) << text;
  return std::make_unique<CVrkNLEFCPProcessor>(doc.GetRootNode().get(), fcp_test::FixedIds());
}

// An interlaced 25-frame clip with one video and two audio channels: fields
// 2000 to 2200.
VrkMXFInfoEx FcpClipInfo(const std::string& target = "D:\\Media\\clip01.mov") {
  VrkMXFInfoEx info;
  // The progressive flag is left alone, so system 3 counts in fields and the points below are
  // halved: the clip starts at frame 1000 and lasts 100 frames.
  info.m_nVideoSystem = 3;
  info.m_nVideoStandard = 4;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(8);
  info.m_nVideoBitrate = 100;
  info.m_byNumberOfVideos = 1;
  info.m_nAudioChannels = 2;
  info.m_nIn = 2000;
  info.m_nOut = 2200;
  // The reuse tests compare this format with the wrapper they pass, so 3 here is the value that
  // counts as the same wrapper there.
  info.m_nFileFormatHiRes = 3;
  info.m_szTargetName = target;
  info.SetLongClipName("clip01");
  return info;
}

// The path goes into the XML as it is, without escaping, so it must not contain markup characters.
std::string WriterInfo(const std::string& path) {
  return "<FormatWriterInfo><VideoFileName>" + path + "</VideoFileName><AudioTracks>2</AudioTracks>"
         "<VideoWidth>1920</VideoWidth><VideoHeight>1080</VideoHeight></FormatWriterInfo>";
}

// Creates no folders by itself. Tests that write a clip file make its folder first, and the test
// for a failed write relies on the folder not being there.
class FcpProcessorTest : public ::testing::Test {
 protected:
  fs::path Local(const std::string& windowsPath) { return qvn::platform::MapWindowsPath(windowsPath); }
  qvn::testsupport::ScopedRoot root;
};

TEST(FcpConfiguration, TargetPathMappingsAndFieldsComeFromTheConfiguration) {
  EXPECT_THROW(CVrkNLEFCPProcessor(nullptr), NLEStatus);
  struct Case {
    std::string inner;
    std::string target;
    bool overwrite;
    std::vector<std::pair<std::string, std::string>> mappings;
  };
  // The flags are compared with regard to case: 'False' is not 'false', so the target stays
  // active, and 'TRUE' is not 'true', so overwriting stays off. QTLocalPath becomes a mapping
  // named Default, but it is ignored as soon as PathsToMap is present.
  const Case cases[] = {
      {"<EDLTargetPath isActive='true' doOverwrite='true'>C:\\edl\\seq.xml</EDLTargetPath>", "C:\\edl\\seq.xml",
       true, {}},
      {"<EDLTargetPath isActive='false'>C:\\edl\\seq.xml</EDLTargetPath>", "", false, {}},
      {"<EDLTargetPath isActive='False' doOverwrite='TRUE'>C:\\edl\\</EDLTargetPath>", "C:\\edl\\", false, {}},
      {"<PathsToMap><PathToMap unc='C:\\out\\' unix='/Volumes/Media/'/><PathToMap unc='Default'/></PathsToMap>"
       "<QTLocalPath>/ignored/</QTLocalPath>",
       "", false, {{"C:\\out\\", "/Volumes/Media/"}, {"Default", ""}}},
      {"<QTLocalPath>/Volumes/Local/</QTLocalPath>", "", false, {{"Default", "/Volumes/Local/"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inner);
    auto p = MakeFcp(c.inner);
    EXPECT_EQ(p->GetEDLTargetPath(), c.target);
    EXPECT_EQ(p->GetEDLFileNameOverwrite(), c.overwrite);
    EXPECT_EQ(p->PathMappings(), c.mappings);
    EXPECT_EQ(p->GetNLEType(), NleKind::kFinalCut);
  }
}

TEST(FcpPaths, MappedPrefixesAndTheLocalRootConversion) {
  auto mapped = MakeFcp("<PathsToMap><PathToMap unc='D:\\Media\\' unix='/Volumes/Media/'/></PathsToMap>");
  auto local = MakeFcp("<QTLocalPath>/Volumes/Media/</QTLocalPath>");
  auto none = MakeFcp("");
  // Three behaviours side by side. With mappings, a path outside them gives an empty string. With
  // a local root, the path is cut after the folder named like the root's last one, here Media, and
  // if there is no such folder just the file name is kept. With neither, the path comes back
  // unchanged.
  const struct {
    CVrkNLEFCPProcessor* processor;
    std::string path, expected;
  } cases[] = {
      {mapped.get(), "D:\\Media\\Clips\\a.mov", "file:/Volumes/Media/Clips/a.mov"},
      {mapped.get(), "D:/Media/b.mov", "file:/Volumes/Media/b.mov"},
      {mapped.get(), "E:\\Other\\a.mov", ""},
      // A file this machine wrote, named by its local path.
      {mapped.get(), qvn::platform::MapWindowsPath("D:\\Media\\Clips\\a.mov").string(),
       "file:/Volumes/Media/Clips/a.mov"},
      {mapped.get(), qvn::platform::MapWindowsPath("E:\\Other\\a.mov").string(), ""},
      {local.get(), "D:\\Media\\Clips\\a.mov", "file:/Volumes/Media/Clips/a.mov"},
      {local.get(), "D:\\Other\\a.mov", "file:/Volumes/Media/a.mov"},
      {none.get(), "D:\\Other\\a.mov", "D:\\Other\\a.mov"},
  };
  for (const auto& c : cases) {
    // Starts with a value no case expects, so an empty result shows that the call cleared the
    // string and did not simply leave it untouched.
    std::string out = "unset";
    c.processor->MapMediaPath(c.path, out);
    EXPECT_EQ(out, c.expected) << c.path;
  }
  std::string url;
  // With an empty root the path is kept, but a folder name outside ASCII is replaced by the word
  // UNICODE.
  CVrkNLEFCPProcessor::MakeLocalFileUrl("", "D:\\Caf\xC3\xA9\\a.mov", url);
  EXPECT_EQ(url, "D:\\UNICODE\\a.mov");
  // The root's last folder is also found in a network path, where Media is the share and not a
  // folder: what follows it, x\a.mov, is appended to the root.
  CVrkNLEFCPProcessor::MakeLocalFileUrl("/Volumes/Media/", "\\\\srv\\Media\\x\\a.mov", url);
  EXPECT_EQ(url, "file:/Volumes/Media/x/a.mov");
  std::string rootPath;
  local->GetMappedRootPath(rootPath);
  EXPECT_EQ(rootPath, "/Volumes/Media/");
}

TEST(FcpPaths, PathUrlsEscapeWhatAUrlReserves) {
  EXPECT_EQ(nle_fcp::EncodePathUrl("file:/V/a b#1?[x].mov"), "file:/V/a%20b%231%3f%5bx%5d.mov");
  // Parentheses, ampersand and apostrophe are left alone at this stage; an ampersand is escaped
  // later, when the URL is written as XML.
  EXPECT_EQ(nle_fcp::EncodePathUrl("file:/V/(a)&b'c.mov"), "file:/V/(a)&b'c.mov");
}

TEST_F(FcpProcessorTest, AFinishedClipWritesItsXmemlBesideTheMediaChangingOnlyTheFileExtension) {
  // The mapped folder has a dot and the clip name has no extension, so replacing from the last dot
  // of the whole path would damage the folder name.
  auto p = MakeFcp("<PathsToMap><PathToMap unc='D:\\a.b\\' unix='/Volumes/Media/'/></PathsToMap>");
  fs::create_directories(Local("D:\\a.b"));
  const VrkMXFInfoEx info = FcpClipInfo();
  ASSERT_EQ(p->AddClip(&info, WriterInfo("D:\\a.b\\clip #1"), -1, "", ""), 0);
  const fs::path written = Local("D:\\a.b\\clip #1.xml");
  ASSERT_TRUE(fs::exists(written));
  EXPECT_EQ(xmeml_check::SchemaErrors(written), "");
  EXPECT_EQ(xmeml_check::XPath(written, "string(//file/pathurl)"), "file:/Volumes/Media/clip%20%231");
  const _sFCPNLEInfos& r = p->Clip(0);
  EXPECT_EQ(r.audioTrackCount, 2);
  // Field 2000 is frame 1000, and the 200 fields up to 2200 are 100 frames.
  EXPECT_EQ(r.inPoint, 1000);
  EXPECT_EQ(r.duration, 100u);
  // Nothing else was left in the folder (the temporary name is gone).
  EXPECT_EQ(std::distance(fs::directory_iterator(Local("D:\\a.b")), fs::directory_iterator()), 1);
  // Names outside ASCII stay as the media's (UTF-8 on this system).
  ASSERT_EQ(p->AddClip(&info, WriterInfo("D:\\a.b\\Caf\xC3\xA9.mov"), -1, "", ""), 1);
  EXPECT_TRUE(fs::exists(Local("D:\\a.b\\Caf\xC3\xA9.xml")));
  EXPECT_EQ(p->AddClip(nullptr, "", -1, "", ""), -3);
  // Two records exist, so 5 is out of range. The answer is a code, unlike the fcpxml processor,
  // which throws for a bad index.
  EXPECT_EQ(p->AddClip(&info, "", 5, "", ""), -5);
  // The unclosed element makes the writer information unreadable, and the clip is refused with -1.
  EXPECT_EQ(p->AddClip(&info, "<FormatWriterInfo>", -1, "", ""), -1);
  // The three refused calls above must not have left a record behind.
  EXPECT_EQ(p->ClipCount(), 2u);
}

TEST_F(FcpProcessorTest, MappedFieldsBecomeTheMasterCommentsOfTheClipAndGoToTheWriter) {
  // Each field names the comment to fill and an expression looked up in the clip's information.
  // The second expression matches nothing, and the check below expects no element for it, not an
  // empty one.
  auto p = MakeFcp("<FieldsToMap><FieldToMap name='MasterComment1'>//General_Infos/File_Growing</FieldToMap>"
                "<FieldToMap name='ClipCommentB'>//NoSuchField</FieldToMap></FieldsToMap>");
  fs::create_directories(Local("D:\\Media"));
  const VrkMXFInfoEx info = FcpClipInfo();
  ASSERT_EQ(p->AddClip(&info, WriterInfo("D:\\Media\\clip01.mov"), -1, "", ""), 0);
  const fs::path written = Local("D:\\Media\\clip01.xml");
  EXPECT_EQ(xmeml_check::XPath(written, "string(/xmeml/clip/comments/mastercomment1)"), "-1");
  EXPECT_EQ(xmeml_check::XPath(written, "count(//clipcommentb)"), "0");
  MSXMLWrapper2::CXml setup;
  // The setup already has an encoder configuration, so the writer block has to be placed inside it
  // and not at the root.
  setup.LoadXml("<VrkEncoder><VrkEncoderCfg/></VrkEncoder>");
  ASSERT_EQ(p->AppendWriterInitializationXML(&setup, 0), 0);
  const auto block = setup.SelectSingleNode("/VrkEncoder/VrkEncoderCfg/VrkBlockWriterCfg");
  // Both are tested because a search can return no pointer or a wrapper around no node; the lines
  // below dereference the result.
  ASSERT_TRUE(block && !block->IsNull());
  // The writer receives the expression itself, not the value -1 that the clip's comment got from
  // it.
  EXPECT_EQ(block->SelectSingleNode("FieldsToMap/FieldToMap")->GetText(), "//General_Infos/File_Growing");
  // The writer must be given the same file id as the record, or the media and the xmeml would not
  // refer to the same file.
  EXPECT_EQ(block->SelectSingleNode("VideoUMIDs/FCPFileID")->GetText(), p->Clip(0).fileId);
}

TEST_F(FcpProcessorTest, AClipThatCannotBeWrittenRaisesTheFileStatusAndKeepsTheRecords) {
  auto p = MakeFcp("");
  const VrkMXFInfoEx info = FcpClipInfo();
  try {
    // Nothing creates this folder in the sandbox, so the write has to fail.
    p->AddClip(&info, WriterInfo("D:\\missing\\folder\\clip.mov"), -1, "", "");
    ADD_FAILURE() << "no status";
  } catch (const NLEStatus& status) {
    EXPECT_EQ(status.GetStatusCode(), NLEStatus::kFileWrite);
  }
  // The record is made before the file is written and stays after the failure, so the index of
  // this clip remains taken.
  EXPECT_EQ(p->ClipCount(), 1u);
}

TEST_F(FcpProcessorTest, FourWritersAddingClipsAtOnceEachGetTheirRecordAndFile) {
  auto p = MakeFcp("");
  fs::create_directories(Local("D:\\Media"));
  std::vector<std::thread> writers;
  // Sized before the threads start: each thread writes to its own element, so the vector needs no
  // lock. The initial -100 is no index, so a thread that stored nothing shows up in the set below.
  std::vector<int32_t> results(4, -100);
  for (int i = 0; i < 4; ++i) {
    // The number is captured by value because the loop changes it while the threads run.
    writers.emplace_back([&, i] {
      const VrkMXFInfoEx info = FcpClipInfo();
      results[i] = p->AddClip(&info, WriterInfo("D:\\Media\\clip" + std::to_string(i) + ".mov"), -1, "", "");
    });
  }
  // Results and records may be read once all the threads have ended.
  for (auto& t : writers) t.join();
  // Which thread gets which index is open, so the results are compared as a set; two clips with
  // the same index would leave it with fewer than four members.
  EXPECT_EQ(std::set<int32_t>(results.begin(), results.end()), (std::set<int32_t>{0, 1, 2, 3}));
  std::set<std::string> clipIds;
  for (int i = 0; i < 4; ++i) {
    // Record i need not belong to clip number i. The loop gathers all the ids, and the size check
    // after it finds duplicates.
    clipIds.insert(p->Clip(i).clipId);
    EXPECT_TRUE(fs::exists(Local("D:\\Media\\clip" + std::to_string(i) + ".xml")));
  }
  EXPECT_EQ(clipIds.size(), 4u);
}

TEST_F(FcpProcessorTest, UnfinishedClipsTakeTheirNameAndFramesFromTheClipInformation) {
  auto p = MakeFcp("<QTLocalPath>/Volumes/Media/</QTLocalPath>");
  VrkMXFInfoEx info = FcpClipInfo();
  // With the long name empty, the name has to come from elsewhere.
  info.SetLongClipName("");
  EXPECT_EQ(p->AddUnfinishedClip(nullptr, "", "D:\\Media\\x.mov", "", qvn::media::WrapperType::kNone), -3);
  // An empty path is refused with the same code as a null clip.
  EXPECT_EQ(p->AddUnfinishedClip(&info, "", "", "", qvn::media::WrapperType::kNone), -3);
  ASSERT_EQ(p->AddUnfinishedClip(&info, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kNone), 0);
  const _sFCPNLEInfos& r = p->Clip(0);
  EXPECT_EQ(r.inPoint, 1000);
  EXPECT_EQ(r.duration, 100u);
  EXPECT_EQ(r.mappedPath, "file:/Volumes/Media/clip01.mov");
  // Both identifiers are built from one text, so the clip id and the file id of a record can be
  // matched by what follows the prefix.
  EXPECT_EQ(r.clipId, "ID_" + r.idText);
  EXPECT_EQ(r.fileId, "FILE_" + r.idText);
  MSXMLWrapper2::CXml setup;
  // The clip index is valid here, so -4 stands for the missing document alone.
  EXPECT_EQ(p->AppendWriterInitializationXML(nullptr, 0), -4);
  ASSERT_EQ(p->AppendWriterInitializationXML(&setup, 0), 0);
  // An empty document has no encoder configuration to hold the block, so the block becomes the
  // root element.
  EXPECT_EQ(setup.SelectSingleNode("/VrkBlockWriterCfg/VideoUMIDs/FCPClipID")->GetText(), r.clipId);
  EXPECT_EQ(setup.SelectSingleNode("/VrkBlockWriterCfg/FCPInternalPath")->GetText(), r.mappedPath);
  MSXMLWrapper2::CXml none;
  // This processor has no clips and the index is negative, so there is no record to describe.
  EXPECT_EQ(MakeFcp("")->AppendWriterInitializationXML(&none, -1), -3);
}

// Each check of the reuse of an existing file, in order.
TEST_F(FcpProcessorTest, ReuseOfExistingMediaChecksPathWrapperCodecRateResolutionAndRange) {
  auto p = MakeFcp("");
  const VrkMXFInfoEx recorded = FcpClipInfo();
  ASSERT_EQ(p->AddUnfinishedClip(&recorded, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kNone), 0);
  const std::string path = "D:\\Media\\clip01.mov";
  // One row: an edit to a fresh copy of the recorded clip's information, the arguments that go
  // with it, and whether a backup is expected.
  struct Case {
    std::string name;
    std::function<void(VrkMXFInfoEx&)> change;
    std::string source;
    int32_t wrapper;
    bool backup;
  };
  // Each row departs from the accepted first one in a single respect. Wrapper 0 means unknown and
  // skips the wrapper check. Format 5 is refused even though information and wrapper agree on it.
  // The file must cover the recorded fields 2000 to 2200, so 2100 as start or end fails while 1000
  // to 3000 passes.
  const Case cases[] = {
      {"same file", [](VrkMXFInfoEx&) {}, path, 3, false},
      {"unknown wrapper goes on", [](VrkMXFInfoEx&) {}, path, 0, false},
      {"no source", [](VrkMXFInfoEx&) {}, "", 3, true},
      {"other path", [](VrkMXFInfoEx&) {}, "D:\\Media\\clip02.mov", 3, true},
      {"same path, other separators", [](VrkMXFInfoEx&) {}, "D:/Media/clip01.mov", 3, false},
      {"format not for the editor", [](VrkMXFInfoEx& i) { i.m_nFileFormatHiRes = 5; }, path, 5, true},
      {"other wrapper", [](VrkMXFInfoEx&) {}, path, 4, true},
      {"other codec", [](VrkMXFInfoEx& i) { i.m_nVideoCodec = qvn::media::OvxVideoCodecOf(6); }, path, 3, true},
      {"other bit rate", [](VrkMXFInfoEx& i) { i.m_nVideoBitrate = 50; }, path, 3, true},
      {"other resolution", [](VrkMXFInfoEx& i) { i.m_nVideoStandard = 2; }, path, 3, true},
      {"starts after", [](VrkMXFInfoEx& i) { i.m_nIn = 2100; }, path, 3, true},
      {"ends before", [](VrkMXFInfoEx& i) { i.m_nOut = 2100; }, path, 3, true},
      {"wider", [](VrkMXFInfoEx& i) { i.m_nIn = 1000, i.m_nOut = 3000; }, path, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so one row's change cannot carry over to the next.
    VrkMXFInfoEx destination = FcpClipInfo();
    c.change(destination);
    EXPECT_EQ(p->IsBackupNeeded(0, c.source, destination, c.wrapper), c.backup);
  }
  // No record has index 3. The same path and information would pass for index 0, so the answer
  // comes from the index.
  EXPECT_TRUE(p->IsBackupNeeded(3, path, recorded, 3));
}

TEST_F(FcpProcessorTest, GroupsAreFoundByTheirMembersInAnyOrder) {
  auto p = MakeFcp("");
  // A group needs at least one member.
  EXPECT_EQ(p->AddGroup({}), -3);
  EXPECT_EQ(p->AddGroup({2, 0, 1}), 0);
  // Members are compared as a set, so the same three in another order find group 0 and add
  // nothing.
  EXPECT_EQ(p->AddGroup({1, 2, 0}), 0);
  EXPECT_EQ(p->AddGroup({0, 1}), 1);
  // rfind with position 0 looks at the start of the text alone, which makes this a test for the
  // prefix.
  EXPECT_EQ(p->Group(0).idText.rfind("GROUP_", 0), 0u);
  // Renumbering folds the group that holds all of another's members.
  EXPECT_EQ(p->UpdateEDLInternalIDs({{2, 5}}), 0);
  // Clip 2 became 5, so group 0 now holds 0, 1 and 5. That includes both members of group 1, which
  // is why group 0 is folded and group 1 is not.
  EXPECT_EQ(p->Group(0).members, (std::set<int32_t>{0, 1, 5}));
  EXPECT_TRUE(p->Group(0).folded);
  EXPECT_FALSE(p->Group(1).folded);
}

TEST_F(FcpProcessorTest, InAndOutPointsAreHalvedForInterlacedClips) {
  auto p = MakeFcp("");
  VrkMXFInfoEx info = FcpClipInfo();
  ASSERT_EQ(p->AddUnfinishedClip(&info, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kNone), 0);
  // The second clip is progressive in a frame system, so its points must pass through unhalved.
  info.m_nProgressive = 1;
  info.m_nVideoSystem = 6;
  ASSERT_EQ(p->AddUnfinishedClip(&info, "", "D:\\Media\\clip02.mov", "", qvn::media::WrapperType::kNone), 1);
  struct Case {
    int32_t index, fileIn, fileDuration, clipIn, clipDuration;
    int expectIn, expectDuration, expectMarkIn, expectMarkLength;
  };
  // In this form the second number is a duration. With -1 for the clip's own range, the marks
  // cover the whole file: 200 and 100 fields become 100 and 50. A given range of 220 and 40
  // becomes a mark at 110 with length 20, and the file's points stay as before.
  const Case cases[] = {{0, 200, 100, -1, -1, 100, 50, 100, 50},
                        {0, 200, 100, 220, 40, 100, 50, 110, 20},
                        {1, 200, 100, -1, -1, 200, 100, 200, 100}};
  for (const Case& c : cases) {
    ASSERT_EQ(p->SetClipInOut(c.index, c.fileIn, c.fileDuration, c.clipIn, c.clipDuration), 0);
    const _sFCPNLEInfos& r = p->Clip(c.index);
    EXPECT_EQ(r.inPoint, c.expectIn);
    EXPECT_EQ(static_cast<int>(r.duration), c.expectDuration);
    EXPECT_EQ(r.markIn, c.expectMarkIn);
    EXPECT_EQ(r.markLength, c.expectMarkLength);
    // The audio length follows the halved duration, so it has to be recalculated whenever the
    // points change.
    EXPECT_EQ(r.audioLength, r.duration * 1920);
  }
  EXPECT_EQ(p->SetClipInOut(2, 0, 10), -5);
  // Without the clip range, the last number is the out point, not a duration: 400 to 500 is 100
  // fields, so the record starts at frame 200 and lasts 50 frames.
  EXPECT_EQ(p->SetClipInOut(0, 400, 500), 0);  // the timeline's used fields
  EXPECT_EQ(p->Clip(0).inPoint, 200);
  EXPECT_EQ(p->Clip(0).duration, 50u);
}

TEST_F(FcpProcessorTest, TheTimelineFileIsNamedAfterTheFirstClipAndDeletingItSparesOtherFiles) {
  // The target ends in a backslash, so it names a folder and the file name has to come from the
  // first clip.
  auto p = MakeFcp("<EDLTargetPath isActive='true'>C:\\edl\\</EDLTargetPath>");
  sTimeLineInfo info;
  EXPECT_EQ(p->GenerateTimeLine(nullptr), -1);
  EXPECT_EQ(p->GenerateTimeLine(&info), -1);  // no clip to name the file
  VrkMXFInfoEx clip = FcpClipInfo();
  ASSERT_EQ(p->AddUnfinishedClip(&clip, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kNone), 0);
  ASSERT_EQ(p->CreateTimeLine(1), 0);
  // The element starts at source field 2000, the clip's own in point, and uses 100 of its 200
  // fields.
  ASSERT_EQ(p->AddElementToTrack(fcp_test::Media(0, 100, 2000), 0, false), 0);
  ASSERT_EQ(p->GenerateTimeLine(&info), 0);
  // After the file is written, the configured folder gives way to the full path of the file.
  EXPECT_EQ(p->GetEDLTargetPath(), "C:\\edl\\clip01.xml");
  const fs::path written = Local("C:\\edl\\clip01.xml");
  ASSERT_TRUE(fs::exists(written));
  EXPECT_EQ(xmeml_check::SchemaErrors(written), "");
  EXPECT_EQ(xmeml_check::XPath(written, "count(/xmeml/clip)"), "1");
  EXPECT_EQ(xmeml_check::XPath(written, "count(/xmeml/sequence//clipitem)"), "1");
  // The name begins like the timeline's own file, so a deletion that went by the prefix would take
  // this file too.
  const fs::path foreign = Local("C:\\edl\\clip01_x.xml");
  qvn::testsupport::WriteFile(foreign, "not ours");
  EXPECT_TRUE(p->DeleteEDL());
  EXPECT_FALSE(fs::exists(written));
  EXPECT_TRUE(fs::exists(foreign));
}

TEST_F(FcpProcessorTest, AnInactiveTargetBuildsTheTimelineButWritesNothing) {
  auto p = MakeFcp("<EDLTargetPath isActive='false'>C:\\edl\\seq.xml</EDLTargetPath>");
  VrkMXFInfoEx clip = FcpClipInfo();
  ASSERT_EQ(p->AddUnfinishedClip(&clip, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kNone), 0);
  // The element is accepted on track 0 without a call to CreateTimeLine before it.
  ASSERT_EQ(p->AddElementToTrack(fcp_test::Media(0, 100, 2000), 0, false), 0);
  const sTimeLineInfo info;
  // Success is reported although nothing is written, so callers cannot tell from the code alone
  // that a file exists.
  EXPECT_EQ(p->GenerateTimeLine(&info), 0);
  // Even the folder must not be created.
  EXPECT_FALSE(fs::exists(Local("C:\\edl")));
}

// A changed speed stretches the track by duration x denominator /
// numerator; a sound that is not a filler also gets its key points, its
// source start and start plus that length.
TEST(FcpTimeline, ChangedSpeedsStretchTheTrackAndSetASoundsKeyPoints) {
  // At 200% the length is 100 x 100 / 200 = 50, and a sound that starts at 40 gets the key points
  // 40 and 90. At 50% it is 200, giving 40 and 240. A numerator of 0 cannot be divided by, so the
  // length stays 100, yet the key points are still set. Pictures and fillers stretch without key
  // points.
  const struct {
    const char* what;
    int kind;
    bool filler;
    int numerator;
    int denominator;
    uint32_t length;
    std::set<int32_t> keyPoints;
  } cases[] = {
      {"picture at 200%", _sSeqElem::kVideo, false, 200, 100, 50, {}},
      {"sound at 200%", _sSeqElem::kAudio, false, 200, 100, 50, {40, 90}},
      {"sound at 50%", _sSeqElem::kAudio, false, 50, 100, 200, {40, 240}},
      {"sound of no speed", _sSeqElem::kAudio, false, 0, 100, 100, {40, 140}},
      {"sound filler at 200%", _sSeqElem::kAudio, true, 200, 100, 50, {}},
      {"sound at normal speed", _sSeqElem::kAudio, false, 100, 100, 100, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CVrkNLEFCPTimeLineManager timeline;
    _sSeqElem e = fcp_test::Media(0, 100, 40, c.kind);
    // This flag is what marks a filler, and it suppresses the key points.
    e.isGenerated = c.filler ? 1 : 0;
    e.speedNumerator = c.numerator;
    e.speedDenominator = c.denominator;
    ASSERT_EQ(timeline.AddElementToTrack(e, 0, false), 0);
    EXPECT_EQ(timeline.GetMaxTrackLength(-1, -1), c.length);
    const auto* elements = timeline.GetTrackElements(0);
    // The pointer must be checked with a fatal assertion, since the lines below read through it.
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->size(), 1u);
    EXPECT_EQ(elements->front().keyPoints, c.keyPoints);
    EXPECT_EQ(elements->front().length, 100);  // the element keeps its own duration
  }
}

TEST_F(FcpProcessorTest, TimelineOperationsAndEffects) {
  auto p = MakeFcp("");
  // A timeline needs at least one track, and a negative track number is refused with the same
  // code.
  EXPECT_EQ(p->CreateTimeLine(0), -11);
  EXPECT_EQ(p->AddElementToTrack(fcp_test::Media(0, 10, 0), -1, false), -11);
  ASSERT_EQ(p->CreateTimeLine(2), 0);
  _sSeqElem fast = fcp_test::Media(0, 100, 0);
  fast.speedNumerator = 200;
  ASSERT_EQ(p->AddElementToTrack(fast, 0, false), 0);
  // The denominator keeps its default of 100, so 100 units at 200% take up 50 on the track.
  EXPECT_EQ(p->GetMaxTrackLength(), 50);
  auto mix = p->CreateEffect(kFxVideoMix);
  // Fatal on purpose: the next line dereferences the effect, and its cast to the transition type
  // is unchecked.
  ASSERT_NE(mix, nullptr);
  static_cast<CVrkNLETransitionEffect*>(mix.get())->alignment = CVrkNLETransitionEffect::kCentred;
  ASSERT_EQ(p->AddElementToTrack(fcp_test::Transition(mix, 10), 0, false), 0);
  // A transition overlaps its neighbours, so its length of 10 shortens the track from 50 to 40.
  EXPECT_EQ(p->GetMaxTrackLength(), 40);
  // An unsupported kind gives null and no exception; callers have to test the result.
  EXPECT_EQ(p->CreateEffect(3), nullptr);
  // Each supported kind has to yield an object with a Final Cut side, because the generator
  // refuses a transition without one.
  for (int kind : {1, 2, 4, 5, 100, 101, 500}) EXPECT_NE(nle_fcp::FcpSide(p->CreateEffect(kind).get()), nullptr);
  EXPECT_TRUE(p->IsTargetFormatValid(qvn::media::WrapperType::kMxfOp1a, qvn::media::OvxVideoCodecOf(31)));
  EXPECT_FALSE(p->IsTargetFormatValid(qvn::media::WrapperType::kVrkMxf, qvn::media::OvxVideoCodecOf(31)));
  EXPECT_FALSE(p->IsTargetFormatValid(qvn::media::WrapperType::kMxfXdcam, qvn::media::OvxVideoCodecOf(2)));
  EXPECT_EQ(p->RemoveClip(0), -1);
}

// Everything on the system's clock shares one tick sequence: ids made in the
// same millisecond by two processors (clip records, groups, sequences) still
// differ, while a given clock's ticks are taken as they come.
TEST(FcpIds, IdsOnTheSystemClockNeverRepeatAndAGivenClockIsKept) {
  std::set<std::string> ids;
  for (int i = 0; i < 200; ++i) {
    ids.insert(nle_fcp::NewIdText({}));
    // The first six characters are the GROUP_ prefix. Without it, a group's identifier can be
    // compared with the bare texts, and a repeat between the two sorts would show.
    ids.insert(_sFCPGroup().idText.substr(6));
  }
  EXPECT_EQ(ids.size(), 400u);
  const nle_fcp::IdClock fixed = fcp_test::FixedIds();
  // The second part of the text is the tick in hex. It rises from 03E8 to 03E9 and 03EA over these
  // three lines, so the uses of one given clock share its count and each identifier takes one
  // tick.
  EXPECT_EQ(nle_fcp::NewIdText(fixed), "5F5E1000-03E8-0000-060E-2B347F7F2A80");
  EXPECT_EQ(_sFCPNLEInfos(fixed).clipId, "ID_5F5E1000-03E9-0000-060E-2B347F7F2A80");
  EXPECT_EQ(_sFCPGroup(fixed).idText, "GROUP_5F5E1000-03EA-0000-060E-2B347F7F2A80");
}

}  // namespace

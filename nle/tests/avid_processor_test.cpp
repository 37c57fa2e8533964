// The Avid target: configuration, clip records and their AAF files, the
// writers' UMIDs, OP-Atom media reuse and the backup decision.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "jobs/model/NLEStatus.h"
#include "nle/AvidProcessor.h"
#include "nle/tests/AvidFixtures.h"
#include "platform/aaf/Aaf.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/document.h"
#include "toolbox/xmlpp/element.h"
#include "toolbox/xmlpp/xmlwrapper.h"
#include "writers/avid/AvidOPAtomWriterCommon.h"
#include "writers/avid/common/Umid.h"
#include "writers/avid/tests/UmidTexts.h"

namespace fs = std::filesystem;
using qvn::avid::test::ProbeUmid;
using qvn::avid::test::RecordUmid;
using avid_test::ClipInfo;
using avid_test::Make;

namespace {

// Turns the outcome of building a processor into a number the tests can compare: the status code
// of a thrown NLEStatus, or 0 when Make accepts the configuration. An exception of another type
// passes through and fails the test.
int StatusOf(const std::string& children) {
  try {
    Make(children);
  } catch (const NLEStatus& s) {
    return s.GetStatusCode();
  }
  return 0;
}

// A writer record of one video and two audio files in `folder`.
std::string WriterRecord(const std::string& folder, int written = 100) {
  // The folder is joined to the file names as plain text, so it must end in a separator. The audio
  // files share the CLIP stem with the video file, and `written` is the sample count the writer
  // reports.
  return avid_test::WriterRecord(folder + "CLIP_V01.mxf", {folder + "CLIP_A01.mxf", folder + "CLIP_A02.mxf"}, 0,
                                 written);
}

// The mob id text an AAF dump gives a UMID text.
std::string DumpedMobId(const std::string& umidText) {
  // The text must parse, because the result is dereferenced without a check. Each byte becomes two
  // lowercase hex digits with no separators, so `h` needs two characters and the terminator. A
  // different case or a dot between bytes would make the search in the dump miss.
  std::string hex = "urn:smpte:umid:";
  const auto umid = qvn::avid::ParseUmid(umidText);
  for (uint8_t b : *umid) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    hex += h;
  }
  return hex;
}

// Reads an AAF file back through the library and gives its text dump. The check is an EXPECT
// because an ASSERT can't be used in a function that returns a value. If reading leaves no root
// the dump is empty, so later searches fail instead of following a null pointer.
std::string Dump(const fs::path& file) {
  const std::string bytes = qvn::testsupport::ReadFile(file);
  aaf::Ptr<aaf::Object> root;
  EXPECT_EQ(aaf::ReadImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), root), 0) << file;
  return root ? aaf::Dump(*root) : std::string();
}

TEST(AvidProcessorConfiguration, ReadsTheTargetAndTheCheckIn) {
  const struct {
    const char* xml;
    bool checkIn, edl;
    const char* path;
    const char* uri;
    const char* workgroup;
    const char* host;
    bool umidIds;
  } cases[] = {
      {"", false, false, "", "", "", "", false},
      {"<EDLTargetPath isActive='FALSE'>D:\\Edl\\</EDLTargetPath>", false, true, "D:\\Edl\\", "", "", "", false},
      {"<EDLTargetPath isActive='false'>D:\\Edl\\</EDLTargetPath>", false, false, "", "", "", "", false},
      {"<CheckIn isActive='TRUE' uri='interplay://WG1'/>", false, false, "", "interplay://WG1/", "", "", false},
      {"<CheckIn isActive='true' uri='interplay://WG1' host='http://h/ws'/>", true, false, "", "interplay://WG1/", "",
       "http://h/ws", false},
      {"<CheckIn isActive='true' uri='interplay://WG1/Projects' host='http://h/ws?wsdl' "
       "masterIdGeneration='BasedOnUmID'/>",
       true, false, "", "interplay://WG1/Projects/", "WG1", "http://h/ws", true},
      {"<CheckIn isActive='false' host='?wsdl' masterIdGeneration='basedonumid'/>", false, false, "", "/", "", "?wsdl",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.xml);
    const auto p = Make(c.xml);
    EXPECT_EQ(p->NeedToCheckIn(), c.checkIn);
    // A row that expects a path expects an EDL as well, whatever its flag says.
    EXPECT_EQ(p->NeedToGenerateEdl(), c.edl || *c.path != '\0');
    EXPECT_EQ(p->GetEDLTargetPath(), c.path);
    EXPECT_EQ(p->GetURI(), c.uri);
    EXPECT_EQ(p->GetWorkgroup(), c.workgroup);
    EXPECT_EQ(p->GetHost(), c.host);
    EXPECT_EQ(p->MaterialIdsFromUmid(), c.umidIds);
  }
  // An active check-in needs both a URI and a host. Each of these two lacks one of them and is
  // refused with 21015 while the processor is built, before a clip can be added.
  EXPECT_EQ(StatusOf("<CheckIn isActive='true' host='http://h/ws'/>"), 21015);
  EXPECT_EQ(StatusOf("<CheckIn isActive='true' uri='interplay://WG1/'/>"), 21015);
  EXPECT_THROW(CVrkNLEAvidProcessor(nullptr), NLEStatus);
  std::string extension;
  Make("")->GetNLEFileExtension(extension);
  EXPECT_EQ(extension, ".aaf");
}

// Gives each test a temporary directory of its own. Folder() ends in a slash because the tests
// build paths by appending names to it.
class AvidClips : public ::testing::Test {
 protected:
  std::string Folder() const { return dir.Path().string() + "/"; }
  qvn::testsupport::TempDir dir;
};

TEST_F(AvidClips, AddClipWritesOneAafPerClipWithTheWritersUmids) {
  // The target names job.aaf, but for a clip only its folder counts: the file is edl/CLIP_V01.aaf,
  // after the media. The folder edl does not exist yet, so AddClip also has to create it.
  const auto p = Make("<EDLTargetPath>" + Folder() + "edl/job.aaf</EDLTargetPath>");
  const VrkMXFInfoEx info = ClipInfo(Folder() + "CLIP_V01.mxf");
  const std::string record = WriterRecord(Folder());
  // An id of -1 appends a clip and returns its new id, which is its index, here 0.
  EXPECT_EQ(p->AddClip(&info, record, -1, "", ""), 0);
  const fs::path aaf = dir.Path() / "edl" / "CLIP_V01.aaf";
  ASSERT_TRUE(fs::exists(aaf));
  EXPECT_EQ(p->Clip(0).aafFilePath, aaf.string());
  const std::string dump = Dump(aaf);
  // The five UMIDs from the writer's record must turn up as mob ids in the file. If the processor
  // made ids of its own, the AAF would no longer point at the media that was written.
  for (int n = 1; n <= 5; ++n) EXPECT_NE(dump.find(DumpedMobId(RecordUmid(n))), std::string::npos) << n;
  // An independent reader opens the file.
  const auto ole = qvn::testsupport::RunCommand(
      {QVN_SYSTEM_PYTHON, "-c", "import olefile,sys; sys.exit(0 if olefile.isOleFile(sys.argv[1]) else 1)",
       aaf.string()});
  EXPECT_TRUE(ole.Ok()) << ole.err;

  // Later check-ins refill the clip and rewrite its file; new clips append.
  const std::string first = qvn::testsupport::ReadFile(aaf);
  // Passing an existing id refills that clip in place and returns the same id. Only the written
  // count differs, 150 after 100, so a change in the file's bytes comes from the media duration.
  EXPECT_EQ(p->AddClip(&info, WriterRecord(Folder(), 150), 0, "", ""), 0);
  EXPECT_EQ(p->Clip(0).writtenVideoSamples, 150);
  EXPECT_NE(qvn::testsupport::ReadFile(aaf), first) << "the known media duration follows the writer";
  // The same clip and record with -1 make a second entry: clips are not matched by name or
  // content.
  EXPECT_EQ(p->AddClip(&info, record, -1, "", ""), 1);
  // An unknown id and a record without usable video files both give -5, a null info gives -3. None
  // of these calls leaves a clip behind, which is why the count below is still 2.
  EXPECT_EQ(p->AddClip(&info, record, 5, "", ""), -5);
  EXPECT_EQ(p->AddClip(nullptr, record, -1, "", ""), -3);
  EXPECT_EQ(p->AddClip(&info, "<FormatWriterInfo><VideoFiles>x</VideoFiles></FormatWriterInfo>", -1, "", ""), -5);
  EXPECT_EQ(p->ClipCount(), 2u);
  // Nothing was checked in: no reference.
  EXPECT_EQ(p->GetReferenceId(0), "-1");
  EXPECT_EQ(p->GetReferenceId(7), "-1");

  // Removal deletes the AAF and marks the clip, but keeps its slot, so the ids of later clips stay
  // valid. Removing it again succeeds and does nothing more. Id 2 was never given out and returns
  // -1.
  EXPECT_EQ(p->RemoveClip(0), 0);
  EXPECT_FALSE(fs::exists(aaf));
  EXPECT_TRUE(p->Clip(0).removed);
  EXPECT_EQ(p->RemoveClip(0), 0);
  EXPECT_EQ(p->RemoveClip(2), -1);
}

TEST_F(AvidClips, AafPathFollowsTheTargetAndTheMediaName) {
  // The AAF path is the target up to its last slash or backslash, then the media's name without
  // folder and with .aaf for its extension. In the first row "edl/job.aaf" and
  // "m/CLIP0001_V01.mxf" give "edl/CLIP0001_V01.aaf": job.aaf and the folder m both drop out.
  const struct {
    std::string target;
    std::string media;
    std::string aaf;
  } cases[] = {
      {Folder() + "edl/job.aaf", Folder() + "m/CLIP0001_V01.mxf", Folder() + "edl/CLIP0001_V01.aaf"},
      {Folder() + "edl/", Folder() + "m/CLIP0001_V01.mxf", Folder() + "edl/CLIP0001_V01.aaf"},
      {Folder() + "edl\\", "CLIP_V01.mxf", Folder() + "edl\\CLIP_V01.aaf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const auto p = Make("<EDLTargetPath>" + c.target + "</EDLTargetPath>");
    // SaveAAfToDisk takes the name from the clip's own file list, so a record with one video name
    // is enough here. On success it stores the path it used in aafFilePath, which other methods
    // rely on to find the file.
    AvidNLEInfos clip;
    clip.videoTrackCount = 1;
    clip.videoFileNames = {c.media};
    const uint8_t bytes[] = {1, 2, 3};
    ASSERT_TRUE(p->SaveAAfToDisk(&clip, nullptr, bytes, sizeof bytes));
    EXPECT_EQ(clip.aafFilePath, c.aaf);
    // The length is given explicitly so that the expected text is exactly the three raw bytes.
    EXPECT_EQ(qvn::testsupport::ReadFile(c.aaf), std::string("\1\2\3", 3));
  }
  // Active without a path: beside the media.
  const auto beside = Make("<EDLTargetPath/>");
  // Without a video file the first audio file gives the name and, as there is no target path, the
  // folder too.
  AvidNLEInfos audioOnly;
  audioOnly.audioFileNames = {Folder() + "CLIP_A01.mxf"};
  const uint8_t bytes[] = {7};
  ASSERT_TRUE(beside->SaveAAfToDisk(&audioOnly, nullptr, bytes, 1));
  EXPECT_EQ(audioOnly.aafFilePath, Folder() + "CLIP_A01.aaf");
  // A target too short to hold the media's name is refused.
  const auto drive = Make("<EDLTargetPath>D:</EDLTargetPath>");
  EXPECT_FALSE(drive->SaveAAfToDisk(&audioOnly, nullptr, bytes, 1));
  // A null buffer is refused even with a size of zero.
  EXPECT_FALSE(CVrkNLEAvidProcessor::WriteBufferToFile(Folder() + "x.aaf", nullptr, 0));
}

TEST_F(AvidClips, AUnwritableTargetFailsTheClipWith25830) {
  // A regular file stands where the target needs a folder, so "file/sub/" cannot be created and
  // the write must fail, whatever rights the user running the test has.
  qvn::testsupport::WriteFile(dir.Path() / "file", "x");
  const auto p = Make("<EDLTargetPath>" + Folder() + "file/sub/</EDLTargetPath>");
  const VrkMXFInfoEx info = ClipInfo(Folder() + "CLIP_V01.mxf");
  // Caught by hand because the status code matters, not just the type. ADD_FAILURE lets the test
  // go on to the checks after the block.
  try {
    p->AddClip(&info, WriterRecord(Folder()), -1, "", "");
    ADD_FAILURE() << "no status";
  } catch (const NLEStatus& s) {
    EXPECT_EQ(s.GetStatusCode(), 25830);
  }
  // The record stays registered, without a file.
  ASSERT_EQ(p->ClipCount(), 1u);
  EXPECT_EQ(p->GetReferenceId(0), "-1");
}

TEST_F(AvidClips, InOutTrackNamesAndAudioBits) {
  const auto p = Make("");
  VrkMXFInfoEx info = ClipInfo("");
  info.m_nAudioChannels = 0;
  ASSERT_EQ(p->AddUnfinishedClip(&info, "", "", "", qvn::media::WrapperType::kNone), 0);
  // Held by reference, so the checks below see what each later call changes in the stored clip.
  AvidNLEInfos& clip = p->Clip(0);
  // These two are preconditions for the numbers below. A clip that is not frame counted has its
  // fields halved to frames, and an in point of 0 makes the locator's shift equal to the new in
  // point.
  ASSERT_FALSE(clip.frameCounted);
  ASSERT_EQ(clip.inPoint, 0);
  clip.locators.AddLocator(L"kick", L"", "#FF0000", 100, L"", L"", L"");
  // The arguments are in fields: start 100 and length 50, not an out point. Halved, they give in
  // point 50 and duration 25. kWhole for both marks makes them cover the whole clip, hence mark in
  // 50 and length 25. The locator at frame 100 moves to 100 - 50 = 50.
  EXPECT_EQ(p->SetClipInOut(0, 100u, 50u, CVrkNLEAvidProcessor::kWhole, CVrkNLEAvidProcessor::kWhole), 0);
  // Locators follow the new in point (frames).
  EXPECT_EQ(clip.locators.GetLocatorsList()->front().dwPosition, 50u);
  EXPECT_EQ(clip.inPoint, 50);
  EXPECT_EQ(clip.duration, 25u);
  EXPECT_EQ(clip.markIn, 50);
  EXPECT_EQ(clip.markLength, 25);
  // Audio length is in samples: 25 frames of 1920 samples each, at 48000 samples and 25 frames a
  // second.
  EXPECT_EQ(clip.audioLength, 48000u);
  EXPECT_EQ(clip.audioMarkLength, 25u);
  EXPECT_EQ(p->SetClipInOut(1, 0u, 0u, 0u, 0u), -5);
  EXPECT_EQ(p->SetClipTrackNames(0, {"V1", "A1"}), 0);
  EXPECT_EQ(clip.trackNames, (std::vector<std::string>{"V1", "A1"}));
  EXPECT_EQ(p->SetClipTrackNames(-1, {}), -5);
  p->SetAudioBits(24, 0);
  // There is no clip 3. The call returns nothing, so the test can only see that clip 0 keeps its
  // 24 bits.
  p->SetAudioBits(8, 3);
  EXPECT_EQ(clip.audioBitsPerSample, 24);
  EXPECT_EQ(p->SetCurrentInternalID(1), -1);
  EXPECT_EQ(p->SetCurrentInternalID(0), 0);
}

TEST(AvidMedia, OpAtomFileNames) {
  // With a lowercase .mxf a track suffix is added, or replaces one already there, so a video name
  // can serve as the base for its audio files. Track numbers have at least two digits and grow
  // when needed, as in A100. With an uppercase .MXF a video name is left alone and an audio suffix
  // overwrites the last four characters: CLIP0001 loses "0001" and becomes CLIP_A02. Names too
  // short for this come back unchanged.
  const struct {
    const char* base;
    int video, track;
    const char* name;
  } cases[] = {
      {"E:\\Media\\CLIP0001.mxf", 1, 1, "E:\\Media\\CLIP0001_V01.mxf"},
      {"E:\\Media\\CLIP0001.mxf", 0, 3, "E:\\Media\\CLIP0001_A03.mxf"},
      {"E:\\Media\\CLIP0001_V01.mxf", 0, 12, "E:\\Media\\CLIP0001_A12.mxf"},
      {"E:\\Media\\CLIP0001_V01.mxf", 0, 100, "E:\\Media\\CLIP0001_A100.mxf"},
      {"E:\\Media\\CLIP0001.MXF", 1, 1, "E:\\Media\\CLIP0001.MXF"},
      {"E:\\Media\\CLIP0001.MXF", 0, 2, "E:\\Media\\CLIP_A02.MXF"},
      {"SHORT", 0, 2, "SHORT"},
      {"", 1, 1, ""},
  };
  for (const auto& c : cases) {
    char out[260];
    CVrkNLEAvidProcessor::GetFileName(c.base, c.video, c.track, out);
    EXPECT_STREQ(out, c.name) << c.base << " " << c.track;
  }
  // The buffer starts as "x" so that the empty result proves a null base name still writes to it.
  char out[260] = "x";
  CVrkNLEAvidProcessor::GetFileName(nullptr, 1, 1, out);
  EXPECT_STREQ(out, "");
}

TEST(AvidMedia, UnfinishedClipFromMetadata) {
  const auto p = Make("");
  // No writer has run, so all the clip's values come from this metadata. In and out are fields:
  // 100 and 300 give in point 50 and (300 - 100) / 2 = 100 frames, which is 100 * 1920 = 192000
  // audio samples.
  VrkMXFInfoEx info;
  info.m_nVideoStandard = 2;
  info.m_nVideoSystem = 3;
  info.m_nVideoCodec = qvn::media::OvxVideoCodecOf(20);
  // Two videos are announced, yet the clip gets one video track and one video file.
  info.m_byNumberOfVideos = 2;
  info.m_nAudioChannels = 2;
  info.m_nIn = 100;
  info.m_nOut = 300;
  EXPECT_EQ(p->AddUnfinishedClip(nullptr, "", "", "", qvn::media::WrapperType::kNone), -3);
  ASSERT_EQ(p->AddUnfinishedClip(&info, "E:\\M\\SRC.mxf", "", "", qvn::media::WrapperType::kNone), 0);
  const AvidNLEInfos& r = p->Clip(0);
  EXPECT_EQ(r.videoTrackCount, 1);
  EXPECT_EQ(r.inPoint, 50);
  EXPECT_EQ(r.duration, 100u);
  EXPECT_EQ(r.audioLength, 192000u);
  EXPECT_EQ(r.videoFileNames, (std::vector<std::string>{"E:\\M\\SRC_V01.mxf"}));
  EXPECT_EQ(r.audioFileNames, (std::vector<std::string>{"E:\\M\\SRC_A01.mxf", "E:\\M\\SRC_A02.mxf"}));
  // Zero says that nothing has been written yet. It differs from -1, which a new record holds and
  // which UseExistingMedia sets.
  EXPECT_EQ(r.writtenVideoSamples, 0);
  // The tape and material UMIDs exist as soon as the clip is registered, so a writer set up later
  // can be given the same ids as the AAF.
  ASSERT_TRUE(r.tapeUmid && r.materialUmid);
  // One base name renames the video and all audio files. Its _V01 is replaced for each audio
  // track, so the second becomes NEW_A02.
  EXPECT_EQ(p->UpdateClipFileNames(0, "F:\\N\\NEW_V01.mxf"), 0);
  EXPECT_EQ(p->Clip(0).audioFileNames[1], "F:\\N\\NEW_A02.mxf");
  EXPECT_EQ(p->UpdateClipFileNames(1, "x"), -1);
  // A clip record names the clip from the base name when it has no name.
  VrkMXFClipInfo clip{};
  // The marks are fields too: 120 / 2 = 60 for the mark in, and (220 - 120) / 2 = 50 for the
  // length. The clip name is the base name without folder, extension and _V01.
  clip.m_nShortIn = 120;
  clip.m_nShortOut = 220;
  info.AddClipInfo(clip);
  ASSERT_EQ(p->AddUnfinishedClip(&info, "E:\\M\\SRC_V01.mxf", "", "", qvn::media::WrapperType::kNone), 1);
  EXPECT_EQ(p->Clip(1).clipName, L"SRC");
  EXPECT_EQ(p->Clip(1).markIn, 60);
  EXPECT_EQ(p->Clip(1).markLength, 50);
}

// The UMID texts under `parent` of the document, in document order.
void CollectUmids(const MSXMLWrapper2::CXmlNode& node, std::vector<std::string>& out) {
  // Tests for the prefix only, so numbered elements such as OPAtomAudioUMID16 match. Groups such
  // as AudioUMIDs do not match and add no text of their own, but are still searched below.
  if (node.GetNodeName().rfind("OPAtom", 0) == 0) out.push_back(node.GetText());
  const auto children = node.GetChildNodes();
  for (std::size_t i = 0; children && i < children->GetLength(); ++i) CollectUmids(*children->GetItem(i), out);
}

// A parent that does not exist gives the same empty list as one without UMIDs, so tests that
// expect texts also check how many there are.
std::vector<std::string> UmidTexts(MSXMLWrapper2::CXml& doc, const std::string& parent) {
  std::vector<std::string> out;
  const auto node = doc.SelectSingleNode(parent);
  if (node && !node->IsNull()) CollectUmids(*node, out);
  return out;
}

TEST(AvidMedia, WriterSetUpCarriesTheClipsUmids) {
  const auto p = Make("");
  VrkMXFInfoEx info = ClipInfo("");
  ASSERT_EQ(p->AddUnfinishedClip(&info, "", "", "", qvn::media::WrapperType::kNone), 0);
  MSXMLWrapper2::CXml empty;
  EXPECT_EQ(p->AppendWriterInitializationXML(nullptr, 0), -4);
  // A document without a root gets VrkBlockWriterCfg as its root element.
  ASSERT_EQ(p->AppendWriterInitializationXML(&empty, 0), 0);
  ASSERT_EQ(empty.GetRootNode()->GetNodeName(), "VrkBlockWriterCfg");
  const auto first = UmidTexts(empty, "/VrkBlockWriterCfg");
  ASSERT_EQ(first.size(), 19u);  // 1 video, 16 audio, tape, material
  // A UMID has 32 bytes: 64 hex digits and 31 separators make 95 characters.
  for (const auto& t : first) EXPECT_EQ(t.size(), 95u) << t;
  // The material UMID comes last and is the one stored in the clip, not one made just for the
  // document.
  EXPECT_EQ(first[18], qvn::avid::FormatUmid(*p->Clip(0).materialUmid));
  EXPECT_EQ(empty.SelectNodes("/VrkBlockWriterCfg/AudioUMIDs/OPAtomAudioUMID16")->GetLength(), 1u);

  // The same clip twice: the same texts, here under the encoder's element.
  MSXMLWrapper2::CXml encoder;
  ASSERT_TRUE(encoder.LoadXml("<Cfg><VrkEncoderCfg/></Cfg>"));
  ASSERT_EQ(p->AppendWriterInitializationXML(&encoder, 0), 0);
  // Equal lists show that the first call stored its UMIDs in the clip. If each call made new ones,
  // a second set-up would no longer match the media of the first.
  EXPECT_EQ(UmidTexts(encoder, "/Cfg/VrkEncoderCfg/VrkBlockWriterCfg"), first);

  // An unknown id is refused, not given the clip selected before.
  MSXMLWrapper2::CXml other;
  ASSERT_TRUE(other.LoadXml("<VrkBlockWriterCfg/>"));
  EXPECT_EQ(p->AppendWriterInitializationXML(&other, 4), -3);
  EXPECT_TRUE(UmidTexts(other, "/VrkBlockWriterCfg").empty());

  // A clip not registered yet: a fresh material UMID, or none when the
  // writer derives it from the clip's UMID.
  ASSERT_EQ(p->AppendWriterInitializationXML(&other, -1), 0);
  EXPECT_EQ(UmidTexts(other, "/VrkBlockWriterCfg").size(), 1u);
  const auto derived = Make("<CheckIn masterIdGeneration='BasedOnUmID'/>");
  MSXMLWrapper2::CXml untouched;
  ASSERT_TRUE(untouched.LoadXml("<VrkBlockWriterCfg/>"));
  // Leaving the UMID out is a success, so a caller cannot tell from the 0 whether anything was
  // added.
  EXPECT_EQ(derived->AppendWriterInitializationXML(&untouched, -1), 0);
  EXPECT_FALSE(untouched.GetRootNode()->HasChildNodes());
  MSXMLWrapper2::CXml none;
  // This processor has no clips at all, so id 0 is unknown to it.
  EXPECT_EQ(derived->AppendWriterInitializationXML(&none, 0), -3);
}

// The writer configuration the program builds: the processor's elements
// join the root's, and the OP-Atom writer reads the clip's UMIDs back.
TEST(AvidMedia, WriterConfigurationGivesTheWriterTheClipsUmids) {
  const auto p = Make("");
  VrkMXFInfoEx info = ClipInfo("");
  ASSERT_EQ(p->AddUnfinishedClip(&info, "", "", "", qvn::media::WrapperType::kNone), 0);
  xmlpp::Document doc;
  xmlpp::Element* root = doc.create_root_node("VrkBlockWriterCfg");
  // Put in before the processor adds its elements, to show that they join what the root already
  // holds and do not replace it.
  root->add_child("OPAtomTapeName")->set_child_text("TAPE 7");
  ASSERT_TRUE(p->AppendWriterInitialization(*root, 0));
  AvidWriterConfig config;
  // The document goes through its text form, so the reader parses what a writer would be handed.
  // The temporary string lives until the call ends, which is long enough for c_str().
  AvidOPAtomWriterCommon::ReadWriterConfig(doc.write_to_string().c_str(), nullptr, config);
  AvidNLEInfos& clip = p->Clip(0);
  EXPECT_EQ(config.tapeName, "TAPE 7");
  ASSERT_EQ(config.videoUmids.size(), 1u);
  // The getter makes a UMID when there is none, but a new one could not equal the text already
  // read. A match therefore proves that the clip held this UMID before the configuration was
  // written.
  EXPECT_EQ(config.videoUmids[0], qvn::avid::FormatUmid(*clip.GetVideoUMID(0)));
  ASSERT_EQ(config.audioUmids.size(), 16u);
  EXPECT_EQ(config.audioUmids[15], qvn::avid::FormatUmid(*clip.audioUmids[15]));
  EXPECT_EQ(config.tapeUmid, qvn::avid::FormatUmid(*clip.GetTapeUMID()));
  EXPECT_EQ(config.materialUmid, qvn::avid::FormatUmid(*clip.GetMaterialUMID()));
  // An unknown clip adds nothing.
  xmlpp::Document other;
  xmlpp::Element* bare = other.create_root_node("VrkBlockWriterCfg");
  EXPECT_FALSE(p->AppendWriterInitialization(*bare, 3));
  EXPECT_TRUE(bare->get_children().empty());
}

TEST(AvidMedia, BackupDecision) {
  const auto p = Make("");
  VrkMXFInfoEx dest = ClipInfo("");
  ASSERT_EQ(p->AddUnfinishedClip(&dest, "/m/SRC_V01.mxf", "", "", qvn::media::WrapperType::kNone), 0);
  // Start 20 and length 100 in fields are frames 10 to 60, the range the source has to cover.
  ASSERT_EQ(p->SetClipInOut(0, 20, 100, CVrkNLEAvidProcessor::kWhole, CVrkNLEAvidProcessor::kWhole), 0);
  // The clip uses frames 10 to 60 of a source spanning fields 0 to 200.
  const auto source = [&] { return ClipInfo("/m/SRC_V01.mxf"); };
  // Each row changes one thing from the "reused" row, so a wrong answer points at one rule. Target
  // 9 fits the source and 3 does not, while 0 is unknown and does not force a backup. "starts
  // later" puts the source's in at field 40, frame 20, after the clip's frame 10. "ends earlier"
  // puts its out at field 100, frame 50, before frame 60.
  struct Case {
    const char* name;
    std::string path;
    std::function<void(VrkMXFInfoEx&)> change;
    int target;
    bool backup;
  } cases[] = {
      {"reused", "/m/SRC_V01.mxf", [](VrkMXFInfoEx&) {}, 9, false},
      {"unknown target", "/m/SRC_V01.mxf", [](VrkMXFInfoEx&) {}, 0, false},
      {"other folder", "/n/SRC_V01.mxf", [](VrkMXFInfoEx&) {}, 9, true},
      {"no path", "", [](VrkMXFInfoEx&) {}, 9, true},
      {"wrapper", "/m/SRC_V01.mxf", [](VrkMXFInfoEx& s) { s.m_nFileFormatHiRes = 3; }, 9, true},
      {"other target", "/m/SRC_V01.mxf", [](VrkMXFInfoEx&) {}, 3, true},
      {"codec", "/m/SRC_V01.mxf", [](VrkMXFInfoEx& s) { s.m_nVideoCodec = qvn::media::OvxVideoCodecOf(20); }, 9, true},
      {"bitrate", "/m/SRC_V01.mxf", [](VrkMXFInfoEx& s) { s.m_nVideoBitrate = 1; }, 9, true},
      {"resolution", "/m/SRC_V01.mxf", [](VrkMXFInfoEx& s) { s.m_nVideoStandard = 2; }, 9, true},
      {"starts later", "/m/SRC_V01.mxf", [](VrkMXFInfoEx& s) { s.m_nIn = 40; }, 9, true},
      {"ends earlier", "/m/SRC_V01.mxf", [](VrkMXFInfoEx& s) { s.m_nOut = 100; }, 9, true},
  };
  for (const auto& c : cases) {
    VrkMXFInfoEx s = source();
    c.change(s);
    EXPECT_EQ(p->IsBackupNeeded(0, c.path, s, c.target), c.backup) << c.name;
  }
  // For a clip that does not exist the answer is to back up, even though path, source and target
  // all fit.
  EXPECT_TRUE(p->IsBackupNeeded(1, "/m/SRC_V01.mxf", source(), 9));
  EXPECT_TRUE(p->IsFileFormatValid(9));
  EXPECT_FALSE(p->IsFileFormatValid(7));
  EXPECT_TRUE(p->IsTargetFormatValid(qvn::media::WrapperType::kAvidOpAtom));
  EXPECT_FALSE(p->IsTargetFormatValid(qvn::media::WrapperType::kMpegTransportStream));
  // With a codec given, wrapper and codec must both be accepted. Codec 103 passes in OP-Atom and
  // codec 6 fails in the same wrapper.
  EXPECT_TRUE(p->IsTargetFormatValid(qvn::media::WrapperType::kAvidOpAtom, qvn::media::OvxVideoCodecOf(103)));
  EXPECT_FALSE(p->IsTargetFormatValid(qvn::media::WrapperType::kAvidOpAtom, qvn::media::OvxVideoCodecOf(6)));
  EXPECT_FALSE(p->IsTargetFormatValid(qvn::media::WrapperType::kMxfXdcam, qvn::media::OvxVideoCodecOf(5)));
}

// OP-Atom media made by ffmpeg: a DNxHD video file and two PCM files.
class OpAtomFixture : public ::testing::Test {
 protected:
  // OP-Atom holds one track per file, hence three runs of ffmpeg. The reel name makes the muxer
  // write a tape package, which is the only thing `reel` changes. The DNxHD encoder accepts only
  // certain mixes of size, rate and bitrate, so change these values together.
  void Make(bool reel) {
    const std::string meta = reel ? " -metadata reel_name=TAPE01" : "";
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=1920x1080:rate=25 -t 0.2 -c:v dnxhd -b:v 120M "
                             "-pix_fmt yuv422p -f mxf_opatom" + meta + " '" + Path("V01") + "'");
    for (const char* a : {"A01", "A02"})
      qvn::testsupport::Ffmpeg("-f lavfi -i sine -t 0.2 -c:a pcm_s16le -ar 48000 -f mxf_opatom '" + Path(a) + "'");
  }
  // The _V01 and _A01 endings matter: the audio files are found from the video file's name.
  std::string Path(const std::string& track) const { return (dir.Path() / ("CLIP_" + track + ".mxf")).string(); }
  // The expected ids are read by ffprobe, so they do not depend on the reader under test.
  std::string Probed(const std::string& track, const std::string& tag) const {
    return qvn::testsupport::Ffprobe(Path(track)).Value("TAG:" + tag);
  }
  std::string Text(const qvn::avid::Umid& u) const { return ProbeUmid(qvn::avid::FormatUmid(u)); }
  qvn::testsupport::TempDir dir;
};

TEST_F(OpAtomFixture, ExistingMediaGivesTheClipItsMobIds) {
  Make(true);
  // The fixture's own Make hides the free function of that name, so the leading :: is needed to
  // build a processor.
  const auto p = ::Make("");
  VrkMXFInfoEx info = ClipInfo("");
  ASSERT_EQ(p->AddUnfinishedClip(&info, "/elsewhere/CLIP.mxf", "", "", qvn::media::WrapperType::kNone), 0);
  // A null path, an unknown clip and a missing file are all refused with -1.
  EXPECT_EQ(p->UseExistingMedia(0, nullptr), -1);
  EXPECT_EQ(p->UseExistingMedia(1, Path("V01").c_str()), -1);
  EXPECT_EQ(p->UseExistingMedia(0, (Path("V01") + ".none").c_str()), -1);
  // Only the video path is passed. The audio ids checked below come from the A01 and A02 files
  // beside it, and the names under /elsewhere are replaced.
  ASSERT_EQ(p->UseExistingMedia(0, Path("V01").c_str()), 0);
  const AvidNLEInfos& r = p->Clip(0);
  EXPECT_EQ(r.videoFileNames.front(), Path("V01"));
  EXPECT_EQ(r.writtenVideoSamples, -1);
  EXPECT_EQ(Text(*r.materialUmid), Probed("V01", "material_package_umid"));
  EXPECT_EQ(Text(*r.tapeUmid), Probed("V01", "reel_umid"));
  EXPECT_EQ(Text(*r.videoUmid), Probed("V01", "file_package_umid"));
  EXPECT_EQ(Text(*r.audioUmids[0]), Probed("A01", "file_package_umid"));
  EXPECT_EQ(Text(*r.audioUmids[1]), Probed("A02", "file_package_umid"));
  // The edit handler's form: the media last judged for the clip.
  EXPECT_FALSE(p->IsBackupNeeded(0, Path("V01"), ClipInfo(Path("V01")), 9));
  EXPECT_EQ(p->UseExistingMedia(0), 0);
}

TEST_F(OpAtomFixture, MediaWithoutATapeIsRefusedAfterItsMaterialId) {
  Make(false);
  const auto p = ::Make("");
  VrkMXFInfoEx info = ClipInfo("");
  ASSERT_EQ(p->AddUnfinishedClip(&info, "", "", "", qvn::media::WrapperType::kNone), 0);
  // The material id is taken over before the missing tape is noticed, and the failed call does not
  // restore the old one. After a -1 the clip may therefore hold ids from the media it refused.
  EXPECT_EQ(p->UseExistingMedia(0, Path("V01").c_str()), -1);
  EXPECT_EQ(Text(*p->Clip(0).materialUmid), Probed("V01", "material_package_umid"));
}

}  // namespace

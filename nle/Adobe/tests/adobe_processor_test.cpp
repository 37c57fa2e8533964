// The Adobe processor on a sandboxed data root: packets handed to the media
// writer for movies, side files for every other clip, records kept apart,
// generateXMP off, plain paths without mappings, argument errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "jobs/model/NLEStatus.h"
#include "nle/Adobe/AdobeProcessor.h"
#include "nle/Adobe/tests/XmpPacketReader.h"
#include "nle/FCP/tests/ClipInfoFixture.h"
#include "nle/FCP/tests/FcpFixtures.h"
#include "nle/models/tests/XmemlCheck.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace fs = std::filesystem;
using nle_test::kVrk;
using nle_test::Packet;
using nle_test::PacketFiles;

namespace {

// ATTRIBUTES is pasted directly after the name attribute and so must begin with a space. The
// configuration document is gone when this returns; the tests use a processor that outlives it.
std::unique_ptr<CVrkNLEAdobeProcessor> Make(const std::string& inner = "", const std::string& attributes = "") {
  MSXMLWrapper2::CXml doc;
  const std::string text = "<NLE name='Adobe'" + attributes + ">" + inner + "</NLE>";
  EXPECT_TRUE(doc.LoadXml(text.c_str())) << text;
  return std::make_unique<CVrkNLEAdobeProcessor>(doc.GetRootNode().get(), fcp_test::FixedIds());
}

// OWNER ends up as the packet's Owner property, which is how the tests tell whose metadata a
// packet or side file holds and whether it was rewritten.
VrkMXFInfoEx Clip(const std::string& owner, const std::string& target = "D:\\Media\\clip01.mov") {
  return nle_test::ClipWithInfos("<Other_Clip_Infos><Owner>" + owner + "</Owner></Other_Clip_Infos>", 3, 1800000,
                                 1800500, target);
}

std::string WriterInfo(const std::string& path) {
  return "<FormatWriterInfo><VideoFileName>" + path + "</VideoFileName><AudioTracks>2</AudioTracks>"
         "<VideoWidth>1920</VideoWidth><VideoHeight>1080</VideoHeight></FormatWriterInfo>";
}

// The set-up document a media writer is given: the encoder's element holds
// the block writer's.
std::unique_ptr<MSXMLWrapper2::CXml> WriterSetup() {
  // Each call gives a fresh document, so the elements counted after one
  // AppendWriterInitializationXML cannot come from an earlier call.
  auto doc = std::make_unique<MSXMLWrapper2::CXml>();
  EXPECT_TRUE(doc->LoadXml("<VrkTranscoderCfg><VrkEncoderCfg/></VrkTranscoderCfg>"));
  return doc;
}

// The texts come in the order of the node list. A null list gives an empty vector, so a test can
// check for an absent element with empty().
std::vector<std::string> TextsAt(MSXMLWrapper2::CXml& doc, const std::string& xpath) {
  std::vector<std::string> texts;
  const auto nodes = doc.SelectNodes(xpath);
  for (std::size_t i = 0; nodes && i < nodes->GetLength(); ++i) texts.push_back(nodes->GetItem(i)->GetTextContent());
  return texts;
}

// The root member is constructed before SetUp runs, so the media folder is created under the
// sandboxed root. Every test gets its own fixture object and with it a new root.
class AdobeProcessorTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(Local("D:\\Media")); }
  static fs::path Local(const std::string& windowsPath) { return qvn::platform::MapWindowsPath(windowsPath); }
  qvn::testsupport::ScopedRoot root;
};

TEST(AdobeConfiguration, KindFormatsAndTheXmpSwitch) {
  EXPECT_THROW(CVrkNLEAdobeProcessor(nullptr), NLEStatus);
  // The value is matched by case: "False" leaves the packets on and "false" turns them off. A
  // missing attribute means on.
  const struct {
    const char* attributes;
    bool xmp;
  } switches[] = {{"", true}, {" generateXMP='true'", true}, {" generateXMP='False'", true},
                  {" generateXMP='false'", false}};
  for (const auto& s : switches) EXPECT_EQ(Make("", s.attributes)->GeneratesXmp(), s.xmp) << s.attributes;

  auto p = Make("<EDLTargetPath isActive='true' doOverwrite='true'>C:\\edl\\seq.xml</EDLTargetPath>");
  EXPECT_EQ(p->GetNLEType(), NleKind::kAdobe);
  EXPECT_EQ(p->GetEDLTargetPath(), "C:\\edl\\seq.xml");
  std::string extension;
  p->GetNLEFileExtension(extension);
  EXPECT_EQ(extension, ".xml");
  // The sweeps go past the accepted codes on both sides, so a format accepted by mistake within
  // the range shows up as well as one that is lost.
  for (int f = 0; f <= 12; ++f)
    EXPECT_EQ(p->IsFileFormatValid(f), f == 2 || f == 3 || f == 4 || f == 11) << "file format " << f;
  for (int t = 0; t <= 15; ++t)
    EXPECT_EQ(p->IsTargetFormatValid(qvn::media::WrapperTypeOf(t)), t == 1 || t == 2 || t == 6 || t == 14) << "target format " << t;
  // Picture 4 is accepted for target 6 but refused for 7 and 0, and target 6 refuses pictures 1,
  // 12 and 3. The answer therefore depends on the pair and not on either code alone.
  const struct {
    int target, picture;
    bool valid;
  } pairs[] = {{6, 4, true}, {6, 11, true}, {6, 31, true}, {6, 1, false}, {6, 12, false},
               {6, 3, false}, {14, 8, true}, {7, 4, false}, {0, 4, false}};
  for (const auto& c : pairs)
    EXPECT_EQ(p->IsTargetFormatValid(qvn::media::WrapperTypeOf(c.target), qvn::media::OvxVideoCodecOf(c.picture)), c.valid) << c.target << "/" << c.picture;
}

TEST(AdobePaths, PlainWithoutMappingsAndMappedAsFinalCutOtherwise) {
  auto plain = Make();
  std::string out;
  // Without mappings only the backslashes change. The blank and the '#' stay as they are, with no
  // "file:" in front and no escaping.
  plain->MapMediaPath("D:\\Media\\a b#1.mov", out);
  EXPECT_EQ(out, "D:/Media/a b#1.mov");
  // A folder name with a character outside ASCII is replaced as a whole by "UNICODE"; the drive
  // and the file name are kept.
  plain->MakeLocalFileUrl("", "D:\\Média\\clip.mov", out);
  EXPECT_EQ(out, "D:/UNICODE/clip.mov");
  plain->MakeLocalFileUrl("/Volumes/Media/", "D:\\Media\\clip.mov", out);
  EXPECT_EQ(out, "D:/Media/clip.mov");  // the root plays no part without mappings

  auto mapped = Make("<PathsToMap><PathToMap unc='D:\\Media\\' unix='/Volumes/Media/'/></PathsToMap>");
  // The mapped prefix "D:\Media\" becomes "/Volumes/Media/", the rest "sub\a.mov" gets forward
  // slashes, and "file:" goes in front.
  mapped->MapMediaPath("D:\\Media\\sub\\a.mov", out);
  EXPECT_EQ(out, "file:/Volumes/Media/sub/a.mov");
  // Once a mapping is configured, a path outside it gives an empty string and does not fall back
  // to the plain form.
  mapped->MapMediaPath("E:\\Other\\a.mov", out);
  EXPECT_EQ(out, "");
  mapped->MakeLocalFileUrl("/Volumes/Media/", "D:\\Media\\Clips\\a.mov", out);
  EXPECT_EQ(out, "file:/Volumes/Media/Clips/a.mov");

  // The flag selects plain paths: true returns the path untouched, false gives what the Final Cut
  // generator gives. The last check shows that this generator does change such a path, so the
  // equality before it is not met by two untouched strings.
  EXPECT_EQ(CVrkNLEAdobeGenerator(true).MakePathUrl("D:/Media/a b#1.mov"), "D:/Media/a b#1.mov");
  EXPECT_EQ(CVrkNLEAdobeGenerator(false).MakePathUrl("file:/Volumes/a b#1.mov"),
            CVrkNLEFCPGenerator().MakePathUrl("file:/Volumes/a b#1.mov"));
  EXPECT_NE(CVrkNLEAdobeGenerator(false).MakePathUrl("file:/Volumes/a b#1.mov"), "file:/Volumes/a b#1.mov");
}

// A movie takes its packet inside: the unfinished clip's packet file is
// named in the writer's set-up, rewritten when the clip is finished, and
// removed with the processor. No xmeml and no side file are written.
TEST_F(AdobeProcessorTest, AMovieClipHandsItsPacketFileToTheWriter) {
  // Declared outside the inner block so that the file can still be looked for after the processor
  // has been destroyed.
  fs::path file;
  {
    auto p = Make();
    const VrkMXFInfoEx clip = Clip("first");
    // The return value is the new clip's index, which the later calls take to find the record and
    // its packet file.
    ASSERT_EQ(p->AddUnfinishedClip(&clip, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kQuickTimeReference), 0);
    ASSERT_EQ(PacketFiles().size(), 1u);
    file = PacketFiles().front();
    EXPECT_EQ(p->Clip(0).xmpPacketFile, file.string());
    EXPECT_NE(qvn::testsupport::ReadFile(file).find("<?xpacket begin"), std::string::npos);
    EXPECT_EQ(Packet(qvn::testsupport::ReadFile(file)).Get(kVrk, "Owner"), "first");

    auto setup = WriterSetup();
    // The set-up held only the empty encoder element, so the block writer's element and the packet
    // file's name inside it are added by this call.
    ASSERT_EQ(p->AppendWriterInitializationXML(setup.get(), 0), 0);
    EXPECT_EQ(TextsAt(*setup, "/VrkTranscoderCfg/VrkEncoderCfg/VrkBlockWriterCfg/XMPPacketFile"),
              std::vector<std::string>{file.string()});
    EXPECT_EQ(TextsAt(*setup, "//FCPClipID").size(), 1u);  // the Final Cut set-up is kept

    fs::remove(file);  // the movie writer deletes the packet file it embedded
    const VrkMXFInfoEx finished = Clip("finished");
    // The packet is built again from the clip passed here, so Owner goes from "first" to
    // "finished". It is written under the name the record already holds, which is why the same
    // path exists again after the removal above.
    ASSERT_EQ(p->AddClip(&finished, WriterInfo("D:\\Media\\clip01.mov"), 0, "", ""), 0);
    ASSERT_TRUE(fs::exists(file));
    const std::string packet = qvn::testsupport::ReadFile(file);
    // A packet meant for a movie keeps its xpacket wrapper, unlike the text of a side file.
    EXPECT_NE(packet.find("<?xpacket begin"), std::string::npos);
    EXPECT_EQ(Packet(packet).Get(kVrk, "Owner"), "finished");
    EXPECT_FALSE(fs::exists(Local("D:\\Media\\clip01.mov.xmp")));
    EXPECT_FALSE(fs::exists(Local("D:\\Media\\clip01.xml")));
    // Finishing by index updates the existing record and adds none.
    EXPECT_EQ(p->ClipCount(), 1u);
  }
  // The processor went out of scope with the block above, and the packet file written at the
  // finish went with it.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(PacketFiles().empty());
}

// Two clips in flight keep their own packet files: each set-up names its
// clip's file, which holds that clip's metadata.
TEST_F(AdobeProcessorTest, ClipsInFlightNeverShareAPacket) {
  auto p = Make();
  const VrkMXFInfoEx a = Clip("owner-a", "D:\\Media\\a.mov");
  const VrkMXFInfoEx b = Clip("owner-b", "D:\\Media\\b.mov");
  ASSERT_EQ(p->AddUnfinishedClip(&a, "", "D:\\Media\\a.mov", "", qvn::media::WrapperType::kQuickTimeReference), 0);
  ASSERT_EQ(p->AddUnfinishedClip(&b, "", "D:\\Media\\b.mov", "", qvn::media::WrapperType::kQuickTime), 1);
  EXPECT_EQ(PacketFiles().size(), 2u);
  // The order of the cases matters. Index -1 stands for the clip last asked for by its index:
  // after 1 it gives owner-b, after 0 it gives owner-a. The last case also shows that -1 is not
  // simply the clip added last, which would be owner-b.
  const struct {
    int index;
    const char* owner;
  } cases[] = {{0, "owner-a"}, {1, "owner-b"}, {-1, "owner-b"}, {0, "owner-a"}, {-1, "owner-a"}};
  for (const auto& c : cases) {
    auto setup = WriterSetup();
    ASSERT_EQ(p->AppendWriterInitializationXML(setup.get(), c.index), 0) << c.index;
    const auto named = TextsAt(*setup, "//XMPPacketFile");
    // Exactly one name is expected, so a set-up that listed both clips' files would fail here
    // before any owner is compared.
    ASSERT_EQ(named.size(), 1u) << c.index;
    EXPECT_EQ(Packet(qvn::testsupport::ReadFile(named[0])).Get(kVrk, "Owner"), c.owner) << c.index;
  }
  // A set-up without the encoder's element takes the block writer's at the
  // root.
  MSXMLWrapper2::CXml bare;
  ASSERT_TRUE(bare.LoadXml("<Cfg/>"));
  ASSERT_EQ(p->AppendWriterInitializationXML(&bare, 1), 0);
  EXPECT_EQ(TextsAt(bare, "/Cfg/VrkBlockWriterCfg/XMPPacketFile"), std::vector<std::string>{p->Clip(1).xmpPacketFile});
}

// Any other clip gets "<media>.xmp" when finished, without the packet
// wrapper; an existing side file is kept. A finished clip without a record
// writes its side file, keeps no record and returns 0.
TEST_F(AdobeProcessorTest, OtherClipsGetASideFileWhenFinished) {
  auto p = Make();
  const VrkMXFInfoEx clip = Clip("side");
  // Same media path as in the movie test, but with a target format that takes no packet inside. It
  // is the format passed here, not the extension "mov", that decides between packet file and side
  // file.
  ASSERT_EQ(p->AddUnfinishedClip(&clip, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kVrkMxf), 0);
  EXPECT_TRUE(PacketFiles().empty());
  auto setup = WriterSetup();
  // Having no packet to hand over is not an error: the call returns 0 and adds no packet element.
  ASSERT_EQ(p->AppendWriterInitializationXML(setup.get(), 0), 0);
  EXPECT_TRUE(TextsAt(*setup, "//XMPPacketFile").empty());
  // The suffix is added to the full file name, so "clip01.mov" gives "clip01.mov.xmp" and not
  // "clip01.xmp".
  const fs::path side = Local("D:\\Media\\clip01.mov.xmp");
  EXPECT_FALSE(fs::exists(side));

  ASSERT_EQ(p->AddClip(&clip, WriterInfo("D:\\Media\\clip01.mov"), 0, "", ""), 0);
  ASSERT_TRUE(fs::exists(side));
  const std::string first = qvn::testsupport::ReadFile(side);
  EXPECT_EQ(first.find("<?xpacket"), std::string::npos);
  EXPECT_EQ(Packet(first).Get(kVrk, "Owner"), "side");
  // Finishing the same clip again with another owner succeeds, yet the side file must stay equal
  // to the first text, with "side" as its owner.
  const VrkMXFInfoEx again = Clip("again");
  ASSERT_EQ(p->AddClip(&again, WriterInfo("D:\\Media\\clip01.mov"), 0, "", ""), 0);
  EXPECT_EQ(qvn::testsupport::ReadFile(side), first);
  EXPECT_FALSE(fs::exists(Local("D:\\Media\\clip01.xml")));

  const VrkMXFInfoEx loose = Clip("loose", "D:\\Media\\loose.mxf");
  // Index -1 means a clip without a record here. The writer information is empty, so the media
  // name comes from the clip's target name, which gives "loose.mxf.xmp".
  EXPECT_EQ(p->AddClip(&loose, "", -1, "", ""), 0);
  EXPECT_EQ(Packet(qvn::testsupport::ReadFile(Local("D:\\Media\\loose.mxf.xmp"))).Get(kVrk, "Owner"), "loose");
  // Still the one record made by AddUnfinishedClip; the loose clip left none behind.
  EXPECT_EQ(p->ClipCount(), 1u);
  // Without a target name the writer's media file names it.
  VrkMXFInfoEx unnamed = Clip("unnamed", "");
  // The target name is empty, so VideoFileName from the writer information takes its place. With
  // both missing, the next call has no name for the side file and returns -1.
  EXPECT_EQ(p->AddClip(&unnamed, WriterInfo("D:\\Media\\w.mov"), -1, "", ""), 0);
  EXPECT_TRUE(fs::exists(Local("D:\\Media\\w.mov.xmp")));
  EXPECT_EQ(p->AddClip(&unnamed, "", -1, "", ""), -1);  // nothing names the media
  EXPECT_TRUE(PacketFiles().empty());
}

TEST_F(AdobeProcessorTest, WithoutXmpTheResultsAreTheFinalCutOnesAndNothingIsWritten) {
  auto p = Make("", " generateXMP='false'");
  const VrkMXFInfoEx clip = Clip("none");
  // A movie format on purpose: with the switch on, this call would write a packet file.
  ASSERT_EQ(p->AddUnfinishedClip(&clip, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kQuickTimeReference), 0);
  auto setup = WriterSetup();
  ASSERT_EQ(p->AppendWriterInitializationXML(setup.get(), 0), 0);
  EXPECT_TRUE(TextsAt(*setup, "//XMPPacketFile").empty());
  EXPECT_EQ(TextsAt(*setup, "//FCPClipID").size(), 1u);
  EXPECT_EQ(p->AddClip(&clip, WriterInfo("D:\\Media\\clip01.mov"), 0, "", ""), 0);
  // The clip without a record still reports 0, although no side file is written for it.
  EXPECT_EQ(p->AddClip(&clip, "", -1, "", ""), 0);
  EXPECT_TRUE(PacketFiles().empty());
  EXPECT_FALSE(fs::exists(Local("D:\\Media\\clip01.mov.xmp")));
  EXPECT_FALSE(fs::exists(Local("D:\\Media\\clip01.xml")));
  EXPECT_EQ(p->ClipCount(), 1u);
}

TEST_F(AdobeProcessorTest, ArgumentErrors) {
  auto p = Make();
  const VrkMXFInfoEx clip = Clip("x");
  // Here -3 covers a null clip, a missing target format and an empty media path alike. None of
  // these calls may leave a record, since the first valid clip further down must still get index
  // 0.
  EXPECT_EQ(p->AddUnfinishedClip(nullptr, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kQuickTimeReference), -3);
  EXPECT_EQ(p->AddUnfinishedClip(&clip, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kNone), -3);  // no target format
  EXPECT_EQ(p->AddUnfinishedClip(&clip, "", "", "", qvn::media::WrapperType::kQuickTimeReference), -3);                       // no media path
  // No clip exists yet, so index 0 is wrong as well. The result -3 instead of -5 shows that the
  // null clip is reported ahead of the unknown index.
  EXPECT_EQ(p->AddClip(nullptr, "", 0, "", ""), -3);
  EXPECT_EQ(p->AddClip(&clip, "", 0, "", ""), -5);
  // The missing document is likewise reported first: -4, and not the -3 that an unknown index
  // gives in this method.
  EXPECT_EQ(p->AppendWriterInitializationXML(nullptr, 0), -4);
  ASSERT_EQ(p->AddUnfinishedClip(&clip, "", "D:\\Media\\clip01.mov", "", qvn::media::WrapperType::kQuickTimeReference), 0);
  // The index is valid now, so -1 comes from the writer information, whose element is never
  // closed.
  EXPECT_EQ(p->AddClip(&clip, "<FormatWriterInfo>", 0, "", ""), -1);  // unreadable writer information
  // An unknown index is -5 here but -3 in AppendWriterInitializationXML, so a caller cannot read
  // the codes without knowing the method.
  EXPECT_EQ(p->AddClip(&clip, "", 3, "", ""), -5);
  auto setup = WriterSetup();
  EXPECT_EQ(p->AppendWriterInitializationXML(setup.get(), 4), -3);  // no such clip
  // The one file belongs to the clip added above: the failed calls neither removed it nor created
  // another.
  EXPECT_EQ(PacketFiles().size(), 1u);
}

// The timeline of the Adobe target is Final Cut's sequence with the media
// paths written plain when no mapping is configured.
TEST_F(AdobeProcessorTest, TheTimelineWritesPlainPathsWithoutMappings) {
  // The blank in the file name makes the difference visible: it stays a blank in the plain path
  // and becomes "%20" in the mapped URL.
  const struct {
    std::string mappings;
    std::string url;
  } cases[] = {{"", "D:/Media/clip 01.mov"},
               {"<PathsToMap><PathToMap unc='D:\\Media\\' unix='/Volumes/Media/'/></PathsToMap>",
                "file:/Volumes/Media/clip%2001.mov"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Both cases write the same sequence file under one root, so overwriting is switched on for
    // the second to replace the first one's. The packets are off because only the timeline matters
    // here.
    auto p = Make("<EDLTargetPath isActive='true' doOverwrite='true'>C:\\edl\\seq.xml</EDLTargetPath>" + c.mappings,
                  " generateXMP='false'");
    const VrkMXFInfoEx clip = Clip("t", "D:\\Media\\clip 01.mov");
    // The clip is added first, then the timeline is created, then an element is put on its track;
    // GenerateTimeLine writes the file from all three.
    ASSERT_EQ(p->AddUnfinishedClip(&clip, "", "D:\\Media\\clip 01.mov", "", qvn::media::WrapperType::kQuickTimeReference), 0);
    ASSERT_EQ(p->CreateTimeLine(1), 0);
    ASSERT_EQ(p->AddElementToTrack(fcp_test::Media(0, 100, 2000), 0, false), 0);
    const sTimeLineInfo info;
    ASSERT_EQ(p->GenerateTimeLine(&info), 0);
    const fs::path written = Local("C:\\edl\\seq.xml");
    ASSERT_TRUE(fs::exists(written));
    // The XPath string() of a node set takes its first node, so this reads the first file's path.
    EXPECT_EQ(xmeml_check::XPath(written, "string(//file/pathurl)"), c.url);
  }
}

}  // namespace

// The Avid writers' common functions: configuration, names, registry
// defaults, the writer report read back by the NLE export's reader.

#include <gtest/gtest.h>

#include <string>

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "writers/avid/AvidOPAtomWriterCommon.h"
#include "writers/avid/common/FormatWriterInfo.h"

namespace {

using qvn::platform::RegHive;
using qvn::platform::Registry;
using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;

constexpr const char* kUserCommonKey = "Software\\Vrk Systems\\Common";
// Holds the older ClipsTapeNameXPath value, which computeTapeName moves to the Common key above.
constexpr const char* kUserProductKey = "Software\\Vrk Systems\\Quorvane";

// A data root of its own: the registry lives below it.
struct IsolatedRegistry {
  // Members are built in declaration order and root takes its value from dir, so dir has to stay
  // first. Destruction runs the other way, root before dir.
  TempDir dir;
  ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
  // Each call makes a new Registry over the same directory, so a test and the writer code meet
  // through what is stored there, not through a shared object.
  Registry Reg() const { return Registry(dir.Path() / "registry"); }
};

// Puts the given elements at the depth where the tape name XPaths look: Vrk_Metadatas,
// Clips_Infos, Clip, Tarro_Clip_Infos. The argument goes in unescaped, so it has to be well-formed
// XML itself.
std::string Metadata(const std::string& tarroInfos) {
  return "<Vrk_Metadatas><Clips_Infos><Clip><Tarro_Clip_Infos>" + tarroInfos +
         "</Tarro_Clip_Infos></Clip></Clips_Infos></Vrk_Metadatas>";
}

TEST(AvidWriterConfig, ReadsUmidListsByElementChildren) {
  // The line breaks and indents put text nodes between the elements. The lists of one and two
  // UMIDs below come out right only if the reader passes over that text when it counts children.
  const std::string indented =
      "<VrkBlockWriterCfg>\n  <VideoUMIDs>\n    <OPAtomVideoUMID1>v1</OPAtomVideoUMID1>\n  </VideoUMIDs>\n"
      "  <AudioUMIDs>\n    <OPAtomAudioUMID1>a1</OPAtomAudioUMID1>\n    <OPAtomAudioUMID2>a2</OPAtomAudioUMID2>\n"
      "  </AudioUMIDs>\n  <OPAtomTapeUMID>t</OPAtomTapeUMID>\n  <OPAtomProjectName>P</OPAtomProjectName>\n"
      "</VrkBlockWriterCfg>";
  AvidWriterConfig c;
  c.tapeName = "kept";
  AvidOPAtomWriterCommon::ReadWriterConfig(indented.c_str(), nullptr, c);
  EXPECT_EQ((std::vector<std::string>{"v1"}), c.videoUmids);
  EXPECT_EQ((std::vector<std::string>{"a1", "a2"}), c.audioUmids);
  EXPECT_TRUE(c.dataUmids.empty());
  EXPECT_EQ("t", c.tapeUmid.value_or(""));
  // An element that is absent leaves the optional without a value, which callers can tell from an
  // empty string.
  EXPECT_FALSE(c.materialUmid);
  EXPECT_EQ("P", c.projectName);
  EXPECT_EQ("kept", c.tapeName) << "an absent element keeps the earlier value";

  // VideoUMIDs has two element children here, but the second is X and not OPAtomVideoUMID2. One
  // gap empties the whole list, so v1 is not kept either.
  AvidWriterConfig gap;
  AvidOPAtomWriterCommon::ReadWriterConfig(
      "<VrkBlockWriterCfg><VideoUMIDs><OPAtomVideoUMID1>v1</OPAtomVideoUMID1><X/></VideoUMIDs></VrkBlockWriterCfg>",
      nullptr, gap);
  EXPECT_TRUE(gap.videoUmids.empty()) << "the second numbered element is missing";

  // Start from a filled configuration: text that does not parse has to leave the audio list as it
  // was, not clear it.
  AvidWriterConfig unchanged = c;
  AvidOPAtomWriterCommon::ReadWriterConfig("<VrkBlockWriterCfg", nullptr, unchanged);
  EXPECT_EQ(c.audioUmids, unchanged.audioUmids);
}

TEST(AvidWriterConfig, DerivesOpenUmidsFromTheClipMetadata) {
  AvidWriterConfig c;
  const std::string meta = Metadata(
      "<Ovx_ClipIdSrc>SRC12345678</Ovx_ClipIdSrc><Ovx_Short_IN_LTC_str_Vrk>05-MAR-2014 10:11:12:13</Ovx_Short_IN_LTC_str_Vrk>"
      "<Ovx_UmID>ABCDEFGH1234</Ovx_UmID>");
  // With no configuration text, both UMIDs have to come from the clip's source id, timecode and
  // UMID in the metadata.
  AvidOPAtomWriterCommon::ReadWriterConfig(nullptr, meta.c_str(), c);
  ASSERT_TRUE(c.tapeUmid);
  ASSERT_TRUE(c.materialUmid);
  // 95 characters are 32 bytes written as two hex digits each, with 31 separators between them: 64
  // + 31.
  EXPECT_EQ(95u, c.tapeUmid->size());
  EXPECT_NE(*c.tapeUmid, *c.materialUmid);
  // Derivation fills a material UMID that has no value; one that is already set stays, though the
  // same metadata would give another.
  AvidWriterConfig given;
  given.materialUmid = "configured";
  AvidOPAtomWriterCommon::ReadWriterConfig(nullptr, meta.c_str(), given);
  EXPECT_EQ("configured", *given.materialUmid);
}

TEST(AvidTapeName, FromConfigurationClipOrXPath) {
  IsolatedRegistry reg;
  // The Common key is made by hand, since the default XPath is expected in it after the loop. All
  // the cases share this registry, so later ones run with whatever earlier ones stored.
  ASSERT_TRUE(reg.Reg().CreateKey(RegHive::CurrentUser, kUserCommonKey));
  const struct {
    const char* name;
    std::string metadata;
    std::string configured;
    std::string expected;
  } cases[] = {
      {"configured wins", Metadata("<Ovx_NumClip>0</Ovx_NumClip>"), "Given", "Given"},
      {"no metadata", "", "", "Tape"},
      {"unparsable metadata", "<Vrk_Metadatas", "", "Tape"},
      {"date and time", Metadata("<Ovx_NumClip>0</Ovx_NumClip><Ovx_Short_IN_LTC_Original_str_Vrk>05-MAR-2014 "
                                 "10:11:12:00</Ovx_Short_IN_LTC_Original_str_Vrk><Ovx_Short_IN_TC_str>10:11:12:13"
                                 "</Ovx_Short_IN_TC_str>"),
       "", "Tape_2014-MAR-05_10h11m12"},
      {"camera label", Metadata("<Ovx_NumClip>x</Ovx_NumClip><Ovx_Camera_Label>CamA</Ovx_Camera_Label>"), "", "CamA"},
      {"clip number: the UMID", Metadata("<Ovx_NumClip>3</Ovx_NumClip><Ovx_UmID>U-1</Ovx_UmID>"), "", "U-1"},
      {"nothing at the XPath", Metadata("<Ovx_NumClip>3</Ovx_NumClip>"), "", "Tape"},
  };
  // The order of preference shows in the cases: a configured name first, then the clip, then
  // "Tape". For clip number 0 the name is built from date and time: 05-MAR-2014 and 10:11:12 give
  // 2014-MAR-05_10h11m12, year first and without the frames. A clip number of x gives the camera
  // label, and 3 gives what the XPath finds, by default the UMID.
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, AvidOPAtomWriterCommon::computeTapeName(c.metadata.c_str(), "", c.configured)) << c.name;
  const auto common = reg.Reg().OpenKey(RegHive::CurrentUser, kUserCommonKey);
  ASSERT_TRUE(common);
  EXPECT_EQ(AvidOPAtomWriterCommon::kDefaultTapeNameXPath, common->ReadString("AvidMxfOPAtomTapeNameXPath", ""));
}

TEST(AvidTapeName, MovesTheOlderXPathValue) {
  IsolatedRegistry reg;
  ASSERT_TRUE(reg.Reg().CreateKey(RegHive::CurrentUser, kUserCommonKey));
  const auto product = reg.Reg().CreateKey(RegHive::CurrentUser, kUserProductKey);
  ASSERT_TRUE(product);
  // The stored path points at Name, not at the UMID, so "Reel 7" can come out only if the older
  // value is used in this very call, not just copied for the next one.
  ASSERT_TRUE(product->SetString("ClipsTapeNameXPath", "//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Name"));
  const std::string meta = Metadata("<Ovx_NumClip>2</Ovx_NumClip><Name>Reel 7</Name>");
  EXPECT_EQ("Reel 7", AvidOPAtomWriterCommon::computeTapeName(meta.c_str(), "", ""));
  EXPECT_FALSE(product->GetString("ClipsTapeNameXPath")) << "the older value is deleted";
  const auto common = reg.Reg().OpenKey(RegHive::CurrentUser, kUserCommonKey);
  EXPECT_EQ("//Vrk_Metadatas/Clips_Infos/Clip/Tarro_Clip_Infos/Name",
            common->ReadString("AvidMxfOPAtomTapeNameXPath", ""));
}

TEST(AvidProjectName, ReadOrCreatedInTheRegistry) {
  IsolatedRegistry reg;
  std::string name;
  AvidOPAtomWriterCommon::InitProjectName(name);
  EXPECT_EQ("", name) << "no Common key: nothing happens";
  const auto common = reg.Reg().CreateKey(RegHive::CurrentUser, kUserCommonKey);
  AvidOPAtomWriterCommon::InitProjectName(name);
  EXPECT_EQ("", name);
  EXPECT_TRUE(common->GetString("AvidProjectName")) << "created empty";
  // 300 characters are more than a 256-character buffer holds, so a read through such a buffer
  // would cut the name.
  ASSERT_TRUE(common->SetString("AvidProjectName", std::string(300, 'p')));
  AvidOPAtomWriterCommon::InitProjectName(name);
  EXPECT_EQ(std::string(300, 'p'), name) << "read at any length";
  // The registry still holds the long name at this point; a name the caller already has must not
  // be replaced by it.
  std::string given = "Mine";
  AvidOPAtomWriterCommon::InitProjectName(given);
  EXPECT_EQ("Mine", given);
}

TEST(AvidClipName, FromCommentsOrTheDestination) {
  // One track suffix is taken off, in either case, along with the extension: clip_V01_V01.mxf
  // keeps its first _V01. Both kinds of path separator count, and a name from the comments beats
  // the path.
  const struct {
    std::string path, comments, expected;
  } cases[] = {
      {"/media/x/clip_V01.mxf", "", "clip"},
      {"/media/x/clip_v01.mxf", "", "clip"},
      {"C:\\media\\clip.mxf", "", "clip"},
      {"/media/x/clip_V01_V01.mxf", "", "clip_V01"},
      {"/media/x/clip_V01.mxf", "From comments", "From comments"},
  };
  for (const auto& c : cases) {
    UserComments uc;
    uc.clipName = c.comments;
    std::string name;
    AvidOPAtomWriterCommon::ComputeClipName(c.path, name, uc);
    EXPECT_EQ(c.expected, name) << c.path;
  }
}

TEST(AvidTextHelpers, ElementsUrlsAndBlanks) {
  const struct {
    std::string xml, expected;
  } elements[] = {
      {"<a><b>1</b></a>", "<a><b>V</b></a>"},
      {"<a><b>1</b><c/><b>2</b></a>", "<a><b>V</b></a>"},  // greedy on one line
      {"<a>\n<b>1</b>\n<b>2</b>\n</a>", "<a>\n<b>V</b>\n<b>V</b>\n</a>"},
      {"<a><c>1</c></a>", "<a><c>1</c></a>"},
  };
  for (const auto& e : elements) {
    std::string xml = e.xml;
    SetXmlElementText("b", "V", xml);
    EXPECT_EQ(e.expected, xml) << e.xml;
  }
  // In a regular expression replacement $1 and $& stand for matched text. Here they must land in
  // the XML as written.
  std::string dollars = "<b>1</b>";
  SetXmlElementText("b", "$1 & $&", dollars);
  EXPECT_EQ("<b>$1 & $&</b>", dollars);
  // The largest 32-bit unsigned value, which would turn into -1 if it passed through a signed int.
  std::string number = "<n>x</n>";
  SetXmlElementNumber("n", 4294967295u, number);
  EXPECT_EQ("<n>4294967295</n>", number);

  const struct {
    std::string url, path;
  } urls[] = {
      {"file://server/share/a/b.mxf", "\\\\server\\share\\a\\b.mxf"},
      {"file:///C:/media/b.mxf", "\\\\C:\\media\\b.mxf"},
      {"C:\\plain", "C:\\plain"},
  };
  for (const auto& u : urls) {
    std::string p = u.url;
    FileUrlToPath(p);
    EXPECT_EQ(u.path, p) << u.url;
  }
  std::string umid(95, 'a');
  // Blanks go to positions 2, 5 and so on up to 92, which makes 31 of them, so 95 - 31 = 64
  // characters remain.
  for (size_t i = 2; i < umid.size(); i += 3) umid[i] = ' ';
  RemoveBlanks(umid);
  EXPECT_EQ(64u, umid.size());
  EXPECT_EQ(std::wstring(L"%%%%-%%%%-%%%%-%%%%"), UniqueNameModel());
}

TEST(AvidWriterInfo, ReadsBackWithTheNleExportReader) {
  AvidClipDescription d;
  d.videoCodec = qvn::media::OvxVideoCodec::kDnxhd;
  d.init.width = 1920;
  d.init.height = 1080;
  d.init.progressive = false;
  d.init.bitRate = 120000000;
  d.init.videoSystem = 3;
  d.videoFiles = {{"/m/c_V01.mxf", "v-umid", 0}};
  // Listed out of order on purpose. After SortFileLists the A01 entry, with its UMID and its
  // offset of 7, has to be first, so the entries must move as a whole.
  d.audioFiles = {{"/m/c_A02.mxf", "a2", 0}, {"/m/c_A01.mxf", "a1", 7}};
  SortFileLists(d);
  d.tapeUmid = "tape";
  d.materialUmid = "material";
  d.clipName = "c";
  d.tapeName = "T";
  d.writtenVideoSamples = 10;
  d.userComments.comments = {{L"Name", L"Value"}};
  const std::string xml = AvidOPAtomWriterCommon::BuildWriterInfoXml(d);
  // The XML is also kept in the description that was passed in, so building it changes d.
  EXPECT_EQ(xml, d.lastWriterInfoXml);
  XmlFormatWriterInfo info;
  info.Analyse(xml);
  EXPECT_EQ(1, info.GetVideoFiles());
  EXPECT_EQ(2, info.GetAudioFiles());
  EXPECT_EQ("/m/c_A01.mxf", info.GetOPAtomAudioFileName(0)) << "sorted by name";
  EXPECT_EQ("a1", info.GetOPAtomAudioUMID(0));
  EXPECT_EQ("v-umid", info.GetOPAtomVideoUMID(0));
  EXPECT_EQ("material", info.GetOPAtomMaterialUMID());
  EXPECT_EQ(10, info.GetWrittenVideoSamples());
  EXPECT_NE(std::string::npos, xml.find("<DNxHDCompressionID>1242</DNxHDCompressionID>"));
  // The duration counts fields when the picture is interlaced: 10 written samples become 20.
  EXPECT_NE(std::string::npos, xml.find("<VideoDuration>20</VideoDuration>")) << "interlaced: two fields a sample";
  EXPECT_NE(std::string::npos, xml.find("<VideoSystem>3</VideoSystem>"));
  EXPECT_EQ(1u, info.GetUserComments().comments.size());
  EXPECT_NE(std::string::npos, xml.find("<OPAtomAudioOffsetToFrameIndexes1>7<")) << "A01 sorts first";
  EXPECT_EQ(std::string::npos, xml.find("OPAtomAudioOffsetToFrameIndexes2")) << "0 offsets are left out";

  // Without audio files the VideoSystem element disappears, although the value is still 3 and the
  // video file is still listed.
  d.audioFiles.clear();
  EXPECT_EQ(std::string::npos, AvidOPAtomWriterCommon::BuildWriterInfoXml(d).find("VideoSystem"));
}

TEST(AvidWriterInfo, DnxhdCompressionIds) {
  // For 8-bit 1080 interlaced the bit rate picks the id: 120 Mbit/s gives 1242 and 185 Mbit/s
  // gives 1243. With flag 0x100 the same 120 Mbit/s gives 1241.
  const struct {
    int width, height;
    bool progressive;
    int bitRate;
    uint32_t flags;
    int id;
  } cases[] = {
      {1920, 1080, false, 120000000, 0, 1242}, {1920, 1080, false, 185000000, 0, 1243},
      {1920, 1080, false, 120000000, 0x100, 1241},  // 10-bit: no rate question
      {1280, 720, true, 90000000, 0, 1252},     {1280, 720, true, 220000000, 0x100, 1250},
  };
  for (const auto& c : cases) {
    AvidClipDescription d;
    d.init.width = c.width;
    d.init.height = c.height;
    d.init.progressive = c.progressive;
    d.init.bitRate = c.bitRate;
    d.init.codecFlags = c.flags;
    EXPECT_EQ(c.id, AvidOPAtomWriterCommon::ComputeDNxHDCompressionId(d)) << c.width << " " << c.bitRate;
  }
}

}  // namespace

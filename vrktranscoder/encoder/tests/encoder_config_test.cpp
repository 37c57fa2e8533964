/*
 * Feeds small XML documents to the configuration reader and checks the settings that come out.
 * CXMLEncoderConfig loads and checks a document, then walks the children of the root and hands
 * each one as a name and value to a callback; in most tests that callback is
 * CommonEncoderConfig::ParseTag, which applies it to a field. The first tests look at the document
 * and the walk themselves, the table covers single tags, and the last ones cover resetting clip
 * metadata and merging the block writer settings.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "toolbox/xmlpp/xmlwrapper.h"
#include "vrktranscoder/encoder/CommonEncoderConfig.h"
#include "vrktranscoder/encoder/XMLEncoderConfig.h"
#include "vrktranscoder/encoder/tests/EncoderTestSupport.h"

using VrkEncoder::CommonEncoderConfig;
using VrkEncoder::CXMLEncoderConfig;

namespace {

// Runs the whole walk over a document and applies the common tags.
CommonEncoderConfig Parse(const std::string& xml, bool* ok = nullptr) {
  // Starts from the defaults, so a tag that is absent, ignored or refused shows up as its default
  // value.
  CommonEncoderConfig cfg;
  CXMLEncoderConfig doc;
  // The steps depend on each other and the chain stops at the first that fails. The callback runs
  // only during the walk, so a document that does not load leaves cfg untouched.
  const bool done = doc.Initialize(xml.c_str()) && doc.CheckXMLConfig() &&
                    doc.ParseXMLConfig("VrkEncoderCfg", [&](const CXMLEncoderConfig::XmlTag& t) { cfg.ParseTag(t); });
  if (ok) *ok = done;
  return cfg;
}

// Adds no filler element, so the tags must not be empty: a root without children fails to parse.
std::string Doc(const std::string& tags) { return "<VrkEncoderCfg>" + tags + "</VrkEncoderCfg>"; }

}  // namespace

TEST(EncoderConfigDocument, NamespacedRootIsAcceptedAndEmptyRootFails) {
  bool ok = false;
  auto cfg = Parse("<VrkEncoderCfg xmlns=\"urn:vrk:encoder\"><VRate>8</VRate></VrkEncoderCfg>", &ok);
  EXPECT_TRUE(ok);
  // The namespace on the root does not get in the way of finding it, and a rate of 8 is taken as
  // megabits.
  EXPECT_EQ(cfg.videoRate, 8000000);

  EncoderLogCapture log;
  Parse("<VrkEncoderCfg></VrkEncoderCfg>", &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.Has("Failed to parse XML Config !! - error: no tag found for config tag VrkEncoderCfg"));

  Parse("<Other><VRate>1</VRate></Other>", &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.Has("TagVrkEncoderCfg not found in xml config !! - error: "));

  Parse("<VrkEncoderCfg><VRate>", &ok);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(log.Has("Failed to parse XML Config !! - error: "));
}

TEST(EncoderConfigDocument, WalkHandsOverTagsInOrderWithTimecodeSystemAndWholeBlockWriterCfg) {
  CXMLEncoderConfig doc;
  ASSERT_TRUE(doc.Initialize(
      "<VrkEncoderCfg><A>x</A><InitialTC TCSys=\"8\">10:00:00:00</InitialTC>"
      "<VrkBlockWriterCfg><Z>1</Z></VrkBlockWriterCfg><B><Nested>n</Nested></B></VrkEncoderCfg>"));
  // Collects copies of the tags, so names and values can be checked after the walk is over.
  std::vector<CXMLEncoderConfig::XmlTag> tags;
  ASSERT_TRUE(doc.ParseXMLConfig("VrkEncoderCfg", [&](const CXMLEncoderConfig::XmlTag& t) { tags.push_back(t); }));
  ASSERT_EQ(tags.size(), 4u);
  EXPECT_EQ(tags[0].name, "A");
  // A tag carries only a name and a value, so the TCSys attribute travels as part of the name,
  // quotes included.
  EXPECT_EQ(tags[1].name, "InitialTC TCSys=\"8\"");
  // This one element is handed over as complete markup with its own tags, so that it can later be
  // merged as a block.
  EXPECT_EQ(tags[2].value, "<VrkBlockWriterCfg><Z>1</Z></VrkBlockWriterCfg>");
  EXPECT_EQ(tags[3].name, "B");  // nested elements are not walked
}

// One row per edge case: tags in, one value read back.
struct ConfigCase {
  const char* label;
  const char* tags;
  // Returning long long lets numbers, flags, enum values and text lengths share one table and one
  // comparison.
  std::function<long long(const CommonEncoderConfig&)> read;
  long long want;
};

// Rates are scaled by their size. A VRate of 8 or 2.5 counts as megabits and gives 8000000 or
// 2500000, a value of 8000000 is already in bits, and a negative one ends as 0. An ARate of 192
// counts as kilobits and gives 192000, while 20 and 400 lie outside that range and are stored as
// they stand. MaxAudiosOut is capped at 16, and -1 means that the tag was absent.
TEST(EncoderConfigTags, EdgeCases) {
  // The system comes from TCSys if present, as with 8. Otherwise the last separator decides: a
  // semicolon gives 4, the drop-frame system, and a colon gives 3.
  const auto vs = [](const CommonEncoderConfig& c) { return static_cast<long long>(c.initialTC.GetVideoSystem()); };
  const auto fields = [](const CommonEncoderConfig& c) { return static_cast<long long>(c.initialTC.GetFieldCount()); };
  // The same clock time has a different field count in each system, so the expected counts are
  // computed by CTimeCode. A plain number such as 500 is instead taken directly as a count of
  // fields.
  const CTimeCode tenHoursDrop(10, 0, 0, 0, false, VrkTbx::VS_NTSC_DROP);
  const CTimeCode tenHoursField(10, 0, 0, 0, false, VrkTbx::VS_FIELD_NTSC);
  // Some rows hold the same tag twice. Tags apply in document order, so the second shows what a
  // later value does: Automatic sets the aspect back to 0, whereas an AVBR of 2 or a Chroma of
  // 4:4:4 leaves the earlier setting in place. FrameRate is resolved against the source system
  // passed as second argument: FULL returns that system, and an unknown number such as 24 is
  // treated as half rate, turning 8 into 5. IDQzl 042b splits into clip number 42 and camera B in
  // upper case, checked together as 42 * 1000 + 66 = 42066.
  const std::vector<ConfigCase> cases = {
      {"VRate megabits", "<VRate>8</VRate>", [](auto& c) { return c.videoRate; }, 8000000},
      {"VRate bits", "<VRate>8000000</VRate>", [](auto& c) { return c.videoRate; }, 8000000},
      {"VRate negative", "<VRate>-3</VRate>", [](auto& c) { return c.videoRate; }, 0},
      {"VRate case-insensitive name", "<vrate>2.5</vrate>", [](auto& c) { return c.videoRate; }, 2500000},
      {"ARate kilobits", "<ARate>192</ARate>", [](auto& c) { return c.audioRate; }, 192000},
      {"ARate below range", "<ARate>20</ARate>", [](auto& c) { return c.audioRate; }, 20},
      {"ARate above range", "<ARate>400</ARate>", [](auto& c) { return c.audioRate; }, 400},
      {"MaxAudiosOut capped", "<MaxAudiosOut>32</MaxAudiosOut>", [](auto& c) { return c.maxAudiosOut; }, 16},
      {"MaxAudiosOut default", "<X/>", [](auto& c) { return c.maxAudiosOut; }, -1},
      {"InitialTC drop separator system", "<InitialTC>10:00:00;00</InitialTC>", vs, 4},
      {"InitialTC drop separator count", "<InitialTC>10:00:00;00</InitialTC>", fields, tenHoursDrop.GetFieldCount()},
      {"InitialTC TCSys system", "<InitialTC TCSys=\"8\">10:00:00;00</InitialTC>", vs, 8},
      {"InitialTC TCSys count", "<InitialTC TCSys=\"8\">10:00:00;00</InitialTC>", fields,
       tenHoursField.GetFieldCount()},
      {"InitialTC colon separator", "<InitialTC>01:00:00:00</InitialTC>", vs, 3},
      {"InitialTC four fields is invalid", "<InitialTC>01:00:00</InitialTC>",
       [](auto& c) { return c.initialTC.IsValid() ? 1 : 0; }, 0},
      {"InitialTC field count", "<InitialTC TCSys=\"3\">500</InitialTC>", fields, 500},
      {"TargetRes HD1080p", "<TargetRes>HD1080p</TargetRes>", [](auto& c) { return c.resolutionClass; }, 6},
      {"TargetRes HD other", "<TargetRes>HDfoo</TargetRes>", [](auto& c) { return c.resolutionClass; }, 5},
      {"TargetRes none of the starts", "<TargetRes>SD</TargetRes><TargetRes>UHD</TargetRes>",
       [](auto& c) { return c.resolutionClass; }, 1},
      {"TargetRes size width", "<TargetRes>HD1080i@1440x1080</TargetRes>", [](auto& c) { return c.targetResWidth; },
       1440},
      {"TargetRes size height", "<TargetRes>HD1080i@1440x1080</TargetRes>",
       [](auto& c) { return c.targetResHeight; }, 1080},
      {"Burn flag word is false", "<BurnTimecodeOnFrame>true</BurnTimecodeOnFrame>",
       [](auto& c) { return c.burnTimecode; }, 0},
      {"Burn flag number", "<BurnTimecodeOnFrame>1</BurnTimecodeOnFrame>", [](auto& c) { return c.burnTimecode; },
       1},
      {"KeyWord0 ignored", "<KeyWord0>k</KeyWord0><KeyWord9>k</KeyWord9>",
       [](auto& c) {
         // Adds up the lengths of all keywords, so text stored in any slot by KeyWord0 or KeyWord9
         // would be noticed. Valid numbers count from 1, which is why KeyWord3 is read at index 2.
         long long n = 0;
         for (auto& k : c.clipMetadata.keywords) n += static_cast<long long>(k.size());
         return n;
       },
       0},
      {"KeyWord3 set", "<KeyWord3>abc</KeyWord3>",
       [](auto& c) { return static_cast<long long>(c.clipMetadata.keywords[2].size()); }, 3},
      {"FrameRate 25", "<FrameRate>25</FrameRate>", [](auto& c) { return VrkEncoder::ResolveFrameRate(c.frameRate, 6); },
       3},
      {"FrameRate 29.97", "<FrameRate>29.97</FrameRate>",
       [](auto& c) { return VrkEncoder::ResolveFrameRate(c.frameRate, 7); }, 4},
      {"FrameRate full", "<FrameRate>FULL</FrameRate>",
       [](auto& c) { return VrkEncoder::ResolveFrameRate(c.frameRate, 7); }, 7},
      {"FrameRate unknown number is half", "<FrameRate>24</FrameRate>",
       [](auto& c) { return VrkEncoder::ResolveFrameRate(c.frameRate, 8); }, 5},
      {"Aspect 4:3", "<AspectRatio>4:3</AspectRatio>", [](auto& c) { return c.aspectRatio; }, 2},
      {"Aspect 16:9", "<TargetAspectRatio>16:9</TargetAspectRatio>", [](auto& c) { return c.targetAspectRatio; }, 3},
      {"Aspect auto", "<AspectRatio>3</AspectRatio><AspectRatio>Automatic</AspectRatio>",
       [](auto& c) { return c.aspectRatio; }, 0},
      {"Chroma other text leaves it", "<Chroma>4:2:2</Chroma><Chroma>4:4:4</Chroma>", [](auto& c) { return c.chroma; },
       2},
      {"Resizer", "<Resizer>Fast_Bilinear</Resizer>", [](auto& c) { return c.resizer; }, 3},
      {"AVBR out of range leaves it", "<AVBR>1</AVBR><AVBR>2</AVBR>", [](auto& c) { return c.audioVbr; }, 1},
      {"Font position wraps negative", "<TimecodeHorizontalPosition>-1</TimecodeHorizontalPosition>",
       [](auto& c) { return c.timecodeHorizontalPosition >= 100 ? 1 : 0; }, 1},
      {"IDQzl", "<IDQzl>042b</IDQzl>",
       [](auto& c) { return c.clipMetadata.clipNumber * 1000 + static_cast<unsigned char>(c.clipMetadata.camera[0]); },
       42 * 1000 + 'B'},
      {"FillAndKeyType", "<FillAndKeyType>keyonly</FillAndKeyType>", [](auto& c) { return c.clipMetadata.fillKeyType; },
       2},
      {"ClosedCaptionPolicy", "<ClosedCaptionPolicy>KEEP</ClosedCaptionPolicy>",
       [](auto& c) { return c.keepClosedCaptions; }, 1},
  };
  for (const auto& c : cases) {
    bool ok = false;
    const auto cfg = Parse(Doc(c.tags), &ok);
    // Parsing succeeds in every row: a value that is out of range or unknown does not make the
    // document fail.
    EXPECT_TRUE(ok) << c.label;
    EXPECT_EQ(c.read(cfg), c.want) << c.label;
  }
}

TEST(EncoderConfigTags, ResetRestoresClipMetadataDefaultsOnly) {
  auto cfg = Parse(Doc("<ClipName>c</ClipName><VarID>v</VarID><NumClip>7</NumClip><Camera>Z</Camera>"
                       "<SerialNumber>5</SerialNumber><VRate>3</VRate>"));
  cfg.ResetClipMetadata();
  EXPECT_EQ(cfg.clipMetadata.clipName, "");
  // Survives the reset although it sits in clipMetadata like the others. Code that reuses a
  // configuration for another clip has to expect the old value here.
  EXPECT_EQ(cfg.clipMetadata.varId, "v");
  EXPECT_EQ(cfg.clipMetadata.clipNumber, 111u);
  EXPECT_EQ(cfg.clipMetadata.camera, "A");
  EXPECT_EQ(cfg.clipMetadata.nodeNumber, 12002u);
  // Lies outside the clip metadata, so the rate of 3 megabits stays.
  EXPECT_EQ(cfg.videoRate, 3000000);
}

// Tape and project names are written as element text, so markup in them stays text.
TEST(EncoderConfigTags, BlockWriterNamesAreEscapedAndMerged) {
  // The parser decodes the entities, so the tape name then contains a real closing tag and the
  // project name a bare ampersand. Both have to be escaped again when they are written into the
  // block.
  const auto cfg = Parse(Doc("<AvidMetadataTape>T&lt;/OPAtomTapeName&gt;&lt;X&gt;</AvidMetadataTape>"
                             "<AvidProjectName>P&amp;Q</AvidProjectName>"
                             "<VrkBlockWriterCfg><Extra>e</Extra></VrkBlockWriterCfg>"));
  MSXMLWrapper2::CXml xml;
  ASSERT_TRUE(xml.LoadXml(cfg.blockWriterCfg.c_str())) << cfg.blockWriterCfg;
  const auto root = xml.GetRootNode();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->GetNodeName(), "VrkBlockWriterCfg");
  const auto kids = root->GetChildNodes();
  // Tape and project come first and the configured Extra element after them. An unescaped tape
  // name would break the document or add another element, and the count of 3 would not hold.
  ASSERT_EQ(kids->GetLength(), 3u) << cfg.blockWriterCfg;
  EXPECT_EQ(kids->GetItem(0)->GetTextContent(), "T</OPAtomTapeName><X>");
  EXPECT_EQ(kids->GetItem(1)->GetNodeName(), "OPAtomProjectName");
  EXPECT_EQ(kids->GetItem(1)->GetTextContent(), "P&Q");
  EXPECT_EQ(kids->GetItem(2)->GetNodeName(), "Extra");
}

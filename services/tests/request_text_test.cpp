#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "services/ParsingError.h"
#include "services/tests/RefusalFixture.h"
#include "services/RequestText.h"
#include "toolbox/log/CodePage.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

using jobsv2::ParsingError;

using reqtest::ExpectRefusal;

class AnsiPage {
 public:
  explicit AnsiPage(uint32_t page) : m_old(GetAnsiCodePage()) { SetAnsiCodePage(page); }
  ~AnsiPage() { SetAnsiCodePage(m_old); }

 private:
  uint32_t m_old;
};

TEST(RequestPathText, FoldersGainTheirOwnSeparatorAndNamesGiveUpTheirFolder) {
  const struct {
    const char* in;
    const char* out;
  } folders[] = {
      {"D:/media", "D:/media/"},       {"D:\\media", "D:\\media\\"}, {"media", "media\\"},
      {"   \t ", ""},                  {"D:\\media\\", "D:\\media\\"}, {"  //srv/a\\b  ", "//srv/a\\b/"},
      {"", ""},
  };
  for (const auto& c : folders) {
    std::string path = c.in;
    jobsv2::NormaliseFolderPath(path);
    EXPECT_EQ(path, c.out) << '"' << c.in << '"';
  }

  const struct {
    std::optional<std::string> name;
    const char* path;
    const char* bare;
  } names[] = {
      {"\\sub\\clip.mxf", "D:\\out\\sub\\", "clip.mxf"},
      {"clip.mxf", "D:\\out\\", "clip.mxf"},
      {"  a/b\\c.mov ", "D:\\out\\a/b\\", "c.mov"},
      {"/", "D:\\out\\", ""},
      {std::nullopt, "D:\\out\\", "untouched"},
  };
  for (const auto& c : names) {
    std::string path = "D:\\out\\", bare = "untouched";
    jobsv2::SplitFileNameFolder(path, c.name ? &*c.name : nullptr, bare);
    EXPECT_EQ(path, c.path) << c.name.value_or("null");
    EXPECT_EQ(bare, c.bare) << c.name.value_or("null");
  }
  EXPECT_EQ(jobsv2::TrimCopy(" \r\n a b \v\f"), "a b");
}

TEST(RequestPathText, ReplacementsAreNotSearchedAgainAndEscapesAreNotDoubled) {
  std::string text = "aaa";
  jobsv2::ReplaceAll("a", text, "ba");
  EXPECT_EQ(text, "bababa");
  text = "x--y";
  jobsv2::ReplaceAll("-", text, "--");
  EXPECT_EQ(text, "x----y");
  jobsv2::ReplaceAll("", text, "z");
  EXPECT_EQ(text, "x----y");

  EXPECT_EQ(jobsv2::XmlEscapeText("a<b&c"), "a&lt;b&amp;c");
  EXPECT_EQ(jobsv2::XmlEscapeText("'&lt;\">"), "&apos;&amp;lt;&quot;&gt;");
}

// The document after stripping, read back for checks by plain names.
struct Stripped {
  MSXMLWrapper2::CXml xml;
  std::string text;
  explicit Stripped(const std::string& in) : text(jobsv2::StripXmlNamespaces(in)) {
    EXPECT_TRUE(xml.LoadXml(text.c_str())) << text;
  }
};

TEST(StripXmlNamespaces, NamesLosePrefixesWhileValuesAndTextStayWhole) {
  Stripped s(
      "<q:Job xmlns:q='urn:qvn' xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns='urn:default'>"
      "<q:Boundaries xsi:type='q:BoundariesTC32' q:tcSystem='pal'>"
      "<ShortIn timecode='10:00:00:00' ref='urn:a:b' url='ftp://h/x'>at 10:00:00:00</ShortIn>"
      "</q:Boundaries></q:Job>");
  EXPECT_EQ(s.text.find("xmlns"), std::string::npos) << s.text;
  EXPECT_EQ(s.text.find("q:"), std::string::npos) << s.text;
  auto boundaries = s.xml.SelectSingleNode("/Job/Boundaries");
  ASSERT_TRUE(boundaries && !boundaries->IsNull()) << s.text;
  EXPECT_EQ(boundaries->GetAttribute("type"), "BoundariesTC32");
  EXPECT_EQ(boundaries->GetAttribute("tcSystem"), "pal");
  auto in = s.xml.SelectSingleNode("/Job/Boundaries/ShortIn");
  ASSERT_TRUE(in && !in->IsNull());
  EXPECT_EQ(in->GetAttribute("timecode"), "10:00:00:00");
  EXPECT_EQ(in->GetAttribute("ref"), "urn:a:b");
  EXPECT_EQ(in->GetAttribute("url"), "ftp://h/x");
  EXPECT_EQ(in->GetText(), "at 10:00:00:00");
}

TEST(StripXmlNamespaces, FragmentsWithUndeclaredPrefixesAndNonXml) {
  // A piece cut out of a request: its prefixes were declared further up.
  Stripped s("<vrk:VrkWrapper xsi:type=\"vrk:QuickTime_Reference\"><vrk:Extension>mov</vrk:Extension>"
             "</vrk:VrkWrapper>");
  auto wrapper = s.xml.SelectSingleNode("/VrkWrapper");
  ASSERT_TRUE(wrapper && !wrapper->IsNull()) << s.text;
  EXPECT_EQ(wrapper->GetAttribute("type"), "QuickTime_Reference");
  EXPECT_EQ(s.text.find("urn:undeclared"), std::string::npos) << s.text;
  auto ext = s.xml.SelectSingleNode("/VrkWrapper/Extension");
  ASSERT_TRUE(ext && !ext->IsNull());
  EXPECT_EQ(ext->GetText(), "mov");

  EXPECT_EQ(jobsv2::StripXmlNamespaces("not xml <a"), "not xml <a");
  EXPECT_EQ(jobsv2::StripXmlNamespaces(""), "");
}

TEST(PrepareXmlFragment, DeclarationPrefixAndXsi) {
  const std::string ns = jobsv2::kXsiNamespace;
  EXPECT_EQ(jobsv2::PrepareXmlFragment("edl", ns, "<?xml version=\"1.0\"?>\n<edl:Edl><edl:Track/></edl:Edl>", true),
            "<Edl><Track/></Edl>");
  // Kept when not asked to remove it.
  EXPECT_EQ(jobsv2::PrepareXmlFragment("edl", ns, "<?xml version=\"1.0\"?>\n<edl:Edl/>", false),
            "<?xml version=\"1.0\"?>\n<Edl/>");
  EXPECT_EQ(jobsv2::PrepareXmlFragment("e", ns, "<Edl><Clip xsi:type=\"e:Media\"/></Edl>", true),
            "<Edl><Clip xmlns:xsi=\"" + ns + "\" xsi:type=\"Media\"/></Edl>");
  EXPECT_EQ(jobsv2::PrepareXmlFragment("", ns, "<a b='1:2'/>", true), "<a b='1:2'/>");
  try {
    jobsv2::PrepareXmlFragment("e", ns, "<?xml version=\"1.0\" <Edl/>", true);
    ADD_FAILURE() << "incomplete declaration accepted";
  } catch (const ParsingError& e) {
    EXPECT_EQ(e.Code(), 30000);
    EXPECT_STREQ(e.what(), "<?xml ...> specification is incomplete");
  }
}

TEST(RequestValueText, TriStatesColoursAndWrapperNames) {
  MSXMLWrapper2::CXml xml;
  ASSERT_TRUE(xml.LoadXml("<r><a>true</a><b>false</b><c>7</c><d>True</d><e/><f>12abc</f></r>"));
  const struct {
    const char* path;
    int expected;
  } tri[] = {{"/r/a", 1}, {"/r/b", 0}, {"/r/c", 7}, {"/r/d", -1}, {"/r/e", -1}, {"/r/f", 12}, {"/r/none", -1}};
  for (const auto& c : tri) EXPECT_EQ(jobsv2::ReadTriState(xml.SelectSingleNode(c.path)), c.expected) << c.path;
  EXPECT_EQ(jobsv2::ReadTriState(nullptr), -1);

  const struct {
    const char* in;
    const char* out;
  } colours[] = {{"#FF8000", "RGB 255 128 0"}, {"#000000", "RGB 0 0 0"}, {"#FFFFFF", "RGB 255 255 255"},
                 {"FFFFFF", "RGB 255 255 255"}, {"0a0B0c", "RGB 10 11 12"}};
  for (const auto& c : colours) EXPECT_EQ(jobsv2::HexColourToRgbText(c.in), c.out) << c.in;
  for (const char* bad : {"#FFF", "", "#GG0000", "FFFFF ", "1234567", "#1234567", "#12 456"}) {
    ExpectRefusal([&] { jobsv2::HexColourToRgbText(bad); }, 30011, "Color not in hex format #xxxxxx", "", bad);
  }

  const struct {
    const char* name;
    int code;
  } wrappers[] = {{"Vrk_MXF", 3},         {"DV", 12},
                  {"MXF_P2", 13},         {"QuickTime_Movie", 2},
                  {"QuickTime_Reference", 6}, {"MXF_OP1a_XDCAM", 1},
                  {"MXF_OP1A_SMPTE", 14}, {"MXF_OPAtom_Avid", 7},
                  {"WAV", 20},            {"AVI", 8},
                  {"avi", -1},            {"mxf_p2", -1},
                  {"", -1},               {"WAV ", -1}};
  for (const auto& c : wrappers) EXPECT_EQ(qvn::media::Code(jobsv2::WrapperTypeFromName(c.name)), c.code) << c.name;
}

TEST(RequestValueText, LocalTextReplacesOnlyWordsTheAnsiPageCannotHold) {
  AnsiPage page(1252);
  std::string text = "  Unicode Name \t";
  jobsv2::ToLocalText(&text);
  EXPECT_EQ(text, "Unicode Name");
  text = " Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC-take.mxf ";
  jobsv2::ToLocalText(&text);
  EXPECT_EQ(text, "Caf\xC3\xA9 UNICODE-take.mxf");
  text = "";
  jobsv2::ToLocalText(&text);
  EXPECT_EQ(text, "");
  jobsv2::ToLocalText(nullptr);
}

TEST(BuildQzlClipId, DigitsAndCameraParts) {
  const struct {
    const char* camera;
    const char* numberText;
    int number;
    const char* id;
  } cases[] = {
      {"B", "", 123, "000123B"},    {"A", "", 105, "000110A"},    {"A", "", 2500, "000110A"},
      {"A", "", 999, "000999A"},    {"A", "", 1005, "000110A"},    {"", "", 123, "000123?"},
      {"b", "", 123, "000123?"},    {"AB", "", 123, "000123[AB]"}, {"[AB", "", 123, "000123[AB]"},
      {"AB]", "", 123, "000123[AB]"}, {"[C]", "", 123, "000123[C]"}, {"A", "7", 0, "000710[A]"},
      {"A", "12a", 0, "[12][A]"},   {"C", "3", 0, "000310[C]"},  {"C", "x", 0, "000110[C]"},
      {"C", "", 0, "000110[C]"},    {"xCy", "", 42, "000042C"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(jobsv2::BuildQzlClipId(c.camera, c.numberText, c.number), c.id)
        << c.camera << "/" << c.numberText << "/" << c.number;
}

}  // namespace

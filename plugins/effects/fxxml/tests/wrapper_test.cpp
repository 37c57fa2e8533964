/*
 * Checks the effects' XML wrapper through its public methods. A table drives the node readers and
 * writers: each row parses a small document, runs one call on its element a, and compares both the
 * result and the whole document afterwards, since a read may write its default back. Separate
 * tests cover what belongs to the document: selection, creation, formatting, Base64, external
 * entities and files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "plugins/effects/fxxml/MsXmlWrapper.h"
#include "testsupport/testsupport.h"

namespace {

using MSXMLWrapper::CXml;
using MSXMLWrapper::CXmlNodePtr;

struct ReaderCase {
  const char* name;
  const char* xml;  // the element under test is the root's first child "a"
  // Returns text so that numbers, booleans and strings fit one table; a bool shows as "1" or "0".
  std::function<std::string(const MSXMLWrapper::CXmlNode&)> read;
  const char* result;
  const char* after;  // the document afterwards
};

// GoogleTest finds this through the argument's namespace and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

// The call runs before the document is compared, so the second check catches both a missing
// write-back and an unwanted one, such as "12x" being replaced by 12.
TEST_P(ReaderTable, ReadsAndWritesBack) {
  const ReaderCase& c = GetParam();
  CXml xml;
  ASSERT_TRUE(xml.LoadXml(c.xml));
  CXmlNodePtr a = xml.SelectSingleNode("//a");
  ASSERT_FALSE(a->IsNull());
  EXPECT_EQ(c.read(*a), c.result);
  EXPECT_EQ(xml.GetRootNode()->GetXml(), c.after);
}

// std::to_string gives six decimals, so 0.25 is expected as "0.250000".
std::string Num(double v) { return std::to_string(v); }

// The last argument names each test after its case, so case names must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderTable,
    ::testing::Values(
        ReaderCase{"IntDefaultWritten", "<r><a/></r>", [](auto& n) { return std::to_string(n.GetIntValue(5)); },
                   "5", "<r><a>5</a></r>"},
        ReaderCase{"IntLeadingDigits", "<r><a>12x</a></r>",
                   [](auto& n) { return std::to_string(n.GetIntValue(5)); }, "12", "<r><a>12x</a></r>"},
        ReaderCase{"IntNoDigitsIsZero", "<r><a>x</a></r>",
                   [](auto& n) { return std::to_string(n.GetIntValue(5)); }, "0", "<r><a>x</a></r>"},
        ReaderCase{"BoolUpperTrueRewritten", "<r><a>TRUE</a></r>",
                   [](auto& n) { return std::to_string(n.GetBoolValue(true)); }, "1", "<r><a>1</a></r>"},
        ReaderCase{"BoolZero", "<r><a>0</a></r>", [](auto& n) { return std::to_string(n.GetBoolValue(true)); },
                   "0", "<r><a>0</a></r>"},
        ReaderCase{"UIntAttributeDefault", "<r><a/></r>",
                   [](auto& n) { return std::to_string(n.GetAttributeUInt("color", 255)); }, "255",
                   "<r><a color=\"255\"/></r>"},
        ReaderCase{"DoubleText", "<r><a>0.25</a></r>", [](auto& n) { return Num(n.GetDoubleValue(0.5)); },
                   "0.250000", "<r><a>0.25</a></r>"},
        ReaderCase{"SetDoubleTwelveDecimals", "<r><a/></r>",
                   [](auto& n) { return std::to_string(n.SetDoubleValue(0.5)); }, "1",
                   "<r><a>0.500000000000</a></r>"},
        ReaderCase{"SetFloatSixDecimals", "<r><a/></r>",
                   [](auto& n) { return std::to_string(n.SetFloatValue(0.5f)); }, "1", "<r><a>0.500000</a></r>"},
        ReaderCase{"SetTextKeepsChildren", "<r><a>x<b/></a></r>",
                   [](auto& n) { return std::to_string(n.SetText("y")); }, "1", "<r><a>y<b/></a></r>"},
        ReaderCase{"SetTextContentReplacesAll", "<r><a>x<b/></a></r>",
                   [](auto& n) { return std::to_string(n.SetTextContent("y")); }, "1", "<r><a>y</a></r>"},
        ReaderCase{"GetChildWithoutCreate", "<r><a/></r>",
                   [](auto& n) { return std::to_string(n.GetChild("b", false)->IsNull()); }, "1", "<r><a/></r>"},
        ReaderCase{"GetChildCreates", "<r><a/></r>",
                   [](auto& n) { return n.GetChild("b", true)->GetNodeName(); }, "b", "<r><a><b/></a></r>"},
        ReaderCase{"TextContentOfDescendants", "<r><a>x<b>y</b>z</a></r>",
                   [](auto& n) { return n.GetTextContent(); }, "xyz", "<r><a>x<b>y</b>z</a></r>"},
        ReaderCase{"ItemByNameIsCaseSensitive", "<r><a><cvt/></a></r>",
                   [](auto& n) { return std::to_string(n.GetChildNodes()->GetItemByName("Cvt")->IsNull()); }, "1",
                   "<r><a><cvt/></a></r>"},
        ReaderCase{"RemoveAttribute", "<r><a k=\"1\" j=\"2\"/></r>",
                   [](auto& n) { return std::to_string(n.RemoveAttribute("k")); }, "1", "<r><a j=\"2\"/></r>"}),
    [](const auto& info) { return std::string(info.param.name); });

// Begins without any document, then with texts that must fail: an empty one and one with an
// unclosed element. The same object must still load a good text after that.
TEST(MsXmlWrapper, SelectionsAndEmptyDocuments) {
  CXml xml;
  EXPECT_TRUE(xml.SelectSingleNode("//config[1]")->IsNull());
  EXPECT_EQ(xml.GetXml(), "");
  EXPECT_FALSE(xml.LoadXml(""));
  EXPECT_FALSE(xml.LoadXml("<config>"));
  EXPECT_NE(xml.GetLastError(), "");

  ASSERT_TRUE(xml.LoadXml("<fx><config><x>1</x></config></fx>"));
  CXmlNodePtr config = xml.SelectSingleNode("//config[1]");
  ASSERT_FALSE(config->IsNull());
  // "x" is searched relative to config, not to the root element fx.
  EXPECT_EQ(config->GetChild("x", false)->GetIntValue(0), 1);
}

TEST(MsXmlWrapper, CreatedDocumentHasNoDeclaration) {
  CXml xml;
  ASSERT_TRUE(xml.CreateDocument());
  CXmlNodePtr root = xml.CreateRootNode("config");
  root->AddChild("part_in")->SetDoubleValue(0.5);
  // The first eight characters are exactly the length of <config>, so a declaration or white space
  // before the root would fail here.
  EXPECT_EQ(xml.GetXml().substr(0, 8), "<config>");
}

TEST(MsXmlWrapper, FormatDocumentIndentsAndDeclares) {
  CXml xml;
  // There is nothing to format yet, so this must fail and not create a document.
  EXPECT_FALSE(xml.FormatDocument());
  ASSERT_TRUE(xml.LoadXml("<a><b>1</b><c/></a>"));
  ASSERT_TRUE(xml.FormatDocument());
  const std::string text = xml.GetXml();
  EXPECT_NE(text.find("encoding=\"UTF-8\""), std::string::npos) << text;
  EXPECT_NE(text.find("\n  <b>1</b>"), std::string::npos) << text;
  // Selected after formatting, because that replaces the tree; the value must survive the added
  // indentation.
  EXPECT_EQ(xml.SelectSingleNode("//b")->GetIntValue(0), 1);
}

TEST(MsXmlWrapper, DecodeBase64) {
  CXml xml;
  unsigned char* bytes = nullptr;
  long length = 0;
  EXPECT_FALSE(xml.DecodeBase64("AAEC", &bytes, &length));  // no document
  ASSERT_TRUE(xml.CreateDocument());
  // AAEC carries the values 0, 0, 4 and 2, which make the bytes 00 01 02; the / and w give FF plus
  // four spare bits.
  ASSERT_TRUE(xml.DecodeBase64("AAEC/w==", &bytes, &length));
  ASSERT_EQ(length, 4);
  EXPECT_EQ(0, std::memcmp(bytes, "\x00\x01\x02\xff", 4));
  delete[] bytes;
  // Empty input succeeds and still hands over an array that has to be freed.
  ASSERT_TRUE(xml.DecodeBase64("", &bytes, &length));
  EXPECT_EQ(length, 0);
  delete[] bytes;
  // The $ is outside the alphabet. A failed call leaves bytes as it was, already freed above, so
  // no delete[] may follow.
  EXPECT_FALSE(xml.DecodeBase64("A$==", &bytes, &length));
}

// Tries an external entity, a local DTD that defines an entity, and a DTD on the network. The two
// marker words exist only in the files outside, so finding one in the output would mean that a
// file was read.
TEST(MsXmlWrapper, ParsingLoadsNothingFromOutside) {
  qvn::testsupport::TempDir dir;
  const auto secret = dir.WriteFile("secret.txt", "SECRET");
  const auto dtd = dir.WriteFile("ext.dtd", "<!ENTITY e 'FROMDTD'>");
  const std::string entity = "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret.string() + "\">]><r><a>&x;</a></r>";
  const std::string remote = "<!DOCTYPE r SYSTEM \"file://" + dtd.string() + "\"><r><a>&e;</a></r>";
  const std::string network = "<!DOCTYPE r SYSTEM \"http://127.0.0.1:9/x.dtd\"><r><a>ok</a></r>";
  for (const std::string& text : {entity, remote, network}) {
    CXml xml;
    // Refusing the text is as good as parsing it without the outside content, so a failed load is
    // no test failure.
    if (xml.LoadXml(text.c_str())) {
      EXPECT_EQ(xml.GetXml().find("SECRET"), std::string::npos) << text;
      EXPECT_EQ(xml.GetXml().find("FROMDTD"), std::string::npos) << text;
    }
  }
}

TEST(MsXmlWrapper, LoadAndSaveFiles) {
  qvn::testsupport::TempDir dir;
  // The percent sign checks that the name is used as it stands, even with the escape flag set.
  const auto file = dir.WriteFile("100%.xml", "<config><a>1</a></config>");
  CXml xml;
  ASSERT_TRUE(xml.Load(file.c_str(), true));
  xml.SelectSingleNode("//a")->SetIntValue(2);
  // Without a name this goes back to the loaded file, which is then read from disk to find the
  // changed value.
  ASSERT_TRUE(xml.Save());
  EXPECT_NE(qvn::testsupport::ReadFile(file).find("<a>2</a>"), std::string::npos);
  EXPECT_FALSE(xml.Load(dir.FileString("missing.xml").c_str()));
}

}  // namespace

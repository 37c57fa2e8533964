/*
 * These tests pin down the .reg text format from both directions. A tree built by hand and a fixed
 * golden text must turn into each other exactly through WriteRegText and ParseRegText, so the two
 * functions are checked against a shared reference and not merely against each other. The later
 * tests parse looser spellings, broken input and repeated sections, and look at the resulting
 * tree, its rewritten text or the reported line and message. GoldenTree and Golden describe the
 * same content, so a change to one needs the matching change in the other.
 */
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>

#include <string>

namespace qvn::platform {
namespace {

constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";

// Every value type as the writer spells it; a reviewer can check it against
// a regedit export by eye.
constexpr std::string_view kGolden = R"(Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\SOFTWARE]

[HKEY_LOCAL_MACHINE\SOFTWARE\Vrk Systems]

[HKEY_LOCAL_MACHINE\SOFTWARE\Vrk Systems\Common]
"Ovx Gateway IP"="127.0.0.1"
"Global Serial Number"=dword:00003034
"Logs Path"="C:\\VrkLogs\\ \"quoted\""
@="default"
"Big"=hex(b):ef,cd,ab,89,67,45,23,01
"Paths"=hex(7):43,00,3a,00,5c,00,61,00,00,00,e9,00,00,00,00,00
"Expand"=hex(2):25,00,54,00,45,00,4d,00,50,00,25,00,00,00
"Blob"=hex:00,07,0e,15,1c,23,2a,31,38,3f,46,4d,54,5b,62,69,70,77,7e,85,8c,93,\
  9a,a1,a8,af,b6,bd,c4,cb,d2,d9,e0,e7,ee,f5,fc,03,0a,11
"Empty"=hex:
"Two lines"=hex(1):61,00,0a,00,62,00,00,00
"Link"=hex(6):01,02
"Caf\u00e9"="na\u00efve"

[HKEY_LOCAL_MACHINE\SOFTWARE\Vrk Systems\VrkEdit FrameWork]

)";

std::string Golden() {
  // Non-ASCII names and texts are stored as UTF-8.
  std::string g(kGolden);
  for (auto [from, to] : {std::pair<std::string, std::string>{"\\u00e9", "\xC3\xA9"}, {"\\u00ef", "\xC3\xAF"}}) {
    // Each search restarts at the beginning, which still ends because the replacement bytes never
    // contain the escape that is searched for.
    for (size_t p; (p = g.find(from)) != std::string::npos;) g.replace(p, from.size(), to);
  }
  return g;
}

// The values are put in the order in which the golden text lists them. The comparison is on the
// whole string, so swapping two Put calls would fail the test although the tree holds the same
// values.
std::unique_ptr<RegNode> GoldenTree() {
  auto root = std::make_unique<RegNode>();
  root->name = std::string(kRoot);
  RegNode& common = root->ChildOrNew("SOFTWARE").ChildOrNew("Vrk Systems").ChildOrNew("Common");
  common.Put("Ovx Gateway IP", RegValue::String("127.0.0.1"));
  // 12340 is 0x3034, which the writer pads to the eight digits 00003034.
  common.Put("Global Serial Number", RegValue::Dword(12340));
  common.Put("Logs Path", RegValue::String("C:\\VrkLogs\\ \"quoted\""));
  common.Put("", RegValue::String("default"));
  // The golden text lists these eight bytes lowest first, from ef to 01.
  common.Put("Big", RegValue::Qword(0x0123456789abcdefULL));
  // Each string becomes UTF-16LE with its own two zero bytes, and two more zero bytes close the
  // list. The é is therefore e9,00 in the file, not its UTF-8 pair C3 A9.
  common.Put("Paths", RegValue::MultiString({"C:\\a", "\xC3\xA9"}));
  common.Put("Expand", RegValue::ExpandString("%TEMP%"));
  std::vector<uint8_t> blob;
  // Forty bytes are enough to make the writer break the line with a backslash. The cast wraps at
  // 256: index 36 gives 252 (fc), and index 37 gives 259, stored as 03.
  for (int i = 0; i < 40; ++i) blob.push_back(static_cast<uint8_t>(i * 7));
  common.Put("Blob", RegValue::Binary(blob));
  common.Put("Empty", RegValue::Binary({}));
  // A quoted string must stay on one line, so the line break makes the writer choose the hex(1)
  // form for this text.
  common.Put("Two lines", RegValue::String("a\nb"));
  // The raw type number and bytes must survive unchanged as hex(6), without being read as text or
  // a number.
  common.Put("Link", *RegValue::FromData(6, {1, 2}));
  common.Put("Caf\xC3\xA9", RegValue::String("na\xC3\xAFve"));
  // The other spelling must find the SOFTWARE and Vrk Systems nodes made above. If it created new
  // ones, the written text would contain extra sections.
  root->ChildOrNew("Software").ChildOrNew("VRK SYSTEMS").ChildOrNew("VrkEdit FrameWork");
  return root;
}

TEST(RegText, EveryValueTypeRoundTripsThroughTheGoldenText) {
  auto tree = GoldenTree();
  EXPECT_EQ(WriteRegText(*tree, kRoot), Golden());

  RegParseResult parsed = ParseRegText(Golden(), kRoot);
  ASSERT_TRUE(parsed.root) << parsed.errorLine << ": " << parsed.error;
  EXPECT_TRUE(SameTree(*parsed.root, *tree));
  // Writing the parsed tree again also proves that parsing kept the order of the values and the
  // spelling of the names.
  EXPECT_EQ(WriteRegText(*parsed.root, kRoot), Golden());

  // All three names are spelt in a different case from the file, so these lookups exercise the
  // case folding of Child as well.
  const RegNode* common = parsed.root->Child("software")->Child("vrk systems")->Child("COMMON");
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(common->Find("global serial number")->value.AsDword(), 12340u);
  EXPECT_EQ(common->Find("Big")->value.AsQword(), 0x0123456789abcdefULL);
  EXPECT_EQ(common->Find("Paths")->value.AsTexts(), (std::vector<std::string>{"C:\\a", "\xC3\xA9"}));
  EXPECT_EQ(common->Find("Logs Path")->value.AsText(), "C:\\VrkLogs\\ \"quoted\"");
  EXPECT_EQ(common->Find("Two lines")->value.AsText(), "a\nb");
  EXPECT_EQ(common->Find("")->value.AsText(), "default");
  EXPECT_EQ(common->Find("Blob")->value.AsBytes().size(), 40u);
}

TEST(RegText, ReadsWhatAdministratorsAndRegeditWrite) {
  // CRLF line ends, comments, blanks around '=', short dword, upper-case
  // keywords, a section spelt in another case, continuation without a comma.
  const std::string admin =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; the node's identity\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]\r\n"
      "\"Global Serial Number\" = DWORD:3034\r\n"
      "\"Blob\"=HEX:01,02\\\r\n"
      "    ,03\r\n"
      "[hkey_local_machine\\software\\vrk systems\\common]\r\n"
      "\"Ovx Gateway IP\"=\"10.0.0.1\"\r\n";
  RegParseResult a = ParseRegText(admin, kRoot);
  ASSERT_TRUE(a.root) << a.errorLine << ": " << a.error;
  // The writer's output shows how the input was normalised. The dword 3034 is padded to eight
  // digits, the parent keys that the input never named get sections of their own, and the second
  // section's value joins the key that the first one opened.
  EXPECT_EQ(WriteRegText(*a.root, kRoot),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems\\Common]\n"
            "\"Global Serial Number\"=dword:00003034\n"
            "\"Blob\"=hex:01,02,03\n"
            "\"Ovx Gateway IP\"=\"10.0.0.1\"\n\n");

  // regedit's own export: UTF-16LE with a byte order mark.
  std::u16string u16 = u"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\u00e9]\r\n"
                       u"\"N\"=\"\U0001F600\"\r\n";
  std::string bytes = "\xFF\xFE";
  // The low byte goes first, to match the FF FE mark. The emoji takes two char16_t units here, a
  // surrogate pair, which the parser must join into one four-byte UTF-8 sequence.
  for (char16_t u : u16) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  RegParseResult b = ParseRegText(bytes, kRoot);
  ASSERT_TRUE(b.root) << b.errorLine << ": " << b.error;
  const RegNode* cafe = b.root->Child("SOFTWARE")->Child("Caf\xC3\xA9");
  ASSERT_NE(cafe, nullptr);
  EXPECT_EQ(cafe->Find("n")->value.AsText(), "\xF0\x9F\x98\x80");

  EXPECT_TRUE(ParseRegText("REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n", kRoot).root);
  // Empty text, with no header line at all, counts as an empty tree and not as an error.
  RegParseResult empty = ParseRegText("", kRoot);
  ASSERT_TRUE(empty.root);
  EXPECT_TRUE(empty.root->children.empty());
}

TEST(RegText, MalformedTextNamesTheLineAndTheFault) {
  // Lines are counted from 1, and fault is a fragment that must occur somewhere in the message, so
  // the rest of the wording can change freely.
  struct Case {
    std::string text;
    size_t line;
    std::string fault;
  };
  const std::string h = "Windows Registry Editor Version 5.00\n";
  const std::string k = "[HKEY_LOCAL_MACHINE\\K]\n";
  const std::vector<Case> cases = {
      {"[HKEY_LOCAL_MACHINE\\K]\n", 1, "first line must be"},
      {h + "\"A\"=\"x\"\n", 2, "before the first key"},
      {h + "[HKEY_CURRENT_USER\\K]\n", 2, "does not lie under HKEY_LOCAL_MACHINE"},
      {h + "[HKEY_LOCAL_MACHINE\\A\\\\B]\n", 2, "empty key name"},
      {h + "[HKEY_LOCAL_MACHINE\\A\n", 2, "does not end with ']'"},
      {h + "[-HKEY_LOCAL_MACHINE\\A]\n", 2, "key deletion"},
      {h + k + "\n\"A\"=-\n", 4, "value deletion"},
      {h + k + "\"A\"=\"C:\\Temp\"\n", 3, "unknown escape"},
      {h + k + "\"A\"=\"open\n", 3, "missing closing double quote"},
      {h + k + "\"A\"=\"x\" y\n", 3, "after the closing double quote"},
      {h + k + "\"A\"\n", 3, "expected '='"},
      {h + k + "A=\"x\"\n", 3, "expected a key in [brackets]"},
      {h + k + "\"\"=\"x\"\n", 3, "empty value name"},
      {h + k + "\"A\"=dword:123456789\n", 3, "bad dword"},
      {h + k + "\"A\"=dword:\n", 3, "bad dword"},
      {h + k + "\"A\"=hex:1,zz\n", 3, "bad byte \"zz\""},
      {h + k + "\"A\"=hex:01,,02\n", 3, "empty byte"},
      {h + k + "\"A\"=hex(b):01,02\n", 3, "not a valid REG_QWORD"},
      {h + k + "\"A\"=hex(4):01\n", 3, "not a valid REG_DWORD"},
      {h + k + "\"A\"=hex(1):00\n", 3, "not a valid REG_SZ"},
      {h + k + "\"A\"=hex(7):00,d8,00,00\n", 3, "not a valid REG_MULTI_SZ"},
      {h + k + "\"A\"=hex(zz):00\n", 3, "bad type"},
      {h + k + "\"A\"=hex:01,\\", 3, "past the end of the file"},
      {h + k + "\"A\"=12\n", 3, "unrecognised value data"},
      {h + k + "\"A\"=\"\xC3\x28\"\n", 3, "not valid UTF-8"},
      {h + k + std::string("\"A\"=\"x\0y\"\n", 11), 3, "NUL byte"},
      {h + "[HKEY_LOCAL_MACHINE\\" + std::string(256, 'k') + "]\n", 2, "longer than 255"},
  };
  for (const Case& c : cases) {
    RegParseResult r = ParseRegText(c.text, kRoot);
    // A failure must give no tree at all, even where valid keys came before the faulty line.
    EXPECT_FALSE(r.root) << c.text;
    EXPECT_EQ(r.errorLine, c.line) << c.text;
    EXPECT_NE(r.error.find(c.fault), std::string::npos) << c.text << " gave: " << r.error;
  }

  std::string deep = h + "[HKEY_LOCAL_MACHINE";
  // The loop runs kMaxKeyDepth + 1 times, so the path is just one level too deep.
  for (size_t i = 0; i <= kMaxKeyDepth; ++i) deep += "\\d";
  RegParseResult r = ParseRegText(deep + "]\n", kRoot);
  EXPECT_FALSE(r.root);
  EXPECT_NE(r.error.find("deeper than 512"), std::string::npos) << r.error;
}

TEST(RegText, NamesMatchWithoutRegardToCaseAndKeepTheFirstSpelling) {
  // The same key appears in three spellings, and its value is set twice under two. Names come from
  // the first mention, while data comes from the last.
  RegParseResult r = ParseRegText(
      "Windows Registry Editor Version 5.00\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vrk Systems]\n"
      "\"Serial\"=dword:1\n"
      "[HKEY_LOCAL_MACHINE\\Software\\vrk systems\\Common]\n"
      "[HKEY_LOCAL_MACHINE\\software\\VRK SYSTEMS]\n"
      "\"SERIAL\"=dword:2\n",
      kRoot);
  ASSERT_TRUE(r.root) << r.error;
  ASSERT_EQ(r.root->children.size(), 1u);
  const RegNode* vrk = r.root->Child("SoFtWaRe")->Child("Vrk Systems");
  EXPECT_EQ(r.root->Child("software")->name, "SOFTWARE");
  EXPECT_EQ(vrk->name, "Vrk Systems");
  ASSERT_EQ(vrk->values.size(), 1u);  // the later line replaced the value
  // Only the data was replaced: SERIAL supplied the 2, but the name stays as first written.
  EXPECT_EQ(vrk->values[0].name, "Serial");
  EXPECT_EQ(vrk->values[0].value.AsDword(), 2u);
  EXPECT_EQ(vrk->Child("COMMON")->name, "Common");
}

}  // namespace
}  // namespace qvn::platform

// Text forms as tables: GUIDs, colours, addresses, canal lists, dates and
// times, server clip addresses; and the values that carry them.
#include <sstream>

#include <gtest/gtest.h>

#include "edl/tests/edl_test_support.h"
#include "edl/user_fields.h"

namespace {

using edltest::MessageOf;
using edltest::Parse;
using edltest::ReaderOn;
using namespace vrkedl;

std::string Printed(const vrkmd::Guid& g) { return g.ToString(); }

// Dashes are dropped on input, the text is cut at 32 characters and the case is kept. Nothing
// checks for hexadecimal digits, so zz-zz is stored as zzzz. Printing deals the characters into
// groups of 8, 4, 4, 4 and 12 and always sets the four dashes: 0123456789 fills the first group,
// leaves 89 for the second and prints as 01234567-89---.
TEST(Guids, NormaliseCompareAndPrint) {
  struct Case {
    const char* text;
    const char* stored;
    const char* printed;
    bool null;
  } cases[] = {
      {"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "0A1B2C3D4E5F60718293A4B5C6D7E8F9", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", false},
      {"0123456789abcdef0123456789abcdef01234567", "0123456789abcdef0123456789abcdef", "01234567-89ab-cdef-0123-456789abcdef", false},
      {"00000000-0000-0000-0000-000000000000", "00000000000000000000000000000000", "", true},
      {"", "", "", true},
      {"0123456789", "0123456789", "01234567-89---", false},
      {"zz-zz", "zzzz", "zzzz----", false},
  };
  for (const auto& c : cases) {
    const vrkmd::Guid g(c.text);
    EXPECT_EQ(g.Text(), c.stored) << c.text;
    EXPECT_EQ(Printed(g), c.printed) << c.text;
    EXPECT_EQ(g.IsNull(), c.null) << c.text;
  }
  // Since the case is kept, two spellings of one GUID that differ only in case are not equal.
  EXPECT_FALSE(vrkmd::Guid("abcdef").Equals(vrkmd::Guid("ABCDEF")));
  // The comparison also takes plain text, and it works on the stored form, after the dashes are
  // gone.
  EXPECT_TRUE(vrkmd::Guid("ab-cd").Equals("abcd"));
  EXPECT_TRUE(vrkmd::Guid().IsNull());
}

// The length decides whether a text is accepted, the digits do not. Nine digits are refused, but
// seven pass: three pairs are read and the odd last digit is ignored, so #1234567 prints as
// #123456. GG passes too and counts as 0. Lower case is read and comes back in upper case.
TEST(Colours, ParseAndPrint) {
  struct Case {
    const char* text;
    bool accepted;
    const char* printed;
  } cases[] = {
      {"#FF8000", true, "#FF8000"}, {"#00000080", true, "#00000080"}, {"#12345678", true, "#12345678"},
      {"#1234567", true, "#123456"}, {"#ff8000", true, "#FF8000"},   {"#GG0000", true, "#000000"},
      {"red", false, "#000000"},    {"FFFFFF", false, "#000000"},    {"#FFFFFFFFF", false, "#000000"},
  };
  for (const auto& c : cases) {
    Color color;
    // Alpha starts at 255 in every row. The rows with eight digits replace it, with 0x80 and 0x78,
    // and print it as a fourth pair; the others print three pairs.
    color.alpha = 255;
    EXPECT_EQ(ParseColor(c.text, color), c.accepted) << c.text;
    std::ostringstream out;
    out << color;
    EXPECT_EQ(out.str(), c.printed) << c.text;
  }
}

TEST(Addresses, ParseAndPrintWithPorts) {
  struct Case {
    const char* text;
    uint32_t address;
    const char* printed;
  } cases[] = {
      {"10.1.2.3", 0x0A010203, "10.1.2.3"}, {" 192 . 168 . 0 . 10", 0xC0A8000A, "192.168.0.10"},
      {"10.1", 0x0A010000, "10.1.0.0"},    {"300.1.2.3", 0x2C010203, "44.1.2.3"},
      {"x", 0, "0.0.0.0"},                 {"1-2-3-4", 0x01020304, "1.2.3.4"},
  };
  for (const auto& c : cases) {
    const auto a = vrkmd::ParseIPAddress(c.text);
    EXPECT_EQ(a.address, c.address) << c.text;
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), c.printed) << c.text;
  }
  vrkmd::IPAddress address;
  // Starts at a value that no text below contains, so the first check proves that the port was
  // really written.
  uint16_t port = 7;
  EXPECT_TRUE(ParseAddressAndPort("192.168.0.10:65535", address, port));
  EXPECT_EQ(port, 65535);
  EXPECT_FALSE(ParseAddressAndPort("192.168.0.10:70000", address, port));
  // 70000 does not fit 16 bits. It is refused, not cut down like an address part, and the port
  // keeps the value of the previous call.
  EXPECT_EQ(port, 65535);
  // The port is required here; an address alone is refused.
  EXPECT_FALSE(ParseAddressAndPort("192.168.0.10", address, port));
  IPAddressPort value;
  value.address = 0xC0A8000A;
  value.port = 65535;
  std::ostringstream out;
  value.Write(out, 0, nullptr);
  EXPECT_EQ(out.str(), "<ipaddressport>192.168.0.10:65535</ipaddressport>\n");
}

// Reading stops at the first item that is not a number, so 1,,2 gives only 1 and a trailing comma
// adds nothing. A semicolon separates as well, but lists are written with commas. Numbers are
// signed in memory and unsigned in the text: -1 is written as 4294967295, which is 2^32 - 1.
TEST(CanalLists, ParseAndFormat) {
  struct Case {
    const char* text;
    std::vector<int32_t> list;
    const char* written;
  } cases[] = {
      {"1,2,3", {1, 2, 3}, "1,2,3"}, {"1;2", {1, 2}, "1,2"}, {"  4, 5", {4, 5}, "4,5"}, {"1,,2", {1}, "1"},
      {"x", {}, ""},                 {"", {}, ""},          {"-1", {-1}, "4294967295"}, {"7,", {7}, "7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCanal(c.text), c.list) << c.text;
    EXPECT_EQ(FormatCanal(c.list), c.written) << c.text;
  }
}

// Months count from 0, so March is 2. Month names are matched in either case.
TEST(Dates, ParseFromTheAcceptedForms) {
  struct Case {
    const char* text;
    // Characters consumed, 10 for the numeric forms and 11 for those with a month name. 0 means
    // the text was not understood, and the date then reads as 1 January 1970.
    std::size_t used;
    int day, month, year;
  } cases[] = {
      {"2011-03-14", 10, 14, 2, 2011}, {"2011/03/14", 10, 14, 2, 2011}, {"14 MAR 2011", 11, 14, 2, 2011},
      {"14-mar-2011", 11, 14, 2, 2011}, {"2011.03.14", 0, 1, 0, 1970},  {"14 Foo 2011", 0, 1, 0, 1970},
      {"", 0, 1, 0, 1970},
  };
  for (const auto& c : cases) {
    vrkmd::Date d;
    EXPECT_EQ(d.ParseDate(c.text), c.used) << c.text;
    EXPECT_EQ(d.day, c.day) << c.text;
    EXPECT_EQ(d.month, c.month) << c.text;
    EXPECT_EQ(d.year, c.year) << c.text;
  }
}

TEST(Dates, FiveWrittenForms) {
  vrkmd::Date d;
  d.day = 5;
  // Month 0 is January, as the expected texts show.
  d.month = 0;
  d.year = 2011;
  const char* const forms[] = {"1294185600", "2011/01/05", "05 JAN 2011", "05-Jan-2011", "2011-01-05", ""};
  for (int form = 0; form <= 5; ++form) {
    std::ostringstream out;
    // The last round passes 7 in place of 5, a form number that does not exist, and expects empty
    // text.
    d.WriteDate(out, form == 5 ? 7 : form);
    EXPECT_EQ(out.str(), forms[form]) << form;
  }
  vrkmd::Date march;
  march.ParseDate("2011-03-14");
  std::ostringstream seconds;
  march.WriteDate(seconds, 0);
  // Seconds are counted to midnight UTC: 14 March is 72 days after 1 January 2011, so 1293840000 +
  // 72 * 86400 = 1300060800.
  EXPECT_EQ(seconds.str(), "1300060800");
  vrkmd::Date unset;
  std::ostringstream none;
  // A date that was never filled in writes nothing, even in a valid form, unlike one left at 1970
  // by a failed parse.
  unset.WriteDate(none, 4);
  EXPECT_EQ(none.str(), "");
}

// A signed 32-bit count ends at 2147483647, in January 2038. The value here is 47662 days and
// 43201 seconds, and the day count comes out right only if 2100 is not treated as a leap year.
TEST(Dates, SecondsAreSixtyFourBitPast2038) {
  vrkmd::DateTime dt;
  dt.ParseDateTime("2100-06-30T12:00:01");
  EXPECT_EQ(dt.ToSeconds(), int64_t{4118040001});
  std::ostringstream out;
  dt.WriteDateTime(out, 0);
  EXPECT_EQ(out.str(), "4118040001");
  vrkmd::DateTime back;
  back.FromSeconds(4118040001);
  std::ostringstream text;
  back.WriteDateTime(text, 4);
  EXPECT_EQ(text.str(), "2100-06-30T12:00:01");
  vrkmd::DateTime negative;
  // One second before the epoch must fall on the previous day, as day -1 and second 86399.
  // Division that rounds toward zero would give day 0 and a negative time.
  negative.FromSeconds(-1);
  std::ostringstream before;
  negative.WriteDateTime(before, 4);
  EXPECT_EQ(before.str(), "1969-12-31T23:59:59");
}

// The date and the time are optional on their own. A missing date becomes 1 January 1970 and a
// missing time midnight, so a text with neither gives both defaults and no error.
TEST(DateTimes, ParseAndWriteForms) {
  struct Case {
    const char* text;
    const char* form1;
    const char* form4;
  } cases[] = {
      {"2011-03-14T10:20:30", "2011/03/14 10:20:30", "2011-03-14T10:20:30"},
      {"2011-03-14", "2011/03/14 00:00:00", "2011-03-14T00:00:00"},
      {"10:20:30", "1970/01/01 10:20:30", "1970-01-01T10:20:30"},
      {"14 MAR 2011 07:05:09", "2011/03/14 07:05:09", "2011-03-14T07:05:09"},
      {"nonsense", "1970/01/01 00:00:00", "1970-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    vrkmd::DateTime dt;
    dt.ParseDateTime(c.text);
    std::ostringstream f1, f4;
    dt.WriteDateTime(f1, 1);
    dt.WriteDateTime(f4, 4);
    EXPECT_EQ(f1.str(), c.form1) << c.text;
    EXPECT_EQ(f4.str(), c.form4) << c.text;
  }
}

TEST(Times, ReadAndPrint) {
  struct Case {
    const char* text;
    // 0 on failure and 8 on success, even for 7:05:09, which has seven characters. The number is
    // therefore not the length of the text.
    std::size_t used;
    const char* printed;
  } cases[] = {{"10:20:30", 8, "10:20:30"}, {"10.20.30", 8, "10:20:30"}, {"7:05:09", 8, "07:05:09"},
               {"10:20", 0, "00:00:00"}};
  for (const auto& c : cases) {
    vrkmd::Time t;
    EXPECT_EQ(vrkmd::ParseTime(c.text, t), c.used) << c.text;
    std::ostringstream out;
    out << t;
    EXPECT_EQ(out.str(), c.printed) << c.text;
  }
}

// A path after the parameters is required, as is sn, and an unknown parameter refuses the whole
// address. The third address is optional. Essence names become numbers, Intra 0, LongGOP 1 and Low
// 2, while an unknown name in that list is only dropped: LongGOP,Odd is kept as {1} and written
// without Odd.
TEST(ServerClipAddresses, ParseTable) {
  struct Case {
    const char* text;
    bool valid;
    uint32_t address3;
    std::vector<int32_t> essences;
    const char* umid;
    const char* formatted;
  } cases[] = {
      {"vrkftp://u:p@1.2.3.4,5.6.7.8;sn=12;numid=3/clips/x", true, 0, {}, "", "vrkftp://u:@1.2.3.4,5.6.7.8;sn=12;numid=3/clips/x"},
      {"vrkftp://u:p@1.2.3.4,5.6.7.8,9.9.9.9;sn=12;numid=3;essences=Intra,Low/t", true, 0x09090909, {0, 2}, "",
       "vrkftp://u:@1.2.3.4,5.6.7.8,9.9.9.9;sn=12;numid=3;essences=Intra,Low/t"},
      {"vrkftp://u:@1.2.3.4,5.6.7.8;sn=1;numid=2;essences=LongGOP,Odd;umid=AB/t", true, 0, {1}, "AB",
       "vrkftp://u:@1.2.3.4,5.6.7.8;sn=1;numid=2;essences=LongGOP;umid=AB/t"},
      {"vrkftp://u:p@1.2.3.4,5.6.7.8;sn=12;numid=3", false, 0, {}, "", ""},
      {"vrkftp://u:p@1.2.3.4,5.6.7.8;sn=12;numid=3;essences=Intra", false, 0, {}, "", ""},
      {"vrkftp://u:p@1.2.3.4,5.6.7.8,9.9.9.9", false, 0, {}, "", ""},
      {"vrkftp://u:p@1.2.3.4,5.6.7.8;numid=3/t", false, 0, {}, "", ""},
      {"vrkftp://u:p@1.2.3.4,5.6.7.8;sn=1;numid=3;bogus=1/t", false, 0, {}, "", ""},
      {"ftp://u:p@1.2.3.4,5.6.7.8;sn=12;numid=3/t", false, 0, {}, "", ""},
  };
  for (const auto& c : cases) {
    ClipLocation loc;
    loc.Parse(c.text);
    // Parse reports nothing itself; a non-empty tail is the sign that the address was accepted.
    EXPECT_EQ(loc.tail.empty(), !c.valid) << c.text;
    EXPECT_EQ(loc.address3.address, c.address3) << c.text;
    EXPECT_EQ(loc.essences, c.essences) << c.text;
    EXPECT_EQ(loc.umid, c.umid) << c.text;
    if (c.valid) {
      EXPECT_EQ(loc.Format(), c.formatted) << c.text;
    } else {
      // After a refusal the fields hold these values and not a half-read address. They are no
      // proof of failure, since serial 4294967295 and numid 65535 are also accepted from a valid
      // address, as below.
      EXPECT_EQ(loc.serial, 0xFFFFFFFFu) << c.text;
      EXPECT_EQ(loc.numId, 0xFFFF) << c.text;
      EXPECT_EQ(loc.user, "") << c.text;
    }
  }
  ClipLocation parsed;
  parsed.Parse("vrkftp://u:p@1.2.3.4,5.6.7.8;sn=4294967295;numid=65535/t");
  EXPECT_EQ(parsed.password, "p");
  EXPECT_EQ(parsed.serial, 4294967295u);
  ClipLocation again;
  again.Parse(parsed.Format());
  // The texts are compared and not the fields, because Format leaves the password out and the
  // second location cannot have it.
  EXPECT_EQ(again.Format(), parsed.Format());
  EXPECT_EQ(again.password, "");
}

std::string Written(const Value& v, const char* prefix = nullptr) {
  std::ostringstream out;
  v.Write(out, 0, prefix);
  return out.str();
}

// The element's name picks the class, and the class then reads the node. Unknown enumeration names
// fall back, PAL to undefined because of its case and nope to stereo. The integer skips the
// leading space and stops at x, the real is rounded to six places, and the negative ellipse width
// loses its sign. Child elements are matched without regard to their prefix: p: is read and vrkmd:
// is written.
TEST(Values, ScalarKindsReadAndWriteAsTabled) {
  struct Case {
    const char* xml;
    int32_t kind;
    const char* written;
  } cases[] = {
      {"<date>04 MAR 2012</date>", kDate, "<date>2012-03-04</date>\n"},
      {"<date/>", kDate, "<date>1970-01-01</date>\n"},
      {"<datetime>12:30:15</datetime>", kDateTime, "<datetime>1970-01-01T12:30:15</datetime>\n"},
      {"<real>0.1234567</real>", kReal, "<real>0.123457</real>\n"},
      {"<integer> -7x</integer>", kInteger, "<integer>-7</integer>\n"},
      {"<true>text</true>", kBool, "<true/>\n"},
      {"<stereomixmode>nope</stereomixmode>", kStereo, "<stereomixmode>stereo</stereomixmode>\n"},
      {"<videosystem>PAL</videosystem>", kVideoSystem, "<videosystem>undefined</videosystem>\n"},
      {"<timecode>10:00:00;02</timecode>", kTimeCode, "<timecode>10:00:00;02</timecode>\n"},
      {"<fillandkey><fillandkeytype>Fill</fillandkeytype></fillandkey>", kFillAndKey,
       "<fillandkey>\n  <fillandkeyguid></fillandkeyguid>\n  <fillandkeytype>Fill</fillandkeytype>\n</fillandkey>\n"},
      {"<ganged><p:GangListPosition xmlns:p='urn:p'>3</p:GangListPosition></ganged>", kGanged,
       "<ganged>\n  <vrkmd:GangListGUID></vrkmd:GangListGUID>\n  <vrkmd:GangListPosition>3</vrkmd:GangListPosition>\n</ganged>\n"},
      {"<region><tc>25</tc><ellipse x='0.25' y='0.5' width='-0.1' height='0.2'/></region>", kRegion,
       "<region>\n  <tc>25</tc>\n  <ellipse x='0.25' y='0.5' width='0.1' height='0.2'/>\n</region>\n"},
  };
  for (const auto& c : cases) {
    auto reader = ReaderOn(c.xml);
    ValuePtr v = CreateValueByName(reader->get_name());
    // An unknown name gives a null pointer, so the test has to stop here before it is used.
    ASSERT_TRUE(v) << c.xml;
    EXPECT_EQ(v->GetKind(), c.kind) << c.xml;
    v->Read(*reader, true, true);
    EXPECT_EQ(Written(*v), c.written) << c.xml;
  }
}

// A date just constructed has empty text, whereas one read from an empty date element, in the
// table above, is written as 1970-01-01.
TEST(Values, NewDateIsWrittenWithAnEmptyText) { EXPECT_EQ(Written(Date()), "<date></date>\n"); }

// 132 characters still fit beside the tags. From 133 on the text moves to an indented line of its
// own, but it is not broken up further.
TEST(Values, Base64LineSplitsAfter132Characters) {
  Base64 shortOne(std::string(132, 'A'));
  Base64 longOne(std::string(133, 'A'));
  EXPECT_EQ(Written(shortOne), "<base64>" + std::string(132, 'A') + "</base64>\n");
  EXPECT_EQ(Written(longOne), "<base64>\n  " + std::string(133, 'A') + "\n</base64>\n");
}

TEST(Values, EqualityIsByContentForStringsIntegersAndBooleans) {
  EXPECT_TRUE(String("a").Equals(String("a")));
  EXPECT_FALSE(String("1").Equals(Integer(1)));
  EXPECT_TRUE(Integer(5).Equals(Integer(5)));
  EXPECT_TRUE(Bool(true).NotEquals(Bool(false)));
  Real r(1.0);
  // Reals take no part in comparison by content: a real is not even equal to itself, so Equals
  // cannot be used to find one.
  EXPECT_FALSE(r.Equals(r));
}

// Lookup is case-sensitive. Both true and false name a boolean, and the new value already answers
// with the name it was created from.
TEST(Values, FactoriesKnowTheValueNamesOnly) {
  for (const char* name : {"dictionary", "array", "base64", "date", "time", "datetime", "timecode", "real", "integer",
                           "string", "true", "false", "keywords", "profile", "userfields", "automatickeywords",
                           "videosystem", "ganged", "fillandkey", "bins", "color", "ipaddress", "ipaddressport",
                           "region", "stereomixmode"}) {
    EXPECT_TRUE(IsValueNode(NodeNameHash(name))) << name;
    ASSERT_TRUE(CreateValueByName(name)) << name;
    EXPECT_EQ(CreateValueByName(name)->GetNodeName(), name);
  }
  EXPECT_FALSE(CreateValueByName("element"));
  EXPECT_FALSE(CreateValueByName("Integer"));
  EXPECT_FALSE(IsTrackItemNode(NodeNameHash("string")));
  // Value names and track item names are separate sets, so the track item factory gives null for a
  // value's name.
  EXPECT_FALSE(CreateTrackItem(NodeNameHash("string"), nullptr));
}

// Six keys are read but five entries remain, since the second delay replaces the first and 5
// becomes 6.
TEST(Dictionaries, LookupsReplaceAndRoundTrip) {
  const std::string xml =
      "<parameters><key>position</key><string>Centered</string><key>delay</key><integer>5</integer>"
      "<key>advance</key><string>3</string><key>delay</key><integer>6</integer>"
      "<key>nest</key><array><array><integer>1</integer></array><false/></array>"
      "<key>d</key><dictionary><key>x</key><string>y</string></dictionary></parameters>";
  auto reader = ReaderOn(xml);
  Dictionary dict(kParametersDictionary);
  dict.Read(*reader, true, true);
  EXPECT_EQ(dict.GetPosition(), 2);
  EXPECT_EQ(dict.GetInteger("delay"), 6);
  // The value is the string 3 and is not converted. -1 thus means a missing key or another kind of
  // value, and a stored -1 would look the same.
  EXPECT_EQ(dict.GetInteger("advance"), -1);
  EXPECT_EQ(dict.GetInteger("none"), -1);
  EXPECT_EQ(dict.entries.size(), 5u);
  const std::string out = Written(dict);
  auto back = ReaderOn(out);
  Dictionary again(kParametersDictionary);
  again.Read(*back, true, true);
  // Nested arrays and dictionaries must survive writing and reading too, since the comparison
  // covers the whole content.
  EXPECT_TRUE(again.Equals(dict));
  EXPECT_TRUE(dict.Clone()->Equals(dict));
  // The kind counts in the comparison, so two empty dictionaries of different kinds differ.
  EXPECT_FALSE(Dictionary(kMetadataDictionary).Equals(Dictionary(kParametersDictionary)));
}

// Fields may arrive as attributes or as child elements, but inside userfields they are written
// with attributes. The set text comes from the element's text, from the first value of a combo, or
// from UFSet. In the combo row the value list is then dropped, while the row with UFSet keeps both
// values. MaxLength is not written back.
TEST(UserFields, AttributeAndElementForms) {
  struct Case {
    const char* xml;
    const char* written;
    const char* setText;
    std::size_t values;
  } cases[] = {
      {"<userfields><UserField Header='T' Type='TEXT'>only</UserField></userfields>",
       "<userfields>\n  <vrkmd:UserField Header='T' Type='TEXT'>only</vrkmd:UserField>\n</userfields>\n", "only", 0},
      {"<userfields><UserField Header='C' Type='COMBO'><Values><Value>a</Value><Value>b</Value></Values></UserField>"
       "</userfields>",
       "<userfields>\n  <vrkmd:UserField Header='C' Type='COMBO'>a</vrkmd:UserField>\n</userfields>\n", "a", 0},
      {"<userfields><UserField Header='E' MaxLength='1'/></userfields>",
       "<userfields>\n  <vrkmd:UserField Header='E'/>\n</userfields>\n", "", 0},
      {"<userfields><UserField><Header>H</Header><Values UFSet='s'><Value>v1</Value><Value>v2</Value></Values>"
       "</UserField></userfields>",
       "<userfields>\n  <vrkmd:UserField Header='H'>\n    <vrkmd:Values UFSet='s'>\n"
       "      <vrkmd:Value>v1</vrkmd:Value>\n      <vrkmd:Value>v2</vrkmd:Value>\n    </vrkmd:Values>\n"
       "  </vrkmd:UserField>\n</userfields>\n",
       "s", 2},
  };
  for (const auto& c : cases) {
    auto reader = ReaderOn(c.xml);
    UserFields v;
    v.Read(*reader, true, true);
    ASSERT_EQ(v.fields.size(), 1u) << c.xml;
    EXPECT_EQ(v.fields[0].setText, c.setText) << c.xml;
    EXPECT_EQ(v.fields[0].values.size(), c.values) << c.xml;
    EXPECT_EQ(Written(v), c.written) << c.xml;
  }
  vrkmd::UserField unset;
  unset.header = "X";
  std::ostringstream element;
  // With both flags false the names lose their prefix and the header and description become child
  // elements, the description even when empty.
  unset.Write(element, 0, nullptr, false, false);
  EXPECT_EQ(element.str(), "<UserField>\n  <Header>X</Header>\n  <Description></Description>\n</UserField>\n");
}

// An empty group in the middle is kept, but a trailing semicolon adds none, so 'a;' is written
// back as 'a'. All three bins stay in memory; only the one with neither name nor groups is left
// out of the text.
TEST(Bins, GroupsSplitAtSemicolonsAndEmptyBinsAreLeftOut) {
  auto reader = ReaderOn("<bins><Bin PublishedGroups='a;;b'>n</Bin><Bin PublishedGroups='a;'/><Bin/></bins>");
  Bins v;
  v.Read(*reader, true, true);
  ASSERT_EQ(v.bins.size(), 3u);
  EXPECT_EQ(v.bins[0].publishedGroups, (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(v.bins[1].publishedGroups, (std::vector<std::string>{"a"}));
  EXPECT_EQ(Written(v), "<bins>\n  <Bin PublishedGroups='a;;b'>n</Bin>\n  <Bin PublishedGroups='a'></Bin>\n</bins>\n");
}

TEST(Profiles, EmptyProfileIsTwoLines) {
  Profile p;
  EXPECT_EQ(Written(p), "<profile>\n</profile>\n");
  // The prefix has to appear on the end tag as well, or the element would not be closed.
  EXPECT_EQ(Written(p, "x"), "<x:profile>\n</x:profile>\n");
}

// Seen as unsigned, -1 is the largest value and clamps to the top kind, 2, and not to 0. The name
// lookup does not clamp: 7 gives undefined.
TEST(Enumerations, TimecodeKindsClampAsUnsigned) {
  EXPECT_EQ(vrkmd::ClampTimecodeKind(-1), 2);
  EXPECT_EQ(vrkmd::ClampTimecodeKind(1), 1);
  EXPECT_EQ(vrkmd::ClampUserTimecodeType(4), 3);
  EXPECT_EQ(vrkmd::UserTimecodeTypeFromName("Anal LTC"), 2);
  EXPECT_STREQ(vrkmd::TimecodeKindName(7), "undefined");
}

}  // namespace

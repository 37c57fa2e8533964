// Title objects between XML and the object buffer: the readers' rules, the
// writer's forms, the failures with their messages and the round trip.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/tests/TitleFixture.h"
#include "plugins/effects/testing/FxTesting.h"
#include "toolbox/log/CodePage.h"

using cgtest::AreaFormat;
using cgtest::Char;
using cgtest::Title;
using cgtest::Typo;

namespace {

// Runs To_XML and takes ownership of the text through a unique_ptr<char[]>, so it is freed on both
// return paths. The returned count must equal strlen, which means it leaves out the terminating
// zero and the text holds no zero byte inside. A failed conversion gives "(failed)", a text that
// none of the expected fragments match.
std::string ToXml(const std::vector<unsigned char>& bytes) {
  char* xml = nullptr;
  const int n = CCGContainer::To_XML(bytes.data(), static_cast<int>(bytes.size()), &xml);
  std::unique_ptr<char[]> owned(xml);
  if (n < 0) return "(failed)";
  EXPECT_EQ(std::strlen(xml), static_cast<size_t>(n));
  return std::string(xml, static_cast<size_t>(n));
}

// The buffer without its 8 trailing zeros, or nothing.
std::optional<std::vector<unsigned char>> FromXml(const std::string& xml) {
  // Starts as a non-null value so that the check after a failure proves From_XML itself wrote null
  // to the pointer.
  unsigned char* buf = reinterpret_cast<unsigned char*>(1);
  const int n = CCGContainer::From_XML(reinterpret_cast<const unsigned char*>(xml.c_str()), 0, &buf);
  std::unique_ptr<unsigned char[]> owned(buf);
  if (n < 0) {
    EXPECT_EQ(buf, nullptr);
    return std::nullopt;
  }
  EXPECT_GE(n, static_cast<int>(CGOBJECTFORMATSIZE));
  // These reads go past the returned length: the allocation is 8 bytes longer than n, and the
  // count leaves those bytes out.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buf[n + i], 0) << "trailing byte " << i;
  return std::vector<unsigned char>(buf, buf + n);
}

// Changes the first occurrence only and is case-sensitive: "label" hits the label's text and not
// the tag TemplateLabel, and "<Size>28</Size>" hits the first character record. A pattern that
// isn't found fails the test but still returns the text unchanged, so a case can't pass silently
// on unspoilt XML.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  const size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) s.replace(at, from.size(), to);
  return s;
}

// One area with a run and the characters A and B.
Title Sample() {
  // Gives five records in a row: the object format, one area format, one run, then A and B at 28
  // bytes each. The XML patterns in the tests rely on the default field values that appear here.
  Title t;
  t.Format().Id = 7;
  std::strcpy(t.Format().TemplateLabel, "label");
  t.Add(AreaFormat()).Add(Typo()).Text("AB");
  return t;
}

// The offset is right only when the first area follows the object format directly and its first
// run follows the area format, as in Sample().
CGTYPO TypoAt(const std::vector<unsigned char>& b) {
  CGTYPO t;
  cgrec::Read(b.data() + CGOBJECTFORMATSIZE + CGTEXTAREAFORMATSIZE, t);
  return t;
}
CGTEXTAREAFORMAT AreaAt(const std::vector<unsigned char>& b) {
  CGTEXTAREAFORMAT f;
  cgrec::Read(b.data() + CGOBJECTFORMATSIZE, f);
  return f;
}
// Counts characters from the end of the first run, so index 1 starts 28 bytes after index 0. A
// second run in between would shift everything after it.
CGCHAR CharAt(const std::vector<unsigned char>& b, int index) {
  CGCHAR c;
  cgrec::Read(b.data() + CGOBJECTFORMATSIZE + CGTEXTAREAFORMATSIZE + CGTYPOSIZE + index * CGCHARSIZE, c);
  return c;
}
CGOBJECTFORMAT ObjectAt(const std::vector<unsigned char>& b) {
  CGOBJECTFORMAT f;
  cgrec::Read(b.data(), f);
  return f;
}

// The ANSI code page is shared state outside the fixture, so each test sets 1252 and puts the
// previous value back afterwards. m_Sample is built with the fixture object, before SetUp runs,
// and so under the page found on entry; tests whose text has bytes from 128 call ToXml in their
// own body instead.
class CgXml : public ::testing::Test {
 protected:
  void SetUp() override { m_nPage = GetAnsiCodePage(); SetAnsiCodePage(1252); }
  void TearDown() override { SetAnsiCodePage(m_nPage); }
  uint32_t m_nPage = 1252;
  const std::string m_Sample = ToXml(Sample().Bytes());
};

// Each case spoils one spot of XML that otherwise converts, so the message can be tied to that
// spot. The length cases sit one byte above the longest accepted value: 258 for a label, where 257
// still loads, and 262 for a path, where 261 does.
TEST_F(CgXml, FailuresGiveTheirMessages) {
  const std::string s = m_Sample;
  struct Case {
    const char* name;
    std::string xml;
    const char* message;  // among the logged ones
  } cases[] = {
      {"not XML", "<CGOBJECT>", "Error loading xml: "},
      {"lower-case root", Replace(Replace(s, "<CGOBJECT>", "<cgobject>"), "</CGOBJECT>", "</cgobject>"),
       "Expecting <CGOBJECT> main tag"},
      {"no object format", "<CGOBJECT><CGTEXTAREA/></CGOBJECT>", "Missing CGOBJECTFORMAT tag"},
      {"unexpected tag", Replace(s, "</CGTEXTAREA>", "<Other/></CGTEXTAREA>"), "unexpected tag"},
      {"missing element", Replace(s, "<Zl>0</Zl>", ""), "Zl"},
      {"empty TextAreaId", Replace(s, "<TextAreaId>0</TextAreaId>", "<TextAreaId></TextAreaId>"),
       "invalid TextAreaId"},
      {"TextAreaId not a number", Replace(s, "<TextAreaId>0</TextAreaId>", "<TextAreaId>x1</TextAreaId>"),
       "invalid TextAreaId"},
      {"empty Alignment", Replace(s, "<Alignment>L</Alignment>", "<Alignment/>"), "bad Alignment value"},
      {"Alignment X", Replace(s, "<Alignment>L</Alignment>", "<Alignment>X</Alignment>"), "bad Alignment value"},
      {"object size", Replace(s, "<Size>842</Size>", "<Size>841</Size>"), "bad CGOBJECTFORMAT format"},
      {"run size", Replace(s, "<Size>136</Size>", "<Size>28</Size>"), "bad CGTYPO format"},
      {"character size", Replace(s, "<Size>28</Size>", "<Size>136</Size>"), "bad CGCHAR format"},
      {"label of 258 bytes", Replace(s, "label", std::string(258, 'x')), "too long TemplateLabel"},
      {"picture name of 258 bytes", Replace(s, "<PictureName>", "<PictureName>" + std::string(258, 'n')),
       "too long PictureName"},
      {"path of 262 bytes", Replace(s, "<PicturePath>", "<PicturePath>" + std::string(262, 'p')),
       "too long PicturePath"},
      {"face of 32 bytes", Replace(s, "DejaVu Sans", std::string(32, 'f')), "too long facename"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fxtesting::CLogCapture log("vrkedit.videofx.cg");
    EXPECT_FALSE(FromXml(c.xml).has_value());
    bool found = false;
    // rfind with position 0 tests for a prefix, which leaves room for details after the fixed
    // wording. One match is enough, because a failure can log further messages.
    for (const std::string& m : log.Messages()) found |= m.rfind(c.message, 0) == 0;
    EXPECT_TRUE(found) << "no message starting with " << c.message;
  }
}

TEST_F(CgXml, AReaderFailureNamesTheRecordAfterIt) {
  fxtesting::CLogCapture log("vrkedit.videofx.cg");
  EXPECT_FALSE(FromXml(Replace(m_Sample, "<Alignment>L</Alignment>", "<Alignment>Q</Alignment>")).has_value());
  // Compares the whole list, so both the count and the order matter: first the reader's own
  // complaint, then the record it was reading.
  EXPECT_EQ(log.Messages(), (std::vector<std::string>{"bad Alignment value", "read CGTYPO"}));
}

TEST_F(CgXml, ObjectAloneIs842BytesAndWritesNoArea) {
  const std::string object = ToXml(Title().Bytes());
  EXPECT_EQ(object.find("CGTEXTAREA"), std::string::npos);
  EXPECT_EQ(object.rfind("<CGOBJECT><CGOBJECTFORMAT><Size>842</Size><Version>101</Version>", 0), 0u);
  // 28 is the length of the two closing tags, 17 + 11 characters, so nothing stands between the
  // object format and the end of the root.
  EXPECT_EQ(object.substr(object.size() - 28), "</CGOBJECTFORMAT></CGOBJECT>");
  const auto buf = FromXml(object);
  ASSERT_TRUE(buf.has_value());
  EXPECT_EQ(buf->size(), CGOBJECTFORMATSIZE);
}

// From_XML accepts records in an order that SetObjectData refuses: here a character stands before
// the area format. The conversion must therefore succeed first, and only loading returns -1.
TEST_F(CgXml, ACharacterFirstConvertsButDoesNotLoad) {
  const std::string xml = Replace(m_Sample, "<CGTEXTAREA><CGTEXTAREAFORMAT>", "<CGTEXTAREA><CGCHAR><Size>28</Size>"
                                  "<Val>65</Val><X>0</X><Y>0</Y><ABCa>0</ABCa><ABCb>0</ABCb><ABCc>0</ABCc></CGCHAR>"
                                  "<CGTEXTAREAFORMAT>");
  const auto buf = FromXml(xml);
  ASSERT_TRUE(buf.has_value());
  // Capturing starts after the conversion, so the exact comparison below sees only what loading
  // logs.
  fxtesting::CLogCapture log("vrkedit.videofx.cg");
  CCGContainer container;
  const CGBUF cg{buf->data(), static_cast<int>(buf->size())};
  EXPECT_EQ(container.SetObjectData(&cg, 0), -1);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"TextAreaFormat not found"});
}

// Every case replaces one element of the same base XML and looks at the one decoded field. Numbers
// show the edges: 4294967294 is 2^32 - 2 and comes back as -2 in a signed field, 99999999999 stops
// at 4294967295, and " -1" wraps to that same value.
TEST_F(CgXml, ReadersApplyTheirRules) {
  struct Case {
    const char* name;
    std::string from, to;
    std::function<void(const std::vector<unsigned char>&)> check;
  } cases[] = {
      {"empty TextOpacity is 100", "<TextOpacity>100</TextOpacity>", "<TextOpacity></TextOpacity>",
       [](auto& b) { EXPECT_EQ(TypoAt(b).TextOpacity, 100u); }},
      {"empty TextColor is 0", "<TextColor>255</TextColor>", "<TextColor/>",
       [](auto& b) { EXPECT_EQ(TypoAt(b).TextColor, 0u); }},
      {"c is centred", "<Alignment>L</Alignment>", "<Alignment>c</Alignment>",
       [](auto& b) { EXPECT_EQ(TypoAt(b).Alignment, 3); }},
      {"Spacing -2", "<Spacing>0</Spacing>", "<Spacing>-2</Spacing>",
       [](auto& b) { EXPECT_EQ(TypoAt(b).Spacing, -2); }},
      {"Spacing 4294967294", "<Spacing>0</Spacing>", "<Spacing>4294967294</Spacing>",
       [](auto& b) { EXPECT_EQ(TypoAt(b).Spacing, -2); }},
      {"UseBackground 5", "<UseBackground>0</UseBackground>", "<UseBackground>5</UseBackground>",
       [](auto& b) { EXPECT_EQ(AreaAt(b).UseBackground, 1u); }},
      {"UseBackground 4294967295", "<UseBackground>0</UseBackground>", "<UseBackground>4294967295</UseBackground>",
       [](auto& b) { EXPECT_EQ(AreaAt(b).UseBackground, 0u); }},
      {"CVal ignored", "<CVal>A</CVal>", "<CVal>Z</CVal>", [](auto& b) { EXPECT_EQ(CharAt(b, 0).Val, 65u); }},
      {"unsigned above 32 bits saturates", "<TemplateId>0</TemplateId>", "<TemplateId>99999999999</TemplateId>",
       [](auto& b) { EXPECT_EQ(ObjectAt(b).TemplateId, 4294967295u); }},
      {"unsigned minus wraps", "<TemplateId>0</TemplateId>", "<TemplateId> -1</TemplateId>",
       [](auto& b) { EXPECT_EQ(ObjectAt(b).TemplateId, 4294967295u); }},
      {"ACP 1251", "<ACP>1252</ACP>", "<ACP>1251</ACP>", [](auto& b) { EXPECT_EQ(TypoAt(b).Font.lfCharSet, 204); }},
      {"ACP 1255", "<ACP>1252</ACP>", "<ACP>1255</ACP>", [](auto& b) { EXPECT_EQ(TypoAt(b).Font.lfCharSet, 1); }},
      {"label of 257 bytes", "label", std::string(257, 'x'),
       [](auto& b) { EXPECT_EQ(std::string(ObjectAt(b).TemplateLabel), std::string(257, 'x')); }},
      {"path of 261 bytes", "<PicturePath>", "<PicturePath>" + std::string(261, 'p'),
       [](auto& b) { EXPECT_EQ(std::string(ObjectAt(b).PicturePath), std::string(261, 'p')); }},
      {"version 100 divides lengths", "<Version>101</Version>", "<Version>100</Version>",
       [](auto& b) {
         // The result carries version 101 although the XML said 100, because its lengths are
         // already divided: 1440 / 6 = 240 and -7 / 6 = -1. Had 100 been kept, the next trip would
         // divide them again.
         EXPECT_EQ(ObjectAt(b).Version, 101u);
         EXPECT_EQ(AreaAt(b).RcLeft, 1440 / 6);
         EXPECT_EQ(CharAt(b, 0).X, -7 / 6);
       }},
      {"version 101 keeps lengths", "<Version>101</Version>", "<Version>101</Version>",
       [](auto& b) {
         // The replacement equals the original here, so this is the control case for the division
         // above.
         EXPECT_EQ(AreaAt(b).RcLeft, 1440);
         EXPECT_EQ(CharAt(b, 0).X, -7);
       }},
  };
  // A character placed at X -7 to show the division by 6 towards zero.
  Title withX = Title();
  // The case with 257 bytes searches for this text, so it has to be in the base XML.
  std::strcpy(withX.Format().TemplateLabel, "label");
  CGCHAR a = Char('A');
  a.X = -7;
  CGTYPO red = Typo();
  withX.Add(AreaFormat()).Add(red).Add(a).Add(Char('B'));
  const std::string base = ToXml(withX.Bytes());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto buf = FromXml(Replace(base, c.from, c.to));
    ASSERT_TRUE(buf.has_value());
    c.check(*buf);
  }
}

TEST_F(CgXml, WriterForms) {
  Title t;
  std::strcpy(t.Format().TemplateLabel, "A&B<'\">");
  CGTYPO typo = Typo();
  // Alignment 0 is written as L, the same letter as for left-aligned text.
  typo.Alignment = 0;
  // Spacing is written as unsigned, so -2 appears as 4294967294; the reader turns that back into
  // -2.
  typo.Spacing = -2;
  t.Add(AreaFormat()).Add(typo);
  // Covers the kinds of CVal: named codes such as RET and SP, an escaped markup character (60),
  // hexadecimal for 10 and 256, and 0xE9, which code page 1252 turns into the UTF-8 bytes C3 A9.
  for (uint32_t v : {11u, 12u, 13u, 32u, 60u, 10u, 256u, 0xE9u}) t.Add(Char(v));
  const std::string xml = ToXml(t.Bytes());
  for (const char* part : {"<TemplateLabel>A&amp;B&lt;&apos;&quot;&gt;</TemplateLabel>", "<Alignment>L</Alignment>",
                           "<Spacing>4294967294</Spacing>", "<CVal>SOFTCR</CVal>", "<CVal>FORCECR</CVal>",
                           "<CVal>RET</CVal>", "<CVal>SP</CVal>", "<CVal>&lt;</CVal>", "<CVal>0xA</CVal>",
                           "<CVal>0x100</CVal>", "<CVal>\xC3\xA9</CVal>"}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part;
  }
  // Escaping alone leaves the byte E9 as it is, so the change to UTF-8 is a separate step.
  EXPECT_EQ(CCGContainer::HandleSpecialChars("a&<>'\"\xE9").str(), "a&amp;&lt;&gt;&apos;&quot;\xE9");
}

TEST_F(CgXml, BytesFrom128SurviveTheRoundTrip) {
  Title t;
  std::strcpy(t.Format().TemplateLabel, "caf\xE9");
  const std::string xml = ToXml(t.Bytes());
  EXPECT_NE(xml.find("<TemplateLabel>caf\xC3\xA9</TemplateLabel>"), std::string::npos);
  const auto back = FromXml(xml);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::string(ObjectAt(*back).TemplateLabel), "caf\xE9");

  // A declared single-byte encoding is decoded as declared.
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + Replace(xml, "caf\xC3\xA9", "caf\xE9");
  // The label now holds the single byte E9, which is not valid UTF-8 before a "<". It loads
  // because the declaration names ISO-8859-1, where E9 is the same letter as in 1252.
  const auto declared = FromXml(latin1);
  ASSERT_TRUE(declared.has_value());
  EXPECT_EQ(std::string(ObjectAt(*declared).TemplateLabel), "caf\xE9");
}

TEST_F(CgXml, ToXmlRefusesWhatItCannotWalk) {
  const auto good = Sample().Bytes();
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"841 bytes", std::vector<unsigned char>(good.begin(), good.begin() + 841)},
      {"record cut", std::vector<unsigned char>(good.begin(), good.end() - 1)},
      {"size 99", [&] {
         auto b = good;
         // Overwrites the size at the head of the run record with a value that belongs to no
         // record type.
         cgrec::PutU32(b.data() + CGOBJECTFORMATSIZE + CGTEXTAREAFORMATSIZE, 99);
         return b;
       }()},
      {"3 stray bytes", [&] {
         auto b = good;
         // Three bytes can't hold the 4-byte size that starts a record, even though they begin
         // like a 28.
         b.insert(b.end(), {28, 0, 0});
         return b;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Exactly sized copies, so that a read beyond the end shows under ASan.
    std::unique_ptr<unsigned char[]> exact(new unsigned char[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    // Non-null at first, so the null check shows that a refusal clears the caller's pointer.
    char* xml = reinterpret_cast<char*>(1);
    EXPECT_EQ(CCGContainer::To_XML(exact.get(), static_cast<int>(c.bytes.size()), &xml), -1);
    EXPECT_EQ(xml, nullptr);
  }
}

// Fills the fields with values that are easy to lose: negative numbers, an Id above 2^31, a
// TextAreaId beyond 32 bits and markup characters in the label. Some values can't survive, and the
// expected title spells out what each of them becomes.
TEST_F(CgXml, RoundTripChangesOnlyWhatTheXmlCannotCarry) {
  Title t;
  CGOBJECTFORMAT& f = t.Format();
  f.Id = 0xFFFFFFF0;
  f.TemplateId = 12;
  std::strcpy(f.TemplateLabel, "News <1> & more");
  f.TCIn = 90000;
  f.Reserved = 0xDEADBEEF;
  f.Duration = 250;
  f.InEffectType = 1;
  f.InEffectDuration = 10;
  f.OutEffectType = 2;
  f.OutEffectDuration = 20;
  f.System = 5;
  f.VideoResolution = 4;
  f.AspectRatio = 3;
  std::strcpy(f.PictureName, "pic");
  f.PictureId = 3;
  std::strcpy(f.PicturePath, "/media/pic.km");
  CGTEXTAREAFORMAT a = AreaFormat(-10, 20, 30000, 40);
  a.UseBackground = 7;
  a.BackgroundColor = 0x00112233;
  a.BackgroundBorderSize = 9;
  a.TextAreaId = -1234567890123LL;
  CGTYPO typo = Typo("DejaVu Serif", 48);
  typo.Alignment = 9;
  typo.LeftIndent = -5;
  typo.LineSpacing = -100;
  typo.Font.lfItalic = 5;
  typo.Font.lfQuality = 3;
  typo.Font.lfHeight = -33;
  typo.Font.lfCharSet = 77;
  typo.Spacing = -2;
  typo.ShadowXOffset = -4;
  typo.ShadowType = 1;
  CGTYPO second = Typo();
  second.Alignment = 2;
  CGCHAR c = Char('Q');
  c.X = -3;
  c.ABCc = 44;
  t.Add(a).Add(typo).Add(c).Add(second).Text("r s").Add(AreaFormat());
  // The bytes must be taken here, since a and typo are changed below to describe the expected
  // result.
  const auto original = t.Bytes();

  const std::string xml = ToXml(original);
  const auto once = FromXml(xml);
  ASSERT_TRUE(once.has_value());

  Title expected = t;
  expected.Format().Reserved = 0;
  // Any change to what the XML carries has to be mirrored in this block: UseBackground 7 becomes
  // 1, Alignment 9 becomes 1 and lfItalic 5 becomes 1.
  a.UseBackground = 1;
  typo.Alignment = 1;
  // Clearing the font drops lfHeight -33 and lfQuality 3; only weight, italic, character set and
  // face name are then filled in again.
  typo.Font = LOGFONTA();
  typo.Font.lfWeight = 400;
  typo.Font.lfItalic = 1;
  typo.Font.lfCharSet = 0;  // ACP 1252
  std::strcpy(typo.Font.lfFaceName, "DejaVu Serif");
  Title rebuilt;
  rebuilt.Format() = expected.Format();
  rebuilt.Add(a).Add(typo).Add(c).Add(second).Text("r s").Add(AreaFormat());
  EXPECT_EQ(*once, rebuilt.Bytes());

  const std::string again = ToXml(*once);
  const auto twice = FromXml(again);
  ASSERT_TRUE(twice.has_value());
  // After the first trip the values are settled, so a second one must reproduce both the text and
  // the bytes exactly.
  EXPECT_EQ(ToXml(*twice), again);
  EXPECT_EQ(*twice, *once);
}

// Conversions on some threads while containers on others release their
// areas (which used to release the shared map under the conversions).
TEST_F(CgXml, ConversionsAreSafeWhileOtherContainersRelease) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&] {
      while (!stop) {
        // Under code page 1252 the two bytes E9 FC must always give C3 A9 C3 BC. Mismatches are
        // counted in an atomic and checked once, after the threads have ended.
        if (CCGContainer::To_UTF8("\xE9\xFC").str() != "\xC3\xA9\xC3\xBC") ++wrong;
      }
    });
  }
  const auto bytes = Sample().Bytes();
  const CGBUF buf{bytes.data(), static_cast<int>(bytes.size())};
  for (int i = 0; i < 2000; ++i) {
    // A new container each round loads the areas and releases them, 2000 times, while both threads
    // keep converting.
    CCGContainer container;
    ASSERT_EQ(container.SetObjectData(&buf, 0), 1);
    container.FreeTextAreas();
  }
  // Must come before the joins, because the threads loop until they see it. They hold references
  // to stop and wrong, so they have to end before this function returns.
  stop = true;
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace

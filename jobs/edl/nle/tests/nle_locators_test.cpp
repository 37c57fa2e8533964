/*
 * Feeds hand-made markers, clip logs and logs documents to CVrkNLELocators and compares the
 * resulting list with exact positions, texts and colours. Positions and Comments flatten the list
 * in its own order, so one comparison checks both content and sorting. ClipAt and Log put together
 * the clip reader's input: a window in fields of the day and logs with time codes, which become
 * positions relative to the window's start. Where log text is checked, the LogCapture has to exist
 * before the reader runs. The tests share no state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jobs/edl/nle/NleTimeline.h"
#include "mediavocab/clipinfo/VrkMXFInfoEx.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "toolbox/xmlpp/xmlwrapper.h"

namespace {

std::vector<uint32_t> Positions(const CVrkNLELocators& l) {
  std::vector<uint32_t> out;
  for (const auto& item : *l.GetLocatorsList()) out.push_back(item.dwPosition);
  return out;
}

std::vector<std::wstring> Comments(const CVrkNLELocators& l) {
  std::vector<std::wstring> out;
  for (const auto& item : *l.GetLocatorsList()) out.push_back(item.wsComment);
  return out;
}

TEST(NleLocators, OrderedByPositionWithTheLatestFirstAmongEquals) {
  CVrkNLELocators l;
  l.AddLocator(L"first", L"", "", 10, L"", L"", L"");
  l.AddLocator(L"five", L"", "", 5, L"", L"", L"");
  l.AddLocator(L"second", L"", "", 10, L"", L"", L"");
  EXPECT_EQ(Comments(l), (std::vector<std::wstring>{L"five", L"second", L"first"}));
  EXPECT_EQ(l.GetLocatorsList()->front().wsUser, L"");
  // A default item sits at position 0, so it sorts to the front. It keeps the user set by the
  // struct, which the overload taking separate texts leaves empty.
  l.AddLocator(_sLocatorItem{});
  EXPECT_EQ(l.GetLocatorsList()->front().wsUser, L"Vrk");
  EXPECT_EQ(l.CountLocators(), 4);

  // The copy owns its own items, so clearing the source must not empty it.
  CVrkNLELocators copy = l;
  l.ClearLocators();
  EXPECT_EQ(copy.CountLocators(), 4);
  EXPECT_EQ(l.CountLocators(), 0);

  // 3 - 5 wraps round to 4294967294 and 10 - 5 gives 5. The wrapped marker stays in front because
  // nothing is sorted again, so the order by position can be lost after a negative offset.
  CVrkNLELocators shifted;
  shifted.AddLocator(L"", L"", "", 3, L"", L"", L"");
  shifted.AddLocator(L"", L"", "", 10, L"", L"", L"");
  EXPECT_EQ(shifted.OffsetLocators(-5), 0);
  EXPECT_EQ(Positions(shifted), (std::vector<uint32_t>{4294967294u, 5u}));
}

TEST(NleLocators, ColourIsReadOnlyFromHashAndSixHexDigits) {
  const struct {
    const char* text;
    uint32_t colour;
  } cases[] = {{"#00FF00", 65280u}, {"#0000ff", 0xFF0000u}, {"#102030", 0x302010u}, {"00FF00", 255u},
               {"#00FF00FF", 255u}, {"", 255u},             {"#GG00zz", 0u},        {"x0A0B0C", 0x0C0B0Au}};
  // The length decides here: seven characters are read as three pairs whatever the first one is,
  // and pairs that are not hex count as 0. Other lengths give 255, red. The bytes swap on the way,
  // so "#102030" becomes 0x302010.
  for (const auto& c : cases) {
    CVrkNLELocators l;
    l.AddLocator(L"", L"", c.text, 0, L"", L"", L"");
    EXPECT_EQ(l.GetLocatorsList()->front().dwColor, c.colour) << c.text;
  }
}

// A 25-frame clip (system 3) whose window starts at the given field of day.
VrkMXFInfoEx ClipAt(int32_t startField, int32_t lengthFields, const std::string& logs) {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = 3;
  // Both points are fields, 50 to the second in system 3, so a length of 600 spans 12 seconds or
  // 300 frames.
  info.m_nIn = startField;
  info.m_nOut = startField + lengthFields;
  info.m_szOtherClipInfosXml = "<Other_Clip_Infos><Logs>" + logs + "</Logs></Other_Clip_Infos>";
  return info;
}

// The GUID repeats the time code, so a test can tell which log a marker came from.
std::string Log(const std::string& tc, const std::string& extra = {}) {
  return "<Log GUID=\"g-" + tc + "\"><TC>" + tc + "</TC>" + extra + "</Log>";
}

// 1800000 fields, which is frame 900000 at 25 frames per second.
constexpr int32_t kTenHours = 10 * 3600 * 50;

TEST(NleLocators, ClipLogsInsideTheTimecodeWindowBecomeLocators) {
  // 10:00:05:12 lies 5 * 25 + 12 = 137 frames into the window. 09:59:59:24 is one frame before it
  // and 10:00:12:01 is frame 301, one past the end, while 10:00:12:00 is frame 300, the out point
  // itself.
  const VrkMXFInfoEx info =
      ClipAt(kTenHours, 600, Log("10:00:05:12", "<Description>goal</Description><AvidColour>#0000FF</AvidColour>"
                                                "<Date>2012-03-05</Date><InterestLevel>4</InterestLevel>"
                                                "<Keywords><Keyword Type=\"Keyword\">a</Keyword>"
                                                "<Keyword Type=\"KEYWORDS\">b</Keyword>"
                                                "<Keyword Type=\"Participant\">p</Keyword>"
                                                "<Keyword Type=\"keyword\">ignored</Keyword></Keywords>") +
                                 Log("09:59:59:24") + Log("10:00:12:01") + Log("10:00:12:00"));
  CVrkNLELocators l;
  LogCapture log("VrkNLEs");
  l.AddLocatorsFromMXFInfoEx(&info);
  EXPECT_EQ(Positions(l), (std::vector<uint32_t>{137u, 300u}));  // window inclusive; the others dropped
  const _sLocatorItem& goal = l.GetLocatorsList()->front();
  EXPECT_EQ(goal.wsComment, L"goal");
  EXPECT_EQ(goal.wsGuid, L"g-10:00:05:12");
  EXPECT_EQ(goal.wsTime, L"10:00:05:12");
  EXPECT_EQ(goal.wsDate, L"2012-03-05");
  EXPECT_EQ(goal.dwColor, 0xFF0000u);
  // The type is compared by its exact spelling: "Keyword" and "KEYWORDS" both feed the keyword
  // list, the lower-case "keyword" does not.
  EXPECT_EQ(goal.wsDetails, L" - Rating 4 - Keywords (a, b) - Participants (p)");
  // The clip reader writes the rating label even for a log that has no InterestLevel.
  EXPECT_EQ(l.GetLocatorsList()->back().wsDetails, L" - Rating ");
  EXPECT_NE(log.Text().find("frame(900137) - tcIn(900000) = pos(137)"), std::string::npos) << log.Text();
}

TEST(NleLocators, ClipWindowsPastMidnightAndFieldSystems) {
  // 23:59:59:00 for 4 seconds: 00:00:01:00 is on the next day.
  const int32_t late = (23 * 3600 + 59 * 60 + 59) * 50;
  // The window runs from frame 2159975 past the day's 2160000 frames. 00:00:01:00 is frame 25 of
  // the next day, so its position is 2160000 + 25 - 2159975 = 50.
  const VrkMXFInfoEx pastMidnight = ClipAt(late, 200, Log("00:00:01:00"));
  CVrkNLELocators l;
  l.AddLocatorsFromMXFInfoEx(&pastMidnight);
  EXPECT_EQ(Positions(l), (std::vector<uint32_t>{50u}));

  // System 6 counts fields; "." at the twelfth character is the second field.
  VrkMXFInfoEx fields = ClipAt(0, 100, Log("00:00:00:10") + Log("00:00:00:10.") );
  // ClipAt sets system 3, so the change has to come before the read. Frame 10 then counts as field
  // 20, and the trailing "." makes it 21.
  fields.m_nVideoSystem = 6;
  CVrkNLELocators f;
  f.AddLocatorsFromMXFInfoEx(&fields);
  EXPECT_EQ(Positions(f), (std::vector<uint32_t>{20u, 21u}));
}

TEST(NleLocators, BadClipLogsAreSkippedAndTheRestRead) {
  CVrkNLELocators l;
  LogCapture log("VrkNLEs");
  // A time code that is too short costs that one log: the next is still read, one second in, at
  // frame 25.
  const VrkMXFInfoEx shortTc = ClipAt(kTenHours, 600, Log("10:00") + Log("10:00:01:00"));
  l.AddLocatorsFromMXFInfoEx(&shortTc);
  EXPECT_EQ(Positions(l), (std::vector<uint32_t>{25u}));
  EXPECT_NE(log.Text().find("invalid time code [10:00]"), std::string::npos);

  // An unclosed document and a null clip add nothing and leave the marker already in the list.
  VrkMXFInfoEx broken = ClipAt(0, 10, "");
  broken.m_szOtherClipInfosXml = "<Other_Clip_Infos><Logs>";
  l.AddLocatorsFromMXFInfoEx(&broken);
  l.AddLocatorsFromMXFInfoEx(nullptr);
  VrkMXFInfoEx halvorin = ClipAt(kTenHours, 600, "");
  // The logs are found under a root element of another name too, and their marker joins the
  // earlier one.
  halvorin.m_szOtherClipInfosXml = "<Halvorin_Clip_Infos><Logs>" + Log("10:00:02:00") + "</Logs></Halvorin_Clip_Infos>";
  l.AddLocatorsFromMXFInfoEx(&halvorin);
  EXPECT_EQ(Positions(l), (std::vector<uint32_t>{25u, 50u}));
}

// Keyword lists are "Keywords/Keyword" paths (names matched whole, every
// list in document order); single children are found by their local name.
TEST(NleLocators, ClipLogKeywordListsAndChildrenAsTheirPathsSelectThem) {
  // The prefixed TC comes first and wins, giving 25 and not 50. Keyword paths are stricter: the
  // prefixed Keyword, the one inside the prefixed list and the one without a type are left out,
  // while the two plain Keywords lists run together.
  const VrkMXFInfoEx info = ClipAt(
      kTenHours, 600,
      "<Log GUID=\"g\" xmlns:p=\"urn:p\"><p:TC>10:00:01:00</p:TC><TC>10:00:02:00</TC><p:Description>pd</p:Description>"
      "<Keywords><Keyword Type=\"Keyword\">a</Keyword><p:Keyword Type=\"Keyword\">no</p:Keyword>"
      "<Keyword Type=\"Participant\">p1</Keyword></Keywords>"
      "<p:Keywords><Keyword Type=\"Keyword\">no</Keyword></p:Keywords>"
      "<Keywords><Keyword Type=\"KEYWORDS\">b</Keyword><Keyword>untyped</Keyword>"
      "<Keyword Type=\"PARTICIPANT\">p2</Keyword></Keywords></Log>");
  CVrkNLELocators l;
  l.AddLocatorsFromMXFInfoEx(&info);
  ASSERT_EQ(Positions(l), (std::vector<uint32_t>{25u}));  // the first TC by local name
  const _sLocatorItem& item = l.GetLocatorsList()->front();
  EXPECT_EQ(item.wsComment, L"pd");
  EXPECT_EQ(item.wsDetails, L" - Rating  - Keywords (a, b) - Participants (p1, p2)");
}

// Logs out of order and at equal positions come out as adding them one by
// one orders them, into an empty list and into one that holds a marker;
// without details only the position, comment and GUID are read.
TEST(NleLocators, ClipLogsAreOrderedAsSingleAdditionsAndReadWithoutDetails) {
  // Added one at a time, the list grows as b, then a b, then a c b, then d a c b. The batch must
  // end in the same order.
  const VrkMXFInfoEx info = ClipAt(
      kTenHours, 600,
      Log("10:00:02:00", "<Description>b</Description><InterestLevel>2</InterestLevel><Date>d</Date>"
                         "<AvidColour>#00FF00</AvidColour>") +
          Log("10:00:01:00", "<Description>a</Description>") + Log("10:00:02:00", "<Description>c</Description>") +
          Log("10:00:00:00", "<Description>d</Description>"));
  CVrkNLELocators fresh;
  fresh.AddLocatorsFromMXFInfoEx(&info);
  EXPECT_EQ(Comments(fresh), (std::vector<std::wstring>{L"d", L"a", L"c", L"b"}));
  EXPECT_EQ(Positions(fresh), (std::vector<uint32_t>{0u, 25u, 50u, 50u}));

  CVrkNLELocators held;
  // x was there before the batch, so at position 50 it stays behind both c and b.
  held.AddLocator(L"x", L"", "", 50, L"", L"", L"");
  held.AddLocatorsFromMXFInfoEx(&info);
  EXPECT_EQ(Comments(held), (std::vector<std::wstring>{L"d", L"a", L"c", L"b", L"x"}));

  MSXMLWrapper2::CXml document;
  ASSERT_TRUE(document.LoadXml(info.m_szOtherClipInfosXml.c_str()));
  CVrkNLELocators lean;
  lean.AddLocatorsFromOtherClipInfos(info, document, false);
  EXPECT_EQ(Comments(lean), Comments(fresh));
  EXPECT_EQ(Positions(lean), Positions(fresh));
  // b is the log with a rating, a date and a colour, so the default values below show that those
  // elements were not read.
  const _sLocatorItem& b = lean.GetLocatorsList()->back();
  EXPECT_EQ(b.wsGuid, L"g-10:00:02:00");
  EXPECT_EQ(b.wsDetails, L"");
  EXPECT_EQ(b.wsDate, L"");
  EXPECT_EQ(b.wsTime, L"");
  EXPECT_EQ(b.dwColor, 255u);
  const _sLocatorItem& full = fresh.GetLocatorsList()->back();
  EXPECT_EQ(full.wsDetails, L" - Rating 2");
  EXPECT_EQ(full.wsDate, L"d");
  EXPECT_EQ(full.dwColor, 0x00FF00u);
}

TEST(NleLocators, LogsDocumentsGiveTheirOffsetsAndFullDetails) {
  CVrkNLELocators l;
  LogCapture log("VrkNLEs");
  // An offset of -1 and a missing Location both rule a log out, while 0 is a valid position. The
  // log without a GUID attribute takes its ID element instead.
  l.AddLocatorsFromXML(
      "<Logs>"
      "<Log GUID=\"g1\"><Location frameOffset=\"-1\"/></Log>"
      "<Log GUID=\"g2\"/>"
      "<Log><ID>id3</ID><Location frameOffset=\"0\"/><InterestLevel>3</InterestLevel></Log>"
      "<Log GUID=\"g4\"><Location frameOffset=\"9\"/><Comment>c</Comment><Description>d</Description>"
      "<Color>#010203</Color><AvidColour>#FFFFFF</AvidColour><InterestLevel>3</InterestLevel><Date>today</Date>"
      "<Keywords><Keyword Type=\"PARTICIPANT\">p</Keyword></Keywords>"
      "<AutomaticKeywords><UserField Header=\"H\" Description=\"D\"/></AutomaticKeywords>"
      "<ParentKeywords><Keyword Type=\"Keyword\">k</Keyword><Keyword Type=\"Participant\">q</Keyword></ParentKeywords>"
      "<UserFields><UserField Header=\"A\" Description=\"1\"/><UserField Header=\"B\" Description=\"2\"/></UserFields>"
      "</Log>"
      "<Log GUID=\"g5\"><Location frameOffset=\"4\"/><Description>only d</Description></Log>"
      "</Logs>");
  ASSERT_EQ(Positions(l), (std::vector<uint32_t>{0u, 4u, 9u}));
  const auto& items = *l.GetLocatorsList();
  auto it = items.begin();
  EXPECT_EQ(it->wsGuid, L"id3");
  EXPECT_EQ(it->wsDetails, L"Rating 3");
  EXPECT_EQ(it->wsTime, L"");
  ++it;
  EXPECT_EQ(it->wsComment, L"only d");
  ++it;
  // Comment wins over Description and Color over AvidColour. The g5 log above shows Description
  // standing in when there is no Comment.
  EXPECT_EQ(it->wsComment, L"c");
  EXPECT_EQ(it->dwColor, 0x030201u);
  EXPECT_EQ(it->wsDate, L"today");
  // The sections come in a fixed order, and the user field under AutomaticKeywords is written as
  // "header : description", like those under UserFields.
  EXPECT_EQ(it->wsDetails,
            L" - Rating 3 - Participants (p) - Automatic Keywords (H : D) - Parent Keywords (k)"
            L" - Parent Participants (q) - Userfields (A : 1, B : 2)");
  // One message for g1 and one for g2, with nothing logged between them.
  EXPECT_NE(log.Text().find("Skipping invalid log (wrong location)\nSkipping invalid log (wrong location)"),
            std::string::npos);

  // Text that does not parse leaves the three markers as they were.
  l.AddLocatorsFromXML("not xml");
  l.AddLocatorsFromXML("");
  EXPECT_EQ(l.CountLocators(), 3);
}

}  // namespace

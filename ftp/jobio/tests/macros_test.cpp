/*
 * Checks the macro expansion of CGenericStringFormater::FormatString, which turns tokens such as
 * %NAME or %TCIN into values from a clip information object and a job. The fixture fills both with
 * known values under a UTC time zone, and the tests change single fields to reach fallbacks,
 * missing inputs and replacement order. The mode argument selects how non-ASCII text is treated.
 * Expected timecodes follow from field counts at 50 fields per second.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <regex>
#include <set>

#include "ftp/jobio/GenericStringFormater.h"
#include "ftp/jobio/tests/JobFakes.h"
#include "mediavocab/clipmeta/idgen/VrkMXFIdWord.h"
#include "testsupport/testsupport.h"
#include "toolbox/log/CodePage.h"

namespace qvn::jobio {
namespace {

using testing::FakeClipInfo;
using testing::FakeJob;
using testing::LogLines;

constexpr int64_t kCreated = 1412512215;  // 2014-10-05 12:30:15 UTC, a Sunday

// std::tm counts years from 1900 and months from 0. The time of day stays zero, as the timecode is
// given separately in fields.
std::tm Day(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  return t;
}

class MacrosTest : public ::testing::Test {
 protected:
  MacrosTest() : m_tz("TZ", "UTC") {
    // Makes the C library read the TZ value that m_tz has just set; the time functions may
    // otherwise keep the earlier zone.
    tzset();
    SetAnsiCodePage(1252);
    job.created = kCreated;
    job.srcIp = "10.0.0.7";
    job.srcPath = {"D:\\in\\a.b.mxf", "D:\\in\\a.b.mxf"};
    job.source = &source;
    // 50 fields per second for 3600 seconds: this is the 01h00m00s00 that %GTC gives when no grab
    // timecode is set.
    job.shortIn.nFields = 50 * 3600;
    source.AddClip().SetClipName("SourceClip");

    ci.info.m_nVideoSystem = 3;
    ci.info.m_nIn = 100;
    VrkMXFIdWord2 id;
    id.SetNode(7);
    // The id counts seconds from its own epoch, so the epoch is subtracted here to make %CDATE
    // come out as 5 October 2014.
    id.SetSeconds(static_cast<uint32_t>(kCreated - VrkMXFIdWord2::kEpoch));
    ci.info.SetMaterialId(id.Encode().c_str());
    ci.codec = qvn::media::OvxVideoCodec::kProRes;
    ci.codecName = "Apple ProRes 422 (HQ)";
    VrkMXFClipInfo& clip = ci.AddClip();
    clip.SetClipName("Goal");
    clip.m_wClipNumber = 42;
    clip.m_cCamera = 'B';
    clip.SetCameraLabel("  Left ");
    clip.m_sRating = 2;
    clip.SetUmId("UMID0001");
    clip.SetVarId(reinterpret_cast<const uint8_t*>("VAR1"), 4, false);
    clip.SetKeyword(0, "alpha");
    clip.SetKeyword(1, "beta");
    clip.SetKeyword(4, "omega");
    // The LTC at the short IN: 10:00:00:00 on 5 October 2014 (PAL fields).
    std::tm d = Day(2014, 10, 5);
    clip.SetShortInLtcOriginal(3, &d, 10 * 3600 * 50);
    clip.m_nShortIn = 100;
    // 60 * 50 fields after the IN, one minute, so %TCOUT reads 10h01m00s00.
    clip.m_nShortOut = 100 + 60 * 50;
    std::tm u = Day(2015, 1, 2);
    clip.SetShortInUserTcOriginal(3, &u, 11 * 3600 * 50, 2);
  }

  std::string F(const std::string& format, int mode = 2) {
    return CGenericStringFormater::FormatString(&ci, mode, &job, format);
  }
  // Depends on the clip that the constructor added.
  VrkMXFClipInfo& Clip() { return *ci.info.GetClipInfo(); }

  qvn::testsupport::ScopedEnv m_tz;
  FakeJob job;
  FakeClipInfo ci;
  FakeClipInfo source;
};

TEST_F(MacrosTest, EveryMacroGivesItsValueInModesZeroOneAndTwo) {
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
  const std::string idText = ci.info.m_szMaterialId;
  // "%CAMERA" gives "BERA" because %CAM is replaced inside it, whereas %CAMLBL is recognised as a
  // token of its own. Week 39 counts weeks from the first Monday of the year: 6 January starts
  // week 1 and 29 September starts week 39, which holds Sunday 5 October.
  struct Case {
    const char* format;
    std::string expected;
  } cases[] = {
      {"%HOSTNAME", host},
      {"%GDATE", "05-OCT-2014"},
      {"%GTCDATE", "05-OCT-2014"},
      {"%GTCDAY|%GTCMONTH|%GTCYEAR", "05|10|2014"},
      {"%GTC", "01h00m00s00"},
      {"%TCINDATE", "05-OCT-2014"},
      {"%TCOUTDATE", "05-OCT-2014"},
      {"%CDATE %CYEAR %CMONTH %CDAY", "05-OCT-2014 2014 10 05"},
      {"%TCIN", "10h00m00s00"},
      {"%TCOUT", "10h01m00s00"},
      {"%BDATE %BYEAR %BMONTH %BWEEK %BDAY %BHOUR", "05-OCT-2014 2014 10 39 05 12"},
      {"%OVXIP", "10.0.0.7"},
      {"%CNB", "042"},
      {"[%CAMLBL]", "[Left]"},
      {"%CAM", "B"},
      {"%CAMERA", "BERA"},
      {"%RATING", "2"},
      {"%UMID", "UMID0001"},
      {"%IDMAT", idText},
      {"%VCODEC", "Apple ProRes 422 (HQ)"},
      {"%VARID", "VAR1"},
      {"%NAME", "Goal"},
      {"%name/%Name", "Goal/Goal"},
      {"%SRC_NAME", "SourceClip"},
      {"%K1.%K2.%K3.%K4.%K5", "alpha.beta...omega"},
      {"%SRC_FILENAME", "a.b"},
      {"VRK-%NAME-%CNB%CAM", "VRK-Goal-042B"},
      {"plain text", "plain text"},
  };
  for (int mode : {0, 1, 2}) {
    for (const Case& c : cases) EXPECT_EQ(F(c.format, mode), c.expected) << c.format << " mode " << mode;
  }
}

TEST_F(MacrosTest, TimecodeKindAndFallbacks) {
  // UserTC, or PrimaryTC on a clip whose primary timecode is the user one.
  job.tcType = 3;
  EXPECT_EQ(F("%TCINDATE %TCIN"), "02-JAN-2015 11h00m00s00");
  job.tcType = 1;
  EXPECT_EQ(F("%TCIN"), "10h00m00s00");
  Clip().m_byPrimaryTc = 1;
  EXPECT_EQ(F("%TCOUTDATE %TCOUT"), "02-JAN-2015 11h01m00s00");

  // Without the original timecode: offset plus the IN limit.
  job.tcType = 2;
  Clip().m_ShortInLtcOriginal.bPresent = 0;
  Clip().m_nOffsetTc = 50;
  // Offset 50 plus IN 100 is 150 fields, or 3 seconds, and the OUT is 3000 fields later. There is
  // no date to show, and without a known video system the fields cannot be turned into a time
  // either.
  EXPECT_EQ(F("%TCINDATE|%TCIN|%TCOUT"), "Undefined|00h00m03s00|00h01m03s00");
  ci.info.m_nVideoSystem = 0;
  EXPECT_EQ(F("%TCIN|%TCOUT"), "TCUndefined|TCUndefined");
  ci.info.m_nVideoSystem = 3;

  // A grab on the live record train gives the OUT for the IN.
  job.type = QvnJobType::kGrabField;
  job.train = true;
  EXPECT_EQ(F("%TCIN"), F("%TCOUT"));
}

TEST_F(MacrosTest, GrabTimecodeDateAndTime) {
  job.grab.date = TcDate(0, 2015, 3, 7, 8, 9, 10, 11, 0);
  EXPECT_EQ(F("%GTCDATE %GTCDAY %GTCMONTH %GTCYEAR %GTC"), "07-MAR-2015 07 03 2015 08h09m10s11");
  job.grab.date = TcDate();
  // With the grab date empty, the grab's field count is used before the job's short IN: 50 * 61
  // fields are 61 seconds.
  job.grab.nFields = 50 * 61;
  EXPECT_EQ(F("%GTC"), "00h01m01s00");
  EXPECT_EQ(F("%GDATE"), "05-OCT-2014");
}

TEST_F(MacrosTest, BackupDatesFollowTheLocalTimeZone) {
  qvn::testsupport::ScopedEnv tz("TZ", "Asia/Tokyo");
  tzset();
  // Tokyo is nine hours ahead of UTC, so 12:30 becomes hour 21 on the same day.
  EXPECT_EQ(F("%BDATE %BHOUR"), "05-OCT-2014 21");
  // The creation date of the material id is UTC.
  EXPECT_EQ(F("%CDATE"), "05-OCT-2014");
}

TEST_F(MacrosTest, MissingInputsHaveTheirOwnTexts) {
  const auto noJob = [&](const char* f) { return CGenericStringFormater::FormatString(&ci, 2, nullptr, f); };
  EXPECT_EQ(noJob("%BDATE|%HOSTNAME|%GTC|%OVXIP|%SRC_NAME|%SRC_FILENAME|%TCIN|%TCINDATE"),
            "MISSING|MISSING|MISSING|MISSING|MISSING|MISSING|MISSING|MISSING");
  const auto noClip = [&](const char* f) { return CGenericStringFormater::FormatString(nullptr, 2, &job, f); };
  EXPECT_EQ(noClip("%CNB|%NAME|%CDATE|%IDMAT|%VCODEC|%K1|%TCOUT"), "MISSING|MISSING|MISSING|MISSING|MISSING|MISSING|MISSING");
  EXPECT_TRUE(std::regex_match(noClip("%P2"), std::regex("[0-9]{4}[0-9A-Z]{2}")));
  EXPECT_EQ(noClip("%GUID").size(), 36u);

  FakeClipInfo empty;
  const auto noRecord = [&](const char* f) { return CGenericStringFormater::FormatString(&empty, 2, &job, f); };
  // A clip information object without a clip record differs from a null one: most text values turn
  // empty, the camera falls back to "A", and just the clip number and the timecode say MISSING.
  EXPECT_EQ(noRecord("[%RATING|%K1|%K5|%CAMLBL|%UMID|%VARID|%CAM|%CNB|%NAME|%TCIN]"), "[||||||A|MISSING||MISSING]");
  // An id that holds no time is 1970; a codec without a name is Unknown.
  EXPECT_EQ(noRecord("%CDATE %VCODEC"), "01-JAN-1970 Unknown");

  // For clip number 0 the text "Cam" takes the place of the three digits.
  Clip().m_wClipNumber = 0;
  EXPECT_EQ(F("VRK-%NAME-%CNB%CAM"), "VRK-Goal-CamB");
  Clip().m_cCamera = '\0';
  EXPECT_EQ(F("%CAM"), "A");
}

TEST_F(MacrosTest, ValuesAreScannedByLaterMacrosButNeverByTheirOwnToken) {
  // A value that contains its own token is not inserted; the token stays in the text as it was.
  Clip().SetClipName("x%NAMEy");
  EXPECT_EQ(F("%NAME"), "%NAME");
  EXPECT_EQ(F("[%NAME]"), "[%NAME]");
  // %K1 is handled after %NAME, so the inserted token is expanded. %CAM is handled before it, so
  // the one in the next case stays.
  Clip().SetClipName("has %K1");
  EXPECT_EQ(F("%NAME"), "has alpha");
  Clip().SetClipName("keeps %CAM");
  EXPECT_EQ(F("%NAME"), "keeps %CAM");
  EXPECT_EQ(F("%TCINDATE"), "05-OCT-2014");
  ci.longName = "The long name";
  EXPECT_EQ(F("%NAME"), "The long name");
  // Both suffixes are removed here, while a.b.mxf loses just its last one.
  job.srcPath.sPath = "D:\\in\\clip.vrk.xml";
  EXPECT_EQ(F("%SRC_FILENAME"), "clip");
}

TEST_F(MacrosTest, EveryOccurrenceGetsAFreshIdentifier) {
  const std::string guids = F("%GUID %GUID");
  // Two identifiers of 36 characters and the space between them; the second one starts at index
  // 37.
  ASSERT_EQ(guids.size(), 73u);
  EXPECT_NE(guids.substr(0, 36), guids.substr(37));
  EXPECT_TRUE(std::regex_match(guids.substr(0, 36), std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
  std::set<std::string> codes;
  for (int i = 0; i < 50; ++i) {
    const std::string p2 = F("%P2");
    ASSERT_TRUE(std::regex_match(p2, std::regex("[0-9]{4}[0-9A-Z]{2}"))) << p2;
    const int n = std::stoi(p2.substr(0, 4));
    EXPECT_GE(n, 1);
    EXPECT_LE(n, 9999);
    codes.insert(p2);
  }
  // Random codes may repeat, so the test asks for more than 40 different ones out of 50.
  EXPECT_GT(codes.size(), 40u);
}

TEST_F(MacrosTest, EncodingModesLimitValuesAndWords) {
  Clip().SetClipName("日本");
  Clip().SetKeyword(1, "café");
  // Mode 0 keeps "café" but not Japanese, mode 1 keeps neither, and mode 2 keeps both. A refused
  // value is replaced whole by a text naming its macro; in literal text the replacement goes word
  // by word, with hyphen, dot, space and underscore left standing.
  struct Case {
    const char* format;
    const char* mode0;
    const char* mode1;
    const char* mode2;
  } cases[] = {
      {"%NAME", "UNICODE_CLIPNAME", "UNICODE_CLIPNAME", "日本"},
      {"%K2", "café", "UNICODE_KEYWORD2", "café"},
      {"Café_2014", "Café_2014", "UNICODE_2014", "Café_2014"},
      {"日本-x.y 名", "UNICODE-x.y UNICODE", "UNICODE-x.y UNICODE", "日本-x.y 名"},
      {"plain-text", "plain-text", "plain-text", "plain-text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(F(c.format, 0), c.mode0) << c.format;
    EXPECT_EQ(F(c.format, 1), c.mode1) << c.format;
    EXPECT_EQ(F(c.format, 2), c.mode2) << c.format;
  }
  Clip().m_bKeywordUtf16[1] = 1;
  const char16_t wide[] = u"名前";
  // std::end of the array lies after its terminating zero, so the terminator is copied too. With
  // the flag set, the keyword is read from this wide buffer and the narrow "café" is ignored.
  std::copy(std::begin(wide), std::end(wide), Clip().m_wszKeywords[1]);
  EXPECT_EQ(F("%K2", 2), "名前");
  EXPECT_EQ(F("%K2", 0), "UNICODE_KEYWORD2");
}

TEST_F(MacrosTest, RefusedModesGiveEmptyOrError) {
  {
    LogLines log;
    EXPECT_EQ(F("%NAME-%CNB", 3), "");
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_EQ(log.Errors()[0].logger, "quorvane.core");
    EXPECT_EQ(log.Errors()[0].operation, "CGenericStringFormater::FormatString");
    EXPECT_EQ(log.Errors()[0].message, "Not implemented");
  }
  EXPECT_EQ(F("%NAME-%CNB", 4), "ERROR-ERROR");
  // In mode 4 a macro value becomes ERROR and the literal text is percent-escaped: a space gives
  // %20 and the byte 1 gives %1, without a leading zero.
  EXPECT_EQ(F("a b%NAME\x01", 4), "a%20bERROR%1");
  EXPECT_EQ(F("%NAME", 5), "");
  EXPECT_EQ(F("%NAME", -1), "");
}

}  // namespace
}  // namespace qvn::jobio

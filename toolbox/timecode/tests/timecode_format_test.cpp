/*
 * Pins down the exact text CTimeCode gives for its format codes, over several video systems, odd
 * and even fields, and counts that are invalid or run past a day. Each test first builds
 * DayWrappingGuard with false, so a count beyond one day keeps its days instead of being reduced.
 * The cases are tables of time code, code and expected text, and SCOPED_TRACE names the row that
 * failed.
 */
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/tests/DayWrappingGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace VrkTbx;

TEST(TimeCodeFormat, EveryCodeOfAPalTimecodeBeyondOneDay) {
  DayWrappingGuard wrapping(false);
  // One day and 01:02:03, frame 4, second field.
  const CTimeCode tc(25, 2, 3, 4, true, VS_PAL);
  // Guards the table below against a wrong input: 3723 s is 01:02:03 at 50 fields a second, frame
  // 4 is 8 fields and the second field adds 1, so 4506159 in all.
  ASSERT_EQ(tc.m_dwFields, 4320000u + 3723 * 50 + 4 * 2 + 1);
  struct Case {
    unsigned code;
    const char* text;
  };
  // Larger codes are sums. Adding 16 to a base code from 1 to 6 splits the days off the hours, 256
  // puts the system name in front and 4096 drops the days. So 273 = 256 + 16 + 1 gives name, days
  // and star. In seconds, code 4 counts 25 * 3600 + 123 = 90123, while code 20 writes day 01
  // directly before the 003723 s left over.
  const Case cases[] = {
      {1, "25:02:03:04*"},
      {2, "25:02:03:04 "},
      {3, "25:02:03"},
      {4, "090123s"},
      {5, "25h02m"},
      {6, "25:02:03:04"},
      {7, "25:02:03:04"},
      {9, "PAL"},
      {17, "01.01:02:03:04*"},
      {18, "01.01:02:03:04 "},
      {19, "01.01:02:03"},
      {20, "01003723s"},
      {21, "01.01h02m"},
      {22, "01.01:02:03:04"},
      {257, "PAL 25:02:03:04*"},
      {259, "PAL 25:02:03"},
      {260, "PAL 090123s"},
      {261, "PAL 25h02m"},
      {262, "PAL 25:02:03:04"},
      {273, "PAL 01.01:02:03:04*"},
      {274, "PAL 01.01:02:03:04 "},
      {275, "PAL 01.01:02:03"},
      {276, "PAL 01003723s"},
      {277, "PAL 01.01h02m"},
      {278, "PAL 01.01:02:03:04"},
      {4097, "01:02:03:04*"},
      {4098, "01:02:03:04 "},
      {4099, "01:02:03"},
      {4100, "003723s"},
      {4101, "01h02m"},
      {4102, "01:02:03:04"},
      // Every other code: name, hours with days, dot mark.
      {0, "PAL 25:02:03:04 "},
      {8, "PAL 25:02:03:04 "},
      {10, "PAL 25:02:03:04 "},
      {16, "PAL 25:02:03:04 "},
      {23, "PAL 25:02:03:04 "},
      {256, "PAL 25:02:03:04 "},
      {258, "PAL 25:02:03:04 "},
      {263, "PAL 25:02:03:04 "},
      {272, "PAL 25:02:03:04 "},
      {4103, "PAL 25:02:03:04 "},
      {0xFFFFFFFF, "PAL 25:02:03:04 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    char buffer[CTimeCode::kTextSize];
    EXPECT_EQ(tc.Format(buffer, c.code), buffer);
    EXPECT_STREQ(buffer, c.text);
    // ToString has to agree with Format for the same code, so one expected text serves both.
    EXPECT_STREQ(tc.ToString(c.code), c.text);
  }
}

TEST(TimeCodeFormat, SystemsShowTheirOwnLabelsSeparatorsAndMarks) {
  DayWrappingGuard wrapping(false);
  struct Case {
    const char* what;
    CTimeCode tc;
    unsigned code;
    const char* text;
  };
  // Code 7 prints a field label whole where code 6 halves it: label 9 shows as 09 and 04. The last
  // row checks a day number of four digits: 4294967294 fields at 4147200 a day are 1035 days, and
  // the remaining 2615294 fields at 48 a second are 54485 s, hence 1035054485s.
  const Case cases[] = {
      // Field labels: the printed frame is the label halved, odd fields marked.
      {"field drop, code 1", CTimeCode(10, 0, 0, 9, false, VS_FIELD_NTSC_DROP), 1, "10:00:00;04*"},
      {"field drop, code 2", CTimeCode(10, 0, 0, 9, false, VS_FIELD_NTSC_DROP), 2, "10:00:00;04."},
      {"field drop, code 7", CTimeCode(10, 0, 0, 9, false, VS_FIELD_NTSC_DROP), 7, "10:00:00;09"},
      {"field drop, code 6", CTimeCode(10, 0, 0, 9, false, VS_FIELD_NTSC_DROP), 6, "10:00:00;04"},
      {"field, even", CTimeCode(0, 0, 1, 8, false, VS_FIELD_PAL), 1, "00:00:01:04 "},
      {"field, name", CTimeCode(0, 0, 1, 8, false, VS_FIELD_NTSC), 262,
       "Field-NTSC No Drop 00:00:01:04"},
      // Frame systems: star for the second field, never a dot.
      {"drop second field", CTimeCode(0, 1, 0, 2, true, VS_NTSC_DROP), 1, "00:01:00;02*"},
      {"drop second field, dot", CTimeCode(0, 1, 0, 2, true, VS_NTSC_DROP), 2, "00:01:00;02 "},
      {"drop, default code", CTimeCode(1, 2, 3, 4, false, VS_NTSC_DROP), 8,
       "NTSC Drop 01:02:03;04 "},
      {"24 Drop", CTimeCode(0, 0, 0, 23, false, VS_23_976), 257, "24 Drop 00:00:00:23 "},
      // System 9: the NUL separator ends the text; its frame label is halved.
      {"system 9, code 6", CTimeCode(1, 2, 3, 4, false, VS_9), 6, "01:02:03"},
      {"system 9, code 3", CTimeCode(1, 2, 3, 4, false, VS_9), 3, "01:02:03"},
      {"system 9, code 4", CTimeCode(1, 2, 3, 4, false, VS_9), 4, "003723s"},
      {"system 9, code 9", CTimeCode(1, 2, 3, 4, false, VS_9), 9, "25 [9]"},
      {"invalid", CTimeCode(), 1, "invalid"},
      {"invalid, name code", CTimeCode(), 9, "invalid"},
      {"no system", CTimeCode(100u, VS_NONE), 6, "invalid"},
      {"count -1 with a system", [] {
         // The system is valid here, so the count alone has to produce "invalid".
         CTimeCode t(0u, VS_PAL);
         t.SetFieldCount(CTimeCode::kInvalidCount);
         return t;
       }(), 6, "invalid"},
      {"hours beyond a day", CTimeCode(0xFFFFFFFEu, VS_23_976), 276, "24 Drop 1035054485s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_STREQ(c.tc.ToString(c.code), c.text);
  }
}

TEST(TimeCodeFormat, LongestTextFitsTheBuffer) {
  DayWrappingGuard wrapping(false);
  // One below the all-ones count, so days and hours get as many digits as they can. The second
  // time code has the longest system name: with code 273 it gives 18 characters of name, a blank,
  // 828 days, a dot, 11 characters of time and the field mark, 35 in all.
  const CTimeCode tc(0xFFFFFFFEu, VS_23_976);
  CTimeCode field(0xFFFFFFFEu, VS_FIELD_NTSC);
  size_t longest = 0;
  for (unsigned code : {1u, 17u, 257u, 273u, 274u, 276u, 278u, 8u}) {
    longest = std::max({longest, std::strlen(tc.ToString(code)), std::strlen(field.ToString(code))});
  }
  EXPECT_LT(longest, 40u);
}

/*
 * Checks hundredths, field and timecode arithmetic, comparison and day wrapping of CTimeCode
 * against literal results. Day wrapping is process-wide, so each test that depends on it holds a
 * DayWrappingGuard, which restores the earlier state on leaving. Arithmetic and comparison run
 * with wrapping off, where a count may pass one day but a subtraction below zero still borrows
 * whole days. The last test sends the toolbox logger to a temporary file and reads back what the
 * switch wrote.
 */
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/tests/DayWrappingGuard.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <log4cxx/fileappender.h>
#include <log4cxx/logger.h>
#include <log4cxx/simplelayout.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace VrkTbx;

namespace {

// Reads the members instead of using == TcInvalid, because == ignores hundredths that only one
// side has and also accepts a count of -1 in system 9 on the left.
bool IsTcInvalid(const CTimeCode& tc) {
  return tc.m_dwFields == CTimeCode::kInvalidCount && tc.m_eVideoSystem == VS_NONE &&
         !tc.HasHundredths();
}

// The default of -1 leaves hundredths off, whereas 0 would turn them on with the value zero.
CTimeCode Pal(int h, int m, int s, int f, int hundredths = -1) {
  return CTimeCode(h, m, s, f, false, VS_PAL, hundredths);
}

}  // namespace

TEST(TimeCodeHundredths, SetCarriesWholeFieldsAndClampsNegatives) {
  DayWrappingGuard wrapping(false);
  CTimeCode tc(10u, VS_PAL, 0);
  EXPECT_TRUE(tc.HasHundredths());
  // 250 hundredths are two whole fields with 50 left over, so the count goes from 10 to 12.
  tc.SetHundredths(250);
  EXPECT_EQ(tc.m_dwFields, 12u);
  EXPECT_EQ(tc.m_nHundredths, 50);
  // A negative value is stored as 0 and borrows nothing from the count.
  tc.SetHundredths(-5);
  EXPECT_EQ(tc.m_nHundredths, 0);
  EXPECT_EQ(tc.m_dwFields, 12u);

  tc.SetHundredthsOrNone(77);
  EXPECT_TRUE(tc.HasHundredths());
  EXPECT_EQ(tc.m_nHundredths, 77);
  tc.SetHundredthsOrNone(-1);
  EXPECT_FALSE(tc.HasHundredths());
  EXPECT_EQ(tc.m_nHundredths, 0);
  tc.SetHundredthsOrNone(-7);  // any value but -1 turns them on
  EXPECT_TRUE(tc.HasHundredths());
  EXPECT_EQ(tc.m_nHundredths, 0);
  tc.SetHundredths(33);
  tc.EnableHundredths(false);
  EXPECT_EQ(tc.m_nHundredths, 0);
}

TEST(TimeCodeArithmetic, AddAndSubtractFieldsBorrowWholeDays) {
  DayWrappingGuard wrapping(false);
  struct Case {
    VideoSystem vs;
    uint32_t start;
    bool add;  // AddFields, else SubtractFields
    int n;
    uint32_t expected;
  };
  const uint32_t palDay = 4320000, dropDay = 5178816;
  // A result below zero gets as many whole days added as it takes to reach 0 or more. 10 - 11 is
  // -1 and needs one day, 10 - 4320011 needs two, and 0 - INT32_MAX needs 498: 2151360000 -
  // 2147483647 = 3876353. The day length is that of the timecode's own system.
  const Case cases[] = {
      {VS_PAL, 100, true, 50, 150},
      {VS_PAL, 100, true, -50, 50},
      {VS_PAL, 10, true, -11, palDay - 1},
      {VS_PAL, 10, true, -static_cast<int>(palDay) - 11, palDay - 1},
      {VS_NTSC_DROP, 0, true, -1, dropDay - 1},
      {VS_PAL, 100, false, 40, 60},
      {VS_PAL, 100, false, -40, 140},
      {VS_PAL, 0, false, 2, palDay - 2},
      {VS_PAL, 0, false, INT32_MAX, 498 * palDay - 2147483647u},
      {VS_FIELD_NTSC, 7, false, 8, 5184000 - 1},
      {VS_PAL, palDay - 1, true, 1, palDay},  // no wrapping while it is off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << (c.add ? " + " : " - ") << c.n);
    CTimeCode tc(c.start, c.vs);
    if (c.add)
      tc.AddFields(c.n);
    else
      tc.SubtractFields(c.n);
    EXPECT_EQ(tc.m_dwFields, c.expected);
    // operator-(int) must agree with both methods, so an added n is passed negated. A row with add
    // set can't use INT32_MIN, whose negation overflows.
    EXPECT_EQ((CTimeCode(c.start, c.vs) - (c.add ? -c.n : c.n)).m_dwFields, c.expected);
  }
}

TEST(TimeCodeArithmetic, OperatorsOnTimecodes) {
  DayWrappingGuard wrapping(false);
  // 00:00:00:00 - 00:00:01:00 borrows a whole day.
  EXPECT_STREQ((Pal(0, 0, 0, 0) - Pal(0, 0, 1, 0)).ToString(6), "23:59:59:00");
  // One hour is 180000 fields; less 50 it is 179950, which needs no borrow.
  EXPECT_STREQ((Pal(1, 0, 0, 0) - Pal(0, 0, 1, 0)).ToString(6), "00:59:59:00");
  // Code 6 has no days prefix, so the extra day shows up in the hours as 25.
  EXPECT_STREQ((Pal(23, 0, 0, 0) + Pal(2, 0, 0, 1)).ToString(6), "25:00:00:01");

  // The result is in the left operand's system; the right one's is not read.
  const CTimeCode ntsc(100u, VS_NTSC_DROP);
  const CTimeCode sum = CTimeCode(10u, VS_PAL) + ntsc;
  EXPECT_EQ(sum.m_dwFields, 110u);
  EXPECT_EQ(sum.m_eVideoSystem, VS_PAL);
  // 10 - 100 is -90, and the borrowed day is the PAL one of the left operand, not the shorter
  // drop-frame day.
  EXPECT_EQ((CTimeCode(10u, VS_PAL) - ntsc).m_dwFields, 4320000u - 90);

  struct Case {
    const char* what;
    CTimeCode a, b;
    uint32_t plusFields;
    int plusHundredths;  // -1: off
    uint32_t minusFields;
    int minusHundredths;
  };
  // With + and -, a side without hundredths counts as 0 and the result has them if either side
  // does. Carry: 60 + 50 = 110 gives one more field and 10, so 13 becomes 14. Borrow: 20 - 50 =
  // -30 takes one field and leaves 70, so 7 becomes 6. For "right only", 0 - 30 likewise leaves 70
  // and count 6.
  const Case cases[] = {
      {"no hundredths", CTimeCode(10u, VS_PAL), CTimeCode(3u, VS_PAL), 13, -1, 7, -1},
      {"both, carry", CTimeCode(10u, VS_PAL, 60), CTimeCode(3u, VS_PAL, 50), 14, 10, 7, 10},
      {"both, borrow", CTimeCode(10u, VS_PAL, 20), CTimeCode(3u, VS_PAL, 50), 13, 70, 6, 70},
      {"left only", CTimeCode(10u, VS_PAL, 20), CTimeCode(3u, VS_PAL), 13, 20, 7, 20},
      {"right only", CTimeCode(10u, VS_PAL), CTimeCode(3u, VS_PAL, 30), 13, 30, 6, 70},
      // Equal counts with a borrow end one field before, on the previous day.
      {"equal counts, borrow", CTimeCode(5u, VS_PAL, 10), CTimeCode(5u, VS_PAL, 20), 10, 30,
       4319999, 90},
      {"zero, borrow", CTimeCode(0u, VS_PAL, 0), CTimeCode(0u, VS_PAL, 1), 0, 1, 4319999, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CTimeCode plus = c.a + c.b;
    EXPECT_EQ(plus.m_dwFields, c.plusFields);
    // The expected -1 means off; the value is then not compared.
    EXPECT_EQ(plus.HasHundredths(), c.plusHundredths >= 0);
    if (c.plusHundredths >= 0) {
      EXPECT_EQ(plus.m_nHundredths, c.plusHundredths);
    }
    const CTimeCode minus = c.a - c.b;
    EXPECT_EQ(minus.m_dwFields, c.minusFields);
    EXPECT_EQ(minus.HasHundredths(), c.minusHundredths >= 0);
    if (c.minusHundredths >= 0) {
      EXPECT_EQ(minus.m_nHundredths, c.minusHundredths);
    }
  }
}

TEST(TimeCodeArithmetic, CompoundOperatorsUseHundredthsOnlyWhenBothHaveThem) {
  DayWrappingGuard wrapping(false);
  CTimeCode a(10u, VS_PAL, 60);
  a += CTimeCode(3u, VS_PAL, 50);
  EXPECT_EQ(a.m_dwFields, 14u);
  EXPECT_EQ(a.m_nHundredths, 10);
  // 20 from 10 borrows one field: 14 - 4 - 1 = 9, with 90 hundredths left.
  a -= CTimeCode(4u, VS_PAL, 20);
  EXPECT_EQ(a.m_dwFields, 9u);
  EXPECT_EQ(a.m_nHundredths, 90);

  CTimeCode left(10u, VS_PAL, 40);
  // The right side has no hundredths here, so the 40 pass through both operations unchanged.
  left += CTimeCode(1u, VS_PAL);
  left -= CTimeCode(2u, VS_PAL);
  EXPECT_EQ(left.m_dwFields, 9u);
  EXPECT_EQ(left.m_nHundredths, 40);

  CTimeCode right(10u, VS_PAL);
  right += CTimeCode(1u, VS_PAL, 99);
  EXPECT_EQ(right.m_dwFields, 11u);
  EXPECT_FALSE(right.HasHundredths());
  // The 99 hundredths on the right are ignored. Had they been subtracted, as binary - would do,
  // the borrow would end at 4319999 instead of 0.
  right -= CTimeCode(11u, VS_PAL, 99);
  EXPECT_EQ(right.m_dwFields, 0u);

  CTimeCode wrapBack(0u, VS_PAL);
  wrapBack -= CTimeCode(1u, VS_PAL);
  EXPECT_EQ(wrapBack.m_dwFields, 4319999u);
}

TEST(TimeCodeArithmetic, AnInvalidOperandGivesTheInvalidTimecode) {
  DayWrappingGuard wrapping(false);
  const CTimeCode valid(100u, VS_PAL, 10);
  // Count -1 in system 9 is invalid too: system 9 accepts system 0.
  CTimeCode invalid9(0u, VS_9);
  // The count is set afterwards because the constructor would replace system 9 by 0 for this
  // count.
  invalid9.SetFieldCount(CTimeCode::kInvalidCount);
  // The cast gives both list elements the same pointer type, without which the type of the list
  // can't be deduced.
  for (const CTimeCode* bad : {&TcInvalid, const_cast<const CTimeCode*>(&invalid9)}) {
    EXPECT_TRUE(IsTcInvalid(valid + *bad));
    EXPECT_TRUE(IsTcInvalid(valid - *bad));
    EXPECT_TRUE(IsTcInvalid(*bad + valid));
    EXPECT_TRUE(IsTcInvalid(*bad - valid));
    CTimeCode x = valid;
    x += *bad;
    EXPECT_TRUE(IsTcInvalid(x));
    CTimeCode y = valid;
    y -= *bad;
    EXPECT_TRUE(IsTcInvalid(y));
    // Copying turns an invalid system 9 timecode into system 0, so z starts out as TcInvalid in
    // both rounds.
    CTimeCode z = *bad;
    z += valid;
    EXPECT_TRUE(IsTcInvalid(z));
  }
  // Invalid operands are those equal to TcInvalid: a count of -1 in PAL is
  // only a large count.
  CTimeCode palMinusOne(0u, VS_PAL);
  palMinusOne.SetFieldCount(CTimeCode::kInvalidCount);
  EXPECT_FALSE(palMinusOne.IsValid());
  // The unsigned sum wraps at 2^32: 5 + 0xFFFFFFFF is 4. IsValid looks at the count alone, so it
  // says false although + accepts the operand.
  EXPECT_EQ((CTimeCode(5u, VS_PAL) + palMinusOne).m_dwFields, 4u);
  // Constructed or copied, a count of -1 takes system 0.
  EXPECT_EQ(CTimeCode(CTimeCode::kInvalidCount, VS_9).m_eVideoSystem, VS_NONE);
  CTimeCode marked(5u, VS_PAL);
  marked.SetFieldCount(CTimeCode::kInvalidCount);
  EXPECT_EQ(CTimeCode(marked).m_eVideoSystem, VS_NONE);
}

TEST(TimeCodeComparison, CompatibleSystemsCompareIncompatibleOnesNever) {
  DayWrappingGuard wrapping(false);
  struct Case {
    const char* what;
    CTimeCode a, b;
    bool lt, gt, le, ge, eq;
  };
  // The left operand's system decides compatibility, which is why "9 vs 0" can be equal while "0
  // vs 9" can't. In an incompatible pair all five expected flags are false, so a >= b does not
  // follow from !(a < b). Hundredths count only when the counts are equal and both sides have
  // them.
  const Case cases[] = {
      {"PAL < PAL", CTimeCode(1u, VS_PAL), CTimeCode(2u, VS_PAL), true, false, true, false, false},
      {"PAL == Field-PAL", CTimeCode(2u, VS_PAL), CTimeCode(2u, VS_FIELD_PAL), false, false, true,
       true, true},
      {"Field-PAL > PAL", CTimeCode(3u, VS_FIELD_PAL), CTimeCode(2u, VS_PAL), false, true, false,
       true, false},
      {"PAL vs NTSC Drop", CTimeCode(2u, VS_PAL), CTimeCode(2u, VS_NTSC_DROP), false, false, false,
       false, false},
      {"24 vs 24 Drop", CTimeCode(2u, VS_24), CTimeCode(2u, VS_23_976), false, false, false, false,
       false},
      {"NTSC vs Field-NTSC", CTimeCode(9u, VS_NTSC), CTimeCode(2u, VS_FIELD_NTSC), false, true,
       false, true, false},
      {"9 vs 9", CTimeCode(2u, VS_9), CTimeCode(2u, VS_9), false, false, false, false, false},
      {"9 vs 0", CTimeCode(2u, VS_9), CTimeCode(2u, VS_NONE), false, false, true, true, true},
      {"0 vs 9", CTimeCode(2u, VS_NONE), CTimeCode(2u, VS_9), false, false, false, false, false},
      {"hundredths break ties", CTimeCode(2u, VS_PAL, 10), CTimeCode(2u, VS_PAL, 20), true, false,
       true, false, false},
      {"hundredths equal", CTimeCode(2u, VS_PAL, 20), CTimeCode(2u, VS_PAL, 20), false, false,
       true, true, true},
      {"one side's hundredths ignored", CTimeCode(2u, VS_PAL, 90), CTimeCode(2u, VS_PAL), false,
       false, true, true, true},
      {"counts before hundredths", CTimeCode(1u, VS_PAL, 99), CTimeCode(2u, VS_PAL, 0), true,
       false, true, false, false},
      {"unsigned counts", CTimeCode(0x80000000u, VS_PAL), CTimeCode(1u, VS_PAL), false, true,
       false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.a < c.b, c.lt);
    EXPECT_EQ(c.a > c.b, c.gt);
    EXPECT_EQ(c.a <= c.b, c.le);
    EXPECT_EQ(c.a >= c.b, c.ge);
    EXPECT_EQ(c.a == c.b, c.eq);
    // != is the plain negation of ==, so it is true for incompatible systems, even for two equal
    // counts in system 9.
    EXPECT_EQ(c.a != c.b, !c.eq);
  }
  EXPECT_TRUE(CTimeCode() == TcInvalid);
  EXPECT_FALSE(TcInvalid.IsValid());
  EXPECT_TRUE(CTimeCode(0u, VS_PAL).IsValid());
}

TEST(TimeCodeDayWrapping, OperationsThatWrapAndOnesThatDoNot) {
  const uint32_t day = 4320000;
  CTimeCode unwrapped;
  {
    // A count beyond one day can be built only while wrapping is off, so this guard has its own
    // scope and ends before wrapping is turned on.
    DayWrappingGuard off(false);
    unwrapped = CTimeCode(day + 5, VS_PAL);
    ASSERT_EQ(unwrapped.m_dwFields, day + 5);
  }
  DayWrappingGuard on(true);
  EXPECT_EQ(CTimeCode(day + 5, VS_PAL).m_dwFields, 5u);
  // 24 hours are one full day and frame 3 is two fields each, which leaves 6.
  EXPECT_EQ(CTimeCode(24, 0, 0, 3, false, VS_PAL).m_dwFields, 6u);
  // Unlike assignment, the copy constructor wraps, so passing a timecode by value can change its
  // count.
  EXPECT_EQ(CTimeCode(unwrapped).m_dwFields, 5u);
  CTimeCode assigned;
  assigned = unwrapped;  // assignment copies without wrapping
  EXPECT_EQ(assigned.m_dwFields, day + 5);

  struct Case {
    const char* what;
    void (*op)(CTimeCode&);
    uint32_t expected;
  };
  // Each operation starts at day - 2. Three more fields reach day + 1 and wrap to 1, and NextFrame
  // adds two fields and lands exactly on the day, which wraps to 0. 25 hours are 4500000 fields,
  // less one day 180000. The hundredths carry also adds three fields but keeps day + 1.
  const Case cases[] = {
      {"SetFieldCount", [](CTimeCode& t) { t.SetFieldCount(4320001); }, 1},
      {"SetHMSF", [](CTimeCode& t) { t.SetHMSF(25, 0, 0, 0); }, 180000},
      {"AddFields", [](CTimeCode& t) { t.AddFields(3); }, 1},
      {"SubtractFields negative", [](CTimeCode& t) { t.SubtractFields(-3); }, 1},
      {"NextFrame", [](CTimeCode& t) { t.NextFrame(); }, 0},
      {"operator+", [](CTimeCode& t) { t = t + CTimeCode(3u, VS_PAL); }, 1},
      {"operator+=", [](CTimeCode& t) { t += CTimeCode(3u, VS_PAL); }, 1},
      {"SetHundredths carry does not wrap", [](CTimeCode& t) { t.SetHundredths(300); }, day + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTimeCode tc(day - 2, VS_PAL);
    c.op(tc);
    EXPECT_EQ(tc.m_dwFields, c.expected);
  }
  // The invalid count is no position: it stays invalid.
  EXPECT_FALSE(CTimeCode(CTimeCode::kInvalidCount, VS_PAL).IsValid());
  // Reduced modulo a PAL day, 0xFFFFFFFF would become 887295, an ordinary position, so wrapping
  // has to leave this count alone.
  EXPECT_FALSE(CTimeCode(TcInvalid).IsValid());
}

TEST(TimeCodeDayWrapping, SwitchIsLoggedAtDebugLevel) {
  qvn::testsupport::TempDir dir("qvn-timecode-");
  const std::string path = dir.FileString("toolbox.log");
  auto logger = log4cxx::Logger::getLogger("toolbox");
  // The logger is shared by the process, so its level is kept here and put back below.
  const auto levelBefore = logger->getLevel();
  LOG4CXX_DECODE_CHAR(logPath, std::string(path));
  // The last argument turns appending off, so the file starts empty.
  auto appender = std::make_shared<log4cxx::FileAppender>(std::make_shared<log4cxx::SimpleLayout>(),
                                                          logPath, false);
  logger->addAppender(appender);
  // The messages are written at debug level and would be dropped under a higher threshold.
  logger->setLevel(log4cxx::Level::getDebug());
  {
    DayWrappingGuard on(true);
    // Switching off inside the scope produces the Reset message whatever state the guard restores
    // afterwards.
    CTimeCode::SetDayWrapping(false);
  }
  // The appender is detached before it is closed, so that later log calls don't reach a closed
  // file, and the file is read only after the close.
  logger->removeAppender(appender);
  appender->close();
  logger->setLevel(levelBefore);

  const std::string text = qvn::testsupport::ReadFile(path);
  // SimpleLayout writes the level, " - " and the message, so the search covers the level as well
  // as the text.
  EXPECT_NE(text.find("DEBUG - Set DayWrapping\n"), std::string::npos) << text;
  EXPECT_NE(text.find("DEBUG - Reset DayWrapping\n"), std::string::npos) << text;
}

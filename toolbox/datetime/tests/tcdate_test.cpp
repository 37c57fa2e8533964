/*
 * Checks TcDate, which holds a time as ticks since 1970 together with a video standard and two
 * extra bits. The tests cover the packed 64-bit form and its bytes, the calendar conversion in
 * several time zones, the text layout, and arithmetic in fields and days. Tick lengths are chosen
 * so that a day has the same number of ticks in every standard with a field rate, which is why
 * days and comparisons work across standards while field counts depend on the value's own.
 */
#include "toolbox/datetime/TcDate.h"
#include "toolbox/datetime/TcBcd.h"

#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <tuple>

namespace {

// Puts the parts in a tuple so that one EXPECT_EQ compares them all.
auto Tie(const TcDateParts& p) {
  return std::make_tuple(p.standard, p.year, p.month, p.day, p.hours, p.minutes, p.seconds,
                         p.frames, p.field);
}

std::string Text(const TcDate& d) {
  char buffer[64];
  d.ToString(buffer, sizeof buffer);
  return buffer;
}

// Runs with TZ set to a zone, restoring the previous setting afterwards.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) : m_tz(std::in_place, "TZ", tz) { tzset(); }
  ~TimeZone() {
    // Must come before tzset: left to the member's own destructor, the old TZ would return only
    // after the C library had read the test's zone again.
    m_tz.reset();
    tzset();
  }

 private:
  std::optional<qvn::testsupport::ScopedEnv> m_tz;
};

}  // namespace

TEST(TcDatePacking, PackedFormAndItsEightBytes) {
  const TcDate palDay1(0, 1970, 1, 2, 0, 0, 0, 0, 0);
  // One day is 86400 seconds of 599400 ticks, the same for PAL and drop-frame. Standard 2 adds
  // just bit 63.
  EXPECT_EQ(palDay1.ToUInt64(), 51788160000u);
  EXPECT_EQ(palDay1.ToUInt64() >> 60, 0u);
  const TcDate dropDay1(2, 1970, 1, 2, 0, 0, 0, 0, 0);
  EXPECT_EQ(dropDay1.ToUInt64(), 51788160000u + 0x8000000000000000u);

  struct Case {
    uint64_t ticks;
    int standard;
    uint8_t extra;
    uint64_t packed;
  };
  // The standard sits in bits 62 and 63, the extra bits in 60 and 61, the ticks in the low 52.
  // Standard 3 with extra 1 gives binary 1101, the leading D.
  const Case cases[] = {
      {0, 0, 0, 0},
      {TcDate::kTickMask, 1, 3, 0x7FFFFFFFFFFFFFFFu & ~(0xFFull << 52)},
      {0x123456789ABCDu, 3, 1, 0xD00123456789ABCDu},
      {0x123456789ABCDu, 2, 2, 0xA00123456789ABCDu},
      // Ticks beyond 52 bits do not reach the standard or extra bits.
      {0xFFF0000000000001u, 0, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packed);
    TcDate d;
    d.m_qwTicks = c.ticks;
    d.m_nStandard = c.standard;
    d.m_nExtra = c.extra;
    EXPECT_EQ(d.ToUInt64(), c.packed);
    const TcDate back(c.packed);
    EXPECT_EQ(back.m_qwTicks, c.ticks & TcDate::kTickMask);
    EXPECT_EQ(back.m_nStandard, c.standard);
    EXPECT_EQ(back.m_nExtra, c.extra);
  }
  // Bits 52 to 59 are ignored when read.
  const TcDate noisy(0x0FF0000000000042u);
  EXPECT_EQ(noisy.m_qwTicks, 0x42u);
  EXPECT_EQ(noisy.ToUInt64(), 0x42u);

  // Two little-endian 32-bit words, low word first.
  TcDate d(0xA00123456789ABCDu);
  std::array<uint8_t, 8> bytes{};
  EXPECT_EQ(d.Encode8(false, bytes.data()), 8);
  EXPECT_EQ(bytes, (std::array<uint8_t, 8>{0xCD, 0xAB, 0x89, 0x67, 0x45, 0x23, 0x01, 0xA0}));
  TcDate decoded;
  EXPECT_EQ(decoded.Decode8(false, bytes.data()), 8);
  EXPECT_EQ(decoded.ToUInt64(), 0xA00123456789ABCDu);

  // Encoding without a buffer just reports the size, and a refused call leaves the buffer as it
  // was. Decoding differs: both of its failures clear the date, so callers can't rely on the old
  // value afterwards.
  EXPECT_EQ(d.Encode8(false, nullptr), 8);
  std::array<uint8_t, 8> untouched{1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(d.Encode8(true, untouched.data()), -1);
  EXPECT_EQ(untouched, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  TcDate cleared(0xA00123456789ABCDu);
  EXPECT_EQ(cleared.Decode8(true, bytes.data()), -1);
  EXPECT_EQ(cleared.ToUInt64(), 0u);
  TcDate nulled(0xA00123456789ABCDu);
  EXPECT_EQ(nulled.Decode8(false, nullptr), -2);
  EXPECT_EQ(nulled.ToUInt64(), 0u);
}

TEST(TcDateCalendar, DatesAndLabelsRoundTrip) {
  // Labels must exist in their standard to come back unchanged. 13:01:00;02 is the first label of
  // that drop-frame minute, as ;00 and ;01 are skipped there. The 2038 case is the first second
  // past a signed 32-bit time.
  const TcDateParts cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 0, 0},      {0, 1999, 12, 31, 23, 59, 59, 24, 1},
      {1, 2000, 2, 29, 12, 0, 0, 29, 1},    {2, 2024, 7, 15, 1, 0, 0, 0, 0},
      {2, 2024, 7, 15, 13, 1, 0, 2, 1},     {2, 2024, 7, 15, 23, 59, 59, 29, 1},
      {1, 2100, 2, 28, 6, 30, 15, 10, 0},   {0, 2200, 12, 31, 23, 59, 59, 24, 1},
      {0, 2038, 1, 19, 3, 14, 8, 0, 0},
  };
  for (const TcDateParts& p : cases) {
    SCOPED_TRACE(testing::Message() << p.year << "-" << int(p.month) << "-" << int(p.day));
    const TcDate d(p);
    TcDateParts back;
    d.GetDateTime(back);
    EXPECT_EQ(Tie(back), Tie(p));
    TcDate separate;
    separate.Set(p.standard, p.year, p.month, p.day, p.hours, p.minutes, p.seconds, p.frames,
                 p.field);
    EXPECT_EQ(separate.ToUInt64(), d.ToUInt64());
  }
}

// The day number is the calendar's: checked against timegm over the whole
// range, in time zones with daylight saving and with changed offsets.
TEST(TcDateCalendar, DayNumberIsIndependentOfTheTimeZone) {
  for (const char* tz : {"UTC0", "Europe/Paris", "America/Los_Angeles", "Pacific/Kiritimati",
                         "Asia/Kathmandu", "EST5EDT"}) {
    SCOPED_TRACE(tz);
    TimeZone zone(tz);
    EXPECT_EQ(TcDate(0, 1970, 1, 1, 0, 0, 0, 0, 0).GetDays(), 0u);
    EXPECT_EQ(TcDate(2, 1970, 1, 2, 0, 0, 0, 0, 0).GetDays(), 1u);
    for (int year = 1970; year <= 2200; year += 7) {
      for (int month = 1; month <= 12; month += 5) {
        std::tm tm{};
        tm.tm_year = year - 1900;
        tm.tm_mon = month - 1;
        tm.tm_mday = 28;
        // timegm works in UTC whatever TZ says, so it can serve as the reference. For 1970-01-28
        // it gives day 27.
        const auto expected = static_cast<uint64_t>(timegm(&tm) / 86400);
        EXPECT_EQ(TcDate(0, year, month, 28, 0, 0, 0, 0, 0).GetDays(), expected)
            << year << "-" << month;
      }
    }
  }
}

TEST(TcDateCalendar, OutOfRangeYearsAreClampedAndDaysRunOn) {
  struct Case {
    uint16_t year;
    uint8_t month, day;
    uint16_t y2;
    uint8_t m2, d2;
  };
  // Years are clamped to 1970 to 2200 first; months and days then carry over, so month 13 is next
  // January and day 0 of March is the last of February. Day 0 of January 1970 would precede the
  // epoch and stays on the first day, with its 10 hours kept.
  const Case cases[] = {
      {2500, 6, 1, 2200, 6, 1}, {1900, 6, 1, 1970, 6, 1}, {0, 1, 1, 1970, 1, 1},
      {2001, 2, 29, 2001, 3, 1}, {2023, 13, 1, 2024, 1, 1}, {2023, 1, 32, 2023, 2, 1},
      {2023, 3, 0, 2023, 2, 28}, {2023, 0, 1, 2022, 12, 1}, {1970, 1, 0, 1970, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << int(c.month) << "-" << int(c.day));
    TcDateParts p;
    TcDate(1, c.year, c.month, c.day, 10, 0, 0, 0, 0).GetDateTime(p);
    EXPECT_EQ(std::tie(p.year, p.month, p.day), std::tie(c.y2, c.m2, c.d2));
    EXPECT_EQ(p.hours, 10);
  }
  // Set keeps the extra bits and replaces the standard.
  TcDate d(0x1000000000000000u);
  // The value starts as standard 0 with extra 1.
  d.Set(2, 2020, 1, 1, 0, 0, 0, 0, 0);
  EXPECT_EQ(d.m_nExtra, 1);
  EXPECT_EQ(d.m_nStandard, 2);
}

TEST(TcDateText, Layout) {
  struct Case {
    TcDate date;
    const char* text;
  };
  // A semicolon before the frames marks drop-frame, and a dot after them the second field. Names
  // are padded to four characters, so these texts are all 28 long. Standard 3 prints frame 00 and
  // no dot although frame 10, second field was given.
  const Case cases[] = {
      {TcDate(0, 2024, 3, 9, 10, 11, 12, 13, 1), "2024-03-09 10:11:12:13. PAL "},
      {TcDate(1, 1970, 1, 1, 0, 0, 0, 0, 0), "1970-01-01 00:00:00:00  NTND"},
      {TcDate(2, 2100, 12, 31, 23, 59, 59, 29, 1), "2100-12-31 23:59:59;29. NTDF"},
      {TcDate(3, 2001, 5, 6, 7, 8, 9, 10, 1), "2001-05-06 07:08:09:00  UNK "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Text(c.date), c.text);
    EXPECT_EQ(c.date.ToString(nullptr, 0), 28);
  }
  char shortBuffer[10];
  std::memset(shortBuffer, 'x', sizeof shortBuffer);
  // The full length comes back even when the text is cut, as with snprintf: size 10 holds nine
  // characters and the terminator, and size 0 writes nothing.
  EXPECT_EQ(cases[0].date.ToString(shortBuffer, 10), 28);
  EXPECT_STREQ(shortBuffer, "2024-03-0");
  char one[1] = {'x'};
  EXPECT_EQ(cases[0].date.ToString(one, 1), 28);
  EXPECT_EQ(one[0], '\0');
  char none[1] = {'x'};
  EXPECT_EQ(cases[0].date.ToString(none, 0), 28);
  EXPECT_EQ(none[0], 'x');
}

TEST(TcDateFields, ArithmeticInTheValuesOwnStandard) {
  struct Case {
    int standard;
    uint64_t perField;
    uint32_t perDay;
    int32_t perLabelledSecond;
  };
  // Ticks per field times fields per day is 51788160000 in each row. A labelled drop-frame second
  // has 60 fields, or 600000 ticks, a little more than the 599400 of a real second; the skipped
  // labels make up for it.
  const Case cases[] = {
      {0, 11988, 4320000, 50}, {1, 9990, 5184000, 60}, {2, 10000, 5178816, 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard);
    TcDate d(c.standard, 2024, 1, 1, 0, 0, 0, 0, 0);
    const uint64_t start = d.m_qwTicks;
    EXPECT_EQ(d.GetFieldOfDay(), 0u);
    d.AddFields(7);
    EXPECT_EQ(d.m_qwTicks, start + 7 * c.perField);
    d.SubtractFields(3);
    EXPECT_EQ(d.m_qwTicks, start + 4 * c.perField);
    // The sum is a new value: d itself stays at field 4, as the next check shows.
    EXPECT_EQ((d + 6).m_qwTicks, start + 10 * c.perField);
    EXPECT_EQ(d.GetFieldOfDay(), 4u);
    EXPECT_EQ(d.GetTotalFields(), start / c.perField + 4);
    d.SetFieldOfDay(c.perDay - 1);
    EXPECT_EQ(d.GetDays(), start / TcDate::kTicksPerDay);
    EXPECT_EQ(d.GetFieldOfDay(), c.perDay - 1);
    d.AddFields(1);  // one field later is the next midnight
    EXPECT_EQ(d.m_qwTicks, start + TcDate::kTicksPerDay);
    d.SetTotalFields(12345);
    EXPECT_EQ(d.m_qwTicks, 12345 * c.perField);

    const TcDate a(c.standard, 2024, 1, 1, 0, 0, 1, 0, 0);
    const TcDate b(c.standard, 2024, 1, 1, 0, 0, 0, 0, 0);
    const int32_t second = c.perLabelledSecond;
    EXPECT_EQ(a.DiffFields(b), second);
    EXPECT_EQ(b.DiffFields(a), -second);
    // Part fields round toward zero in both directions.
    const TcDate half = b + 1;
    // One tick short of a full field after b. Rounding down instead of toward zero would give -1
    // in the reverse direction.
    TcDate less = half;
    less.m_qwTicks -= 1;
    EXPECT_EQ(less.DiffFields(b), 0);
    EXPECT_EQ(b.DiffFields(less), 0);
  }
  // The labels of a field of day come from the standard's own numbering.
  TcDateParts p;
  (TcDate(2, 2024, 1, 1, 0, 0, 0, 0, 0) + 3600).GetDateTime(p);
  EXPECT_EQ(std::tie(p.minutes, p.seconds, p.frames, p.field),
            std::make_tuple(uint8_t{1}, uint8_t{0}, uint8_t{2}, uint8_t{0}));

  // A difference beyond 32 bits stops at the limits.
  const TcDate early(0, 1970, 1, 1, 0, 0, 0, 0, 0), late(0, 2200, 1, 1, 0, 0, 0, 0, 0);
  // About 84000 days of 4320000 fields each, far more than an int32_t holds.
  EXPECT_EQ(late.DiffFields(early), INT32_MAX);
  EXPECT_EQ(early.DiffFields(late), INT32_MIN);
  // Before the epoch a value stops at tick 0.
  TcDate first(0, 1970, 1, 1, 0, 0, 0, 3, 0);
  first.SubtractFields(100);
  EXPECT_EQ(first.m_qwTicks, 0u);
  // INT64_MIN has no positive counterpart in 64 bits, so its size can't be found by plain
  // negation.
  first.AddFields(INT64_MIN);
  EXPECT_EQ(first.m_qwTicks, 0u);
}

TEST(TcDateFields, StandardWithoutAFieldRate) {
  // Without a field rate the time is kept to the second, so frame 12 and the field are lost at
  // construction. Field setters and arithmetic leave the ticks alone, and field queries return 0.
  TcDate d(3, 2024, 1, 1, 10, 20, 30, 12, 1);
  const uint64_t ticks = d.m_qwTicks;
  EXPECT_EQ(ticks % TcDate::kTicksPerDay, (10 * 3600 + 20 * 60 + 30) * TcDate::kTicksPerSecond);
  d.AddFields(5);
  d.SubtractFields(2);
  d.SetTotalFields(9);
  d.SetFieldOfDay(9);
  EXPECT_EQ(d.m_qwTicks, ticks);
  EXPECT_EQ(d.GetTotalFields(), 0u);
  EXPECT_EQ(d.GetFieldOfDay(), 0u);
  EXPECT_EQ(d.DiffFields(TcDate()), 0);
  TcDateParts p;
  d.GetDateTime(p);
  EXPECT_EQ(Tie(p), Tie({3, 2024, 1, 1, 10, 20, 30, 0, 0}));
}

TEST(TcDateDays, DaysSecondsAndComparisons) {
  TcDate d(1, 2024, 2, 29, 12, 0, 0, 5, 1);
  const uint64_t timeOfDay = d.m_qwTicks % TcDate::kTicksPerDay;
  const uint64_t day = d.GetDays();
  // Frame 5, second field is 11 fields of 9990 ticks, less than one second, so it doesn't count.
  EXPECT_EQ(d.GetSeconds(), day * 86400 + 12 * 3600);
  EXPECT_EQ(d.GetPreviousDay().m_qwTicks, d.m_qwTicks - TcDate::kTicksPerDay);
  EXPECT_EQ(d.GetPreviousDay().m_nStandard, 1);
  d.SetDays(3);
  EXPECT_EQ(d.m_qwTicks, 3 * TcDate::kTicksPerDay + timeOfDay);
  // 01:00 on the first day has no previous day; the result is tick 0, not 01:00.
  EXPECT_EQ(TcDate(0, 1970, 1, 1, 1, 0, 0, 0, 0).GetPreviousDay().m_qwTicks, 0u);

  EXPECT_TRUE(TcDate().IsNull());
  TcDate full(0xE000000000000005u);
  EXPECT_FALSE(full.IsNull());
  full.Clear();
  EXPECT_TRUE(full.IsNull());
  EXPECT_EQ(full.m_nStandard, 0);
  EXPECT_EQ(full.m_nExtra, 0);

  // Only the ticks compare: standards and extra bits do not.
  const TcDate pal(0x0000000000000064u), drop(0xB000000000000064u), later(0x0000000000000065u);
  EXPECT_TRUE(pal == drop);
  EXPECT_FALSE(pal != drop);
  EXPECT_FALSE(pal < drop || pal > drop);
  EXPECT_TRUE(drop < later);
  EXPECT_TRUE(later > pal);
  EXPECT_TRUE(pal != later);
  // Unsigned: the top tick bit is a large value, not a negative one.
  TcDate big, small;
  // Set on the member directly, because packing keeps only 52 tick bits.
  big.m_qwTicks = 0x8000000000000000u;
  small.m_qwTicks = 1;
  EXPECT_TRUE(big > small);
}

TEST(TcDateText, HugeTickCountsStillPrint) {
  TcDate d;
  // Neither value fits the packed form. The text may grow, but it must still fit the buffer whole
  // and name the standard as unknown.
  d.m_qwTicks = UINT64_MAX;
  d.m_nStandard = 200;
  char buffer[64];
  const int length = d.ToString(buffer, sizeof buffer);
  EXPECT_EQ(length, static_cast<int>(std::strlen(buffer)));
  EXPECT_NE(std::string(buffer).find("UNK "), std::string::npos);
}

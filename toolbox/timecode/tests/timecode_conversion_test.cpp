/*
 * Checks the conversions between timecodes and clock time, and the packing of a timecode into an
 * MPEG-2 GOP header. Clock time uses the real field rate, not the nominal one, so one second of
 * NTSC is 59.94 fields. Wrapping is off throughout, because some counts and hours lie beyond one
 * day.
 */
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/tests/DayWrappingGuard.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using namespace VrkTbx;

TEST(TimeCodeClock, FromSeconds) {
  DayWrappingGuard wrapping(false);
  struct Case {
    double seconds;
    // A plain int lets a row hold 42, which is outside the enum and must be read as system 0.
    int vs;
    bool withHundredths;
    uint32_t fields;
    VideoSystem system;
    int hundredths;  // -1: off
  };
  // Seconds times the real field rate give the fields, and the fraction gives the hundredths: 0.03
  // * 50 = 1.5 is field 1 and 50. In 23.976, 3600 * 48 / 1.001 is about 172627.3726, and the row
  // expects 38, the next hundredth up.
  const Case cases[] = {
      {1.0, VS_PAL, true, 50, VS_PAL, 0},  // 49.999... must not give 49
      {1.0, VS_PAL, false, 50, VS_PAL, -1},
      {0.03, VS_PAL, true, 1, VS_PAL, 50},
      {1.0, VS_NTSC_DROP, true, 59, VS_NTSC_DROP, 94},
      {100.0, VS_FIELD_NTSC, false, 5994, VS_FIELD_NTSC, -1},
      {3600.0, VS_23_976, true, 172627, VS_23_976, 38},
      {0.5, 42, false, 25, VS_NONE, -1},
      {0.0, VS_24, true, 0, VS_24, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " s in " << c.vs);
    const CTimeCode tc = TcFromSeconds(c.seconds, static_cast<VideoSystem>(c.vs), c.withHundredths);
    EXPECT_EQ(tc.m_dwFields, c.fields);
    EXPECT_EQ(tc.m_eVideoSystem, c.system);
    EXPECT_EQ(tc.HasHundredths(), c.hundredths >= 0);
    EXPECT_EQ(tc.m_nHundredths, c.hundredths >= 0 ? c.hundredths : 0);
    const CTimeCode ms =
        TcFromMilliseconds(c.seconds * 1000, static_cast<VideoSystem>(c.vs), c.withHundredths);
    EXPECT_EQ(ms.m_dwFields, c.fields);
  }
  // Times the count cannot hold give no timecode.
  for (double bad : {-1.0, -0.5, 1e12, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(TcFromSeconds(bad, VS_PAL, true).IsValid()) << bad;
  }
}

TEST(TimeCodeClock, ToSecondsAndBackKeepsFieldsAndHundredths) {
  DayWrappingGuard wrapping(false);
  // Hundredths are parts of a field: 50.5 * 0.02 = 1.01.
  EXPECT_DOUBLE_EQ(TcToSeconds(CTimeCode(50u, VS_PAL, 50)), 1.01);
  EXPECT_DOUBLE_EQ(TcToSeconds(CTimeCode(50u, VS_PAL)), 1.0);
  EXPECT_NEAR(TcToSeconds(CTimeCode(5994u, VS_NTSC_DROP)), 100.0, 1e-9);
  EXPECT_NEAR(TcToMilliseconds(CTimeCode(48u, VS_23_976)), 1001.0, 1e-9);
  EXPECT_NEAR(TcToMilliseconds(CTimeCode(10u, VS_FIELD_PAL, 25)), 205.0, 1e-9);
  for (int v = 0; v <= 9; ++v) {
    const auto vs = static_cast<VideoSystem>(v);
    // The list includes the last field of the 24, NTSC Drop and NTSC days. In systems with shorter
    // days these counts survive only because wrapping is off.
    for (uint32_t n : {0u, 1u, 49u, 1799u, 3600u, 215784u, 4147199u, 5178815u, 5183999u}) {
      for (int h : {0, 1, 50, 98, 99}) {
        const CTimeCode back = TcFromSeconds(TcToSeconds(CTimeCode(n, vs, h)), vs, true);
        EXPECT_EQ(back.m_dwFields, n) << v << " " << n << " " << h;
        EXPECT_EQ(back.m_nHundredths, h) << v << " " << n << " " << h;
      }
    }
  }
}

TEST(TimeCodeMpegGop, WritesTheTimeCodeBitsAndKeepsTheFlags) {
  DayWrappingGuard wrapping(false);
  struct Case {
    const char* what;
    CTimeCode tc;
    unsigned char before3;
    std::array<unsigned char, 4> expected;
  };
  // The hours field has five bits, so 33 is written as 1. A field-based label goes in as it is, 9
  // here, while the second-field mark of the drop row leaves no trace. System 0 folds its extra
  // day into 25 hours, and an invalid timecode gives zeros with the marker bit still set.
  const Case cases[] = {
      // drop | hours 01010 | minutes 010100 | marker | seconds 011110 | pictures 001111
      {"PAL 10:20:30:15", CTimeCode(10, 20, 30, 15, false, VS_PAL), 0x55, {0x29, 0x4B, 0xC7, 0xD5}},
      {"drop flag", CTimeCode(1, 2, 3, 4, true, VS_NTSC_DROP), 0x7F, {0x84, 0x28, 0x62, 0x7F}},
      {"field label", CTimeCode(10, 0, 0, 9, false, VS_FIELD_NTSC_DROP), 0x00,
       {0xA8, 0x08, 0x04, 0x80}},
      {"hours beyond 31 keep 5 bits", CTimeCode(33, 59, 59, 24, false, VS_PAL), 0xFF,
       {0x07, 0xBF, 0x6C, 0x7F}},
      // Without a system the count is read at the rates of row 0.
      {"no system", CTimeCode(4320000u + 180000u + 2u, VS_NONE), 0x01, {0x64, 0x08, 0x00, 0x81}},
      {"invalid", CTimeCode(), 0x12, {0x00, 0x08, 0x00, 0x12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first three bytes start as 0xEE, so a bit that is merged instead of overwritten shows
    // up.
    std::array<unsigned char, 4> out{0xEE, 0xEE, 0xEE, c.before3};
    c.tc.WriteMpegGopTimeCode(out.data());
    EXPECT_EQ(out, c.expected);
  }
}

/*
 * Checks the arithmetic between a field count and its day, hour, minute, second and frame labels.
 * The parameterized test walks every count of a day in each system and converts it to labels and
 * back, while the other tests fix single points: the end of a day, skipped drop-frame labels,
 * field and frame access, and conversion between systems. The expected values depend on whether
 * days wrap, so DayWrappingGuard is set before any time code is built.
 */
#include "toolbox/timecode/TimeCode.h"
#include "toolbox/timecode/tests/DayWrappingGuard.h"

#include <gtest/gtest.h>

#include <tuple>

using namespace VrkTbx;

namespace {

struct Labels {
  int d, h, m, s, f;
};

// GetDHMSF fills references, so the labels are gathered in one value that the tests can compare.
Labels LabelsOf(const CTimeCode& tc) {
  Labels l{};
  tc.GetDHMSF(l.d, l.h, l.m, l.s, l.f);
  return l;
}

}  // namespace

class TimeCodeDay : public testing::TestWithParam<int> {};

// Every count of a day gives in-range labels, in strictly increasing order,
// never a label that drop-frame numbering skips, and the labels give the
// count back.
TEST_P(TimeCodeDay, LabelsRoundTripOverADay) {
  DayWrappingGuard wrapping(false);
  const auto vs = static_cast<VideoSystem>(GetParam());
  const uint32_t perDay = TcGetFieldsPerDay(vs);
  const int fpf = TcGetFieldsPerFrame(vs);
  // The frame label runs up to this limit: 50 / 2 = 25 for PAL, but 50 / 1 = 50 for Field-PAL,
  // whose labels count fields.
  const int labelsPerSecond = TcGetFieldsPerSecond(vs) / fpf;
  // Drop-frame numbering leaves out four fields' worth of labels: 4 / 2 = 2 frame labels, or 4 / 1
  // = 4 field labels.
  const int skipped = TcIsDropFrame(vs) ? 4 / fpf : 0;
  CTimeCode tc(0u, vs);
  // Hour -1 sorts before every real label, so count 0 also passes the ordering check.
  std::tuple<int, int, int, int, bool> previous{-1, 0, 0, 0, false};
  int failures = 0;
  // A day has more than four million counts, so the loop gives up after five failures to keep the
  // log readable.
  for (uint32_t n = 0; n < perDay && failures < 5; ++n) {
    tc.SetFieldCount(n);
    const Labels l = LabelsOf(tc);
    const bool second = tc.IsSecondField();
    const std::tuple<int, int, int, int, bool> current{l.h, l.m, l.s, l.f, second};
    const bool inRange = l.d == 0 && l.h < 24 && l.m < 60 && l.s < 60 && l.f < labelsPerSecond;
    // Labels are skipped only in second 0 of a minute that is not a multiple of ten. With skipped
    // at 0, in systems without drop, the last condition holds for any label.
    const bool notSkipped = l.m % 10 == 0 || l.s != 0 || l.f >= skipped;
    const CTimeCode back(l.h, l.m, l.s, l.f, second, vs);
    // Tuples compare from left to right and false sorts before true, so the second field of a
    // frame has to follow its first.
    if (!inRange || !notSkipped || !(previous < current) || back.m_dwFields != n) {
      ADD_FAILURE() << "count " << n << " -> " << l.d << "." << l.h << ":" << l.m << ":" << l.s
                    << ":" << l.f << (second ? "*" : "") << " -> " << back.m_dwFields;
      ++failures;
    }
    previous = current;
  }
  // The count of one day is day 1 at 00:00:00:00.
  tc.SetFieldCount(perDay);
  const Labels l = LabelsOf(tc);
  EXPECT_EQ(std::tie(l.d, l.h, l.m, l.s, l.f), std::make_tuple(1, 0, 0, 0, 0));
}

// The end of Range is exclusive, so this runs systems 0 to 9, including VS_NONE and VS_9.
INSTANTIATE_TEST_SUITE_P(EverySystem, TimeCodeDay, testing::Range(0, 10));

TEST(TimeCodeLabels, LastFieldOfADayAndDayWrapping) {
  struct Case {
    VideoSystem vs;
    Labels last;
    bool second;
  };
  const Case cases[] = {
      {VS_NTSC_DROP, {0, 23, 59, 59, 29}, true},
      {VS_FIELD_NTSC_DROP, {0, 23, 59, 59, 59}, false},
      {VS_PAL, {0, 23, 59, 59, 24}, true},
      {VS_23_976, {0, 23, 59, 59, 23}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vs);
    const uint32_t perDay = TcGetFieldsPerDay(c.vs);
    {
      // The inner block ends this guard's life before the next one turns wrapping on.
      DayWrappingGuard wrapping(false);
      const CTimeCode last(perDay - 1, c.vs);
      const Labels l = LabelsOf(last);
      EXPECT_EQ(std::tie(l.d, l.h, l.m, l.s, l.f),
                std::tie(c.last.d, c.last.h, c.last.m, c.last.s, c.last.f));
      EXPECT_EQ(last.IsSecondField(), c.second);
      EXPECT_EQ(CTimeCode(perDay, c.vs).m_dwFields, perDay);
    }
    DayWrappingGuard wrapping(true);
    // Wrapping starts exactly at the length of a day: that count becomes 0, while the one before
    // it is kept.
    EXPECT_EQ(CTimeCode(perDay, c.vs).m_dwFields, 0u);
    EXPECT_EQ(CTimeCode(perDay - 1, c.vs).m_dwFields, perDay - 1);
  }
}

// Labels that drop-frame numbering skips move to the first label that exists.
TEST(TimeCodeLabels, SkippedDropFrameLabelsMoveToTheFirstExistingLabel) {
  DayWrappingGuard wrapping(false);
  struct Case {
    VideoSystem vs;
    int h, m, s, f;
    bool second;
    int h2, m2, s2, f2;  // the label that gives the same count
    bool second2;
  };
  // Minute 1 starts at field 3600, and label 00:01:00;02 gives 3600 + 4 - 4 = 3600, so ;00 and ;01
  // land there too. The second field survives the move, as the 05:59:00 row shows.
  const Case cases[] = {
      {VS_NTSC_DROP, 0, 1, 0, 0, false, 0, 1, 0, 2, false},
      {VS_NTSC_DROP, 0, 1, 0, 1, false, 0, 1, 0, 2, false},
      {VS_NTSC_DROP, 5, 59, 0, 0, true, 5, 59, 0, 2, true},
      {VS_FIELD_NTSC_DROP, 0, 1, 0, 0, false, 0, 1, 0, 4, false},
      {VS_FIELD_NTSC_DROP, 0, 1, 0, 3, false, 0, 1, 0, 4, false},
      {VS_FIELD_NTSC_DROP, 12, 33, 0, 2, false, 12, 33, 0, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vs << " " << c.h << ":" << c.m << ":" << c.s << ":" << c.f);
    const CTimeCode skipped(c.h, c.m, c.s, c.f, c.second, c.vs);
    const CTimeCode existing(c.h2, c.m2, c.s2, c.f2, c.second2, c.vs);
    EXPECT_EQ(skipped.m_dwFields, existing.m_dwFields);
    const Labels l = LabelsOf(skipped);
    EXPECT_EQ(std::tie(l.h, l.m, l.s, l.f), std::tie(c.h2, c.m2, c.s2, c.f2));
  }
  // Tenth minutes and later seconds keep their labels.
  for (VideoSystem vs : {VS_NTSC_DROP, VS_FIELD_NTSC_DROP}) {
    CTimeCode tc;
    tc.SetVideoSystem(vs);
    tc.SetHMSF(0, 10, 0, 0);
    // Nine of the first ten minutes skip four fields each: 36000 - 36 = 35964.
    EXPECT_EQ(tc.m_dwFields, 10u * 3600 - 9 * 4);
    EXPECT_EQ(LabelsOf(tc).f, 0);
    tc.SetHMSF(0, 1, 1, 0);
    EXPECT_EQ(LabelsOf(tc).f, 0);
    EXPECT_EQ(LabelsOf(tc).s, 1);
  }
}

TEST(TimeCodeLabels, GetHMSFFoldsDaysIntoHoursAndNeedsASystem) {
  DayWrappingGuard wrapping(false);
  // Two days are 48 hours; 50 * 3600 * 5 fields add 5 hours and 14 fields are 7 frames, so the
  // labels read 53:00:00:07.
  const CTimeCode tc(2 * 4320000u + 50u * 3600 * 5 + 7 * 2, VS_PAL);
  int h = -1, m = -1, s = -1, f = -1;
  ASSERT_TRUE(tc.GetHMSF(h, m, s, f));
  EXPECT_EQ(std::tie(h, m, s, f), std::make_tuple(53, 0, 0, 7));

  // Distinct values show that a failed call leaves all four outputs untouched.
  int a = 11, b = 12, c = 13, d = 14;
  EXPECT_FALSE(CTimeCode(100u, VS_NONE).GetHMSF(a, b, c, d));
  EXPECT_EQ(std::tie(a, b, c, d), std::make_tuple(11, 12, 13, 14));

  // Label parts are 16-bit values and the count keeps its 32 bits.
  CTimeCode big;
  big.SetVideoSystem(VS_PAL);
  big.SetHMSF(65536 + 2, 0, 0, 0);
  // 65538 cut to 16 bits is 2, and an hour of PAL is 180000 fields.
  EXPECT_EQ(big.m_dwFields, 2u * 180000);
}

TEST(TimeCodeLabels, FieldAndFrameAccessors) {
  DayWrappingGuard wrapping(false);
  struct Case {
    VideoSystem vs;
    int framesPerSecond;
  };
  const Case cases[] = {{VS_NONE, 25}, {VS_23_976, 24}, {VS_24, 24}, {VS_PAL, 25},
                        {VS_NTSC_DROP, 30}, {VS_NTSC, 30}, {VS_FIELD_PAL, 50},
                        {VS_FIELD_NTSC_DROP, 60}, {VS_FIELD_NTSC, 60}, {VS_9, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vs);
    // An odd count tells the two kinds apart: 101 is frame 50 plus a second field, or simply 101
    // frames of one field each.
    CTimeCode tc(101u, c.vs);
    EXPECT_EQ(tc.GetFramesPerSecond(), c.framesPerSecond);
    EXPECT_EQ(tc.GetFieldsPerFrame(), TcGetFieldsPerFrame(c.vs));
    EXPECT_EQ(tc.GetFieldsPerSecond(), TcGetFieldsPerSecond(c.vs));
    EXPECT_DOUBLE_EQ(tc.GetFrameDuration(), TcGetFrameDuration(c.vs));
    const bool fieldLabels = tc.GetFieldsPerFrame() == 1;
    EXPECT_EQ(tc.GetFrameCount(), fieldLabels ? 101u : 50u);
    EXPECT_EQ(tc.IsSecondField(), !fieldLabels);
    tc.SetSecondField(false);
    EXPECT_EQ(tc.m_dwFields, fieldLabels ? 101u : 100u);
    tc.SetSecondField(true);
    EXPECT_EQ(tc.m_dwFields, 101u);
    tc.NextFrame();
    // NextFrame adds one frame's fields and so keeps the field within the frame: 101 becomes 103,
    // or 102 with one field per frame.
    EXPECT_EQ(tc.m_dwFields, fieldLabels ? 102u : 103u);
  }
  // The label constructor's second-field flag adds one field in every system.
  EXPECT_EQ(CTimeCode(0, 0, 1, 3, true, VS_PAL).m_dwFields, 57u);
  // 50 + 3 + 1 = 54, as a label is one field here; with two fields per frame the PAL line above
  // gives 50 + 6 + 1 = 57.
  EXPECT_EQ(CTimeCode(0, 0, 1, 3, true, VS_FIELD_PAL).m_dwFields, 54u);
}

TEST(TimeCodeLabels, ConvertVideoSystem) {
  DayWrappingGuard wrapping(false);
  struct Case {
    VideoSystem from;
    int h, m, s, f;
    VideoSystem to;
    int f2;  // the frame label after conversion; h, m, s are kept
  };
  // Going from frame to field labels doubles the frame, 24 to 48, and the way back halves it, 49
  // to 24. NTSC 00:01:00:00 does not exist in drop-frame numbering and so becomes ;02.
  const Case cases[] = {
      {VS_PAL, 1, 2, 3, 24, VS_NTSC, 24},
      {VS_PAL, 1, 2, 3, 24, VS_FIELD_PAL, 48},
      {VS_FIELD_PAL, 1, 2, 3, 49, VS_PAL, 24},
      {VS_NTSC_DROP, 0, 1, 0, 2, VS_FIELD_NTSC_DROP, 4},
      {VS_NTSC, 0, 1, 0, 0, VS_NTSC_DROP, 2},
      {VS_23_976, 10, 0, 0, 23, VS_24, 23},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << "->" << c.to);
    CTimeCode tc(c.h, c.m, c.s, c.f, false, c.from, 42);
    tc.ConvertVideoSystem(c.to);
    EXPECT_EQ(tc.m_eVideoSystem, c.to);
    EXPECT_EQ(tc.m_dwFields, CTimeCode(c.h, c.m, c.s, c.f2, false, c.to).m_dwFields);
    EXPECT_EQ(tc.m_nHundredths, 42);
  }
  // A frame label beyond the target's rate runs into the next second.
  CTimeCode fast(0, 0, 0, 29, false, VS_NTSC);
  fast.ConvertVideoSystem(VS_PAL);
  // 29 frames are 58 fields: one PAL second of 50, then 8 fields or 4 frames.
  EXPECT_EQ(fast.m_dwFields, 58u);
  EXPECT_STREQ(fast.ToString(6), "00:00:01:04");

  // Without a system, at count 0 or to the same system only the system changes.
  CTimeCode none(1234u, VS_NONE);
  none.ConvertVideoSystem(VS_FIELD_NTSC);
  EXPECT_EQ(none.m_eVideoSystem, VS_FIELD_NTSC);
  EXPECT_EQ(none.m_dwFields, 1234u);
  CTimeCode zero(0u, VS_NTSC_DROP);
  zero.ConvertVideoSystem(VS_24);
  EXPECT_EQ(zero.m_eVideoSystem, VS_24);
  EXPECT_EQ(zero.m_dwFields, 0u);
  CTimeCode same(1235u, VS_NTSC_DROP);
  same.ConvertVideoSystem(VS_NTSC_DROP);
  EXPECT_EQ(same.m_dwFields, 1235u);
  CTimeCode outOfRange(50u, VS_PAL);
  outOfRange.ConvertVideoSystem(static_cast<VideoSystem>(12));
  // A value outside the known systems is stored as VS_NONE, not as 12.
  EXPECT_EQ(outOfRange.m_eVideoSystem, VS_NONE);
}

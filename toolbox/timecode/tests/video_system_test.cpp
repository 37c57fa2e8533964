/*
 * Checks the table of video systems and the relations between them. kRows holds the expected
 * properties of systems 0 to 9, and the first test compares each lookup function with it. The
 * other tests cover values outside the table, which fall back to system 0, and CVideoSystemFamily,
 * which answers which systems go together and which frame-rate system belongs to a field-rate one.
 */
#include "toolbox/timecode/TimeCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace VrkTbx;

namespace {

// Both fps and realFps count fields, not frames: fps is the whole number the labels use, realFps
// the true speed.
struct Row {
  int vs;
  const char* name;
  int fps;
  int fpf;
  bool drop;
  uint32_t perDay;
  double realFps;
  char separator;
};

// A day is 86400 s times fps, less the skipped labels in drop-frame systems: 1296 of the 1440
// minutes lose 4 fields each, so 5184000 - 5184 = 5178816. "24 Drop" skips no labels despite its
// name; only its real rate is lower. The NTSC rows expect 59.94 itself, and the comparison is
// tight enough to reject 60 / 1.001.
const Row kRows[] = {
    {0, "25 [0]", 50, 2, false, 4320000, 50.0, ':'},
    {1, "24 Drop", 48, 2, false, 4147200, 48 / 1.001, ':'},
    {2, "24", 48, 2, false, 4147200, 48.0, ':'},
    {3, "PAL", 50, 2, false, 4320000, 50.0, ':'},
    {4, "NTSC Drop", 60, 2, true, 5178816, 59.94, ';'},
    {5, "NTSC No Drop", 60, 2, false, 5184000, 59.94, ':'},
    {6, "Field-PAL", 50, 1, false, 4320000, 50.0, ':'},
    {7, "Field-NTSC Drop", 60, 1, true, 5178816, 59.94, ';'},
    {8, "Field-NTSC No Drop", 60, 1, false, 5184000, 59.94, ':'},
    {9, "25 [9]", 50, 2, false, 4320000, 50.0, '\0'},
};

}  // namespace

TEST(VideoSystemTable, RowsHoldTheRatesOfEachSystem) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.vs);
    const auto vs = static_cast<VideoSystem>(r.vs);
    EXPECT_STREQ(TcGetVideoSystemName(vs), r.name);
    EXPECT_EQ(TcGetFieldsPerSecond(vs), r.fps);
    EXPECT_EQ(TcGetFieldsPerFrame(vs), r.fpf);
    EXPECT_EQ(TcIsDropFrame(vs), r.drop);
    EXPECT_EQ(TcGetFieldsPerDay(vs), r.perDay);
    EXPECT_EQ(GetVideoSystemInfo(vs).cSeparator, r.separator);
    EXPECT_DOUBLE_EQ(TcGetRealFieldsPerSecond(vs), r.realFps);
    // The durations are the real ones: they must agree with the real rate.
    EXPECT_NEAR(TcGetFieldDuration(vs) * r.realFps, 1.0, 1e-12);
    EXPECT_NEAR(TcGetFrameDuration(vs), TcGetFieldDuration(vs) * r.fpf, 1e-12);
  }
}

TEST(VideoSystemTable, ValuesOutsideOneToNineReadRowZero) {
  for (int v : {-1, 10, 255, -1000000}) {
    const auto vs = static_cast<VideoSystem>(v);
    EXPECT_EQ(ClampVideoSystem(v), VS_NONE);
    EXPECT_STREQ(TcGetVideoSystemName(vs), "25 [0]");
    EXPECT_EQ(TcGetFieldsPerDay(vs), 4320000u);
    EXPECT_EQ(CVideoSystemFamily(vs).GetVideoSystem(), VS_NONE);
  }
}

TEST(VideoSystemFamily, CompatibilityFieldRateAndFrameRateSystem) {
  struct Case {
    int vs;
    std::vector<VideoSystem> compatible;
    bool fieldRate;
    VideoSystem frameRate;
  };
  // The vectors are compared element by element, so the order of compatible systems counts as
  // well. System 9 is a special case: it is field rate although it has two fields per frame, and
  // it maps to VS_FIELD_PAL.
  const Case cases[] = {
      {0, {VS_NONE}, false, VS_NONE},
      {1, {VS_23_976}, false, VS_23_976},
      {2, {VS_24}, false, VS_24},
      {3, {VS_PAL, VS_FIELD_PAL}, false, VS_PAL},
      {4, {VS_NTSC_DROP, VS_FIELD_NTSC_DROP}, false, VS_NTSC_DROP},
      {5, {VS_NTSC, VS_FIELD_NTSC}, false, VS_NTSC},
      {6, {VS_PAL, VS_FIELD_PAL}, true, VS_PAL},
      {7, {VS_NTSC_DROP, VS_FIELD_NTSC_DROP}, true, VS_NTSC_DROP},
      {8, {VS_NTSC, VS_FIELD_NTSC}, true, VS_NTSC},
      {9, {VS_NONE}, true, VS_FIELD_PAL},
      {42, {VS_NONE}, false, VS_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vs);
    const CVideoSystemFamily family(static_cast<VideoSystem>(c.vs));
    EXPECT_EQ(family.GetCompatible(), c.compatible);
    EXPECT_EQ(family.IsFieldRate(), c.fieldRate);
    EXPECT_EQ(family.ToFrameRateSystem(), c.frameRate);
    // IsCompatible must answer exactly as a search of the list.
    for (int other = -1; other <= 10; ++other) {
      const auto o = ClampVideoSystem(other);
      bool listed = false;
      for (VideoSystem v : c.compatible) listed = listed || v == o;
      // The raw value goes in while the search used the clamped one, so IsCompatible has to clamp
      // by itself: -1 and 10 count as VS_NONE.
      EXPECT_EQ(family.IsCompatible(static_cast<VideoSystem>(other)), listed) << "other " << other;
    }
  }
  // System 9 accepts system 0 but not the other way round, nor itself.
  EXPECT_TRUE(CVideoSystemFamily(VS_9).IsCompatible(VS_NONE));
  EXPECT_FALSE(CVideoSystemFamily(VS_NONE).IsCompatible(VS_9));
  EXPECT_FALSE(CVideoSystemFamily(VS_9).IsCompatible(VS_9));
}

/*
 * Checks that an alpha plane is split into two fields by taking its lines in turn, using a plane
 * whose values tell their own line and column.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "imaging/frame/VideoDatas.h"

namespace {

// Line y of the source holds 10 * y + x at column x.
VrkEdit::CVideoAlphaKeyDatas Lines(int width, int height) {
  // Values stay distinct only while 10 * y + x fits a byte and the width is at most 10; the
  // largest here is 62.
  VrkEdit::CVideoAlphaKeyDatas plane;
  plane.SetSize(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) plane.GetBuffer()[y * width + x] = static_cast<uint8_t>(10 * y + x);
  return plane;
}

TEST(UnpackAlphaFields, SplitsTheLinesAlternatelyByTheFirstFieldsParity) {
  const struct {
    int height;
    // Height 7 gives three lines per field, height 1 gives none.
    bool firstIsEven;
  } cases[] = {{6, true}, {6, false}, {7, true}, {7, false}, {1, true}};
  for (const auto& c : cases) {
    const VrkEdit::CVideoAlphaKeyDatas source = Lines(3, c.height);
    VrkEdit::CVideoAlphaKeyDatas first, second;
    VrkEdit::UnpackAlphaFields(source, first, second, c.firstIsEven);
    const int lines = c.height / 2;  // an odd last line is dropped
    ASSERT_EQ(first.GetLineCount(), lines) << c.height;
    ASSERT_EQ(second.GetLineCount(), lines) << c.height;
    ASSERT_EQ(first.GetLineLength(), 3);
    for (int i = 0; i < lines; ++i)
      for (int x = 0; x < 3; ++x) {
        const int even = 10 * (2 * i) + x, odd = 10 * (2 * i + 1) + x;
        EXPECT_EQ(first.GetBuffer()[i * 3 + x], c.firstIsEven ? even : odd) << c.height << " line " << i;
        EXPECT_EQ(second.GetBuffer()[i * 3 + x], c.firstIsEven ? odd : even) << c.height << " line " << i;
      }
  }
}

}  // namespace

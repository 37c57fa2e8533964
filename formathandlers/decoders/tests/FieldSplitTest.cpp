/*
 * Splits small synthetic pictures into two field targets and checks which lines, labels and codes
 * come out. Luma encodes the line number, so the first byte of a planar result tells which source
 * line it came from. The cases show that the top-field flag picks the lines, while the timecode
 * can swap the labels independently.
 */
#include "formathandlers/decoders/FieldSplit.h"

#include <gtest/gtest.h>

#include "formathandlers/decoders/tests/FieldSplitTestSupport.h"
#include "imaging/frame/FourCC.h"

namespace field_split_test {
namespace {

using qvn::decoders::FieldSplitStyle;
using qvn::decoders::SplitFields;
using qvn::decoders::testing::NewTarget;

// Six lines keep luma between 16 and 66, so the line number fits in a byte.
constexpr int kW = 8;
constexpr int kH = 6;

// A 'UYVY' picture whose luma says its line number (16 + 10 n).
std::unique_ptr<CVideoTarget> LinePicture(const CTimeCode& tc) {
  auto t = NewTarget();
  CYUVFrame* f = t->GetFrame();
  EXPECT_EQ(f->MemAlloc(kW, kH, 2, fourcc::UYVY), 0);
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW * 2; ++x) f->buffer[y * kW * 2 + x] = (x % 2 == 1) ? 16 + 10 * y : 128;
  }
  t->timeCode = tc;
  t->GetInfos()->pictureStructure = 3;
  return t;
}

// The source line a planar field target's first luma row came from.
int FirstLine(const CVideoTarget& t) { return (t.GetFrame()->buffer[0] - 16) / 10; }

TEST(FieldSplitTest, LinesFollowTheFlagAndLabelsFollowTheTimecode) {
  struct Case {
    bool topFirst;
    int hundredths;
    int firstLine, firstLabel, secondLabel;
  };
  const Case cases[] = {
      {true, -1, 0, 1, 2},
      {false, -1, 1, 2, 1},
      // 33 hundredths swaps the labels only.
      {true, 33, 0, 2, 1},
      {false, 33, 1, 1, 2},
  };
  for (const Case& c : cases) {
    // The hundredths go into the source's timecode, from which the split takes its labels.
    auto d = LinePicture(CTimeCode(100, VrkTbx::VS_PAL, c.hundredths));
    auto a = NewTarget();
    auto b = NewTarget();
    FieldSplitStyle style;
    style.fourCC = fourcc::UYVY;
    ASSERT_EQ(SplitFields(d.get(), a.get(), b.get(), c.topFirst, style), 0);
    SCOPED_TRACE(testing::Message() << "topFirst " << c.topFirst << " hundredths " << c.hundredths);
    EXPECT_EQ(a->GetFrame()->height, kH / 2);
    EXPECT_EQ(a->GetFrame()->fourCC, fourcc::YYUV);
    EXPECT_EQ(FirstLine(*a), c.firstLine);
    // The second target starts on the other of the first two lines.
    EXPECT_EQ(FirstLine(*b), 1 - c.firstLine);
    EXPECT_EQ(a->GetInfos()->pictureStructure, c.firstLabel);
    EXPECT_EQ(b->GetInfos()->pictureStructure, c.secondLabel);
    EXPECT_FALSE(a->timeCode.IsSecondField());
    EXPECT_TRUE(b->timeCode.IsSecondField());
  }
}

TEST(FieldSplitTest, MissingInputsGiveTheirCodesAndFreeTheTargets) {
  auto d = LinePicture(CTimeCode());
  auto a = NewTarget();
  auto b = NewTarget();
  const FieldSplitStyle style;
  EXPECT_EQ(SplitFields(nullptr, a.get(), b.get(), true, style), -1);

  // The target gets a picture first, so that a null buffer afterwards proves it was freed.
  ASSERT_EQ(b->GetFrame()->MemAlloc(kW, kH, 2, fourcc::YUY2), 0);
  EXPECT_EQ(SplitFields(d.get(), nullptr, b.get(), true, style), -3);
  EXPECT_EQ(b->GetFrame()->buffer, nullptr);

  ASSERT_EQ(a->GetFrame()->MemAlloc(kW, kH, 2, fourcc::YUY2), 0);
  auto empty = NewTarget();
  EXPECT_EQ(SplitFields(empty.get(), a.get(), nullptr, true, style), -2);
  EXPECT_EQ(a->GetFrame()->buffer, nullptr);

  // A first target without a picture of its own cannot take a field.
  CVideoTarget bare(new CVideoFrameInfos());
  FieldSplitStyle single = style;
  single.singleField = true;
  ASSERT_EQ(SplitFields(d.get(), &bare, nullptr, true, single), 0);
  // The call still succeeds, and the structure reads 3 as in the source picture.
  EXPECT_EQ(bare.GetInfos()->pictureStructure, 3);
}

}  // namespace

}  // namespace field_split_test

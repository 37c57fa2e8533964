/*
 * Drives CVrkFrameConverter with synthetic pictures whose samples are known exactly, and checks
 * the return code, the chosen rectangles and single bytes of the result. Desc builds the two
 * picture descriptions that a Convert call needs, I420 paints the source, and Luma reads back
 * planar output. Convert hands its picture back through a pointer reference: tests that start it
 * at null take whatever buffer the converter supplies, and one test passes an existing buffer to
 * be completed. Expected values lie away from scaled edges or within a small tolerance, so they do
 * not depend on the exact scaling filter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "vrktranscoder/encoder/FrameFormatConverter.h"

using namespace VrkEncoder;

namespace {

// Leaving out the field selects the whole frame, so only the field tests name one. The chroma
// argument is 1 for 4:2:0 and 2 for 4:2:2 in these tests, and the aspect is 2 for a 4:3 picture
// and 3 for a 16:9 one.
PictureDesc Desc(std::uint32_t w, std::uint32_t h, std::uint32_t fcc, int chroma, std::uint8_t aspect,
                 bool progressive, std::uint8_t field = kWholeFrame) {
  PictureDesc d;
  d.width = w;
  d.height = h;
  d.fourCC = fcc;
  d.chroma = chroma;
  d.aspect = aspect;
  // The flag follows from the width alone: 720 gives 0, while 1280, 1918 and 1920 give 1.
  d.wide = w > 720 ? 1 : 0;
  d.progressive = progressive ? 1 : 0;
  d.field = field;
  return d;
}

// A planar 4:2:0 picture whose luma is given per pixel; chroma neutral.
std::vector<std::uint8_t> I420(std::uint32_t w, std::uint32_t h, std::uint8_t (*luma)(std::uint32_t x, std::uint32_t y)) {
  // All bytes start at 128 and the loop overwrites only the luma, which leaves both chroma planes
  // neutral. For 64x48 that is 4608 bytes, 3072 of luma followed by 1536 of chroma. The luma
  // callback is a plain function pointer, so the lambdas given to it cannot capture anything.
  std::vector<std::uint8_t> p(w * h * 3 / 2, 128);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) p[y * w + x] = luma(x, y);
  return p;
}

// Assumes lines packed without padding, so the stride is the width. It fits only planar output;
// the packed formats are indexed by hand in their tests.
std::uint8_t Luma(const std::uint8_t* p, std::uint32_t w, std::uint32_t x, std::uint32_t y) { return p[y * w + x]; }

}  // namespace

TEST(FrameFormatConverter, EqualDescriptionsShareTheSourcePointer) {
  CVrkFrameConverter c;
  auto src = I420(64, 48, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 90; });
  const auto d = Desc(64, 48, fourcc::I420, 1, 2, true);
  // Starting from null means that a match with the source pointer can only come from the converter
  // itself.
  std::uint8_t* out = nullptr;
  ASSERT_EQ(c.Convert(src.data(), d, out, d, {}), 0);
  EXPECT_EQ(out, src.data());
  // 'YYUV' 4:2:0 is the same bytes as 'I420'.
  auto yyuv = d;
  yyuv.fourCC = fourcc::YYUV;
  out = nullptr;
  ASSERT_EQ(c.Convert(src.data(), d, out, yyuv, {}), 0);
  EXPECT_EQ(out, src.data());
}

TEST(FrameFormatConverter, LetterBoxesAWidePictureIntoA43Target) {
  CVrkFrameConverter c;
  // Left half dark, right half bright: the edge lands in the middle of the box.
  auto src = I420(1920, 1080, [](std::uint32_t x, std::uint32_t) -> std::uint8_t { return x < 960 ? 50 : 200; });
  std::uint8_t* out = nullptr;
  FramingOptions o;
  o.framing = 1;
  ASSERT_EQ(c.Convert(src.data(), Desc(1920, 1080, fourcc::I420, 1, 3, true), out,
                      Desc(720, 576, fourcc::I420, 1, 2, true), o),
            0);
  // The rectangle reads x, y, width, height. A 16:9 picture at the full width of a 4:3 frame needs
  // three quarters of its height, 576 * 3 / 4 = 432, and the remaining 144 lines split into two
  // bars of 72.
  EXPECT_EQ(c.TargetRect(), (PictureRect{0, 72, 720, 432}));
  for (std::uint32_t y : {0u, 71u, 504u, 575u}) EXPECT_EQ(Luma(out, 720, 360, y), 16) << y;
  for (std::uint32_t y : {76u, 288u, 500u}) {
    EXPECT_EQ(Luma(out, 720, 100, y), 50) << y;
    EXPECT_EQ(Luma(out, 720, 620, y), 200) << y;
  }
  // Chroma begins after 720 * 576 luma bytes, and its first row belongs to the top bar.
  EXPECT_EQ(out[720 * 576 + 10], 128);  // chroma of the bars is neutral
}

struct CropCase {
  // Ten-thousandths of the source width, or -1 to centre the cut. For 9000 the cut starts at 1920
  // * 9000 / 10000 = 1728.
  long offset;
  PictureRect want;
};

TEST(FrameFormatConverter, CropsToTheTargetRatioAtTheFramingOffset) {
  // A 4:3 cut of 1080 lines is 1440 wide, so centring leaves (1920 - 1440) / 2 = 240 on each side.
  // The start is kept and the width gives way: from 1728 only 192 columns remain. An offset of
  // 20000 counts as 10000, which would start at 1920, so it is pulled back to the last column,
  // 1919, with a width of 1.
  const CropCase cases[] = {
      {-1, {240, 0, 1440, 1080}},   // centred
      {0, {0, 0, 1440, 1080}},      // left edge
      {9000, {1728, 0, 192, 1080}},  // shortened at the right edge
      {20000, {1919, 0, 1, 1080}},   // limited to 10000, clamped into the picture
  };
  for (const auto& k : cases) {
    CVrkFrameConverter c;
    // Bright inside the centred cut, dark outside it.
    auto src = I420(1920, 1080,
                    [](std::uint32_t x, std::uint32_t) -> std::uint8_t { return x >= 240 && x < 1680 ? 180 : 30; });
    std::uint8_t* out = nullptr;
    FramingOptions o;
    o.framing = 2;
    o.framingOffset = k.offset;
    // The return code is stored, not asserted at once, because the two narrow cuts are judged by
    // their rectangle alone.
    const int rc = c.Convert(src.data(), Desc(1920, 1080, fourcc::I420, 1, 3, true), out,
                             Desc(720, 576, fourcc::I420, 1, 2, true), o);
    EXPECT_EQ(c.SourceRect(), k.want) << k.offset;
    if (k.offset == -1) {
      ASSERT_EQ(rc, 0);
      // Each target column covers two source columns. Columns 8 and 711 therefore come from about
      // 256 and 1662, just inside the bright range of 240 to 1679; a cut shifted by a few dozen
      // columns would bring in dark samples.
      for (std::uint32_t x : {8u, 360u, 711u}) EXPECT_EQ(Luma(out, 720, x, 300), 180) << x;
    }
    if (k.offset == 0) {
      ASSERT_EQ(rc, 0);
      // Column 20 comes from source column 40, well below 240.
      EXPECT_EQ(Luma(out, 720, 20, 300), 30);  // the dark left band is inside the cut
    }
  }
}

TEST(FrameFormatConverter, TopOffsetMovesThePictureDownAndShortensIt) {
  CVrkFrameConverter c;
  auto src = I420(720, 576, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 120; });
  std::uint8_t* out = nullptr;
  FramingOptions o;
  o.topOffset = 32;
  ASSERT_EQ(c.Convert(src.data(), Desc(720, 576, fourcc::I420, 1, 2, true), out,
                      Desc(720, 576, fourcc::UYVY, 2, 2, true), o),
            0);
  // The bottom edge stays where it was: 576 - 32 = 544 lines remain for the whole picture, which
  // is squeezed into them.
  EXPECT_EQ(c.TargetRect(), (PictureRect{0, 32, 720, 544}));
  EXPECT_EQ(out[31 * 1440 + 1], 16);
  EXPECT_EQ(out[33 * 1440 + 1], 120);
  EXPECT_EQ(out[33 * 1440 + 0], 128);
}

TEST(FrameFormatConverter, FieldsOfAnInterlacedPictureBecomeProgressivePictures) {
  // First-field lines 60, second-field lines 180.
  auto src = I420(720, 576, [](std::uint32_t, std::uint32_t y) -> std::uint8_t { return y % 2 ? 180 : 60; });
  // Both conversions read the same full frame; the field value alone decides whether the even or
  // the odd lines are used.
  const auto in1 = Desc(720, 576, fourcc::I420, 1, 2, false, kFirstField);
  auto in2 = in1;
  in2.field = kSecondField;
  const auto out = Desc(720, 576, fourcc::I420, 1, 2, true);
  // One converter for each field keeps the two results apart, since a converter may hand out the
  // same buffer again on a later call.
  CVrkFrameConverter first, second;
  std::uint8_t* a = nullptr;
  std::uint8_t* b = nullptr;
  ASSERT_EQ(first.Convert(src.data(), in1, a, out, {}), 0);
  ASSERT_EQ(second.Convert(src.data(), in2, b, out, {}), 0);
  // Each output has all 576 lines, although its field supplies only 288. A single line of the
  // other field mixed in would show as 180 in the first picture or 60 in the second.
  for (std::uint32_t y : {0u, 1u, 300u, 575u}) {
    EXPECT_EQ(Luma(a, 720, 100, y), 60) << y;
    EXPECT_EQ(Luma(b, 720, 100, y), 180) << y;
  }
}

TEST(FrameFormatConverter, ProgressivePicturesFillTheSelectedFieldOnly) {
  auto p1 = I420(720, 576, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 70; });
  auto p2 = I420(720, 576, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 170; });
  const auto in = Desc(720, 576, fourcc::I420, 1, 2, true);
  for (std::uint32_t fcc : {fourcc::YUY2, fourcc::YU2F}) {
    CVrkFrameConverter c1, c2;
    std::uint8_t* out = nullptr;
    ASSERT_EQ(c1.Convert(p1.data(), in, out, Desc(720, 576, fcc, 2, 2, false, kFirstField), {}), 0);
    // The second field is written into the buffer holding the first.
    std::uint8_t* same = out;
    // Here the pointer is an input as well: being non-null, it names the buffer to write into. The
    // converter must leave the lines of the other field alone, or the first picture's 70 would be
    // lost.
    ASSERT_EQ(c2.Convert(p2.data(), in, same, Desc(720, 576, fcc, 2, 2, false, kSecondField), {}), 0);
    ASSERT_EQ(same, out);
    for (std::uint32_t line : {0u, 1u, 200u, 201u, 574u, 575u}) {
      // 'YU2F' keeps each field in its own half of the buffer.
      const std::size_t row = fcc == fourcc::YU2F ? (line % 2) * 288 + line / 2 : line;
      EXPECT_EQ(out[row * 1440 + 0], line % 2 ? 170 : 70) << fcc << " line " << line;
    }
  }
}

TEST(FrameFormatConverter, PlanAndBuffersAreReusedWhileDescriptionsStay) {
  CVrkFrameConverter c;
  auto src = I420(1920, 1080, [](std::uint32_t, std::uint32_t) -> std::uint8_t { return 99; });
  const auto in = Desc(1920, 1080, fourcc::I420, 1, 3, true);
  const auto to = Desc(720, 576, fourcc::YUY2, 2, 2, true);
  FramingOptions o;
  o.framing = 1;
  std::uint8_t* a = nullptr;
  std::uint8_t* b = nullptr;
  ASSERT_EQ(c.Convert(src.data(), in, a, to, o), 0);
  ASSERT_EQ(c.Convert(src.data(), in, b, to, o), 0);
  EXPECT_EQ(a, b);
  // The count is still 1 after two calls, so the second call ran on the plan of the first.
  EXPECT_EQ(c.PlansBuilt(), 1);
  // The options are part of what a plan depends on: a change of framing alone, with equal
  // descriptions, must build a new one.
  o.framing = 0;
  std::uint8_t* d = nullptr;
  ASSERT_EQ(c.Convert(src.data(), in, d, to, o), 0);
  EXPECT_EQ(c.PlansBuilt(), 2);
  // With letter-boxing this byte lies in the top bar and would be 16.
  EXPECT_EQ(d[0], 99);  // stretched over the bars of the previous framing
}

// Studio-range Y, Cb, Cr of R'G'B' (0..1) with the matrix of luma weights KR, KB.
std::array<double, 3> StudioYuv(double r, double g, double b, double kr, double kb) {
  // Green gets what the other two weights leave, so the weights add up to 1 and white gives y = 1.
  const double y = kr * r + (1 - kr - kb) * g + kb * b;
  // The divisors bring both colour differences into -0.5 to 0.5, so chroma spans 128 plus or minus
  // 112 and luma runs from 16 to 235.
  return {16 + 219 * y, 128 + 224 * (b - y) / (2 * (1 - kb)), 128 + 224 * (r - y) / (2 * (1 - kr))};
}

// SD pictures are BT.601, HD ones BT.709: a flat colour scaled across the
// line, either way, holds its target's values of the same colour.
TEST(FrameFormatConverter, ScalingBetweenSdAndHdConvertsTheColourMatrix) {
  // This colour tells the matrices apart: luma is about 83 in BT.601 and 70 in BT.709, Cb about
  // 115 and 123. Cr is close to 199 and 200, so luma and Cb carry the test.
  const auto bt601 = StudioYuv(0.75, 0.1, 0.2, 0.299, 0.114);
  const auto bt709 = StudioYuv(0.75, 0.1, 0.2, 0.2126, 0.0722);
  // The HD to HD case is the counterpart: scaling within one matrix must leave the values as they
  // were.
  struct Case {
    const char* label;
    std::uint32_t sw, sh, dw, dh;
    std::array<double, 3> from, want;
  } cases[] = {
      {"HD down to SD", 1920, 1080, 720, 576, bt709, bt601},
      {"SD up to HD", 720, 576, 1920, 1080, bt601, bt709},
      {"HD to HD", 1920, 1080, 1280, 720, bt709, bt709},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> src(c.sw * c.sh * 3 / 2);
    const std::size_t luma = c.sw * c.sh, plane = luma / 4;
    std::fill_n(src.begin(), luma, static_cast<std::uint8_t>(std::lround(c.from[0])));
    std::fill_n(src.begin() + luma, plane, static_cast<std::uint8_t>(std::lround(c.from[1])));
    std::fill_n(src.begin() + luma + plane, plane, static_cast<std::uint8_t>(std::lround(c.from[2])));
    CVrkFrameConverter converter;
    std::uint8_t* out = nullptr;
    ASSERT_EQ(converter.Convert(src.data(), Desc(c.sw, c.sh, fourcc::I420, 1, 3, true), out,
                                Desc(c.dw, c.dh, fourcc::I420, 1, 3, true), {}),
              0)
        << c.label;
    // Samples are taken from the middle of each plane. For 720x576 the luma index is 288 * 720 +
    // 360, and the chroma index, in planes of 360x288, is 144 * 360 + 180.
    const std::size_t at = (c.dh / 2) * c.dw + c.dw / 2, dLuma = c.dw * c.dh;
    const std::size_t chroma = (c.dh / 4) * (c.dw / 2) + c.dw / 4;
    EXPECT_NEAR(out[at], c.want[0], 2.0) << c.label;
    EXPECT_NEAR(out[dLuma + chroma], c.want[1], 2.0) << c.label;
    EXPECT_NEAR(out[dLuma + dLuma / 4 + chroma], c.want[2], 2.0) << c.label;
  }
}

TEST(FrameFormatConverter, UnsupportedConversionsGive103) {
  // Larger than any description below requires, so a refusal cannot be put down to a short buffer.
  std::vector<std::uint8_t> px(1920 * 1080 * 4, 0);
  struct Case {
    const char* label;
    const std::uint8_t* data;
    PictureDesc src, dst;
  };
  const auto p = Desc(720, 576, fourcc::I420, 1, 2, true);
  // 'YYUV' is accepted with chroma 1, so the 3 is what gets this one refused.
  auto chroma3 = Desc(720, 576, fourcc::YYUV, 3, 2, true);
  auto aspect5 = Desc(720, 576, fourcc::YUY2, 2, 5, true);
  auto i420c2 = Desc(720, 576, fourcc::I420, 2, 2, true);
  auto bgra = Desc(720, 576, MakeFourCC("BGRA"), 2, 2, true);
  // Each case spoils one thing in an otherwise valid pair. The last two show that whole frames
  // cannot change between interlaced and progressive; the field tests do it by selecting a field.
  const Case cases[] = {
      {"no source", nullptr, p, Desc(720, 576, fourcc::YUY2, 2, 2, true)},
      {"chroma 3", px.data(), p, chroma3},
      {"aspect above 4", px.data(), p, aspect5},
      {"4:2:2 I420", px.data(), p, i420c2},
      {"BGRA", px.data(), p, bgra},
      {"interlaced whole frame to progressive", px.data(), Desc(720, 576, fourcc::I420, 1, 2, false),
       Desc(720, 576, fourcc::YUY2, 2, 2, true)},
      {"progressive to interlaced whole frame", px.data(), p, Desc(720, 576, fourcc::YUY2, 2, 2, false)},
  };
  for (const auto& k : cases) {
    // A new converter for each case, so no plan or buffer from an earlier case can affect the
    // result.
    CVrkFrameConverter c;
    std::uint8_t* out = nullptr;
    EXPECT_EQ(c.Convert(k.data, k.src, out, k.dst, {}), kConvertFailed) << k.label;
  }
}

// An interlaced 4:2:2 picture whose fields have an odd count of lines
// (1918x1078, 720x574) scaled to a standard 4:2:0 frame: every line of the
// target is the source's level, top to bottom, in luma and chroma.
TEST(FrameFormatConverter, OddFieldsOf422ScaleTo420) {
  // Source width and height, then those of the target. Fields have 1078 / 2 = 539 and 574 / 2 =
  // 287 lines; the last entry has even fields and no scaling, only the change from 4:2:2 to 4:2:0.
  const std::uint32_t sizes[][4] = {{1918, 1078, 1920, 1080}, {720, 574, 720, 576}, {1920, 1080, 1920, 1080}};
  for (const auto& z : sizes) {
    SCOPED_TRACE(testing::Message() << z[0] << "x" << z[1]);
    CVrkFrameConverter c;
    // YUY2: Y 120, Cb 90, Cr 160 everywhere.
    std::vector<std::uint8_t> src(std::size_t{z[0]} * z[1] * 2);
    // Four bytes carry two pixels: luma, Cb, luma, Cr.
    for (std::size_t i = 0; i < src.size(); i += 4) src[i] = 120, src[i + 1] = 90, src[i + 2] = 120, src[i + 3] = 160;
    std::uint8_t* out = nullptr;
    ASSERT_EQ(c.Convert(src.data(), Desc(z[0], z[1], fourcc::YUY2, 2, 3, false), out,
                        Desc(z[2], z[3], fourcc::I420, 1, 3, false), {}),
              0);
    const std::size_t luma = std::size_t{z[2]} * z[3];
    std::size_t off = 0;
    // Deviations are counted and checked once at the end, so a broken picture gives one failure
    // with a number, not millions of messages.
    for (std::size_t i = 0; i < luma; ++i) off += std::abs(int(out[i]) - 120) > 2;
    // Each chroma plane has a quarter of the luma's samples. A position counts once even if both
    // Cb and Cr are off.
    for (std::size_t i = 0; i < luma / 4; ++i)
      off += std::abs(int(out[luma + i]) - 90) > 2 || std::abs(int(out[luma + luma / 4 + i]) - 160) > 2;
    EXPECT_EQ(off, 0u);
  }
}

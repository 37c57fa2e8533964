// Bringing decoded pictures to the CIF frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/vsrc_mp4/VideoMP4Navigator.h"

using qvn::platform::codec::Mpeg4Picture;

namespace {

// Source picture with padded rows: the stride is 16 more than the width and the chroma planes
// share it, so a scaler that steps by width instead of stride reads wrong samples. Sizes must be
// even, since the chroma loops halve them rounding down.
struct Planes {
  int w, h, stride;
  std::vector<uint8_t> y, u, v;
  Planes(int width, int height) : w(width), h(height), stride(width + 16) {
    y.resize(static_cast<size_t>(stride) * h);
    u.resize(static_cast<size_t>(stride) * h / 2);
    v.resize(static_cast<size_t>(stride) * h / 2);
    // Luma rises by 3 per column and 1 per line, wrapping at 256; u holds its own column number
    // and v its line number, so a misplaced sample shows where it came from.
    for (int r = 0; r < h; ++r)
      for (int c = 0; c < w; ++c) y[r * stride + c] = static_cast<uint8_t>(3 * c + r);
    for (int r = 0; r < h / 2; ++r)
      for (int c = 0; c < w / 2; ++c) u[r * stride + c] = static_cast<uint8_t>(c), v[r * stride + c] = static_cast<uint8_t>(r);
  }
  // Points into this object's vectors, so the picture is valid only while the Planes lives.
  Mpeg4Picture Picture() const { return {y.data(), u.data(), v.data(), w, h, stride, stride}; }
};

TEST(ScaleToCif, QuarterCifDoublesEverySampleAndLine) {
  const Planes p(176, 144);
  CYUVFrame cif;
  ASSERT_EQ(cif.MemAlloc(352, 288, 1, fourcc::YYUV), 0);
  ASSERT_TRUE(ScaleToCif(p.Picture(), cif));
  const uint8_t* y = cif.buffer;
  for (int r = 0; r < 288; ++r) {
    const int sr = r / 2;
    for (int c = 0; c < 352; c += 2) {
      const int sc = c / 2;
      ASSERT_EQ(y[r * 352 + c], p.y[sr * p.stride + sc]) << r << "," << c;
      const bool inner = sc > 0 && sc + 1 < 176;
      const int inserted = inner ? (p.y[sr * p.stride + sc - 1] + p.y[sr * p.stride + sc + 1]) >> 1 : p.y[sr * p.stride + sc];
      ASSERT_EQ(y[r * 352 + c + 1], inserted) << r << "," << c;
    }
  }
  const uint8_t* u = cif.buffer + cif.lumaSize;
  EXPECT_EQ(u[0], 0);
  EXPECT_EQ(u[2], 1);
  const uint8_t* v = u + cif.chromaSize;
  EXPECT_EQ(v[176 * 3], 1);  // chroma line 3 repeats source line 1
}

TEST(ScaleToCif, SameWidthCopiesAndLargerIsRefused) {
  CYUVFrame cif;
  ASSERT_EQ(cif.MemAlloc(352, 288, 1, fourcc::YYUV), 0);
  const Planes same(352, 288);
  ASSERT_TRUE(ScaleToCif(same.Picture(), cif));
  // Frame rows lie 352 bytes apart but source rows 368, so the copy has to go line by line.
  for (int r = 0; r < 288; r += 37)
    for (int c = 0; c < 352; c += 13) ASSERT_EQ(cif.buffer[r * 352 + c], same.y[r * same.stride + c]);
  const Planes wide(704, 576);
  EXPECT_FALSE(ScaleToCif(wide.Picture(), cif));
  const Planes tall(352, 480);
  EXPECT_FALSE(ScaleToCif(tall.Picture(), cif));
}

// Odd sizes: the chroma planes hold half the samples and lines rounded up
// (a one-sample picture still has one chroma sample), all of which reach the
// frame.
TEST(ScaleToCif, OddSizesKeepTheirLastChromaColumnAndLine) {
  // Rounded up, the chroma planes are 1x1, 2x3 and 88x72; rounding down would give 0x0, 1x2 and
  // 87x71.
  const struct {
    int w, h;
  } cases[] = {{1, 1}, {3, 5}, {175, 143}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const int cw = (c.w + 1) / 2, ch = (c.h + 1) / 2;
    std::vector<uint8_t> y(size_t(c.w) * c.h, 200), u(size_t(cw) * ch, 40), v(size_t(cw) * ch, 90);
    // In the 1x1 case this is the only sample, so the whole frame plane becomes 41.
    u.back() = 41;  // the last column of the last line
    v.back() = 91;
    CYUVFrame cif;
    ASSERT_EQ(cif.MemAlloc(352, 288, 1, fourcc::YYUV), 0);
    ASSERT_TRUE(ScaleToCif(Mpeg4Picture{y.data(), u.data(), v.data(), c.w, c.h, c.w, cw}, cif));
    const uint8_t* pu = cif.buffer + cif.lumaSize;
    const uint8_t* pv = pu + cif.chromaSize;
    const size_t chroma = static_cast<size_t>(cif.chromaSize);
    // A mean of 40 and 41 shifts down to 40, so interpolation adds no third value; anything else
    // did not come from the source plane.
    for (size_t i = 0; i < chroma; ++i) {
      ASSERT_TRUE(pu[i] == 40 || pu[i] == 41) << i << ": " << int(pu[i]);
      ASSERT_TRUE(pv[i] == 90 || pv[i] == 91) << i << ": " << int(pv[i]);
    }
    // The frame's last chroma sample comes from the source's last one.
    EXPECT_EQ(pu[chroma - 1], 41);
    EXPECT_EQ(pv[chroma - 1], 91);
  }
}

}  // namespace

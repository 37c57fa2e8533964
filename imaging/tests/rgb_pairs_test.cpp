// RGB to planar 4:2:2 in SIMD registers against the colour tables' own
// per-pixel helpers, sample for sample.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "imaging/frame/YUVFrame.h"
#include "imaging/processors/ColorTables.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/processors/RgbPairs.h"

namespace {

// Random pixels, every fifth one taken from the corners of the colour cube
// (the clamps of every matrix are met there).
std::vector<uint8_t> Pixels(size_t count, int bpp, unsigned seed) {
  // A fixed seed gives the same pixels on each run, so a failure can be repeated from the traced
  // parameters.
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(count * bpp);
  for (size_t i = 0; i < count; ++i) {
    // One 32-bit draw serves a whole pixel: byte c comes from bits 8c to 8c + 7, which limits
    // `bpp` to 4. For corner pixels, bit c alone decides between 0 and 255.
    const uint32_t r = gen();
    for (int c = 0; c < bpp; ++c) {
      out[i * bpp + c] = i % 5 == 4 ? ((r >> c) & 1 ? 255 : 0) : static_cast<uint8_t>(r >> (8 * c));
    }
  }
  return out;
}

// The result for one pair of pixels in 4:2:2: a luma sample each, and one U and V for both.
struct Samples {
  uint8_t y0, y1, u, v;
};

// Pixels are stored blue, green, red, so a[2] is passed as red. Chroma is taken from the first
// pixel alone, without averaging in `b`.
Samples Model(const RgbToYuvTables& t, const uint8_t* a, const uint8_t* b) {
  return {RgbToLuma(t, a[2], a[1], a[0]), RgbToLuma(t, b[2], b[1], b[0]), RgbToCb(t, a[2], a[1], a[0]),
          RgbToCr(t, a[2], a[1], a[0])};
}

TEST(RgbPairs, EveryKernelMatchesTheTablesAndWritesOnlyWhatItConverts) {
  // The counts lie on and around 8, 16 and 32, so that whole steps, leftovers and inputs shorter
  // than a step all occur.
  const int counts[] = {1, 7, 8, 9, 15, 16, 17, 31, 33, 100, 961};
  for (const RgbPairsKernel kernel : {RgbPairsKernel::kNone, RgbPairsKernel::kSse2, RgbPairsKernel::kAvx2}) {
    // Skips kernels above the best one of this machine. This relies on the enumerators being
    // ordered from the least to the most demanding.
    if (kernel > BestRgbPairsKernel()) continue;
    for (int code = -1; code <= 9; ++code) {
      const RgbToYuvTables t = GetRgbToYuvTables(code);
      for (const int pairs : counts) {
        SCOPED_TRACE(testing::Message() << "kernel " << int(kernel) << " code " << code << " pairs " << pairs);
        const std::vector<uint8_t> px = Pixels(2 * size_t(pairs), 4, unsigned(pairs * 31 + code));
        // One byte more than the pairs need, so a write just past the end is noticed even when all
        // pairs are converted.
        std::vector<uint8_t> y(2 * pairs + 1, 0xEE), u(pairs + 1, 0xEE), v(pairs + 1, 0xEE);
        // The return value is the number of pairs converted from the start; the rest is left to
        // the caller. A kernel may thus stop at its last whole step.
        const int done = ConvertBgrxPairs(kernel, code, px.data(), pairs, y.data(), u.data(), v.data());
        ASSERT_GE(done, 0);
        ASSERT_LE(done, pairs);
        // A kernel the machine has converts every whole step of a valid matrix.
        if (kernel != RgbPairsKernel::kNone && code >= 0 && pairs >= 16) {
          // A step of 16 just meets this bound in the worst case: of 31 pairs it converts 16, and
          // 31 / 2 is 15.
          EXPECT_GT(done, pairs / 2);
        }
        // Without a kernel, or with a negative code, nothing may be converted, so the model loop
        // below does not run.
        if (kernel == RgbPairsKernel::kNone || code < 0) {
          EXPECT_EQ(done, 0);
        }
        for (int i = 0; i < done; ++i) {
          const Samples m = Model(t, &px[8 * i], &px[8 * i + 4]);
          ASSERT_EQ(y[2 * i], m.y0) << "pair " << i;
          ASSERT_EQ(y[2 * i + 1], m.y1) << "pair " << i;
          ASSERT_EQ(u[i], m.u) << "pair " << i;
          ASSERT_EQ(v[i], m.v) << "pair " << i;
        }
        // The scan begins at `done` and not at `pairs`: unconverted pairs at the tail must be
        // untouched as well.
        for (size_t i = 2 * size_t(done); i < y.size(); ++i) ASSERT_EQ(y[i], 0xEE) << "luma " << i;
        for (size_t i = size_t(done); i < u.size(); ++i) ASSERT_EQ(u[i], 0xEE) << "chroma " << i;
        for (size_t i = size_t(done); i < v.size(); ++i) ASSERT_EQ(v[i], 0xEE) << "chroma " << i;
      }
    }
  }
}

// Whole pictures through the processor: 24 and 32 bits, key colours on first
// and second pixels of pairs, the fast pairs and the rest.
TEST(RgbPairs, PicturesMatchThePerPixelModel) {
  struct Case {
    // The widths are all even, as pixels are handled in pairs. They range from a single pair to
    // 960 pairs a line, and 66 pixels make 33 pairs in the 24-bit case.
    int width, height, bpp;
  } cases[] = {{2, 1, 4}, {34, 3, 4}, {1920, 4, 4}, {66, 5, 3}, {18, 1, 4}};
  // 0x1000000 needs a 25th bit and so cannot match any pixel. 0x102030 appears at index 1 and 4,
  // and index 1 must win. White is a key too, and the corner pixels can produce it.
  const uint32_t keys[5] = {0x1000000, 0x102030, 0xFFFFFF, 0x1000000, 0x102030};
  for (const Case& c : cases) {
    for (const int code : {1, 5, 8}) {
      SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bpp " << c.bpp << " code " << code);
      std::vector<uint8_t> px = Pixels(size_t(c.width) * c.height, c.bpp, unsigned(c.width + code));
      // Key colours here and there: on pixel 3 (a second pixel when even), 4 and the last.
      for (const size_t at : {size_t(3), size_t(4), size_t(c.width) * c.height - 1}) {
        // The picture of two pixels has no pixel 3 or 4; only its last pixel gets the key colour.
        if (at >= size_t(c.width) * c.height) continue;
        px[at * c.bpp] = 0x10;
        px[at * c.bpp + 1] = 0x20;
        px[at * c.bpp + 2] = 0x30;
      }
      CImageProcessor ip;
      CYUVFrame f;
      ASSERT_EQ(0, ip.ConvertFromRGB_packed(px.data(), 8 * c.bpp, c.width, c.height, &f, nullptr, fourcc::YYUV,
                                            keys[0], keys[1], keys[2], keys[3], keys[4], code));
      // The plane pointers below are built from these sizes, so they are settled first.
      ASSERT_EQ(f.lumaSize, c.width * c.height);
      ASSERT_EQ(f.chromaSize, c.width / 2 * c.height);
      const RgbToYuvTables t = GetRgbToYuvTables(code);
      // Puts the first byte, blue, on top as the keys do, and returns the lowest matching index,
      // or -1 for an ordinary colour. A fourth byte is not looked at.
      const auto keyOf = [&](const uint8_t* p) {
        const uint32_t colour = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        for (int k = 0; k < 5; ++k)
          if (colour == keys[k]) return k;
        return -1;
      };
      const uint8_t* Y = f.buffer;
      const uint8_t* U = Y + f.lumaSize;
      const uint8_t* V = U + f.chromaSize;
      const int cw = c.width / 2;
      for (int line = 0; line < c.height; ++line) {
        for (int x = 0; x + 1 < c.width; x += 2) {
          const uint8_t* a = &px[(size_t(line) * c.width + x) * c.bpp];
          // Only the first pixel is tested for a key. A key colour on the second pixel is
          // converted like any other colour.
          const int k = keyOf(a);
          Samples m = Model(t, a, a + c.bpp);
          // A key replaces all four samples of the pair by its index, including the luma of the
          // second pixel.
          if (k >= 0) m = {uint8_t(k), uint8_t(k), uint8_t(k), uint8_t(k)};
          const size_t at = size_t(line) * c.width + x;
          ASSERT_EQ(Y[at], m.y0) << x << "," << line;
          ASSERT_EQ(Y[at + 1], m.y1) << x << "," << line;
          ASSERT_EQ(U[line * cw + x / 2], m.u) << x << "," << line;
          ASSERT_EQ(V[line * cw + x / 2], m.v) << x << "," << line;
        }
      }
    }
  }
}

}  // namespace

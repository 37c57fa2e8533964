// Tap tables: the numeric cases of the filters and the vertical builders.
#include <gtest/gtest.h>

#include "imaging/resizer/ResizeFilters.h"
#include "imaging/resizer/ResizerFourCC.h"

namespace {

// Pins the tap tables word by word against worked values, so a changed table layout shows up here
// as well as changed arithmetic. Horizontal tables have one leading word, then entries of byte
// offsets and taps; vertical tables have four leading words, then entries of a line offset and
// taps in groups of four words. The two helpers split a word into signed 16-bit halves, since two
// taps share a word and cubic taps can be negative. The generic filter's taps are checked as plain
// vectors, and the buffer that holds the tables is tested last.
int Lo(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
int Hi(uint32_t w) { return static_cast<int16_t>(w >> 16); }

TEST(ResizerTaps, BilinearIdentityHalvingAndDoubling) {
  CBilinearFilter f;
  AlignedBuffer t;
  ASSERT_EQ(f.BuildHorizontalTaps(t, 8, 40, 40, kLineSamples, 0, 0), 0);
  const uint32_t* w = t.Words();
  EXPECT_EQ(w[0], 1u);
  for (uint32_t i = 0; i < 40; i += 2) {
    // An entry serves two outputs with four words: two byte offsets, then one word of taps for
    // each output.
    const uint32_t* e = w + 1 + (i / 2) * 4;
    EXPECT_EQ(e[0], 8 + 128 + 2 * i);
    EXPECT_EQ(e[1], 8 + 128 + 2 * (i + 1));
    EXPECT_EQ(e[2], 1024u);  // 1024 | 0 << 16
    EXPECT_EQ(e[3], 1024u);
  }
  ASSERT_EQ(f.BuildHorizontalTaps(t, 0, 40, 20, kLineSamples, 0, 0), 0);
  for (uint32_t i = 0; i < 20; i += 2) {
    const uint32_t* e = t.Words() + 1 + (i / 2) * 4;
    // Halving advances two source samples per output at 2 bytes each: output 3 gives 128 + 4 * 3 =
    // 140.
    EXPECT_EQ(e[0], 128 + 4 * i);
    EXPECT_EQ(e[1], 128 + 4 * (i + 1));
    EXPECT_EQ(e[2], 1024u);
    EXPECT_EQ(e[3], 1024u);
  }
  ASSERT_EQ(f.BuildHorizontalTaps(t, 0, 20, 40, kLineSamples, 0, 0), 0);
  for (uint32_t i = 0; i < 40; i += 2) {
    const uint32_t* e = t.Words() + 1 + (i / 2) * 4;
    EXPECT_EQ(Lo(e[2]), 1024);
    EXPECT_EQ(Hi(e[2]), 0);
    // Output 1 falls on source 1 * 20 / 40 = 0.5, so the unit of 1024 splits evenly; even outputs
    // hit a sample and leave the second tap 0.
    EXPECT_EQ(Lo(e[3]), 512);
    EXPECT_EQ(Hi(e[3]), 512);
  }
  // Packed chroma: one entry per chroma output, each tap twice.
  ASSERT_EQ(f.BuildHorizontalTaps(t, 16, 20, 40, kLinePackedChroma, 0, 0), 0);
  EXPECT_EQ(t.Words()[0], 2u);
  const uint32_t* e = t.Words() + 1 + 5 * 1;  // output 2 -> source 1: cell 0, fraction 0
  EXPECT_EQ(e[0], 16 + 512u);
  EXPECT_EQ(e[1], 1024u);
  EXPECT_EQ(e[4], 0u);
}

TEST(ResizerTaps, BicubicTapsAtFractionZeroAndHalf) {
  CBicubicFilter f(1.0 / 3, 1.0 / 3);
  AlignedBuffer t;
  ASSERT_EQ(f.BuildHorizontalTaps(t, 0, 10, 20, kLineSamples, 0, 0), 0);
  const uint32_t* w = t.Words();
  EXPECT_EQ(w[0], 2u);
  const uint32_t* e = w + 1;  // outputs 0 (fraction 0) and 1 (fraction 0.5)
  EXPECT_EQ(e[0], 126u);
  // Words 2 and 4 hold the four taps of output 0, words 3 and 5 those of output 1. At fraction 0
  // the weights 1/18, 16/18, 1/18 and 0 become 57, 910, 57 and 0 on the 1024 scale.
  EXPECT_EQ(Lo(e[2]), 57);
  EXPECT_EQ(Hi(e[2]), 910);
  EXPECT_EQ(Lo(e[4]), 57);
  EXPECT_EQ(Hi(e[4]), 0);
  // These four add up to 1026, so the exact sum demanded of the generic filter below does not hold
  // for this table.
  EXPECT_EQ(Lo(e[3]), -35);
  EXPECT_EQ(Hi(e[3]), 548);
  EXPECT_EQ(Lo(e[5]), 548);
  EXPECT_EQ(Hi(e[5]), -35);
  ASSERT_EQ(f.BuildHorizontalTaps(t, 0, 10, 10, kLinePackedChroma, 0, 0), 0);
  EXPECT_EQ(t.Words()[0], 4u);
  EXPECT_EQ(t.Words()[1], 504u);
  const int expected[4] = {57, 910, 57, 0};
  for (int j = 0; j < 4; ++j) {
    EXPECT_EQ(Lo(t.Words()[2 + 2 * j]), expected[j]);
    EXPECT_EQ(Lo(t.Words()[3 + 2 * j]), expected[j]);
  }
}

TEST(ResizerTaps, GenericTapsSumExactlyToTheUnit) {
  const struct {
    int src, dst, flags, unit;
  } cases[] = {{1920, 720, kFilterCubic, 1024}, {720, 1920, kFilterCubic, 1024}, {100, 37, kFilterTriangle, 1024},
               {37, 100, kFilterTriangle, 16384}, {1080, 576, kFilterCubic, 16384}, {64, 64, kFilterCubic, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + "->" + std::to_string(c.dst));
    std::vector<int16_t> taps, pos;
    int n = 0;
    // Source samples per output in 16.16 fixed point, rounded to nearest: 1920 to 720 gives
    // 174763, about 2.6667.
    const uint32_t step = static_cast<uint32_t>(((uint64_t(c.src) << 16) + c.dst / 2) / c.dst);
    ASSERT_EQ(BuildScaledFilter(taps, pos, n, step, c.src, c.dst, c.unit, c.flags, 0, 0), 0);
    ASSERT_GT(n, 0);
    // There is one row more than outputs, and it must obey the same sum and range rules, hence the
    // inclusive loop below.
    ASSERT_EQ(taps.size(), static_cast<size_t>((c.dst + 1) * n));
    for (int i = 0; i <= c.dst; ++i) {
      int sum = 0;
      for (int j = 0; j < n; ++j) sum += taps[static_cast<size_t>(i * n + j)];
      // A sum off the unit would shift the level of flat areas, so no rounding tolerance is given.
      ASSERT_EQ(sum, c.unit) << "output " << i;
      ASSERT_GE(pos[static_cast<size_t>(i)], 0);
      ASSERT_LE(pos[static_cast<size_t>(i)] + n, c.src);
    }
  }
}

TEST(ResizerTaps, GenericFilterLimits) {
  std::vector<int16_t> taps, pos;
  // Starts at -1 so that the 0 expected below can only come from the call.
  int n = -1;
  EXPECT_EQ(BuildScaledFilter(taps, pos, n, 65536, 2, 4, 1024, kFilterCubic, 0, 0), 0);
  EXPECT_EQ(n, 0);  // two samples: no taps
  EXPECT_EQ(BuildScaledFilter(taps, pos, n, 65536, 1, 4, 1024, kFilterCubic, 0, 0), -1);
  const uint32_t step = static_cast<uint32_t>((uint64_t(200000) << 16) / 2);
  EXPECT_EQ(BuildScaledFilter(taps, pos, n, step, 200000, 2, 1024, kFilterCubic, 0, 0), -1);  // > 255 taps
  CGenericFilter g(kFilterCubic);
  AlignedBuffer t;
  EXPECT_EQ(g.BuildHorizontalTaps(t, 0, 1, 8, kLineSamples, 0, 0), -1);
}

TEST(ResizerTaps, GenericPositionsInsideTheLeftPaddingStay) {
  std::vector<int16_t> taps, pos, taps0, pos0;
  int n = 0, n0 = 0;
  const uint32_t step = static_cast<uint32_t>(((uint64_t(64) << 16) + 16) / 32);
  ASSERT_EQ(BuildScaledFilter(taps, pos, n, step, 64, 32, 1024, kFilterCubic, 4, 4), 0);
  ASSERT_EQ(BuildScaledFilter(taps0, pos0, n0, step, 64, 32, 1024, kFilterCubic, 0, 0), 0);
  EXPECT_LT(pos[0], 0);   // reaches into the padding
  EXPECT_EQ(pos0[0], 0);  // folded onto sample 0
}

// With every pitch at 32 bytes, the expected offsets in planar layouts are simply line number
// times 32.
PlaneGeometry Plane(uint32_t lines, uint32_t span, uint32_t target, int firstField, int progressive = 1) {
  PlaneGeometry g;
  g.progressive = progressive;
  g.firstField = firstField;
  g.pitch = 32;
  g.sourceLines = lines;
  g.firstLine = 0;
  g.sourceSpan = span;
  g.targetLines = target;
  g.targetPitch = 32;
  g.widthBytes = 32;
  return g;
}

TEST(ResizerTaps, VerticalBilinearIdentityAndCentredEnlargement) {
  AlignedBuffer t;
  EdgeList top, bottom;
  ASSERT_EQ(BuildBilinearVerticalTaps(t, Plane(10, 10, 10, 1), top, bottom, rsz::I420), 0);
  EXPECT_EQ(t.Words()[0], 2u);
  for (uint32_t i = 0; i < 10; ++i) {
    const uint32_t* e = t.Words() + 4 + i * 12;
    EXPECT_EQ(e[0], i * 32);
    for (int k = 0; k < 4; ++k) {
      // Multiplying by 65537 puts the same 16-bit tap in both halves of the word: 16384 becomes
      // 0x40004000.
      EXPECT_EQ(e[4 + k], 16384u * 65537u);
      EXPECT_EQ(e[8 + k], 0u);
    }
  }
  EXPECT_TRUE(top.empty());
  ASSERT_EQ(bottom.size(), 1u);  // the last line's second tap passes the end
  EXPECT_EQ(bottom[0], 1u);

  top.clear();
  bottom.clear();
  // On the centred grid output 0 lies at 0.5 * 4 / 16 - 0.5 = -0.375, above the first line, so the
  // top list must get an entry even though the plane is enlarged.
  ASSERT_EQ(BuildBilinearVerticalTaps(t, Plane(4, 4, 16, 0), top, bottom, rsz::YUY2), 0);
  ASSERT_FALSE(top.empty());
  EXPECT_EQ(t.Words()[4], 0u);  // clamped to line 0
  EXPECT_FALSE(bottom.empty());
  // Packed pitches are doubled.
  EXPECT_EQ(t.Words()[4 + 12 * 15] % 64, 0u);
}

TEST(ResizerTaps, VerticalBicubicTapsAndFields) {
  AlignedBuffer t;
  EdgeList top, bottom;
  ASSERT_EQ(BuildBicubicVerticalTaps(t, Plane(20, 20, 20, 1), top, bottom, rsz::ALPH), 0);
  EXPECT_EQ(t.Words()[0], 4u);
  const uint32_t* e = t.Words() + 4 + 5 * 20;  // line 5: first tap on line 4
  EXPECT_EQ(e[0], 4u * 32);
  const int expected[4] = {910, 14564, 910, 0};  // 16384 scale of 1/18, 16/18, 1/18
  // The exact values are 910.2 and 14563.6, so a difference of 1 leaves the rounding open.
  for (int j = 0; j < 4; ++j) EXPECT_NEAR(Lo(e[4 + 4 * j]), expected[j], 1);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0], 1u);
  // Second field: lines halved down, offset by one undoubled line.
  top.clear();
  bottom.clear();
  ASSERT_EQ(BuildBilinearVerticalTaps(t, Plane(20, 20, 20, 0, 0), top, bottom, rsz::ALPH), 0);
  EXPECT_EQ(t.Words()[4], 32u);
  EXPECT_EQ(t.Words()[4 + 12], 32u + 64u);
}

// A two-line band of a 4:2:0 field picture has one chroma line, which
// belongs to the first field: the second field reads that line, never the
// line before the plane.
TEST(ResizerTaps, SecondFieldOfAOneLinePlaneReadsTheFirstFieldLine) {
  for (bool cubic : {false, true}) {
    AlignedBuffer t;
    EdgeList top, bottom;
    const PlaneGeometry g = Plane(1, 1, 2, 0, 0);
    ASSERT_EQ(cubic ? BuildBicubicVerticalTaps(t, g, top, bottom, rsz::I420)
                    : BuildBilinearVerticalTaps(t, g, top, bottom, rsz::I420),
              0);
    // Only offset 0 lies in a plane of one line; the usual second-field start of one pitch, 32,
    // would already be past it.
    EXPECT_EQ(t.Words()[4], 0u) << cubic;
    ASSERT_FALSE(bottom.empty()) << cubic;
    EXPECT_EQ(bottom[0], 1u) << cubic;
  }
}

TEST(AlignedBuffer, GrowsAlignedAndShrinksOnlyWhenAllowed) {
  AlignedBuffer b;
  b.ReserveBytes(100);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % 16, 0u);
  EXPECT_EQ(b.Capacity(), 100u);
  b.ReserveWords(10);
  EXPECT_EQ(b.Capacity(), 40u);
  b.SetShrinkAllowed(false);
  b.ReserveBytes(8);
  EXPECT_EQ(b.Capacity(), 40u);
  try {
    // So close to the largest size that adding 16 bytes of alignment room would wrap round to a
    // tiny number; the request has to fail, not succeed with a small block.
    b.ReserveBytes(~size_t{0} - 4);
    FAIL() << "no allocation failure";
  } catch (const std::bad_alloc& e) {
    EXPECT_STREQ(e.what(), "bad allocation");
  }
}

}  // namespace

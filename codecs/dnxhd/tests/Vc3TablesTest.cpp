/*
 * Checks the codec's lookup tables, its dequantise, inverse transform and pack kernels, the row
 * entropy decoder, the header parser and the bit reader. Scalar kernels are held to hand-worked
 * numbers or to a floating point model, and vector kernels must then match the scalar ones byte
 * for byte on the same input. The entropy tests write their own bit streams behind a 640-byte
 * header and compare the decoded row with coefficients tracked while writing. Random tests use
 * fixed seeds and put the round in the failure message, so a failing case can be found again.
 * Guard values such as 0xEE and 0x5555 expose bytes written by mistake or left unwritten.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/dnxhd/DNxHDKernels.h"
#include "codecs/dnxhd/DNxHDRows.h"
#include "codecs/dnxhd/Vc3Tables.h"

namespace {
using namespace qvn::dnxhd;

// The expected rows stand in the table's own order: row i is compared with entry i, and
// kernelIndex must equal i too. Adding or moving a table entry therefore means changing this list
// at the same place.
TEST(Vc3Tables, EveryCodebookFormsCompletePrefixCodesWithTheEntrysGeometry) {
  struct Row {
    int id, width, lines, bits, unit, first, second, dcBits;
  };
  const Row rows[] = {{1235, 1920, 1080, 10, 917504, 245, 4069, 7}, {1237, 1920, 1080, 8, 606208, 248, 4073, 6},
                      {1241, 1920, 540, 10, 458752, 245, 4069, 7},  {1238, 1920, 1080, 8, 917504, 245, 4069, 6},
                      {1242, 1920, 540, 8, 303104, 248, 4073, 6},   {1243, 1920, 540, 8, 458752, 245, 4069, 6},
                      {1250, 1280, 720, 10, 458752, 245, 4067, 7},  {1251, 1280, 720, 8, 458752, 245, 4066, 6},
                      {1252, 1280, 720, 8, 303104, 247, 4071, 6}};
  for (int i = 0; i < kDNxHDEntryCount; ++i) {
    const DNxHDCompressionEntry& e = DNxHDCompressionTable()[i];
    const Row& r = rows[i];
    SCOPED_TRACE(r.id);
    EXPECT_TRUE(e.valid);
    EXPECT_EQ(e.compressionId, r.id);
    EXPECT_EQ(e.kernelIndex, i);
    EXPECT_EQ(e.width, r.width);
    EXPECT_EQ(e.lines, r.lines);
    EXPECT_EQ(e.bitDepth, r.bits);
    EXPECT_EQ(e.codingUnitSize, r.unit);
    // Only the ids coded as two fields carry 540 lines, so the line count alone decides the
    // expected progressive flag.
    EXPECT_EQ(e.progressive, r.lines == 540 ? 0 : 1);
    EXPECT_EQ(e.firstLevelMax, r.first);
    EXPECT_EQ(e.secondLevelMax, r.second);
    EXPECT_EQ(e.dcBits, r.dcBits);
    // First-level lookups use 8 bits, and the indexes above the entry's limit belong to longer
    // codes, so they must hold the marker 0xFFFF. For 1237 the limit is 248, which leaves 249 to
    // 255.
    for (int v = r.first + 1; v < 256; ++v) EXPECT_EQ(e.acTable[v], 0xFFFF);
    // The address is compared, not the contents: a lookup has to hand out the table's own entry
    // rather than a copy.
    EXPECT_EQ(DNxHDCompressionTable_Find(static_cast<uint32_t>(r.id)), &e);
  }
  EXPECT_EQ(DNxHDCompressionTable_Find(1253), nullptr);
  EXPECT_EQ(DNxHDCompressionTable_Find(0), nullptr);
}

TEST(Vc3Tables, SamplesOfTheLayout) {
  const DNxHDCompressionEntry& e = *DNxHDCompressionTable_Find(1237);
  // An entry packs the level from bit 9 up, flags in the middle and the code length at the bottom.
  // 0x20 marks a level followed by a run and 0x80 the end of a block, so (1 << 9) | 0x20 | 2 is
  // level 1 with a run, coded in 2 bits.
  const uint16_t level1 = (1 << 9) | 2, level1Run = (1 << 9) | 0x20 | 2, level2 = (2 << 9) | 3, eob = 0x80 | 3;
  // A code of n bits fills 2^(8 - n) neighbouring indexes, because the bits after it can be
  // anything. The 2-bit codes 00 and 01 thus take 64 places each, and the 3-bit codes 100 and 101
  // take 32 each.
  for (int v = 0; v < 64; ++v) EXPECT_EQ(e.acTable[v], level1) << v;
  for (int v = 64; v < 128; ++v) EXPECT_EQ(e.acTable[v], level1Run) << v;
  for (int v = 128; v < 160; ++v) EXPECT_EQ(e.acTable[v], level2) << v;
  for (int v = 160; v < 192; ++v) EXPECT_EQ(e.acTable[v], eob) << v;
  // Run code 0 (one bit) skips one coefficient.
  EXPECT_EQ(e.acTable[1024], (1 << 8) | 1);
  // The one-bit code 0 covers 512 indexes from 1024 on, so both ends of that stretch are looked
  // at.
  EXPECT_EQ(e.acTable[1024 + 511], (1 << 8) | 1);
  const uint8_t l1235[8] = {32, 32, 32, 32, 33, 35, 38, 39};
  const uint8_t l1237[8] = {32, 32, 36, 37, 41, 44, 54, 60};
  EXPECT_EQ(std::memcmp(DNxHDCompressionTable_Find(1235)->lumaWeights, l1235, 8), 0);
  EXPECT_EQ(std::memcmp(e.lumaWeights, l1237, 8), 0);
  // 8-bit DC: code 000 is difference size 0; 10-bit: 1010 is size 0, 000 size 5.
  EXPECT_EQ(e.dcTable[0], 3);
  const DNxHDCompressionEntry& t10 = *DNxHDCompressionTable_Find(1235);
  // The 10-bit DC table is indexed by 7 bits, so code 1010 sits at 1010000. The low four bits of a
  // DC entry are the code length and the size lies above them: 3 | (5 << 4) means 3 bits, size 5.
  EXPECT_EQ(t10.dcTable[0b1010000], 4);
  EXPECT_EQ(t10.dcTable[0], 3 | (5 << 4));
  // The length is in bytes, so 4096 compares 2048 entries, which takes in the run codes from index
  // 1024 as well as the first level.
  EXPECT_EQ(std::memcmp(DNxHDCompressionTable_Find(1237)->acTable, DNxHDCompressionTable_Find(1242)->acTable, 4096),
            0);
  EXPECT_NE(std::memcmp(DNxHDCompressionTable_Find(1251)->acTable, DNxHDCompressionTable_Find(1252)->acTable, 4096),
            0);
}

// Each expected value fits (2|c| + 1) * qscale * weight divided by 64 at 8 bits or by 16 at 10
// bits. Ties differ: 3 * 32 / 64 = 1.5 must give 1, while 11 * 40 / 16 = 27.5 must give 28.
TEST(DNxHDDequantise, RoundsAsSpecifiedAndKeepsTheDc) {
  struct Case {
    int bits, qscale, weight;
    int16_t in, out;
  };
  const Case cases[] = {{8, 1, 32, 1, 1},    {8, 2, 32, 1, 3},     {10, 1, 40, 5, 28},
                        {8, 3, 40, 0, 0},  {8, 1, 40, static_cast<int16_t>(0x8001), -2}};
  for (const Case& c : cases) {
    alignas(16) int16_t mb[512] = {};
    uint8_t w[64];
    std::memset(w, c.weight, 64);
    // Index 0 of a block is its DC, which the dequantiser has to pass through unchanged.
    mb[0] = 77;
    mb[5] = c.in;
    // A second position in block 3 shows that later blocks are handled too. Both weight arguments
    // are the same array, so the result doesn't depend on which table a block uses.
    mb[64 * 3 + 9] = c.in;
    DNxHDDequantise(mb, c.qscale, w, w, c.bits);
    EXPECT_EQ(mb[0], 77);
    EXPECT_EQ(mb[5], c.out) << c.bits << " " << c.qscale << " " << c.in;
    EXPECT_EQ(mb[64 * 3 + 9], c.out);
  }
}

TEST(DNxHDIdct, ListedBlocks) {
  const struct {
    const char* name;
    DNxHDIdctFn idct;
  } forms[] = {{"scalar", DNxHDIdct}, {"sse2", DNxHDIdctSse2}};
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    auto dcOnly = [&](int dc) {
      alignas(16) int16_t b[64] = {};
      b[0] = static_cast<int16_t>(dc);
      form.idct(b);
      return std::vector<int16_t>(b, b + 64);
    };
    // A DC of 8v stands for a flat block of value v. The steps of 73 run from -512 to 510, and the
    // extremes are covered by the two lines that follow the zero check.
    for (int v = -512; v <= 511; v += 73) {
      for (int16_t s : dcOnly(8 * v)) ASSERT_EQ(s, v);
    }
    for (int16_t s : dcOnly(0)) EXPECT_EQ(s, 0);
    // 8191 / 8 is close to 1024, far above the 10-bit signed range, so the output must saturate at
    // 511. In the same way -8192 / 8 = -1024 must stop at -512.
    for (int16_t s : dcOnly(8191)) EXPECT_EQ(s, 511);
    for (int16_t s : dcOnly(-8192)) EXPECT_EQ(s, -512);
    for (int16_t s : dcOnly(5)) EXPECT_EQ(s, 1);
    for (int16_t s : dcOnly(-5)) EXPECT_EQ(s, -1);
    for (int dc : {1, 3}) {
      for (int16_t s : dcOnly(dc)) EXPECT_EQ(s, 0);
    }
    // 4 / 8 is an exact tie, and the fixed-point passes resolve it differently by row. The vector
    // form must reproduce that pattern, not merely land within 1.
    const std::vector<int16_t> four = dcOnly(4), minus4 = dcOnly(-4);
    for (int i = 0; i < 64; ++i) {
      // i / 8 is the row, so rows 3 and 4 are the ones where the tie falls downwards: to 0 for a
      // DC of 4 and to -1 for a DC of -4.
      const bool mid = i / 8 == 3 || i / 8 == 4;
      EXPECT_EQ(four[i], mid ? 0 : 1) << i;
      EXPECT_EQ(minus4[i], mid ? -1 : 0) << i;
    }
    // The first cosine at amplitude 100: 100 * 0.5 * sqrt(1/8) * cos(pi/16) is 17.3, giving 17,
    // and the second sample is 14.7, giving 15. The second half mirrors the first with the sign
    // changed.
    const int16_t ramp[8] = {17, 15, 10, 3, -3, -10, -15, -17};
    alignas(16) int16_t h[64] = {}, v[64] = {};
    // Index 1 is the horizontal frequency and index 8 the vertical one. Testing both tells a
    // kernel that expects natural order from one that expects its input transposed.
    h[1] = 100;
    v[8] = 100;
    form.idct(h);
    form.idct(v);
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) {
        EXPECT_EQ(h[8 * r + c], ramp[c]);
        EXPECT_EQ(v[8 * r + c], ramp[r]);
      }
  }
}

// Sparse blocks as the dequantiser leaves them, dense ones at the 10-bit
// extremes (sums that leave 16 bits inside the passes) and any 16-bit values.
TEST(DNxHDIdct, VectorFormEqualsTheScalarOnRandomBlocks) {
  std::mt19937 rng(11);
  struct Kind {
    const char* name;
    int limit, zeroPercent;
  };
  const Kind kinds[] = {{"sparse 8-bit", 2047, 85}, {"dense 10-bit", 8191, 0}, {"near the limit", 8191, 50},
                        {"any", 32767, 30}, {"dc only", 8191, 100}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    std::uniform_int_distribution<int> value(-k.limit - 1, k.limit);
    for (int round = 0; round < 3000; ++round) {
      alignas(16) int16_t a[64], b[64], c[64];
      for (int i = 0; i < 64; ++i) {
        // The DC is exempt from zeroing, so 100 percent zeros leaves a block with nothing but a
        // random DC.
        const bool zero = static_cast<int>(rng() % 100) < k.zeroPercent && i != 0;
        a[i] = zero ? 0 : static_cast<int16_t>(value(rng));
      }
      // 7 and 8 have no common factor, so over the rounds the cleared row takes each of the eight
      // places. Empty rows matter because a kernel may treat them by a shortcut.
      if (round % 7 == 0) std::memset(a + 8 * (round % 8), 0, 16);  // a whole zero row
      // This comes after the row is cleared, so an extreme DC can also meet an otherwise empty
      // first row. Odd rounds take 8191, even ones -8192.
      if (round % 11 == 0) a[0] = static_cast<int16_t>(round % 2 ? 8191 : -8192);
      std::memcpy(b, a, sizeof a);
      DNxHDIdct(a);
      // The transforms work in place. b must be copied before the next call overwrites it, since a
      // already holds output by now.
      std::memcpy(c, b, sizeof a);
      DNxHDIdctSse2(b);
      ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << round;
      // The AVX2 form may only be entered on a processor that has the instructions; elsewhere the
      // call would fault, so the comparison is left out.
      if (DNxHDHasAvx2()) {
        DNxHDIdctAvx2(c);
        ASSERT_EQ(std::memcmp(a, c, sizeof a), 0) << "avx2, " << round;
      }
    }
  }
}

// Every DC alone, the extremes beyond the exact limit included.
TEST(DNxHDIdct, VectorFormsEqualTheScalarForEveryDcAlone) {
  // The counter is an int because an int16_t could not go past 32767 to end the loop.
  for (int dc = -32768; dc <= 32767; ++dc) {
    alignas(16) int16_t a[64] = {}, b[64], c[64];
    a[0] = static_cast<int16_t>(dc);
    std::memcpy(b, a, sizeof a);
    std::memcpy(c, a, sizeof a);
    DNxHDIdct(a);
    DNxHDIdctSse2(b);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << dc;
    if (DNxHDHasAvx2()) {
      DNxHDIdctAvx2(c);
      ASSERT_EQ(std::memcmp(a, c, sizeof a), 0) << "avx2, " << dc;
    }
  }
}

TEST(DNxHDPack, ConversionAndByteOrder) {
  struct Case {
    int bits, v, out;
  };
  // At 8 bits the sample is v + 128, clamped. At 10 bits it is (v + 512) / 4 with halves rounded
  // up: -510 gives 0.5 and so 1, 505 gives 254.25 and so 254, 511 gives 255.75 and is clamped to
  // 255.
  const Case cases[] = {{8, -129, 0}, {8, -128, 0}, {8, -127, 1}, {8, 0, 128}, {8, 127, 255}, {8, 200, 255},
                        {10, -512, 0}, {10, -511, 0}, {10, -510, 1}, {10, 0, 128}, {10, 505, 254}, {10, 506, 255},
                        {10, 511, 255}};
  for (const Case& c : cases) EXPECT_EQ(DNxHDSample(c.v, c.bits), c.out) << c.bits << " " << c.v;

  const struct {
    const char* name;
    DNxHDPackMacroblockFn pack;
  } forms[] = {{"scalar", DNxHDPackMacroblock}, {"sse2", DNxHDPackMacroblockSse2}};
  alignas(16) int16_t mb[512];
  for (int b = 0; b < 8; ++b)
    for (int i = 0; i < 64; ++i) mb[64 * b + i] = static_cast<int16_t>((b & 2) ? ((b & 1) ? 127 : -128) : 0);
  for (const auto& form : forms) {
    SCOPED_TRACE(form.name);
    std::vector<uint8_t> out(16 * 7680 + 32, 0xEE);
    // A 1920-pixel line takes 3840 bytes, so a pitch of 7680 steps over every second line, as when
    // one field is written into a frame.
    form.pack(mb, out.data(), 7680, 8, false);
    for (int line = 0; line < 16; ++line)
      for (int j = 0; j < 8; ++j) {
        const uint8_t* p = out.data() + line * 7680 + 4 * j;
        EXPECT_EQ(p[0], 128);
        EXPECT_EQ(p[1], 0);
        EXPECT_EQ(p[2], 128);
        EXPECT_EQ(p[3], 255);
        EXPECT_EQ(out[line * 7680 + 3840 + 4 * j], 0xEE);  // the other field's line is untouched
      }
    form.pack(mb, out.data(), 3840, 8, true);
    EXPECT_EQ(out[3840 * 5 + 0], 0);
    EXPECT_EQ(out[3840 * 5 + 1], 128);
    EXPECT_EQ(out[3840 * 5 + 2], 255);
  }
}

TEST(DNxHDPack, PlanarLastRowWritesOnlyItsLines) {
  const int width = 1920, lines = 1080, mbs = 120;
  std::vector<int16_t> row(static_cast<size_t>(mbs) * 512);
  // Values from -100 to 99 become samples 28 to 227. None equals the 0xEE filler (238), so a byte
  // that differs from it has been written.
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<int16_t>(i % 200 - 100);
  for (DNxHDPackPlanarRowFn pack : {DNxHDPackPlanarRow, DNxHDPackPlanarRowSse2}) {
    std::vector<uint8_t> pic(width * lines * 2, 0xEE);
    uint8_t* chroma = pic.data() + width * lines;
    // The Cr plane is given as a distance from Cb, here 960 * 1080 bytes, not as a third pointer.
    pack(row.data(), mbs, pic.data() + 1072 * width, chroma + 1072 * width / 2, width, width / 2 * lines, 8, 8);
    EXPECT_NE(pic[1072 * width], 0xEE);
    EXPECT_EQ(pic[1079 * width + 5], DNxHDSample(row[7 * 8 + 5], 8));  // line 7, block 0
    EXPECT_EQ(chroma[0], 0xEE);  // line 0 of Cb directly follows line 1079 of Y
    EXPECT_NE(chroma[1079 * width / 2], 0xEE);
    EXPECT_EQ(chroma[width / 2 * lines - 1 + 1], 0xEE);  // Cr line 0
    EXPECT_NE(chroma[width / 2 * lines + 1079 * width / 2], 0xEE);
  }
}

// Both packers' vector forms write the bytes of the scalar forms, and nothing else.
TEST(DNxHDPack, VectorFormsEqualTheScalarOnRandomSamples) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> sample(-1024, 1023);  // past the transform's range too
  auto fill = [&](std::vector<int16_t>& v) {
    for (int16_t& s : v) s = static_cast<int16_t>(sample(rng));
  };
  const struct {
    int pitch, bits;
    bool uyvy;
  } packed[] = {{2560, 8, false}, {2560, 10, true}, {3840, 10, false}, {3840, 8, true}, {7680, 8, false},
                {7680, 10, true}};
  for (const auto& c : packed) {
    SCOPED_TRACE(c.pitch);
    std::vector<int16_t> mb(512);
    fill(mb);
    std::vector<uint8_t> a(16 * size_t(c.pitch), 0xEE), b(a);
    // 32 bytes in is the second macroblock of a line. Comparing the whole buffers afterwards also
    // catches bytes written on either side of it.
    DNxHDPackMacroblock(mb.data(), a.data() + 32, c.pitch, c.bits, c.uyvy);
    DNxHDPackMacroblockSse2(mb.data(), b.data() + 32, c.pitch, c.bits, c.uyvy);
    EXPECT_EQ(a, b) << c.bits << " " << c.uyvy;
  }
  const struct {
    // Twelve and eight lines check rows cut at the bottom of a picture, and three macroblocks
    // check a count that is odd and small.
    int width, lines, mbs, bits;
  } planar[] = {{1920, 16, 120, 8}, {1920, 12, 120, 10}, {1920, 8, 120, 8}, {1280, 16, 80, 10}, {48, 16, 3, 8}};
  for (const auto& c : planar) {
    SCOPED_TRACE(c.width * 100 + c.lines);
    std::vector<int16_t> row(size_t(c.mbs) * 512);
    fill(row);
    const int picLines = 32, crOffset = c.width / 2 * picLines;
    std::vector<uint8_t> a(size_t(c.width) * picLines * 2, 0xEE), b(a);
    for (std::vector<uint8_t>* pic : {&a, &b}) {
      uint8_t* luma = pic->data() + 16 * c.width;
      uint8_t* chroma = pic->data() + c.width * picLines + 16 * c.width / 2;
      (pic == &a ? DNxHDPackPlanarRow : DNxHDPackPlanarRowSse2)(row.data(), c.mbs, luma, chroma, c.width, crOffset,
                                                                c.lines, c.bits);
    }
    EXPECT_EQ(a, b);
  }
}

// A hand-made 8-bit row: one macroblock with known codes.
TEST(DNxHDEntropy, DcDifferencesEndOfBlockAndRunPast63) {
  const DNxHDCompressionEntry& e = *DNxHDCompressionTable_Find(1237);
  struct Bits {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(4096, 0);
    // Row data starts behind the 640-byte header, and the row offset 0 passed to the decoder
    // counts from there.
    size_t pos = 640 * 8;
    void Put(uint32_t v, int n) {
      for (int i = n - 1; i >= 0; --i, ++pos)
        if ((v >> i) & 1) bytes[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
    }
  };
  // DC size 3 is code 001 in the 8-bit book; end of block is 1010... first-level 160..191 (101).
  auto row = [&](uint32_t diff, bool runPast) {
    Bits b;
    // The 12-bit macroblock header holds an 11-bit scale with one more bit below it, hence the
    // shift by one.
    b.Put(1 << 1, 12);  // qscale 1
    for (int blk = 0; blk < 8; ++blk) {
      b.Put(0b001, 3);
      b.Put(diff, 3);
      if (runPast && blk == 0) {
        for (int k = 0; k < 62; ++k) b.Put(0b000, 3);  // level 1, positive, no run: positions 1..62
        b.Put(0b01, 2);                                // level 1 with a run
        b.Put(0, 1);                                   // sign
        b.Put(0, 1);                                   // run 1 -> position 64
      }
      b.Put(0b101, 3);
    }
    std::vector<int16_t> buf(512);
    const int r = DNxHDEntropyDecodeRow(e, b.bytes.data(), b.bytes.size(), 0, 1, true, buf.data());
    return std::make_pair(r, buf);
  };
  auto [r1, lo] = row(0b011, false);
  ASSERT_EQ(r1, 0);
  // A difference of size 3 whose first bit is 0 is negative: 011 means 3 - 7 = -4, while 100
  // further down means +4.
  EXPECT_EQ(lo[0], -4);
  EXPECT_EQ(lo[64], -8);         // the same component's predictor goes on
  EXPECT_EQ(lo[128], -4);        // Cb has its own
  for (int i = 1; i < 64; ++i) EXPECT_EQ(lo[i], 0);
  auto [r2, hi] = row(0b100, false);
  ASSERT_EQ(r2, 0);
  EXPECT_EQ(hi[0], 4);
  EXPECT_EQ(row(0b100, true).first, kDNxHDRunPast63);
}

// Rows coded with the encoder's codes: random scales, runs, signs and
// extensions; the unit ends a byte after the row, so the last codes come
// through the reader's tail.
struct CodedRow {
  // The zero bytes stand in for the header, and Put appends the coded row behind them one byte at
  // a time.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(640, 0);
  size_t pos = 640 * 8;
  void Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i, ++pos) {
      if (pos / 8 >= bytes.size()) bytes.push_back(0);
      if ((v >> i) & 1) bytes[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
    }
  }
  void Put(const DNxHDCode& c) { Put(c.code, c.length); }
  // One AC coefficient at scan position k after the one at `last`.
  void Coefficient(const DNxHDEncoderCodes& codes, int extBits, int last, int k, int index, int ext, bool negative) {
    // As the callers use it, last is the first position not yet coded: it starts at 1 and becomes
    // k + 1 after each coefficient. k = 5 with last = 1 therefore skips four positions, and
    // neighbours have run 0.
    const int run = k - last;
    // The level code itself announces what follows, with bit 1 of the book number for a run and
    // bit 0 for an extension. The order in the stream is level, sign, extension, run, and the
    // decoder relies on it.
    Put(codes.level[(run > 0 ? 2 : 0) | (ext > 0 ? 1 : 0)][index]);
    Put(negative ? 1 : 0, 1);
    if (ext > 0) Put(static_cast<uint32_t>(ext), extBits);
    if (run > 0) Put(codes.run[run]);
  }
};

TEST(DNxHDEntropy, CodedRowsComeOutAsTheScalarDequantiserGivesThem) {
  std::mt19937 rng(11);
  for (const int id : {1237, 1252, 1235, 1250}) {
    SCOPED_TRACE(id);
    const DNxHDCompressionEntry& e = *DNxHDCompressionTable_Find(id);
    DNxHDEncoderCodes codes;
    ASSERT_TRUE(DNxHDBuildEncoderCodes(id, codes));
    // The extension adds multiples of 64 to a level index of 1 to 64. Four bits reach 64 + 64 * 15
    // = 1024, six bits reach 64 + 64 * 63 = 4096.
    const int extBits = e.bitDepth == 8 ? 4 : 6;
    for (int round = 0; round < 40; ++round) {
      const int mbs = 6;
      CodedRow row;
      std::vector<int16_t> want(512 * mbs, 0);
      int qscale = 1;
      for (int m = 0; m < mbs; ++m) {
        // Small and large scales (products wrap modulo 65536), some repeated.
        if (m == 0 || rng() % 3 != 0) qscale = rng() % 4 == 0 ? 1024 + static_cast<int>(rng() % 1024) : 1 + static_cast<int>(rng() % 64);
        row.Put(static_cast<uint32_t>(qscale) << 1, 12);
        int16_t* mb = want.data() + 512 * m;
        for (int b = 0; b < 8; ++b) {
          // A difference of zero keeps the predictors at zero, so the expected DC is 0 and the
          // test is about the AC path alone.
          row.Put(codes.dc[0]);
          int last = 1;
          for (int k = 1; k < 64; ++k) {
            if (rng() % 3 != 0) continue;
            const int index = 1 + static_cast<int>(rng() % 64);
            const int ext = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % ((1u << extBits) - 1)) : 0;
            const bool negative = rng() % 2;
            row.Coefficient(codes, extBits, last, k, index, ext, negative);
            // The expected block is kept in natural order with sign and magnitude, the form the
            // scalar dequantiser takes as input.
            mb[64 * b + kDNxHDZigzag[k]] = static_cast<int16_t>((negative ? 0x8000 : 0) | (index + 64 * ext));
            last = k + 1;
          }
          // Index 0 of the book without run or extension is the end-of-block code.
          row.Put(codes.level[0][0]);
        }
        DNxHDDequantise(mb, qscale, e.lumaWeights, e.chromaWeights, e.bitDepth);
      }
      row.bytes.push_back(0);
      // A nonzero filler proves that the decoder clears the coefficients for which the stream has
      // no code.
      std::vector<int16_t> got(512 * mbs, 0x5555);
      ASSERT_EQ(DNxHDEntropyDecodeRow(e, row.bytes.data(), row.bytes.size(), 0, mbs, false, got.data()), 0) << round;
      ASSERT_EQ(got, want) << round;
    }
  }
}

// A run past 63 in the second macroblock: the first stays dequantised, the
// second holds what was decoded of it as coded, the third is zero.
TEST(DNxHDEntropy, ARunPast63LeavesItsMacroblockAsDecoded) {
  for (const int id : {1237, 1235}) {
    SCOPED_TRACE(id);
    const DNxHDCompressionEntry& e = *DNxHDCompressionTable_Find(id);
    DNxHDEncoderCodes codes;
    ASSERT_TRUE(DNxHDBuildEncoderCodes(id, codes));
    const int extBits = e.bitDepth == 8 ? 4 : 6;
    const int qscale = 20;
    CodedRow row;
    std::vector<int16_t> want(512 * 3, 0);
    for (int m = 0; m < 2; ++m) {
      row.Put(static_cast<uint32_t>(qscale) << 1, 12);
      for (int b = 0; b < 8; ++b) {
        row.Put(codes.dc[0]);
        row.Coefficient(codes, extBits, 1, 5, 3, 0, true);
        want[512 * m + 64 * b + kDNxHDZigzag[5]] = static_cast<int16_t>(0x8003);
        if (m == 1 && b == 2) {
          row.Coefficient(codes, extBits, 6, 62, 2, 0, false);
          want[512 * m + 64 * b + kDNxHDZigzag[62]] = 2;
          // Two positions are skipped from 63, which would put the coefficient at 65, outside the
          // block. No end of block follows, because decoding has to stop here.
          row.Coefficient(codes, extBits, 63, 63 + 2, 1, 0, false);  // position 65
          break;
        }
        row.Put(codes.level[0][0]);
      }
      if (m == 0) DNxHDDequantise(want.data(), qscale, e.lumaWeights, e.chromaWeights, e.bitDepth);
    }
    ASSERT_NE(want[kDNxHDZigzag[5]], static_cast<int16_t>(0x8003));  // dequantising changes it
    // Spare zero bytes keep the unit from ending right at the faulty run, so the error reported is
    // the run and not the lack of data.
    row.bytes.resize(row.bytes.size() + 64, 0);
    std::vector<int16_t> got(512 * 3, 0x5555);
    EXPECT_EQ(DNxHDEntropyDecodeRow(e, row.bytes.data(), row.bytes.size(), 0, 3, false, got.data()), kDNxHDRunPast63);
    EXPECT_EQ(got, want);
  }
}

TEST(DNxHDHeader, ChecksInOrderAndReadsTheRowCount) {
  std::vector<uint8_t> h(640, 0);
  const uint8_t start[] = {0, 0, 2, 0x80, 1};
  std::memcpy(h.data(), start, 5);
  // The line count is stored twice, at bytes 24 and 29, and both copies must agree. 1080 splits
  // into 4 and 56.
  h[24] = 1080 >> 8; h[25] = 1080 & 255; h[29] = 1080 >> 8; h[30] = 1080 & 255;
  h[26] = 1920 >> 8; h[27] = 1920 & 255;
  h[40] = 0; h[41] = 0; h[42] = 1237 >> 8; h[43] = 1237 & 255;
  h[33] = 1 << 5; h[34] = 4; h[44] = 0x80; h[5] = 3;
  DNxHDHeader hd;
  ASSERT_EQ(DNxHDEngine_ParseHeader(h.data(), hd), 0);
  EXPECT_EQ(hd.interlaceFlags, 3);
  EXPECT_EQ(hd.activeLines, 1080);
  EXPECT_EQ(hd.samplesPerLine, 1920);
  EXPECT_EQ(hd.bitDepthCode, 1);
  EXPECT_EQ(hd.flagByte34Bit2, 1);
  EXPECT_EQ(hd.compressionId, 1237);
  EXPECT_EQ(hd.flagByte44Bit7, 1);
  // Each further fault is added without mending the earlier ones, so the code returned shows which
  // check comes first: prefix, then version, then line counts.
  h[30] = (1079 & 255);
  EXPECT_EQ(DNxHDEngine_ParseHeader(h.data(), hd), kDNxHDHeaderLines);
  h[4] = 2;
  EXPECT_EQ(DNxHDEngine_ParseHeader(h.data(), hd), kDNxHDHeaderVersion);
  h[3] = 0x81;
  EXPECT_EQ(DNxHDEngine_ParseHeader(h.data(), hd), kDNxHDHeaderPrefix);
  uint32_t offsets[68];
  // A row count of 0 is read as 68 rows. Offsets are 4-byte big-endian values from byte 368, so
  // the byte set to 9 is the lowest one of row 67.
  h[365] = 0;
  h[368 + 4 * 67 + 3] = 9;
  EXPECT_EQ(DNxHDEngine_ReadRowOffsets(h.data(), offsets), 68);
  EXPECT_EQ(offsets[67], 9u);
  // The caller's array has room for 68 offsets, so a count of 69 must be refused.
  h[365] = 69;
  EXPECT_EQ(DNxHDEngine_ReadRowOffsets(h.data(), offsets), -1);
}

}  // namespace

namespace {
using namespace qvn::dnxhd;

// The accuracy procedure of IEEE 1180 against the exact transform: random
// sample blocks, their exact forward transform rounded, and the inverse of
// those coefficients within 1 of the exact inverse, with no bias at any
// position. A wrong rounder or constant shows up here as error or bias.
TEST(DNxHDIdct, WithinTheIeee1180LimitsOfTheExactTransform) {
  double basis[8][8];  // basis[u][x]: orthonormal, so a constant block v has DC 8v
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x) basis[u][x] = (u ? 0.5 : std::sqrt(0.125)) * std::cos((2 * x + 1) * u * M_PI / 16);
  // out = B^T in B (inverse) or B in B^T (forward), by rows then columns.
  auto transform = [&](const double* in, double* out, bool inverse) {
    double t[64];
    for (int r = 0; r < 8; ++r)
      for (int k = 0; k < 8; ++k) {
        double s = 0;
        // The forward and inverse passes differ only in which index of the basis is summed over;
        // since the basis is orthonormal, its transpose is its inverse.
        for (int j = 0; j < 8; ++j) s += in[8 * r + j] * (inverse ? basis[j][k] : basis[k][j]);
        t[8 * r + k] = s;
      }
    for (int c = 0; c < 8; ++c)
      for (int k = 0; k < 8; ++k) {
        double s = 0;
        for (int j = 0; j < 8; ++j) s += t[8 * j + c] * (inverse ? basis[j][k] : basis[k][j]);
        out[8 * k + c] = s;
      }
  };
  const struct {
    int low, high;
  } ranges[] = {{-256, 255}, {-5, 5}, {-300, 300}, {-512, 511}};  // the last: 10-bit samples
  const DNxHDIdctFn forms[] = {DNxHDIdct, DNxHDIdctSse2};
  for (const auto& range : ranges) {
    for (int sign : {1, -1}) {
      SCOPED_TRACE(std::to_string(range.low * sign) + ".." + std::to_string(range.high * sign));
      // Seeding anew for each sign runs the same blocks negated, so rounding that favours one
      // direction can't cancel out between the two.
      std::mt19937 rng(1180);
      std::uniform_int_distribution<int> sample(range.low, range.high);
      const int blocks = 10000;
      int peak = 0;
      double error[64] = {}, squared[64] = {};
      for (int n = 0; n < blocks; ++n) {
        double pixels[64], coefficients[64], exact[64];
        for (double& p : pixels) p = sign * sample(rng);
        transform(pixels, coefficients, false);
        alignas(16) int16_t block[64];
        for (int i = 0; i < 64; ++i) {
          // The rounded coefficients are limited to 14 signed bits, and the exact inverse starts
          // from these same rounded values. The forward transform's own rounding is thus not
          // counted as an error of the kernel.
          coefficients[i] = std::clamp(std::round(coefficients[i]), -8192.0, 8191.0);
          block[i] = static_cast<int16_t>(coefficients[i]);
        }
        transform(coefficients, exact, true);
        forms[n % 2](block);  // scalar and vector forms by turns
        for (int i = 0; i < 64; ++i) {
          // The reference is rounded and clamped to -512..511 because the kernels saturate there
          // too.
          const int e = block[i] - static_cast<int>(std::clamp(std::round(exact[i]), -512.0, 511.0));
          peak = std::max(peak, std::abs(e));
          error[i] += e;
          squared[i] += e * e;
        }
      }
      EXPECT_LE(peak, 1);
      double total = 0, totalSquared = 0;
      for (int i = 0; i < 64; ++i) {
        // Over 10000 blocks this allows a summed error of 150 at one position. The limit for all
        // 64 positions together is ten times tighter, so small errors of the same sign at many
        // positions still fail.
        EXPECT_LE(std::fabs(error[i]) / blocks, 0.015) << "mean error at " << i;
        EXPECT_LE(squared[i] / blocks, 0.06) << "mean square error at " << i;
        total += error[i];
        totalSquared += squared[i];
      }
      EXPECT_LE(std::fabs(total) / (64.0 * blocks), 0.0015);
      EXPECT_LE(totalSquared / (64.0 * blocks), 0.02);
    }
  }
}

TEST(DNxHDDequantise, VectorFormsEqualTheScalarOnRandomMacroblocks) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    // The depth alternates by round and doesn't follow the entry: round 1 takes the weights of an
    // 8-bit entry with 10-bit rounding. The kernels have to agree for such pairs as well.
    const int bits = round % 2 ? 10 : 8;
    const DNxHDCompressionEntry& e = DNxHDCompressionTable()[round % kDNxHDEntryCount];
    alignas(16) int16_t a[512], b[512], c[512];
    for (int i = 0; i < 512; ++i) {
      const uint32_t v = rng();
      // Mostly zeros (whole zero rows too), sign-magnitude AC, any DC.
      a[i] = (v % 4 == 0 || (i / 8) % 3 == 1) ? 0 : static_cast<int16_t>((v >> 8) & (bits == 8 ? 0x80FF : 0x83FF));
    }
    const int qscale = 1 + static_cast<int>(rng() % 40);
    std::memcpy(b, a, sizeof a);
    std::memcpy(c, a, sizeof a);
    DNxHDDequantise(a, qscale, e.lumaWeights, e.chromaWeights, bits);
    DNxHDDequantiseSse2(b, qscale, e.lumaWeights, e.chromaWeights, bits);
    DNxHDDequantiseSsse3(c, qscale, e.lumaWeights, e.chromaWeights, bits);
    ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << round;
    ASSERT_EQ(std::memcmp(a, c, sizeof a), 0) << round;
  }
}

}  // namespace

namespace {

// Past the end of the unit the reader gives zeros, and it reports the end from
// the first bit taken beyond it, whatever the sizes of the takes and the unit's tail.
TEST(DNxHDBitReader, ZerosAndTheEndFromTheFirstBitBeyondIt) {
  std::vector<uint8_t> unit(23);
  for (size_t i = 0; i < unit.size(); ++i) unit[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
  // The starts include the exact end and a place beyond it. Both leave nothing to read, so the
  // first bit taken must already report the end.
  for (const size_t start : {size_t{0}, size_t{1}, size_t{5}, size_t{19}, size_t{23}, size_t{40}}) {
    for (const int step : {1, 3, 7, 13, 32}) {
      qvn::dnxhd::DNxHDBitReader br(unit.data(), unit.data() + unit.size());
      br.Restart(start);
      const size_t from = std::min(start, unit.size());
      const size_t bits = (unit.size() - from) * 8;
      for (size_t at = 0; at < bits + 80; at += static_cast<size_t>(step)) {
        uint32_t want = 0;
        for (int k = 0; k < step; ++k) {
          const size_t bit = at + static_cast<size_t>(k);
          const size_t byte = from + bit / 8;
          // The expected value is built one bit at a time, highest bit first, with zeros beyond
          // the unit.
          want = want << 1 | (byte < unit.size() ? (unit[byte] >> (7 - bit % 8)) & 1u : 0u);
        }
        ASSERT_EQ(br.Take(step), want) << start << " " << step << " " << at;
        // Ending exactly on the last bit is not past the end. From byte 19 there are 32 bits: one
        // take of 32 stays inside, while takes of 13 cross on the third, at 39.
        ASSERT_EQ(br.PastEnd(), at + static_cast<size_t>(step) > bits) << start << " " << step << " " << at;
      }
    }
  }
}

}  // namespace

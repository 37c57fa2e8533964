/*
 * Turns one 8x8 block of coefficients into 8-bit samples with plain integer code. The products
 * with the matrix go into a local array, the row pass rewrites that array in place, and the column
 * pass reads it and writes clipped bytes to the destination, so the rows must be finished before
 * the first column. Both passes share one transform, to which the caller hands the DC term.
 */
#include "codecs/prores/ProResIdct.h"

#include <algorithm>

namespace qvn::codecs::prores {
namespace {

constexpr int kW1 = 22725, kW2 = 21407, kW3 = 19265, kW4 = 16384, kW5 = 12873, kW6 = 8867, kW7 = 4520;
constexpr int kRowShift = 15;  // 13 and the extra 2 of 10-bit ProRes
constexpr int kColShift = 18;

// The even and odd halves of a one-dimensional transform, products in 32 bits
// as libavcodec forms them (wrapping where they would overflow).
struct Halves {
  uint32_t a0, a1, a2, a3, b0, b1, b2, b3;
};

// `a` is the weighted DC term with the rounding already in it. Output k is ak + bk and output 7 -
// k is ak - bk.
Halves Transform(int x1, int x2, int x3, int x4, int x5, int x6, int x7, uint32_t a) {
  Halves h;
  const auto m = [](int w, int x) { return static_cast<uint32_t>(w) * static_cast<uint32_t>(x); };
  h.a0 = a + m(kW2, x2) + m(kW4, x4) + m(kW6, x6);
  h.a1 = a + m(kW6, x2) - m(kW4, x4) - m(kW2, x6);
  h.a2 = a - m(kW6, x2) - m(kW4, x4) + m(kW2, x6);
  h.a3 = a - m(kW2, x2) + m(kW4, x4) - m(kW6, x6);
  h.b0 = m(kW1, x1) + m(kW3, x3) + m(kW5, x5) + m(kW7, x7);
  h.b1 = m(kW3, x1) - m(kW7, x3) - m(kW1, x5) - m(kW5, x7);
  h.b2 = m(kW5, x1) - m(kW1, x3) + m(kW7, x5) + m(kW3, x7);
  h.b3 = m(kW7, x1) - m(kW5, x3) + m(kW3, x5) - m(kW1, x7);
  return h;
}

// Back to signed first, so that the shift keeps the sign; the cast then drops high bits instead of
// saturating: 40000 becomes -25536.
int16_t Shifted(uint32_t v, int shift) { return static_cast<int16_t>(static_cast<int32_t>(v) >> shift); }

}  // namespace

void IdctPut8Plain(const int16_t* block, const int16_t* qmat, uint8_t* dst, ptrdiff_t stride) {
  int16_t b[64];
  for (int i = 0; i < 64; ++i) b[i] = static_cast<int16_t>(block[i] * qmat[i]);
  for (int r = 0; r < 8; ++r) {
    int16_t* row = b + 8 * r;
    const uint32_t round = static_cast<uint32_t>(kW4) * static_cast<uint32_t>(row[0]) + (1u << (kRowShift - 1));
    const Halves h = Transform(row[1], row[2], row[3], row[4], row[5], row[6], row[7], round);
    row[0] = Shifted(h.a0 + h.b0, kRowShift);
    row[7] = Shifted(h.a0 - h.b0, kRowShift);
    row[1] = Shifted(h.a1 + h.b1, kRowShift);
    row[6] = Shifted(h.a1 - h.b1, kRowShift);
    row[2] = Shifted(h.a2 + h.b2, kRowShift);
    row[5] = Shifted(h.a2 - h.b2, kRowShift);
    row[3] = Shifted(h.a3 + h.b3, kRowShift);
    row[4] = Shifted(h.a3 - h.b3, kRowShift);
  }
  // 8192 * 16384 >> 18 is 512, mid-range for 10 bits, so an all-zero block ends as (512 + 2) >> 2
  // = 128.
  for (int c = 0; c < 8; ++c) b[c] = static_cast<int16_t>(b[c] + 8192);
  for (int c = 0; c < 8; ++c) {
    const int16_t* col = b + c;
    // Half the divisor, 1 << 17, is 8 * 16384, so adding 8 before the multiplication rounds the
    // result.
    const uint32_t a = static_cast<uint32_t>(kW4) * static_cast<uint32_t>(col[0] + ((1 << (kColShift - 1)) / kW4));
    const Halves h = Transform(col[8], col[16], col[24], col[32], col[40], col[48], col[56], a);
    const int16_t out[8] = {Shifted(h.a0 + h.b0, kColShift), Shifted(h.a1 + h.b1, kColShift),
                            Shifted(h.a2 + h.b2, kColShift), Shifted(h.a3 + h.b3, kColShift),
                            Shifted(h.a3 - h.b3, kColShift), Shifted(h.a2 - h.b2, kColShift),
                            Shifted(h.a1 - h.b1, kColShift), Shifted(h.a0 - h.b0, kColShift)};
    for (int r = 0; r < 8; ++r) {
      const int v = std::clamp<int>(out[r], 4, 1019);
      dst[r * stride + c] = static_cast<uint8_t>(std::min(255, (v + 2) >> 2));
    }
  }
}

}  // namespace qvn::codecs::prores

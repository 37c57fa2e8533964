/*
 * Scalar decoding steps that work on a macroblock buffer of 512 int16 values: coefficients are
 * scaled in place, each group of 64 is inverse transformed in place, and the samples are then
 * written out either interleaved or as planes. The functions do not call each other, so the caller
 * keeps that order. No mutable state is shared. The inverse transform is also the exact fallback
 * of the SSE2 and AVX2 versions, so its results must stay bit for bit the same as theirs.
 */
#include "codecs/dnxhd/DNxHDKernels.h"

#include <cstddef>

namespace qvn::dnxhd {

void DNxHDDequantise(int16_t* mb, int qscale, const uint8_t* lumaWeights, const uint8_t* chromaWeights,
                     int bitDepth) {
  // b is 1 << shift, so the b / 2 added below rounds to nearest.
  const uint32_t b = bitDepth == 8 ? 32 : 8;
  const int shift = bitDepth == 8 ? 5 : 3;
  for (int blk = 0; blk < 8; ++blk) {
    int16_t* c = mb + 64 * blk;
    // Blocks 2, 3, 6 and 7 hold chroma, and these are the ones with bit 1 set.
    const uint8_t* weights = (blk & 2) ? chromaWeights : lumaWeights;
    // The loop scales entry 0 like the others; storing the saved value afterwards undoes that.
    const int16_t dc = c[0];
    for (int i = 0; i < 64; ++i) {
      const uint16_t in = static_cast<uint16_t>(c[i]);
      if (in == 0) continue;
      const uint16_t w = static_cast<uint16_t>(static_cast<uint32_t>(qscale) * weights[i]);
      // Arithmetic wraps at 16 bits, so a magnitude is at most 65535 >> 3 = 8191, or 2047 for
      // 8-bit video. There, qscale 4 and weight 32 give w = 128, and a coefficient of 3 becomes
      // (384 + 64 + 16) >> 5 = 14. When w equals b the magnitude comes back unchanged.
      uint16_t t = static_cast<uint16_t>((in & 0x7FFFu) * w);
      if (w != b) t = static_cast<uint16_t>(t + (w >> 1));
      t = static_cast<uint16_t>(t + b / 2);
      const int mag = t >> shift;
      c[i] = static_cast<int16_t>((in & 0x8000u) ? -mag : mag);
    }
    c[0] = dc;
  }
}

namespace {


// K4 K2 K6 K1 K3 K5 K7 by row group.
const int32_t kRowK[4][7] = {{16384, 21407, 8867, 22725, 19266, 12873, 4520},
                             {22725, 29692, 12299, 31521, 26722, 17855, 6270},
                             {21407, 27969, 11585, 29692, 25172, 16819, 5906},
                             {19266, 25172, 10426, 26722, 22654, 15137, 5315}};
const int kRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};
// Added to every sum of the row before the shift by 11. Row 0 gets 65536 >> 11 = 32, half of the
// 64 that the last shift by 6 divides by.
const int32_t kRounder[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

}  // namespace

// The transform's arithmetic in 32 bits: where its 16-bit saturating form would
// clip inside a pass (10-bit extremes) the result stays exact and is clamped to
// -512..511 at the end; elsewhere the two agree bit for bit.
void DNxHDIdct(int16_t* blk) {
  int32_t t32[64];
  for (int r = 0; r < 8; ++r) {
    const int16_t* x = blk + 8 * r;
    int32_t* o = t32 + 8 * r;
    const int32_t R = kRounder[r];
    bool zero = true;
    for (int i = 0; i < 8; ++i) zero = zero && x[i] == 0;
    // The same result as the full sums, which would contain only R.
    if (zero) {
      for (int i = 0; i < 8; ++i) o[i] = R >> 11;
      continue;
    }
    const int32_t* k = kRowK[kRowGroup[r]];
    // 64 bits, because inputs near 32767 take the sums of the larger groups past 32 bits.
    const int64_t K4 = k[0], K2 = k[1], K6 = k[2], K1 = k[3], K3 = k[4], K5 = k[5], K7 = k[6];
    const int64_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];
    const int64_t a[4] = {K4 * (x0 + x4) + K2 * x2 + K6 * x6 + R, K4 * (x0 - x4) + K6 * x2 - K2 * x6 + R,
                          K4 * (x0 - x4) - K6 * x2 + K2 * x6 + R, K4 * (x0 + x4) - K2 * x2 - K6 * x6 + R};
    const int64_t b[4] = {K1 * x1 + K3 * x3 + K5 * x5 + K7 * x7, K3 * x1 - K7 * x3 - K1 * x5 - K5 * x7,
                          K5 * x1 - K1 * x3 + K7 * x5 + K3 * x7, K7 * x1 - K5 * x3 + K3 * x5 - K1 * x7};
    for (int i = 0; i < 4; ++i) {
      o[i] = static_cast<int32_t>((a[i] + b[i]) >> 11);
      o[7 - i] = static_cast<int32_t>((a[i] - b[i]) >> 11);
    }
  }
  const int32_t T1 = 13036, T2 = 27146, T3 = -21746, C4 = 23170;
  // Like a high-half multiply, but for a wider than 16 bits; T3 again needs its operand added
  // back.
  auto M = [](int32_t a, int32_t k) { return static_cast<int32_t>((int64_t{a} * k) >> 16); };
  for (int c = 0; c < 8; ++c) {
    int32_t x[8];
    for (int r = 0; r < 8; ++r) x[r] = t32[8 * r + c];
    const int32_t t = (M(x[3], T3) + x[3]) - x[5];
    const int32_t u = (M(x[5], T3) + x[5]) + x[3];
    const int32_t tp = M(x[7], T1) + x[1];
    const int32_t tm = M(x[1], T1) - x[7];
    const int32_t b0 = u + tp, q = tm - t, p = tp - u, w = t + tm;
    // C4 / 65536 is half the wanted factor, hence the doubling. It comes after the truncation, so
    // the result is even; 2 * C4 in one product would differ in the low bit.
    const int32_t b1 = 2 * M(w + p, C4);
    const int32_t b2 = 2 * M(p - w, C4);
    const int32_t f0 = M(x[6], T2) + x[2], f1 = M(x[2], T2) - x[6];
    const int32_t e0 = x[4] + x[0], e1 = x[0] - x[4];
    const int32_t a0 = f0 + e0, a3 = e0 - f0, a1 = f1 + e1, a2 = e1 - f1;
    const int32_t out[8] = {b0 + a0, b1 + a1, b2 + a2, q + a3, a3 - q, a2 - b2, a1 - b1, a0 - b0};
    for (int r = 0; r < 8; ++r) {
      const int32_t v = out[r] >> 6;
      blk[8 * r + c] = static_cast<int16_t>(v < -512 ? -512 : (v > 511 ? 511 : v));
    }
  }
}

void DNxHDPackMacroblock(const int16_t* mb, uint8_t* dst, int linePitch, int bitDepth, bool uyvy) {
  for (int line = 0; line < 16; ++line) {
    const int16_t* base = mb + (line < 8 ? 0 : 256);
    const int r = (line & 7) * 8;
    uint8_t* o = dst + static_cast<std::ptrdiff_t>(line) * linePitch;
    for (int j = 0; j < 8; ++j) {
      const int x0 = 2 * j, x1 = 2 * j + 1;
      const uint8_t y0 = DNxHDSample(base[(x0 < 8 ? 0 : 64) + r + (x0 & 7)], bitDepth);
      const uint8_t y1 = DNxHDSample(base[(x1 < 8 ? 0 : 64) + r + (x1 & 7)], bitDepth);
      const uint8_t cb = DNxHDSample(base[128 + r + j], bitDepth);
      const uint8_t cr = DNxHDSample(base[192 + r + j], bitDepth);
      if (uyvy) {
        o[4 * j] = cb; o[4 * j + 1] = y0; o[4 * j + 2] = cr; o[4 * j + 3] = y1;
      } else {
        o[4 * j] = y0; o[4 * j + 1] = cb; o[4 * j + 2] = y1; o[4 * j + 3] = cr;
      }
    }
  }
}

// width is also the line pitch of luma, and width / 2 that of both chroma planes. lines may be
// below 16 to cut off the bottom of a macroblock row, but not above, since a macroblock has no
// more.
void DNxHDPackPlanarRow(const int16_t* row, int mbCount, uint8_t* luma, uint8_t* chroma, int width, int crOffset,
                        int lines, int bitDepth) {
  for (int m = 0; m < mbCount; ++m) {
    const int16_t* mb = row + 512 * m;
    for (int line = 0; line < lines; ++line) {
      const int16_t* base = mb + (line < 8 ? 0 : 256);
      const int r = (line & 7) * 8;
      uint8_t* y = luma + static_cast<std::ptrdiff_t>(line) * width + 16 * m;
      uint8_t* cb = chroma + static_cast<std::ptrdiff_t>(line) * (width / 2) + 8 * m;
      for (int x = 0; x < 16; ++x) y[x] = DNxHDSample(base[(x < 8 ? 0 : 64) + r + (x & 7)], bitDepth);
      for (int j = 0; j < 8; ++j) {
        cb[j] = DNxHDSample(base[128 + r + j], bitDepth);
        cb[crOffset + j] = DNxHDSample(base[192 + r + j], bitDepth);
      }
    }
  }
}

}  // namespace qvn::dnxhd

// Forward 8x8 integer DCT (AP-922 form), scalar and SSE2; both give the same values.

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

#include "codecs/dnxhd/DNxHDKernels.h"

namespace qvn::dnxhd {
namespace {

// kT3 is a factor lowered by 65536, because 43790 does not fit int16_t. Its uses therefore add the
// operand back, as in Mul(a, kT3) + a: for a = 1000 that is -332 + 1000 = 668.
constexpr int16_t kT1 = 13036, kT2 = 27146, kT3 = -21746, kC4 = 23170;
// K4, K2, K6, K1, K3, K5, K7 of rows 0/4, 1/7, 2/6, 3/5.
constexpr int32_t kRowK[4][7] = {{16384, 21407, 8867, 22725, 19266, 12873, 4520},
                                 {22725, 29692, 12299, 31521, 26722, 17855, 6270},
                                 {21407, 27969, 11585, 29692, 25172, 16819, 5906},
                                 {19266, 25172, 10426, 26722, 22654, 15137, 5315}};
constexpr int kRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Sat, Add, Sub, Mul and Shl act like one 16-bit lane of packs, adds, subs, mulhi and slli, so the
// scalar and SSE2 transforms clip and truncate at the same points. A change to the arithmetic of
// one needs the same change in the other.
int16_t Sat(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
int16_t Add(int16_t a, int16_t b) { return Sat(int32_t{a} + b); }
int16_t Sub(int16_t a, int16_t b) { return Sat(int32_t{a} - b); }
// Keeps the upper 16 bits of the product, which rounds down: Mul(-1, 13036) is -1, not 0.
int16_t Mul(int16_t a, int16_t k) { return static_cast<int16_t>((int32_t{a} * k) >> 16); }
// Wraps instead of saturating: Shl(4096, 3) is -32768.
int16_t Shl(int16_t a, int n) { return static_cast<int16_t>(static_cast<uint16_t>(a) << n); }

// Bias added before the final shift by 4. 8 rounds to nearest; with 6 a value of 9 still gives 0
// and 10 gives 1; with 10 a value of 6 already gives 1. RowTables copies these numbers for the
// SSE2 form.
int Rounder(int row, int k) {
  if (row == 0 || row == 4) return (k == 0 || k == 4) ? 6 : 8;
  if (row == 1) return k == 0 ? 10 : 8;
  return 8;
}

}  // namespace

// Columns first, then rows. A constant block of 100 has 6400 across row 0 after the columns; the
// row pass then gets 12800 for S0 to S3 and again for A[0] >> 16, and (12800 + 6) >> 4 = 800 is
// the DC.
void DNxHDForwardDCT(int16_t* b) {
  for (int col = 0; col < 8; ++col) {
    int16_t x[8];
    for (int r = 0; r < 8; ++r) x[r] = b[r * 8 + col];
    // Sums of mirrored rows lead to the even output rows, their differences to the odd ones.
    const int16_t s07 = Add(x[0], x[7]), d07 = Sub(x[0], x[7]), s25 = Add(x[2], x[5]), d25 = Sub(x[2], x[5]);
    const int16_t s34 = Add(x[3], x[4]), d34 = Sub(x[3], x[4]), s16 = Add(x[1], x[6]), d16 = Sub(x[1], x[6]);
    int16_t tm03 = Sub(s07, s34), tm12 = Sub(s16, s25);
    // 2 * s34 + tm03 equals s07 + s34 as long as nothing clips. Saturating additions cannot be
    // regrouped freely, so the order has to match ForwardDctColumns.
    int16_t tp03 = Add(Add(s34, s34), tm03), tp12 = Add(Add(s25, s25), tm12);
    // These two get one bit more than the other terms because kC4 / 65536 is about 0.3536, half of
    // 0.7071. After that product they are on the scale of d34s and d07s.
    const int16_t d25s = Shl(d25, 4), d16s = Shl(d16, 4);
    tp03 = Shl(tp03, 3);
    tp12 = Shl(tp12, 3);
    tm03 = Shl(tm03, 3);
    tm12 = Shl(tm12, 3);
    const int16_t d34s = Shl(d34, 3), d07s = Shl(d07, 3);
    const int16_t u = Sub(tp03, tp12);
    b[4 * 8 + col] = u;
    // 2 * tp12 + u is tp03 + tp12, or 8 times the sum of the column. Eight samples of 511 give
    // 32704, just within 16 bits.
    b[0 * 8 + col] = Add(Add(tp12, tp12), u);
    const int16_t e = Sub(d16s, d25s), f = Add(Add(d25s, d25s), e);
    // Setting the low bit raises even results by one and leaves odd ones alone, against the
    // downward rounding of Mul. Rows 2 and 6 and the term g get it in both forms.
    b[6 * 8 + col] = static_cast<int16_t>(Sub(Mul(tm03, kT2), tm12) | 1);
    b[2 * 8 + col] = static_cast<int16_t>(Add(Mul(tm12, kT2), tm03) | 1);
    const int16_t g = static_cast<int16_t>(Mul(f, kC4) | 1), h = Mul(e, kC4);
    const int16_t a = Sub(d34s, h), c = Sub(d07s, g), dd = Add(g, d07s), bb = Add(h, d34s);
    b[1 * 8 + col] = Add(Mul(bb, kT1), dd);
    b[3 * 8 + col] = Sub(c, Add(Mul(a, kT3), a));
    b[5 * 8 + col] = Add(a, Add(Mul(c, kT3), c));
    b[7 * 8 + col] = Sub(Mul(dd, kT1), bb);
  }
  for (int r = 0; r < 8; ++r) {
    int16_t* y = b + r * 8;
    // The column pass leaves its rows on different scales, and the factors of each group include
    // the correction for theirs.
    const int32_t* k = kRowK[kRowGroup[r]];
    const int32_t K4 = k[0], K2 = k[1], K6 = k[2], K1 = k[3], K3 = k[4], K5 = k[5], K7 = k[6];
    // Clipped to 16 bits before being widened, as in the SSE2 lanes. A constant block of 255 gives
    // S0 = 32640, still unclipped.
    const int32_t S0 = Add(y[0], y[7]), S1 = Add(y[1], y[6]), S2 = Add(y[2], y[5]), S3 = Add(y[3], y[4]);
    const int32_t D0 = Sub(y[0], y[7]), D1 = Sub(y[1], y[6]), D2 = Sub(y[2], y[5]), D3 = Sub(y[3], y[4]);
    int32_t A[8];
    A[0] = K4 * S0 + K4 * S1 + K4 * S2 + K4 * S3;
    A[4] = K4 * S0 - K4 * S1 - K4 * S2 + K4 * S3;
    A[2] = K2 * S0 - K2 * S3 + K6 * S1 - K6 * S2;
    A[6] = K6 * S0 - K6 * S3 - K2 * S1 + K2 * S2;
    A[1] = K1 * D0 + K3 * D1 + K5 * D2 + K7 * D3;
    A[3] = K3 * D0 - K7 * D1 - K1 * D2 - K5 * D3;
    A[5] = K5 * D0 - K1 * D1 + K7 * D2 + K3 * D3;
    A[7] = K7 * D0 - K5 * D1 + K3 * D2 - K1 * D3;
    // The fraction is dropped by the shift of 16 before the bias is added, so the two steps cannot
    // be merged into one 32-bit rounding without changing results.
    for (int o = 0; o < 8; ++o) y[o] = static_cast<int16_t>(Add(Sat(A[o] >> 16), static_cast<int16_t>(Rounder(r, o))) >> 4);
  }
}

namespace {

// Interleaves by 16, 32 and 64 bits, after which r[i] lane j is the former r[j] lane i. A second
// call restores the original.
inline void Transpose(__m128i* r) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

// Per-lane constants of the row pass once transposed: lane pair 2i, 2i+1 belongs to row i (lo) or 4+i (hi).
struct RowTables {
  // For each output o, coefficient pairs for (P, Q) interleaved inputs; two madds per output half.
  alignas(16) int16_t c[8][2][2][8];  // [output][half lo/hi][madd 0/1][lanes]
  alignas(16) int16_t round[8][8];    // [output][row]
  RowTables() {
    // Output o = sum over inputs j of M[o][j] * in[j] with in = S0..S3 (even o) or D0..D3 (odd o).
    for (int half = 0; half < 2; ++half)
      for (int i = 0; i < 4; ++i) {
        // Row 5, for example, is half 1 with i = 1, so its factors are in lanes 2 and 3, where
        // unpackhi puts that row's inputs.
        const int row = half * 4 + i;
        const int32_t* k = kRowK[kRowGroup[row]];
        const int32_t K4 = k[0], K2 = k[1], K6 = k[2], K1 = k[3], K3 = k[4], K5 = k[5], K7 = k[6];
        const int32_t m[8][4] = {{K4, K4, K4, K4},    {K1, K3, K5, K7},  {K2, K6, -K6, -K2}, {K3, -K7, -K1, -K5},
                                 {K4, -K4, -K4, K4},  {K5, -K1, K7, K3}, {K6, -K2, K2, -K6}, {K7, -K5, K3, -K1}};
        for (int o = 0; o < 8; ++o) {
          // The narrowing loses nothing: the largest factor is 31521, so its negative fits as
          // well.
          c[o][half][0][2 * i] = static_cast<int16_t>(m[o][0]);
          c[o][half][0][2 * i + 1] = static_cast<int16_t>(m[o][1]);
          c[o][half][1][2 * i] = static_cast<int16_t>(m[o][2]);
          c[o][half][1][2 * i + 1] = static_cast<int16_t>(m[o][3]);
        }
      }
    for (int o = 0; o < 8; ++o)
      for (int r = 0; r < 8; ++r) round[o][r] = static_cast<int16_t>(Rounder(r, o));
  }
};

// Built on the first call and shared from then on; C++ makes concurrent first calls wait for a
// single construction.
const RowTables& Tables() {
  static const RowTables t;
  return t;
}

// The transform with out[u] holding, lane v, the coefficient of vertical frequency v and
// horizontal frequency u (the block transposed).
inline void ForwardDctColumns(const int16_t* block, __m128i* out) {
  const RowTables& t = Tables();
  __m128i x[8];
  // Aligned loads, so block must be 16-byte aligned. The whole input is read here, before a caller
  // stores a result over it.
  for (int r = 0; r < 8; ++r) x[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
  const __m128i T1 = _mm_set1_epi16(kT1), T2 = _mm_set1_epi16(kT2), T3 = _mm_set1_epi16(kT3), C4 = _mm_set1_epi16(kC4);
  const __m128i one = _mm_set1_epi16(1);
  const __m128i s07 = _mm_adds_epi16(x[0], x[7]), d07 = _mm_subs_epi16(x[0], x[7]);
  const __m128i s25 = _mm_adds_epi16(x[2], x[5]), d25 = _mm_slli_epi16(_mm_subs_epi16(x[2], x[5]), 4);
  const __m128i s34 = _mm_adds_epi16(x[3], x[4]), d34 = _mm_slli_epi16(_mm_subs_epi16(x[3], x[4]), 3);
  const __m128i s16 = _mm_adds_epi16(x[1], x[6]), d16 = _mm_slli_epi16(_mm_subs_epi16(x[1], x[6]), 4);
  __m128i tm03 = _mm_subs_epi16(s07, s34), tm12 = _mm_subs_epi16(s16, s25);
  const __m128i tp03 = _mm_slli_epi16(_mm_adds_epi16(_mm_adds_epi16(s34, s34), tm03), 3);
  const __m128i tp12 = _mm_slli_epi16(_mm_adds_epi16(_mm_adds_epi16(s25, s25), tm12), 3);
  tm03 = _mm_slli_epi16(tm03, 3);
  tm12 = _mm_slli_epi16(tm12, 3);
  const __m128i d07s = _mm_slli_epi16(d07, 3);
  __m128i y[8];
  y[4] = _mm_subs_epi16(tp03, tp12);
  y[0] = _mm_adds_epi16(_mm_adds_epi16(tp12, tp12), y[4]);
  const __m128i e = _mm_subs_epi16(d16, d25), f = _mm_adds_epi16(_mm_adds_epi16(d25, d25), e);
  y[6] = _mm_or_si128(_mm_subs_epi16(_mm_mulhi_epi16(tm03, T2), tm12), one);
  y[2] = _mm_or_si128(_mm_adds_epi16(_mm_mulhi_epi16(tm12, T2), tm03), one);
  const __m128i g = _mm_or_si128(_mm_mulhi_epi16(f, C4), one), h = _mm_mulhi_epi16(e, C4);
  const __m128i a = _mm_subs_epi16(d34, h), c = _mm_subs_epi16(d07s, g);
  const __m128i dd = _mm_adds_epi16(g, d07s), bb = _mm_adds_epi16(h, d34);
  y[1] = _mm_adds_epi16(_mm_mulhi_epi16(bb, T1), dd);
  y[3] = _mm_subs_epi16(c, _mm_adds_epi16(_mm_mulhi_epi16(a, T3), a));
  y[5] = _mm_adds_epi16(a, _mm_adds_epi16(_mm_mulhi_epi16(c, T3), c));
  y[7] = _mm_subs_epi16(_mm_mulhi_epi16(dd, T1), bb);
  // Row pass on the transposed block: register j holds input j of every row.
  Transpose(y);
  const __m128i S[4] = {_mm_adds_epi16(y[0], y[7]), _mm_adds_epi16(y[1], y[6]), _mm_adds_epi16(y[2], y[5]),
                        _mm_adds_epi16(y[3], y[4])};
  const __m128i D[4] = {_mm_subs_epi16(y[0], y[7]), _mm_subs_epi16(y[1], y[6]), _mm_subs_epi16(y[2], y[5]),
                        _mm_subs_epi16(y[3], y[4])};
  // Neighbouring lanes hold inputs 0 and 1, or 2 and 3, of the same row, so one madd gives two
  // products already summed in 32 bits.
  const __m128i SP[2][2] = {{_mm_unpacklo_epi16(S[0], S[1]), _mm_unpacklo_epi16(S[2], S[3])},
                            {_mm_unpackhi_epi16(S[0], S[1]), _mm_unpackhi_epi16(S[2], S[3])}};
  const __m128i DP[2][2] = {{_mm_unpacklo_epi16(D[0], D[1]), _mm_unpacklo_epi16(D[2], D[3])},
                            {_mm_unpackhi_epi16(D[0], D[1]), _mm_unpackhi_epi16(D[2], D[3])}};
  for (int o = 0; o < 8; ++o) {
    const auto& in = (o & 1) ? DP : SP;
    __m128i half[2];
    for (int hf = 0; hf < 2; ++hf) {
      const __m128i m0 = _mm_load_si128(reinterpret_cast<const __m128i*>(t.c[o][hf][0]));
      const __m128i m1 = _mm_load_si128(reinterpret_cast<const __m128i*>(t.c[o][hf][1]));
      const __m128i acc = _mm_add_epi32(_mm_madd_epi16(in[hf][0], m0), _mm_madd_epi16(in[hf][1], m1));
      half[hf] = _mm_srai_epi32(acc, 16);
    }
    const __m128i v = _mm_packs_epi32(half[0], half[1]);
    // One register covers a single horizontal frequency of all eight rows, so the bias differs by
    // lane.
    out[o] = _mm_srai_epi16(_mm_adds_epi16(v, _mm_load_si128(reinterpret_cast<const __m128i*>(t.round[o]))), 4);
  }
}

}  // namespace

// The second transposition returns the result to raster order.
void DNxHDForwardDCTSse2(int16_t* block) {
  __m128i out[8];
  ForwardDctColumns(block, out);
  Transpose(out);
  for (int r = 0; r < 8; ++r) _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * r), out[r]);
}

// Leaves out the final transposition and stores the registers as they are.
void DNxHDForwardDCTSse2Transposed(const int16_t* block, int16_t* out) {
  __m128i v[8];
  ForwardDctColumns(block, v);
  for (int u = 0; u < 8; ++u) _mm_store_si128(reinterpret_cast<__m128i*>(out + 8 * u), v[u]);
}

}  // namespace qvn::dnxhd

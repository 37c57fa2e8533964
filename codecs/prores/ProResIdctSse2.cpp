/*
 * Does the block transform with SSE2, holding one coefficient index per vector and one line per
 * lane. The products with the matrix go through a row pass, a transpose, the bias and a column
 * pass, then are clipped and stored row by row. Both passes are one template that differs only in
 * its shift and rounding. Block and matrix must be 16-byte aligned, since they are read with
 * aligned loads; the destination may lie anywhere.
 */
#include "codecs/prores/ProResIdct.h"

#include <emmintrin.h>

// The same arithmetic as IdctPut8Plain, eight lines at a time: products and
// sums in 32 bits (wrapping alike), each pass's results cut to 16 bits as the
// plain form stores them.

namespace qvn::codecs::prores {
namespace {

// These must equal the plain kernel's weights, or the two stop giving the same bytes.
constexpr int kW1 = 22725, kW2 = 21407, kW3 = 19265, kW4 = 16384, kW5 = 12873, kW6 = 8867, kW7 = 4520;

// Fills each 32-bit lane with two weights, `a` in the low half to meet the first operand of an
// interleave. The mask keeps the sign bits of a negative `a` out of `b`.
inline __m128i Pair(int a, int b) {
  return _mm_set1_epi32(static_cast<int>((static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(a) & 0xFFFF)));
}

// The low 16 bits of each 32-bit lane of lo and hi, signed, as one vector.
inline __m128i Cut(__m128i lo, __m128i hi) {
  // The pack saturates, so each lane is first sign-extended from its low 16 bits: 40000 becomes
  // -25536, not 32767.
  lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
  hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
  return _mm_packs_epi32(lo, hi);
}

// x[k] holds input k of eight independent lines and out[k] receives output k of the same lines;
// `round` is half of 1 << kShift.
template <int kShift>
inline void Pass(const __m128i x[8], __m128i round, __m128i out[8]) {
  const __m128i w44 = Pair(kW4, kW4), w4m4 = Pair(kW4, -kW4);
  const __m128i w26 = Pair(kW2, kW6), w6m2 = Pair(kW6, -kW2), wm62 = Pair(-kW6, kW2), wm2m6 = Pair(-kW2, -kW6);
  const __m128i w13 = Pair(kW1, kW3), w57 = Pair(kW5, kW7);
  const __m128i w3m7 = Pair(kW3, -kW7), wm1m5 = Pair(-kW1, -kW5);
  const __m128i w5m1 = Pair(kW5, -kW1), w73 = Pair(kW7, kW3);
  const __m128i w7m5 = Pair(kW7, -kW5), w3m1 = Pair(kW3, -kW1);
  __m128i lo[8], hi[8];
  for (int half = 0; half < 2; ++half) {
    const auto mix = [half](__m128i a, __m128i b) {
      return half == 0 ? _mm_unpacklo_epi16(a, b) : _mm_unpackhi_epi16(a, b);
    };
    const __m128i x04 = mix(x[0], x[4]), x26 = mix(x[2], x[6]), x13 = mix(x[1], x[3]), x57 = mix(x[5], x[7]);
    // e0 is shared by a0 and a3, e1 by a1 and a2.
    const __m128i e0 = _mm_add_epi32(_mm_madd_epi16(x04, w44), round);
    const __m128i e1 = _mm_add_epi32(_mm_madd_epi16(x04, w4m4), round);
    const __m128i a0 = _mm_add_epi32(e0, _mm_madd_epi16(x26, w26));
    const __m128i a1 = _mm_add_epi32(e1, _mm_madd_epi16(x26, w6m2));
    const __m128i a2 = _mm_add_epi32(e1, _mm_madd_epi16(x26, wm62));
    const __m128i a3 = _mm_add_epi32(e0, _mm_madd_epi16(x26, wm2m6));
    const __m128i b0 = _mm_add_epi32(_mm_madd_epi16(x13, w13), _mm_madd_epi16(x57, w57));
    const __m128i b1 = _mm_add_epi32(_mm_madd_epi16(x13, w3m7), _mm_madd_epi16(x57, wm1m5));
    const __m128i b2 = _mm_add_epi32(_mm_madd_epi16(x13, w5m1), _mm_madd_epi16(x57, w73));
    const __m128i b3 = _mm_add_epi32(_mm_madd_epi16(x13, w7m5), _mm_madd_epi16(x57, w3m1));
    __m128i* o = half == 0 ? lo : hi;
    o[0] = _mm_srai_epi32(_mm_add_epi32(a0, b0), kShift);
    o[7] = _mm_srai_epi32(_mm_sub_epi32(a0, b0), kShift);
    o[1] = _mm_srai_epi32(_mm_add_epi32(a1, b1), kShift);
    o[6] = _mm_srai_epi32(_mm_sub_epi32(a1, b1), kShift);
    o[2] = _mm_srai_epi32(_mm_add_epi32(a2, b2), kShift);
    o[5] = _mm_srai_epi32(_mm_sub_epi32(a2, b2), kShift);
    o[3] = _mm_srai_epi32(_mm_add_epi32(a3, b3), kShift);
    o[4] = _mm_srai_epi32(_mm_sub_epi32(a3, b3), kShift);
  }
  for (int k = 0; k < 8; ++k) out[k] = Cut(lo[k], hi[k]);
}

// Moves lane c of vector r to lane r of vector c by interleaving 16, then 32, then 64 bits.
inline void Transpose(__m128i v[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
  const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
  const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
  const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  v[0] = _mm_unpacklo_epi64(b0, b4);
  v[1] = _mm_unpackhi_epi64(b0, b4);
  v[2] = _mm_unpacklo_epi64(b1, b5);
  v[3] = _mm_unpackhi_epi64(b1, b5);
  v[4] = _mm_unpacklo_epi64(b2, b6);
  v[5] = _mm_unpackhi_epi64(b2, b6);
  v[6] = _mm_unpacklo_epi64(b3, b7);
  v[7] = _mm_unpackhi_epi64(b3, b7);
}

}  // namespace

void IdctPut8Sse2(const int16_t* block, const int16_t* qmat, uint8_t* dst, ptrdiff_t stride) {
  // The block and matrix come transposed: vector k holds coefficient k of each row.
  __m128i x[8];
  for (int k = 0; k < 8; ++k) {
    x[k] = _mm_mullo_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * k)),
                           _mm_load_si128(reinterpret_cast<const __m128i*>(qmat + 8 * k)));
  }
  __m128i rows[8];
  Pass<15>(x, _mm_set1_epi32(1 << 14), rows);
  // The row pass leaves sample k of each row in vector k, while the column pass needs a whole row
  // per vector. Its own output is already in rows, so no second transpose follows.
  Transpose(rows);
  rows[0] = _mm_add_epi16(rows[0], _mm_set1_epi16(8192));
  __m128i out[8];
  Pass<18>(rows, _mm_set1_epi32(1 << 17), out);
  const __m128i lowest = _mm_set1_epi16(4), highest = _mm_set1_epi16(1019), two = _mm_set1_epi16(2);
  for (int r = 0; r < 8; ++r) {
    const __m128i v = _mm_min_epi16(_mm_max_epi16(out[r], lowest), highest);
    const __m128i n = _mm_srli_epi16(_mm_add_epi16(v, two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + r * stride), _mm_packus_epi16(n, n));
  }
}

}  // namespace qvn::codecs::prores

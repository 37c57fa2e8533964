/*
 * Turns the quantised coefficients of one macroblock, eight blocks of 64, back into scaled values
 * in place. Weights are multiplied by the scale once per call, then rows of eight are rounded,
 * shifted and given their sign back. The two entry points differ in how they apply the sign. Both
 * need mb aligned to 16 bytes, as they use aligned loads and stores.
 */
#include <emmintrin.h>
#include <tmmintrin.h>

#include "codecs/dnxhd/DNxHDKernels.h"

namespace qvn::dnxhd {
namespace {

// Products of the scale and the weights, by matrix (luma, chroma) and row.
struct Scaled {
  __m128i w[2][8];
};

inline Scaled Scale(int qscale, const uint8_t* lumaWeights, const uint8_t* chromaWeights) {
  Scaled s;
  const __m128i q = _mm_set1_epi16(static_cast<int16_t>(qscale)), zero = _mm_setzero_si128();
  for (int m = 0; m < 2; ++m) {
    const uint8_t* weights = m ? chromaWeights : lumaWeights;
    for (int r = 0; r < 8; ++r) {
      const __m128i w8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + 8 * r));
      // Keeps the low 16 bits of the product, so weight times scale has to fit in them.
      s.w[m][r] = _mm_mullo_epi16(_mm_unpacklo_epi8(w8, zero), q);
    }
  }
  return s;
}

// Magnitudes of one row of eight: (|c| * w + (w >> 1 unless w == b) + b / 2) >> shift.
inline __m128i Magnitudes(__m128i c, __m128i w, __m128i vb, __m128i half, __m128i shift) {
  // Coefficients arrive as a sign bit plus a magnitude, not in two's complement. With w = 64, b =
  // 32 and shift 5, 0x8003 gives 3 * 64 + 32 + 16 = 240, then 7, and the caller makes it -7.
  __m128i t = _mm_mullo_epi16(_mm_and_si128(c, _mm_set1_epi16(0x7FFF)), w);
  t = _mm_add_epi16(t, _mm_andnot_si128(_mm_cmpeq_epi16(w, vb), _mm_srli_epi16(w, 1)));
  t = _mm_add_epi16(t, half);
  return _mm_srl_epi16(t, shift);
}

}  // namespace

// Both forms go by rows of eight; a row of zeros other than a block's first is left as it is.
void DNxHDDequantiseSse2(int16_t* mb, int qscale, const uint8_t* lumaWeights, const uint8_t* chromaWeights,
                         int bitDepth) {
  const Scaled s = Scale(qscale, lumaWeights, chromaWeights);
  const int b = bitDepth == 8 ? 32 : 8;
  const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(b)), half = _mm_set1_epi16(static_cast<int16_t>(b / 2));
  const __m128i shift = _mm_cvtsi32_si128(bitDepth == 8 ? 5 : 3), zero = _mm_setzero_si128();
  for (int blk = 0; blk < 8; ++blk) {
    int16_t* block = mb + 64 * blk;
    // The first row is scaled with its DC included, so the DC is saved here and put back after the
    // rows.
    const int16_t dc = block[0];
    for (int r = 0; r < 8; ++r) {
      __m128i* p = reinterpret_cast<__m128i*>(block + 8 * r);
      const __m128i c = _mm_load_si128(p);
      const __m128i isZero = _mm_cmpeq_epi16(c, zero);
      if (r != 0 && _mm_movemask_epi8(isZero) == 0xFFFF) continue;
      // Blocks 2, 3, 6 and 7 are chroma, which bit 1 of the block number picks out.
      const __m128i m = Magnitudes(c, s.w[(blk & 2) ? 1 : 0][r], vb, half, shift);
      const __m128i sign = _mm_srai_epi16(c, 15);
      // The rounding terms alone can reach 1 after the shift (w = 64: 48 >> 5), so zero
      // coefficients are masked back to zero.
      _mm_store_si128(p, _mm_andnot_si128(isZero, _mm_sub_epi16(_mm_xor_si128(m, sign), sign)));
    }
    block[0] = dc;
  }
}

__attribute__((target("ssse3"))) void DNxHDDequantiseSsse3(int16_t* mb, int qscale, const uint8_t* lumaWeights,
                                                           const uint8_t* chromaWeights, int bitDepth) {
  const Scaled s = Scale(qscale, lumaWeights, chromaWeights);
  const int b = bitDepth == 8 ? 32 : 8;
  const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(b)), half = _mm_set1_epi16(static_cast<int16_t>(b / 2));
  const __m128i shift = _mm_cvtsi32_si128(bitDepth == 8 ? 5 : 3), zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  for (int blk = 0; blk < 8; ++blk) {
    int16_t* block = mb + 64 * blk;
    const int16_t dc = block[0];
    for (int r = 0; r < 8; ++r) {
      __m128i* p = reinterpret_cast<__m128i*>(block + 8 * r);
      const __m128i c = _mm_load_si128(p);
      const __m128i isZero = _mm_cmpeq_epi16(c, zero);
      if (r != 0 && _mm_movemask_epi8(isZero) == 0xFFFF) continue;
      const __m128i m = Magnitudes(c, s.w[(blk & 2) ? 1 : 0][r], vb, half, shift);
      // psignw by (sign | 1): negated where bit 15 is set, kept otherwise.
      _mm_store_si128(p, _mm_andnot_si128(isZero, _mm_sign_epi16(m, _mm_or_si128(_mm_srai_epi16(c, 15), one))));
    }
    block[0] = dc;
  }
}

}  // namespace qvn::dnxhd

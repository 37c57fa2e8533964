// SIMD line kernels. The "MMX" kernels keep the MMX step of 8 pixels but run
// on the low 64 bits of SSE2 registers (x86-64 has no use for MMX state).
#include <emmintrin.h>

#include <cstring>

#include "imaging/frame/NoFuzzCoverage.h"
#include "imaging/processors/PackedLines.h"

namespace {

// memcpy reads exactly 4 bytes at any alignment and the other 96 bits become zero, so loading a
// block's chroma does not run past its 4 samples.
inline __m128i Load32(const uint8_t* p) {
  int32_t x;
  std::memcpy(&x, p, 4);
  return _mm_cvtsi32_si128(x);
}
inline __m128i Load64(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store64(uint8_t* p, __m128i x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x); }
inline __m128i Load128(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store128(uint8_t* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }

// 8 luma bytes in the low half of y, chroma pairs in c (c0 c1 c0 c1 ...):
// the 16 output bytes of 8 pixels.
template <PackOrder O>
inline __m128i Interleave(__m128i y, __m128i u, __m128i v, bool high) {
  // Chroma is interleaved first, then merged with luma: u0 v0 and y0 y1 become u0 y0 v0 y1 for
  // UYVY. The operand order of the second unpack decides whether luma lands on odd or even bytes.
  // With high set, luma bytes 8 to 15 and chroma samples 4 to 7 are used, so the caller must have
  // loaded 16 luma bytes and 8 of each chroma.
  if constexpr (O == PackOrder::UYVY) {
    const __m128i uv = _mm_unpacklo_epi8(u, v);
    return high ? _mm_unpackhi_epi8(uv, y) : _mm_unpacklo_epi8(uv, y);
  } else if constexpr (O == PackOrder::YUYV) {
    const __m128i uv = _mm_unpacklo_epi8(u, v);
    return high ? _mm_unpackhi_epi8(y, uv) : _mm_unpacklo_epi8(y, uv);
  } else {
    const __m128i vu = _mm_unpacklo_epi8(v, u);
    return high ? _mm_unpackhi_epi8(y, vu) : _mm_unpacklo_epi8(y, vu);
  }
}

}  // namespace

// A block turns 8 luma and 4 + 4 chroma bytes into 16 output bytes, and PackPairs goes on from
// pair blocks * 4. Width 22 gives 2 blocks for pixels 0 to 15, then pairs 8 to 10.
template <PackOrder O>
QVN_NO_FUZZ_COVERAGE void PackLine_mmx(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width) {
  const int blocks = width / 8;
  for (int b = 0; b < blocks; ++b) {
    const __m128i r = Interleave<O>(Load64(y + 8 * b), Load32(u + 4 * b), Load32(v + 4 * b), false);
    Store128(out + 16 * b, r);
  }
  PackPairs<O>(y, u, v, out, blocks * 4, width / 2);
}

// One set of loads feeds two 16-byte stores, the low half of the luma and then the high half.
// Width 38 gives 2 blocks for 32 pixels, then pairs 16 to 18 one at a time.
template <PackOrder O>
QVN_NO_FUZZ_COVERAGE void PackLine_sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width) {
  const int blocks = width / 16;
  for (int b = 0; b < blocks; ++b) {
    const __m128i yy = Load128(y + 16 * b);
    const __m128i uu = Load64(u + 8 * b);
    const __m128i vv = Load64(v + 8 * b);
    Store128(out + 32 * b, Interleave<O>(yy, uu, vv, false));
    Store128(out + 32 * b + 16, Interleave<O>(yy, uu, vv, true));
  }
  PackPairs<O>(y, u, v, out, blocks * 8, width / 2);
}

// Each 16-bit lane holds one luma and one chroma byte, which a mask and a shift separate. The
// narrowed chroma bytes alternate between the two kinds, so the same mask and shift split them a
// second time.
template <PackOrder O>
QVN_NO_FUZZ_COVERAGE void UnpackLine_mmx(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int width) {
  const int blocks = width / 8;
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  for (int b = 0; b < blocks; ++b) {
    const __m128i g = Load128(in + 16 * b);
    __m128i luma, chroma;
    if constexpr (O == PackOrder::UYVY) {
      luma = _mm_srli_epi16(g, 8);
      chroma = _mm_and_si128(g, lowBytes);
    } else {
      luma = _mm_and_si128(g, lowBytes);
      chroma = _mm_srli_epi16(g, 8);
    }
    // The lanes hold at most 255, so the saturating pack changes no value. Packing luma with
    // itself repeats the 8 bytes, and only the low copy is stored.
    Store64(y + 8 * b, _mm_packus_epi16(luma, luma));
    // chroma: c0 c1 c2 ... as 16-bit lanes, alternating first/second chroma.
    const __m128i c8 = _mm_packus_epi16(chroma, chroma);  // 8 bytes: a0 b0 a1 b1 a2 b2 a3 b3
    const __m128i first = _mm_and_si128(c8, lowBytes);
    const __m128i second = _mm_srli_epi16(c8, 8);
    const int32_t a = _mm_cvtsi128_si32(_mm_packus_epi16(first, first));
    const int32_t c = _mm_cvtsi128_si32(_mm_packus_epi16(second, second));
    // The first chroma byte of a group is V in YVYU and U in the other two orders, so only the
    // destinations swap.
    if constexpr (O == PackOrder::YVYU) {
      std::memcpy(v + 4 * b, &a, 4);
      std::memcpy(u + 4 * b, &c, 4);
    } else {
      std::memcpy(u + 4 * b, &a, 4);
      std::memcpy(v + 4 * b, &c, 4);
    }
  }
  UnpackPairs<O>(in, y, u, v, blocks * 4, width / 2);
}

// The template bodies are in this .cpp, so other sources can link only to the instantiations named
// here. Another order or kernel needs its own line.
template void PackLine_mmx<PackOrder::UYVY>(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
template void PackLine_mmx<PackOrder::YUYV>(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
template void PackLine_mmx<PackOrder::YVYU>(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
template void PackLine_sse2<PackOrder::UYVY>(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
template void PackLine_sse2<PackOrder::YUYV>(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
template void PackLine_sse2<PackOrder::YVYU>(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int);
template void UnpackLine_mmx<PackOrder::UYVY>(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int);
template void UnpackLine_mmx<PackOrder::YUYV>(const uint8_t*, uint8_t*, uint8_t*, uint8_t*, int);

namespace {
// 8 samples: d + (((f - d) * k) >> 7) with 16-bit saturation, packed to bytes.
inline __m128i BlendLanes(__m128i d, __m128i f, __m128i k) {
  // diff lies in -255..255 and k, built from alpha >> 1, is at most (127 * 255) >> 8 = 126. The
  // product stays within 32130 either way and fits a signed 16-bit lane, which a full 8-bit alpha
  // would not allow. The arithmetic shift rounds down as in BlendSimd: -300 >> 7 is -3.
  const __m128i diff = _mm_sub_epi16(f, d);
  const __m128i step = _mm_srai_epi16(_mm_mullo_epi16(diff, k), 7);
  return _mm_adds_epi16(d, step);
}
}  // namespace

// Blends dst in place. With alpha 255 and key 255, k is 126, so a dst of 0 under a fill of 255
// becomes 32130 >> 7 = 251.
void BlendLuma_mmx(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha >> 1));
  const int blocks = n / 8;
  for (int b = 0; b < blocks; ++b) {
    const __m128i d = _mm_unpacklo_epi8(Load64(dst + 8 * b), zero);
    const __m128i f = _mm_unpacklo_epi8(Load64(fill + 8 * b), zero);
    const __m128i k = _mm_srli_epi16(_mm_mullo_epi16(a, _mm_unpacklo_epi8(Load64(key + 8 * b), zero)), 8);
    const __m128i r = BlendLanes(d, f, k);
    Store64(dst + 8 * b, _mm_packus_epi16(r, r));
  }
  // The tail uses the same halved alpha and shifts, so a sample's result does not depend on
  // whether it fell into a block.
  const int half = alpha >> 1;
  for (int i = blocks * 8; i < n; ++i) dst[i] = BlendSimd(dst[i], fill[i], (half * key[i]) >> 8);
}

// Four U and four V samples share one register, so the four key weights are repeated in its upper
// half. A whole block loads 8 key bytes although only the even ones count, so key must be readable
// for 8 bytes per block.
void BlendChroma_mmx(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV, const uint8_t* key, int n,
                     uint8_t alpha) {
  uint8_t* v = u + distV;
  const uint8_t* fillV = fillU + fillDistV;
  const __m128i zero = _mm_setzero_si128();
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(alpha >> 1));
  const int blocks = n / 4;
  for (int b = 0; b < blocks; ++b) {
    // key[2i] for four samples, then the same four for V.
    const __m128i k4 = _mm_and_si128(Load64(key + 8 * b), lowBytes);
    const __m128i k = _mm_srli_epi16(_mm_mullo_epi16(a, _mm_unpacklo_epi64(k4, k4)), 8);
    const __m128i d = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load32(u + 4 * b), Load32(v + 4 * b)), zero);
    const __m128i f = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load32(fillU + 4 * b), Load32(fillV + 4 * b)), zero);
    const __m128i r = _mm_packus_epi16(BlendLanes(d, f, k), zero);
    // After the pack, bytes 0 to 3 are U and bytes 4 to 7 are V.
    const int32_t ru = _mm_cvtsi128_si32(r);
    const int32_t rv = _mm_cvtsi128_si32(_mm_srli_si128(r, 4));
    std::memcpy(u + 4 * b, &ru, 4);
    std::memcpy(v + 4 * b, &rv, 4);
  }
  const int half = alpha >> 1;
  for (int i = blocks * 4; i < n; ++i) {
    const int k = (half * key[2 * i]) >> 8;
    u[i] = BlendSimd(u[i], fillU[i], k);
    v[i] = BlendSimd(v[i], fillV[i], k);
  }
}

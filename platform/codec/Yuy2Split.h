#pragma once

// One packed 'YUY2' line into planar luma and, when U and V are given, its
// 4:2:2 chroma: the one split the encoders and the JPEG writer share.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qvn::codec {

// WIDTH pixels into Y[0..width), U and V[0..width/2); an odd last pixel
// gives its luma only.
inline void SplitYuy2Line(const uint8_t* __restrict src, uint32_t width, uint8_t* __restrict Y,
                          uint8_t* __restrict U, uint8_t* __restrict V) {
  const uint32_t pairs = width / 2;
  uint32_t i = 0;
#if defined(__SSE2__)
  // 32 pixels a step: the even bytes are luma, the odd ones U and V in turn.
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; i + 16 <= pairs; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i + 48));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Y + 2 * i),
                     _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(Y + 2 * i + 16),
                     _mm_packus_epi16(_mm_and_si128(c, low), _mm_and_si128(d, low)));
    if (U == nullptr) continue;
    const __m128i uv0 = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    const __m128i uv1 = _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_srli_epi16(d, 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(U + i),
                     _mm_packus_epi16(_mm_and_si128(uv0, low), _mm_and_si128(uv1, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(V + i),
                     _mm_packus_epi16(_mm_srli_epi16(uv0, 8), _mm_srli_epi16(uv1, 8)));
  }
#endif
  for (; i < pairs; ++i) {
    Y[2 * i] = src[4 * i];
    Y[2 * i + 1] = src[4 * i + 2];
    if (U == nullptr) continue;
    U[i] = src[4 * i + 1];
    V[i] = src[4 * i + 3];
  }
  if (width % 2 != 0) Y[width - 1] = src[2 * (width - 1)];
}

}  // namespace qvn::codec

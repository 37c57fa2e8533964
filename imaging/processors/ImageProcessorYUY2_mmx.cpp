#include <emmintrin.h>

#include "imaging/processors/ImageProcessorPacked422.h"

void BlendPackedGroups_mmx(PackOrder order, uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n,
                           uint8_t alpha) {
  const PackPositions p = Positions(order);
  const int half = alpha >> 1;
  const __m128i zero = _mm_setzero_si128();
  const int steps = n / 8;
  for (int s = 0; s < steps; ++s) {
    const uint8_t* k = key + 4 * s;
    int16_t w[8];
    for (int g = 0; g < 2; ++g) {
      const int16_t a0 = static_cast<int16_t>((half * k[2 * g]) >> 8);
      const int16_t a1 = static_cast<int16_t>((half * k[2 * g + 1]) >> 8);
      for (int i = 0; i < 4; ++i) w[4 * g + i] = i == p.y1 ? a1 : a0;
    }
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
    const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame + 8 * s)), zero);
    const __m128i f = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fill + 8 * s)), zero);
    const __m128i step = _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(f, d), a), 7);
    const __m128i r = _mm_adds_epi16(d, step);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(frame + 8 * s), _mm_packus_epi16(r, r));
  }
  // A last group of 4 bytes: the same formula in scalar code.
  for (int g = steps * 2; g < n / 4; ++g) {
    const int a0 = (half * key[2 * g]) >> 8, a1 = (half * key[2 * g + 1]) >> 8;
    for (int i = 0; i < 4; ++i) frame[4 * g + i] = BlendSimd(frame[4 * g + i], fill[4 * g + i], i == p.y1 ? a1 : a0);
  }
}

void CImageProcessorYUY2_mmx::YUYV_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  UnpackToPlanar(src, dst, fieldWord, &UnpackLine_mmx<PackOrder::YUYV>);
}

void CImageProcessorYUY2_mmx::BlendPacked(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n,
                                          uint8_t alpha) {
  BlendPackedGroups_mmx(PackOrder::YUYV, frame, fill, key, n, alpha);
}

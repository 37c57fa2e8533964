#include <emmintrin.h>

#include "imaging/processors/ImageProcessorPacked422.h"

namespace {
// Index of the key word (0: first pixel, 1: second) that weighs byte i of a group.
constexpr int Pick(PackOrder order, int i) { return i == Positions(order).y1 ? 1 : 0; }
template <PackOrder O>
constexpr int kGroupShuffle = _MM_SHUFFLE(Pick(O, 3), Pick(O, 2), Pick(O, 1), Pick(O, 0));

// 8 samples: d + (((f - d) * k) >> 7) with 16-bit saturation.
inline __m128i BlendLanes(__m128i d, __m128i f, __m128i k) {
  return _mm_adds_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(f, d), k), 7));
}

// Weights of two groups from a vector holding their key words in its dwords
// 0 and 2 (pairs (k0, k1) and (k2, k3)): (k0 k0 k1 k0 | k2 k2 k3 k2) for YUYV.
template <PackOrder O>
inline __m128i GroupWeights(__m128i pairs) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, kGroupShuffle<O>), kGroupShuffle<O>);
}

template <PackOrder O>
void BlendGroups(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) {
  constexpr PackPositions p = Positions(O);
  const int half = alpha >> 1;
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_set1_epi16(static_cast<int16_t>(half));
  // 16 bytes (four groups, eight key bytes) per step.
  const int steps = n / 16;
  for (int s = 0; s < steps; ++s) {
    const __m128i k8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + 8 * s));
    const __m128i k = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(k8, zero), a), 8);
    const __m128i wLo = GroupWeights<O>(_mm_unpacklo_epi32(k, k));
    const __m128i wHi = GroupWeights<O>(_mm_unpackhi_epi32(k, k));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + 16 * s));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fill + 16 * s));
    const __m128i rLo = BlendLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(f, zero), wLo);
    const __m128i rHi = BlendLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(f, zero), wHi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + 16 * s), _mm_packus_epi16(rLo, rHi));
  }
  // The last groups of 4 bytes: the same formula in scalar code.
  for (int g = steps * 4; g < n / 4; ++g) {
    const int a0 = (half * key[2 * g]) >> 8, a1 = (half * key[2 * g + 1]) >> 8;
    for (int i = 0; i < 4; ++i) frame[4 * g + i] = BlendSimd(frame[4 * g + i], fill[4 * g + i], i == p.y1 ? a1 : a0);
  }
}
}  // namespace

void BlendPackedGroups_mmx(PackOrder order, uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n,
                           uint8_t alpha) {
  switch (order) {
    case PackOrder::UYVY: BlendGroups<PackOrder::UYVY>(frame, fill, key, n, alpha); break;
    case PackOrder::YUYV: BlendGroups<PackOrder::YUYV>(frame, fill, key, n, alpha); break;
    default: BlendGroups<PackOrder::YVYU>(frame, fill, key, n, alpha); break;
  }
}

void CImageProcessorYUY2_mmx::YUYV_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord) {
  UnpackToPlanar(src, dst, fieldWord, &UnpackLine_mmx<PackOrder::YUYV>);
}

void CImageProcessorYUY2_mmx::BlendPacked(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n,
                                          uint8_t alpha) {
  BlendPackedGroups_mmx(PackOrder::YUYV, frame, fill, key, n, alpha);
}

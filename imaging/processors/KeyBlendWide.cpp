/*
 * Blends a fill into a picture under a key, in place, with 8-bit samples widened to 16-bit lanes.
 * The two public blends run the widest kernel first, hand the remainder to the 16-sample kernel
 * and finish the last samples one by one. Each kernel returns how many samples it covered, and
 * that count is the offset for the next stage. All three stages must compute the same formula, or
 * the picture would change with the width and the processor.
 */
#include "imaging/processors/KeyBlendWide.h"

#include <immintrin.h>

#include "imaging/frame/NoFuzzCoverage.h"
#include "imaging/processors/PackedLines.h"

// Lets single functions use AVX2 while the rest of the file is built for the baseline. Such code
// may run only after the processor check, as it would otherwise hit an illegal instruction.
#define QVN_AVX2 __attribute__((target("avx2")))

namespace {

// ((alpha >> 1) * key) >> 8 as the high half of key * ((alpha >> 1) << 8).
inline __m128i Weight(uint8_t alpha) { return _mm_set1_epi16(static_cast<int16_t>((alpha >> 1) << 8)); }

// k is at most (127 * 255) >> 8 = 126, so (f - d) * k stays within 255 * 126 = 32130 and fits a
// signed lane; an unhalved alpha would overflow. With d = 16, f = 235 and k = 126 the step is
// 27594 >> 7 = 215, giving 231, so a full key stops just short of the fill.
inline __m128i Lanes(__m128i d, __m128i f, __m128i k) {
  return _mm_adds_epi16(d, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(f, d), k), 7));
}
inline __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(uint8_t* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
inline bool AllZero(__m128i x) { return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF; }

// 16 bytes of dst keyed by the 16-bit weights kLo (bytes 0-7) and kHi (8-15).
inline void Blend16(uint8_t* dst, const uint8_t* fill, __m128i kLo, __m128i kHi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i d = Load(dst), f = Load(fill);
  const __m128i lo = Lanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(f, zero), kLo);
  const __m128i hi = Lanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(f, zero), kHi);
  // Packs lo before hi to restore the byte order that the unpacks split.
  Store(dst, _mm_packus_epi16(lo, hi));
}

// Each kernel returns the samples it blended (whole steps from 0).
QVN_NO_FUZZ_COVERAGE int Luma16(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = Weight(alpha);
  const int steps = n / 16;
  for (int s = 0; s < steps; ++s) {
    const __m128i k = Load(key + 16 * s);
    // A zero key gives a zero step, so skipping changes no byte and saves the fill read and the
    // store.
    if (AllZero(k)) continue;
    Blend16(dst + 16 * s, fill + 16 * s, _mm_mulhi_epu16(_mm_unpacklo_epi8(k, zero), a),
            _mm_mulhi_epu16(_mm_unpackhi_epi8(k, zero), a));
  }
  // Counts skipped steps too, since their samples are finished as well.
  return steps * 16;
}

QVN_NO_FUZZ_COVERAGE int Chroma16(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV, const uint8_t* key,
                                  int n, uint8_t alpha) {
  // Keeps the low byte of each 16-bit lane, which is the even key byte, already widened for the
  // multiply.
  const __m128i evens = _mm_set1_epi16(0x00FF);
  const __m128i a = Weight(alpha);
  const int steps = n / 16;
  for (int s = 0; s < steps; ++s) {
    // key[2i] of samples 0-7 and 8-15 as 16-bit lanes.
    const __m128i k0 = _mm_and_si128(Load(key + 32 * s), evens);
    const __m128i k1 = _mm_and_si128(Load(key + 32 * s + 16), evens);
    // Only the even key bytes count; a run with nonzero odd bytes alone is skipped.
    if (AllZero(_mm_or_si128(k0, k1))) continue;
    const __m128i w0 = _mm_mulhi_epu16(k0, a), w1 = _mm_mulhi_epu16(k1, a);
    Blend16(u + 16 * s, fillU + 16 * s, w0, w1);
    // U and V share a position and therefore the weights, which are computed once.
    Blend16(u + distV + 16 * s, fillU + fillDistV + 16 * s, w0, w1);
  }
  return steps * 16;
}

QVN_AVX2 inline __m256i Lanes(__m256i d, __m256i f, __m256i k) {
  return _mm256_adds_epi16(d, _mm256_srai_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(f, d), k), 7));
}
QVN_AVX2 inline __m256i Load256(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
QVN_AVX2 inline void Store256(uint8_t* p, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
QVN_AVX2 inline bool AllZero256(__m256i x) { return _mm256_testz_si256(x, x) != 0; }

QVN_AVX2 QVN_NO_FUZZ_COVERAGE int Luma32(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n,
                                         uint8_t alpha) {
  const __m256i zero = _mm256_setzero_si256();
  // The same factor as Weight, in 16 lanes: alpha 200 gives 100 << 8, and a key of 128 then weighs
  // 12800 >> 8 = 50.
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>((alpha >> 1) << 8));
  const int steps = n / 32;
  for (int s = 0; s < steps; ++s) {
    const __m256i k = Load256(key + 32 * s);
    if (AllZero256(k)) continue;
    // The in-lane unpacks take the same bytes from the key, the picture and
    // the fill, and the pack puts them back in order.
    const __m256i d = Load256(dst + 32 * s), f = Load256(fill + 32 * s);
    const __m256i lo = Lanes(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi8(f, zero),
                             _mm256_mulhi_epu16(_mm256_unpacklo_epi8(k, zero), a));
    const __m256i hi = Lanes(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi8(f, zero),
                             _mm256_mulhi_epu16(_mm256_unpackhi_epi8(k, zero), a));
    Store256(dst + 32 * s, _mm256_packus_epi16(lo, hi));
  }
  return steps * 32;
}

// 32 bytes of dst keyed by the weights w0 (bytes 0-15) and w1 (16-31).
QVN_AVX2 inline void Blend32(uint8_t* dst, const uint8_t* fill, __m256i w0, __m256i w1) {
  // The weights from Chroma32 lie in plain sample order, so the samples are widened in order too;
  // in-lane unpacks would pair them with the wrong weights.
  const __m256i d0 = _mm256_cvtepu8_epi16(Load(dst)), d1 = _mm256_cvtepu8_epi16(Load(dst + 16));
  const __m256i f0 = _mm256_cvtepu8_epi16(Load(fill)), f1 = _mm256_cvtepu8_epi16(Load(fill + 16));
  // The pack interleaves the halves by lane: 0-7 16-23 8-15 24-31.
  const __m256i r = _mm256_packus_epi16(Lanes(d0, f0, w0), Lanes(d1, f1, w1));
  // Takes quarters 0, 2, 1, 3 of the packed result, which puts bytes 8-15 back before 16-23.
  Store256(dst, _mm256_permute4x64_epi64(r, _MM_SHUFFLE(3, 1, 2, 0)));
}

QVN_AVX2 QVN_NO_FUZZ_COVERAGE int Chroma32(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV,
                                           const uint8_t* key, int n, uint8_t alpha) {
  const __m256i evens = _mm256_set1_epi16(0x00FF);
  const __m256i a = _mm256_set1_epi16(static_cast<int16_t>((alpha >> 1) << 8));
  const int steps = n / 32;
  for (int s = 0; s < steps; ++s) {
    // 32 chroma samples span 64 key bytes, hence two loads per step.
    const __m256i k0 = _mm256_and_si256(Load256(key + 64 * s), evens);
    const __m256i k1 = _mm256_and_si256(Load256(key + 64 * s + 32), evens);
    const __m256i any = _mm256_or_si256(k0, k1);
    if (AllZero256(any)) continue;
    const __m256i w0 = _mm256_mulhi_epu16(k0, a), w1 = _mm256_mulhi_epu16(k1, a);
    Blend32(u + 32 * s, fillU + 32 * s, w0, w1);
    Blend32(u + distV + 32 * s, fillU + fillDistV + 32 * s, w0, w1);
  }
  return steps * 32;
}

}  // namespace

KeyBlendKernel BestKeyBlendKernel() {
  // Initialised on the first call only; concurrent first callers wait for it.
  static const KeyBlendKernel best = [] {
    // Fills the data that __builtin_cpu_supports reads, so it must come first.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? KeyBlendKernel::kAvx2 : KeyBlendKernel::kSse2;
  }();
  return best;
}

void BlendLumaWide(KeyBlendKernel kernel, uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n,
                   uint8_t alpha) {
  // With n = 360, AVX2 covers 352 samples, the 16-sample kernel finds only 8 left and does none,
  // and the loop below blends those 8.
  int done = kernel == KeyBlendKernel::kAvx2 ? Luma32(dst, fill, key, n, alpha) : 0;
  done += Luma16(dst + done, fill + done, key + done, n - done, alpha);
  const int half = alpha >> 1;
  for (int i = done; i < n; ++i) dst[i] = BlendSimd(dst[i], fill[i], (half * key[i]) >> 8);
}

void BlendChromaWide(KeyBlendKernel kernel, uint8_t* u, long distV, const uint8_t* fillU, long fillDistV,
                     const uint8_t* key, int n, uint8_t alpha) {
  int done = kernel == KeyBlendKernel::kAvx2 ? Chroma32(u, distV, fillU, fillDistV, key, n, alpha) : 0;
  // The key advances two bytes per chroma sample, so its offset is 2 * done; distV and fillDistV
  // stay as they are because both base pointers move together.
  done += Chroma16(u + done, distV, fillU + done, fillDistV, key + 2 * done, n - done, alpha);
  uint8_t* v = u + distV;
  const uint8_t* fillV = fillU + fillDistV;
  const int half = alpha >> 1;
  for (int i = done; i < n; ++i) {
    // Must equal the weight of the wide kernels, halved alpha included, or a seam would show where
    // the loop takes over.
    const int k = (half * key[2 * i]) >> 8;
    u[i] = BlendSimd(u[i], fillU[i], k);
    v[i] = BlendSimd(v[i], fillV[i], k);
  }
}

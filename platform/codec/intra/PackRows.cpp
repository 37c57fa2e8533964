/*
 * Turns one line of planar 4:2:2 samples into packed 8-bit bytes, and runs of 10-bit samples into
 * 8-bit ones. Where the processor has AVX2, the entry points let a vector loop handle blocks of 32
 * samples and report how many it finished; a scalar loop then continues from that count to the
 * end. The scalar loops also stand alone as the plain forms, so both routes must agree byte for
 * byte. Nothing is kept between calls apart from the cached processor check.
 */
#include "platform/codec/intra/PackRows.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QVN_PACK_AVX2 1
#endif

namespace qvn::platform::codec::intra {
namespace {

// The sum is taken as int, so it cannot wrap: 0xFFFF gives 65537 >> 2 = 16384, clamped to 255. The
// clamp matters within 10 bits too, since 1022 and 1023 round to 256.
inline uint8_t To8(uint16_t v) { return static_cast<uint8_t>(std::min<int>(255, (v + 2) >> 2)); }

#if QVN_PACK_AVX2
// Compiles a single function for AVX2 while the rest keeps the baseline instruction set, so such a
// function may be called only after HasAvx2() returned true.
#define QVN_AVX2 __attribute__((target("avx2")))

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// 16 samples of each of two vectors, rounded to 8 bits, in order.
QVN_AVX2 inline __m256i Narrow32(__m256i a, __m256i b) {
  const __m256i two = _mm256_set1_epi16(2);
  // The saturating add keeps 0xFFFE and 0xFFFF at 255, as the plain form does.
  a = _mm256_srli_epi16(_mm256_adds_epu16(a, two), 2);
  // After the shift a value is at most 0x3FFF, so packus, which reads its input as signed, sees
  // nothing negative and clamps 256 and above to 255.
  b = _mm256_srli_epi16(_mm256_adds_epu16(b, two), 2);
  // packus works per 128-bit lane: a0-7 b0-7 | a8-15 b8-15.
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
}

// 32 pixels: luma bytes in order and their 32 chroma bytes (U0 V0 U1 V1 ...)
// as 64 packed bytes.
QVN_AVX2 inline void Store64(uint8_t* out, __m256i luma, __m256i chroma, PackedOrder order) {
  __m256i lo;
  __m256i hi;
  if (order == PackedOrder::UYVY) {
    lo = _mm256_unpacklo_epi8(chroma, luma);
    hi = _mm256_unpackhi_epi8(chroma, luma);
  } else {
    lo = _mm256_unpacklo_epi8(luma, chroma);
    hi = _mm256_unpackhi_epi8(luma, chroma);
  }
  // lo holds pixels 0-7 and 16-23, hi 8-15 and 24-31.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(lo, hi, 0x20));
  // 0x20 joined the two low lanes (pixels 0-15); 0x31 joins the two high ones (16-31).
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

QVN_AVX2 int PackRow8Avx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width,
                          PackedOrder order) {
  int x = 0;
  // Runs while a whole block still fits, so loads and stores stay inside the row: width 70 is done
  // up to 64 and the caller finishes the last 6.
  for (; x + 32 <= width; x += 32) {
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x));
    const __m128i cu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + x / 2));
    const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + x / 2));
    // _mm256_set_m128i takes the upper half first, so the pairs U0 V0 to U7 V7 land in the low
    // lane.
    const __m256i chroma = _mm256_set_m128i(_mm_unpackhi_epi8(cu, cv), _mm_unpacklo_epi8(cu, cv));
    Store64(out + 2 * x, luma, chroma, order);
  }
  return x;
}

QVN_AVX2 int PackRow10Avx2(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* out, int width,
                           PackedOrder order) {
  // Per lane: U0-7 V0-7 into U0 V0 U1 V1 ...
  const __m256i interleave = _mm256_setr_epi8(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 0, 8, 1, 9, 2,
                                              10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i luma = Narrow32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x)),
                                  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + x + 16)));
    const __m256i two = _mm256_set1_epi16(2);
    const __m256i cu = _mm256_srli_epi16(
        _mm256_adds_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + x / 2)), two), 2);
    const __m256i cv = _mm256_srli_epi16(
        _mm256_adds_epu16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + x / 2)), two), 2);
    // U0-7 V0-7 | U8-15 V8-15, then paired within each lane.
    const __m256i chroma = _mm256_shuffle_epi8(_mm256_packus_epi16(cu, cv), interleave);
    Store64(out + 2 * x, luma, chroma, order);
  }
  return x;
}

QVN_AVX2 int NarrowRow10Avx2(const uint16_t* src, uint8_t* out, int count) {
  int x = 0;
  for (; x + 32 <= count; x += 32) {
    const __m256i r = Narrow32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x + 16)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), r);
  }
  return x;
}
#endif

// Pixels from `from` on, sample by sample.
template <class T, class Conv>
void PackTail(const T* y, const T* u, const T* v, uint8_t* out, int from, int width, PackedOrder order, Conv conv) {
  // Byte offset of the first luma sample in a group of four: YUY2 gives Y0 U Y1 V, UYVY gives U Y0
  // V Y1.
  const int yAt = order == PackedOrder::YUY2 ? 0 : 1;
  const int cAt = 1 - yAt;
  // Counts pixel pairs, so `from` must be even, as the multiples of 32 from the vector loops are.
  // An odd width leaves its last sample unwritten.
  for (int x = from / 2; x < width / 2; ++x) {
    out[4 * x + yAt] = conv(y[2 * x]);
    out[4 * x + cAt] = conv(u[x]);
    out[4 * x + yAt + 2] = conv(y[2 * x + 1]);
    out[4 * x + cAt + 2] = conv(v[x]);
  }
}

inline uint8_t Same(uint8_t s) { return s; }

}  // namespace

void PackRow8Plain(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width, PackedOrder order) {
  PackTail(y, u, v, out, 0, width, order, Same);
}

void PackRow10Plain(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* out, int width,
                    PackedOrder order) {
  PackTail(y, u, v, out, 0, width, order, To8);
}

void NarrowRow10Plain(const uint16_t* src, uint8_t* out, int count) {
  for (int x = 0; x < count; ++x) out[x] = To8(src[x]);
}

void PackRow8(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width, PackedOrder order) {
  int done = 0;
#if QVN_PACK_AVX2
  if (HasAvx2()) done = PackRow8Avx2(y, u, v, out, width, order);
#endif
  PackTail(y, u, v, out, done, width, order, Same);
}

void PackRow10(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* out, int width, PackedOrder order) {
  int done = 0;
#if QVN_PACK_AVX2
  if (HasAvx2()) done = PackRow10Avx2(y, u, v, out, width, order);
#endif
  PackTail(y, u, v, out, done, width, order, To8);
}

void NarrowRow10(const uint16_t* src, uint8_t* out, int count) {
  int done = 0;
#if QVN_PACK_AVX2
  if (HasAvx2()) done = NarrowRow10Avx2(src, out, count);
#endif
  // Unlike the packing rows, count may be odd here, as samples are handled singly.
  for (int x = done; x < count; ++x) out[x] = To8(src[x]);
}

bool PackRowsVectorised() {
#if QVN_PACK_AVX2
  return HasAvx2();
#else
  return false;
#endif
}

}  // namespace qvn::platform::codec::intra

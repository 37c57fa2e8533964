/*
 * Converts rows of 32-bit pixels to separate Y, U and V samples by replacing each colour table
 * column with a fixed-point line. The lines of all five matrices are fitted and checked against
 * the tables on first use, then kept for the life of the process. ConvertBgrxPairs screens its
 * arguments, looks up the lines, lowers the kernel to what the machine has and calls the SSE2 or
 * AVX2 loop. Those loops do whole steps only and return the number of pairs done, so the caller
 * must convert the remainder.
 */
#include "imaging/processors/RgbPairs.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "imaging/processors/ColorTables.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QVN_RGB_PAIRS_X86 1
// The attribute compiles single functions for AVX2 whatever the file's own target is, so they may
// run only after the CPU check in BestRgbPairsKernel.
#define QVN_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// One table column as madd coefficients: low half k, high half c, so that
// a lane (x, 1) gives k * x + c.
struct Forms {
  // exact is true only when all nine columns have a line; full selects the clamping limits.
  bool exact = false;
  bool full = false;
  int32_t y[3] = {}, u[3] = {}, v[3] = {};  // red, green, blue
};

// The line (k * x + c) >> 15 equal to column C of TABLE at every x, packed
// for madd; false when no 16-bit k and c in 0..32767 give it.
bool FindLine(const ColorEntry* table, int c, int32_t& packed) {
  // The slope between the end entries is the first guess, and the search widens by up to 1024 on
  // both sides. For entries v[x] = x the guess is 32768, too large for a signed 16-bit k, and the
  // search settles on k = 32767 with c = 255.
  const int first = table[0].v[c];
  const int last = table[255].v[c];
  const long guess = std::lround((last - first) * 32768.0 / 255.0);
  for (long d = 0; d <= 1024; ++d) {
    for (const long k : {guess + d, guess - d}) {
      if (k < -32768 || k > 32767) continue;
      // For a given k, the shifted line equals t just when c is in [t * 32768 - k * x, (t + 1) *
      // 32768 - k * x). Intersecting these ranges over x leaves the usable c, and an empty result
      // rules k out. hi starts at 32768 because madd reads c as a signed 16-bit value.
      long lo = 0;
      long hi = 32768;
      for (long x = 0; x < 256 && lo < hi; ++x) {
        const long t = table[x].v[c];
        lo = std::max(lo, t * 32768 - k * x);
        hi = std::min(hi, (t + 1) * 32768 - k * x);
      }
      if (lo >= hi) continue;
      for (long x = 0; x < 256; ++x)
        if (((k * x + lo) >> 15) != table[x].v[c]) return false;
      // The mask keeps the sign bits of a negative k out of c: k = -1 and c = 5 pack to
      // 0x0005FFFF.
      packed = static_cast<int32_t>((static_cast<uint32_t>(lo) << 16) | (static_cast<uint32_t>(k) & 0xFFFFu));
      return true;
    }
  }
  return false;
}

// The first column without a line skips the remaining searches. The unset entries stay 0 and are
// not used, because ConvertBgrxPairs tests exact before it runs a kernel.
Forms MakeForms(int matrixCode) {
  const RgbToYuvTables t = GetRgbToYuvTables(matrixCode);
  Forms f;
  f.full = t.bFullRange;
  const ColorEntry* channels[3] = {t.R, t.G, t.B};
  bool ok = true;
  for (int ch = 0; ch < 3; ++ch) {
    ok = ok && FindLine(channels[ch], 0, f.y[ch]);
    ok = ok && FindLine(channels[ch], 1, f.u[ch]);
    ok = ok && FindLine(channels[ch], 2, f.v[ch]);
  }
  f.exact = ok;
  return f;
}

// The forms of matrix rows 0..4; row 4 is the full-range one (code 8).
const Forms& FormsOf(int matrixCode) {
  // A local static is initialised once even with several threads. The order of the initialisers
  // must match the rows MatrixRow returns, since the row is the index.
  static const std::array<Forms, 5> forms = {MakeForms(0), MakeForms(4), MakeForms(5), MakeForms(7), MakeForms(8)};
  return forms[static_cast<size_t>(MatrixRow(matrixCode))];
}

#if QVN_RGB_PAIRS_X86

// ---- SSE2: 8 pairs a step --------------------------------------------------

struct Sse2Consts {
  __m128i y[3], u[3], v[3];
  __m128i yOff, yLo, yHi, cLo, cHi;
  explicit Sse2Consts(const Forms& f) {
    for (int i = 0; i < 3; ++i) {
      y[i] = _mm_set1_epi32(f.y[i]);
      u[i] = _mm_set1_epi32(f.u[i]);
      v[i] = _mm_set1_epi32(f.v[i]);
    }
    yOff = _mm_set1_epi16(f.full ? 0 : 16);
    yLo = _mm_set1_epi16(f.full ? 0 : 16);
    yHi = _mm_set1_epi16(f.full ? 255 : 235);
    cLo = _mm_set1_epi16(f.full ? 0 : 16);
    cHi = _mm_set1_epi16(f.full ? 255 : 240);
  }
};

// Puts the sample in the low half of each 32-bit lane and 1 in the high half, so that madd yields
// k * x + c * 1. The masks drop the unused top byte of the pixel.
struct Sse2Pixels {
  __m128i r, g, b;  // (sample, 1) lanes
  explicit Sse2Pixels(__m128i p) {
    const __m128i mask = _mm_set1_epi32(0xFF);
    const __m128i one = _mm_set1_epi32(0x10000);
    b = _mm_or_si128(_mm_and_si128(p, mask), one);
    g = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 8), mask), one);
    r = _mm_or_si128(_mm_and_si128(_mm_srli_epi32(p, 16), mask), one);
  }
  __m128i Sum(const __m128i* k) const {
    // Each channel is shifted before the sum because each line reproduces a whole table entry.
    // Adding first could carry: 16384 + 16384 shifts to 1, but the two shifted separately give 0.
    const __m128i tr = _mm_srai_epi32(_mm_madd_epi16(r, k[0]), 15);
    const __m128i tg = _mm_srai_epi32(_mm_madd_epi16(g, k[1]), 15);
    const __m128i tb = _mm_srai_epi32(_mm_madd_epi16(b, k[2]), 15);
    return _mm_add_epi32(_mm_add_epi32(tr, tg), tb);
  }
};

inline __m128i Clamp16(__m128i x, __m128i off, __m128i lo, __m128i hi) {
  return _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(x, off), lo), hi);
}

// Takes pixels 0 and 2 of both inputs, the first pixel of each pair. The float casts only
// reinterpret bits.
inline __m128i EvenPixels(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// A step reads 64 bytes, 16 pixels, and writes 16 luma and 8 + 8 chroma bytes. With 21 pairs it
// converts 16 and leaves 5.
int PairsSse2(const Forms& f, const uint8_t* bgrx, int pairs, uint8_t* y, uint8_t* u, uint8_t* v) {
  const Sse2Consts k(f);
  const __m128i c128 = _mm_set1_epi16(128);
  const int steps = pairs / 8;
  for (int s = 0; s < steps; ++s) {
    const uint8_t* in = bgrx + static_cast<size_t>(s) * 64;
    __m128i p[4];
    for (int i = 0; i < 4; ++i) p[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i));
    __m128i luma[4];
    for (int i = 0; i < 4; ++i) luma[i] = Sse2Pixels(p[i]).Sum(k.y);
    const __m128i l0 = Clamp16(_mm_packs_epi32(luma[0], luma[1]), k.yOff, k.yLo, k.yHi);
    const __m128i l1 = Clamp16(_mm_packs_epi32(luma[2], luma[3]), k.yOff, k.yLo, k.yHi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 16 * static_cast<size_t>(s)), _mm_packus_epi16(l0, l1));
    const Sse2Pixels e0(EvenPixels(p[0], p[1]));
    const Sse2Pixels e1(EvenPixels(p[2], p[3]));
    const __m128i cb = Clamp16(_mm_packs_epi32(e0.Sum(k.u), e1.Sum(k.u)), c128, k.cLo, k.cHi);
    const __m128i cr = Clamp16(_mm_packs_epi32(e0.Sum(k.v), e1.Sum(k.v)), c128, k.cLo, k.cHi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + 8 * static_cast<size_t>(s)), _mm_packus_epi16(cb, cb));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + 8 * static_cast<size_t>(s)), _mm_packus_epi16(cr, cr));
  }
  return steps * 8;
}

// ---- AVX2: 16 pairs a step -------------------------------------------------

QVN_AVX2 inline __m256i Avx2Sum(__m256i p, const int32_t* lines) {
  const __m256i mask = _mm256_set1_epi32(0xFF);
  const __m256i one = _mm256_set1_epi32(0x10000);
  const __m256i b = _mm256_or_si256(_mm256_and_si256(p, mask), one);
  const __m256i g = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(p, 8), mask), one);
  const __m256i r = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(p, 16), mask), one);
  const __m256i tr = _mm256_srai_epi32(_mm256_madd_epi16(r, _mm256_set1_epi32(lines[0])), 15);
  const __m256i tg = _mm256_srai_epi32(_mm256_madd_epi16(g, _mm256_set1_epi32(lines[1])), 15);
  const __m256i tb = _mm256_srai_epi32(_mm256_madd_epi16(b, _mm256_set1_epi32(lines[2])), 15);
  return _mm256_add_epi32(_mm256_add_epi32(tr, tg), tb);
}

QVN_AVX2 inline __m256i Avx2Clamp16(__m256i x, int off, int lo, int hi) {
  return _mm256_min_epi16(_mm256_max_epi16(_mm256_add_epi16(x, _mm256_set1_epi16(static_cast<int16_t>(off))),
                                           _mm256_set1_epi16(static_cast<int16_t>(lo))),
                          _mm256_set1_epi16(static_cast<int16_t>(hi)));
}

// Pixels 0, 2, .. 14 of the 16 in A and B, in order.
QVN_AVX2 inline __m256i Avx2EvenPixels(__m256i a, __m256i b, __m256i evens) {
  // The shuffle works within 128-bit lanes and gives a0 a2 b0 b2 | a4 a6 b4 b6. The permutation by
  // evens then makes a0 a2 a4 a6 b0 b2 b4 b6.
  const __m256i e = _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  return _mm256_permutevar8x32_epi32(e, evens);
}

QVN_AVX2 int PairsAvx2(const Forms& f, const uint8_t* bgrx, int pairs, uint8_t* y, uint8_t* u, uint8_t* v) {
  const int yOff = f.full ? 0 : 16;
  const int yLo = f.full ? 0 : 16;
  const int yHi = f.full ? 255 : 235;
  const int cLo = f.full ? 0 : 16;
  const int cHi = f.full ? 255 : 240;
  // packs and packus work within 128-bit lanes: these put dwords back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i evens = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
  const int steps = pairs / 16;
  for (int s = 0; s < steps; ++s) {
    const uint8_t* in = bgrx + static_cast<size_t>(s) * 128;
    __m256i p[4];
    for (int i = 0; i < 4; ++i) p[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 32 * i));
    const __m256i l01 = Avx2Clamp16(_mm256_packs_epi32(Avx2Sum(p[0], f.y), Avx2Sum(p[1], f.y)), yOff, yLo, yHi);
    const __m256i l23 = Avx2Clamp16(_mm256_packs_epi32(Avx2Sum(p[2], f.y), Avx2Sum(p[3], f.y)), yOff, yLo, yHi);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + 32 * static_cast<size_t>(s)),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(l01, l23), order));
    const __m256i e0 = Avx2EvenPixels(p[0], p[1], evens);
    const __m256i e1 = Avx2EvenPixels(p[2], p[3], evens);
    const __m256i cb = Avx2Clamp16(_mm256_packs_epi32(Avx2Sum(e0, f.u), Avx2Sum(e1, f.u)), 128, cLo, cHi);
    const __m256i cr = Avx2Clamp16(_mm256_packs_epi32(Avx2Sum(e0, f.v), Avx2Sum(e1, f.v)), 128, cLo, cHi);
    // Packing cb with itself leaves its dwords as 0 2 0 2 | 1 3 1 3. The permutation gathers 0 1 2
    // 3 in the low 128 bits, the half that is stored.
    const __m256i cb8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(cb, cb), order);
    const __m256i cr8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(cr, cr), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 16 * static_cast<size_t>(s)), _mm256_castsi256_si128(cb8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 16 * static_cast<size_t>(s)), _mm256_castsi256_si128(cr8));
  }
  return steps * 16;
}

#endif

}  // namespace

RgbPairsKernel BestRgbPairsKernel() {
#if QVN_RGB_PAIRS_X86
  static const RgbPairsKernel best =
      __builtin_cpu_supports("avx2") ? RgbPairsKernel::kAvx2 : RgbPairsKernel::kSse2;
  return best;
#else
  return RgbPairsKernel::kNone;
#endif
}

int ConvertBgrxPairs(RgbPairsKernel kernel, int matrixCode, const uint8_t* bgrx, int pairs, uint8_t* y, uint8_t* u,
                     uint8_t* v) {
  if (pairs <= 0 || !ValidMatrixCode(matrixCode)) return 0;
  const Forms& f = FormsOf(matrixCode);
  if (!f.exact) return 0;
  // std::min relies on the enum values rising with capability, so a new kernel must keep that
  // order.
  kernel = std::min(kernel, BestRgbPairsKernel());
#if QVN_RGB_PAIRS_X86
  // The AVX2 loop does not pass its rest on to SSE2: 40 pairs return 32, and 12 pairs return 0.
  if (kernel == RgbPairsKernel::kAvx2) return PairsAvx2(f, bgrx, pairs, y, u, v);
  if (kernel == RgbPairsKernel::kSse2) return PairsSse2(f, bgrx, pairs, y, u, v);
#else
  (void)bgrx;
  (void)y;
  (void)u;
  (void)v;
#endif
  return 0;
}

#include "platform/jpeg/JpegWrite.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <immintrin.h>
#endif

#include "platform/codec/CodecLock.h"
#include "platform/codec/Yuy2Split.h"
#include "platform/fdio/fd_io.h"

namespace qvn::platform::jpeg {
namespace {

struct WriteTrap {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

void TrapExit(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<WriteTrap*>(cinfo->err)->jump, 1); }
void TrapQuiet(j_common_ptr, int) {}
void TrapQuietOutput(j_common_ptr) {}

struct WriterState {
  uint32_t magic = 0x4A505721;
};

// Where the compressed bytes go: the caller's buffer (a fixed capacity; more
// is an overflow) or a growing block written to the file afterwards.
struct Destination {
  jpeg_destination_mgr mgr;
  WriteTrap* trap = nullptr;
  std::vector<uint8_t>* grow = nullptr;
  uint8_t* fixed = nullptr;
  size_t capacity = 0;
  size_t written = 0;
  bool overflow = false;
};

constexpr size_t kGrowStep = 64 * 1024;

void InitDestination(j_compress_ptr) {}

boolean EmptyDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  if (d->grow == nullptr) {
    d->overflow = true;
    std::longjmp(d->trap->jump, 1);
  }
  const size_t used = d->grow->size();
  d->grow->resize(used + kGrowStep);
  d->mgr.next_output_byte = d->grow->data() + used;
  d->mgr.free_in_buffer = kGrowStep;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* d = reinterpret_cast<Destination*>(cinfo->dest);
  if (d->grow != nullptr) {
    d->grow->resize(d->grow->size() - d->mgr.free_in_buffer);
    d->written = d->grow->size();
  } else {
    d->written = d->capacity - d->mgr.free_in_buffer;
  }
}

// Planes of one band of eight lines, rows padded to whole MCUs.
struct Band {
  std::vector<uint8_t> planes[3];
  std::vector<JSAMPROW> rows[3];
  size_t lumaWidth = 0;
  size_t chromaWidth = 0;
};

// Splits a picture line into the band's row `r`, repeating the last sample
// pair into the padding.
void SplitLine(const uint8_t* src, int width, Band& band, int r) {
  uint8_t* y = band.rows[0][r];
  uint8_t* u = band.rows[1][r];
  uint8_t* v = band.rows[2][r];
  const int pairs = width / 2;
  qvn::codec::SplitYuy2Line(src, static_cast<uint32_t>(width), y, u, v);
  for (size_t k = static_cast<size_t>(width); k < band.lumaWidth; ++k) y[k] = y[width - 1];
  for (size_t k = static_cast<size_t>(pairs); k < band.chromaWidth; ++k) {
    u[k] = u[pairs - 1];
    v[k] = v[pairs - 1];
  }
}

// Code lengths (1..16) of every symbol of a table; 0 for a symbol without code.
void CodeLengths(const JHUFF_TBL& t, int length[256]) {
  std::fill(length, length + 256, 0);
  int k = 0;
  for (int l = 1; l <= 16; ++l)
    for (int n = 0; n < t.bits[l] && k < 256; ++n, ++k) length[t.huffval[k]] = l;
}

// A length-limited Huffman table for the frequencies (T.81 Annex K.2),
// with the all-ones code kept free.
void OptimalTable(const long frequency[256], JpegHuffmanTable* out) {
  constexpr int kMaxLength = 64;
  long freq[257];
  std::copy(frequency, frequency + 256, freq);
  freq[256] = 1;
  int size[257] = {};
  int next[257];
  std::fill(next, next + 257, -1);
  for (;;) {
    int c1 = -1, c2 = -1;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] != 0 && (c1 < 0 || freq[i] <= freq[c1])) c1 = i;
    for (int i = 0; i <= 256; ++i)
      if (freq[i] != 0 && i != c1 && (c2 < 0 || freq[i] <= freq[c2])) c2 = i;
    if (c2 < 0) break;
    freq[c1] += freq[c2];
    freq[c2] = 0;
    ++size[c1];
    while (next[c1] >= 0) ++size[c1 = next[c1]];
    next[c1] = c2;
    ++size[c2];
    while (next[c2] >= 0) ++size[c2 = next[c2]];
  }
  int count[kMaxLength + 1] = {};
  for (int i = 0; i <= 256; ++i)
    if (size[i] != 0) ++count[std::min(size[i], kMaxLength)];
  for (int i = kMaxLength; i > 16; --i)
    while (count[i] > 0) {
      int j = i - 2;
      while (count[j] == 0) --j;
      count[i] -= 2;
      ++count[i - 1];
      count[j + 1] += 2;
      --count[j];
    }
  int longest = 16;
  while (count[longest] == 0) --longest;
  --count[longest];  // the reserved symbol's code
  *out = JpegHuffmanTable{};
  for (int l = 1; l <= 16; ++l) out->bits[l] = static_cast<uint8_t>(count[l]);
  int k = 0;
  for (int l = 1; l <= kMaxLength; ++l)
    for (int i = 0; i < 256; ++i)
      if (size[i] == l && k < 256) out->values[k++] = static_cast<uint8_t>(i);
}

// The image's optimal table widened to every symbol of `valid`: the symbols
// it codes keep about their lengths, the others get long codes.
void CompleteTable(const JHUFF_TBL& t, bool ac, JpegHuffmanTable* out) {
  int length[256];
  CodeLengths(t, length);
  long freq[256] = {};
  for (int s = 0; s < 256; ++s) {
    const int bits = s & 15;
    const bool valid = ac ? (bits >= 1 && bits <= 10) || s == 0x00 || s == 0xF0 : s <= 11;
    if (valid) freq[s] = length[s] != 0 ? 1L << (17 - length[s]) : 1;
  }
  OptimalTable(freq, out);
}

void UseTable(const JpegHuffmanTable& in, JHUFF_TBL* t) {
  std::memcpy(t->bits, in.bits, sizeof in.bits);
  std::memcpy(t->huffval, in.values, sizeof in.values);
  t->sent_table = FALSE;
}

// Reciprocals of a table's steps, with each coefficient's rounding (DC to the
// nearest step, AC from `rounding` of a step) and its largest level.
// inverse: for the fast transform, whose output k, l (natural order) is the
// coefficient times 8 a(k) a(l), a(0) = 1, a(i) = sqrt(2) cos(i pi / 16).
struct Quantiser {
  alignas(16) float inverse[DCTSIZE2];
  alignas(16) float unscaled[DCTSIZE2];
  alignas(16) float offset[DCTSIZE2];
  alignas(16) float limit[DCTSIZE2];
  Quantiser(const JQUANT_TBL& t, float rounding) {
    const auto a = [](int i) { return i == 0 ? 1.0 : std::sqrt(2.0) * std::cos(i * 3.14159265358979323846 / 16); };
    for (int k = 0; k < DCTSIZE2; ++k) {
      unscaled[k] = 1.0f / static_cast<float>(t.quantval[k]);
      inverse[k] = static_cast<float>(1.0 / (t.quantval[k] * 8.0 * a(k / DCTSIZE) * a(k % DCTSIZE)));
      offset[k] = k == 0 ? 0.5f : rounding;
      limit[k] = k == 0 ? 2047.0f : 1023.0f;
    }
  }
};

#if defined(__SSE2__)
// The scaled 8-point DCT of Arai, Agui and Nakajima on eight vectors, one
// transform per lane; the output's scale is undone by the quantiser.
inline void Aan8(__m128 d[8]) {
  const __m128 c707 = _mm_set1_ps(0.707106781f), c382 = _mm_set1_ps(0.382683433f);
  const __m128 c541 = _mm_set1_ps(0.541196100f), c1306 = _mm_set1_ps(1.306562965f);
  const __m128 t0 = _mm_add_ps(d[0], d[7]), t7 = _mm_sub_ps(d[0], d[7]);
  const __m128 t1 = _mm_add_ps(d[1], d[6]), t6 = _mm_sub_ps(d[1], d[6]);
  const __m128 t2 = _mm_add_ps(d[2], d[5]), t5 = _mm_sub_ps(d[2], d[5]);
  const __m128 t3 = _mm_add_ps(d[3], d[4]), t4 = _mm_sub_ps(d[3], d[4]);
  const __m128 e10 = _mm_add_ps(t0, t3), e13 = _mm_sub_ps(t0, t3);
  const __m128 e11 = _mm_add_ps(t1, t2), e12 = _mm_sub_ps(t1, t2);
  d[0] = _mm_add_ps(e10, e11);
  d[4] = _mm_sub_ps(e10, e11);
  const __m128 z1 = _mm_mul_ps(_mm_add_ps(e12, e13), c707);
  d[2] = _mm_add_ps(e13, z1);
  d[6] = _mm_sub_ps(e13, z1);
  const __m128 o10 = _mm_add_ps(t4, t5), o11 = _mm_add_ps(t5, t6), o12 = _mm_add_ps(t6, t7);
  const __m128 z5 = _mm_mul_ps(_mm_sub_ps(o10, o12), c382);
  const __m128 z2 = _mm_add_ps(_mm_mul_ps(o10, c541), z5);
  const __m128 z4 = _mm_add_ps(_mm_mul_ps(o12, c1306), z5);
  const __m128 z3 = _mm_mul_ps(o11, c707);
  const __m128 z11 = _mm_add_ps(t7, z3), z13 = _mm_sub_ps(t7, z3);
  d[5] = _mm_add_ps(z13, z2);
  d[3] = _mm_sub_ps(z13, z2);
  d[1] = _mm_add_ps(z11, z4);
  d[7] = _mm_sub_ps(z11, z4);
}

// An 8 x 8 block held as rows of two vectors (columns 0..3, 4..7), transposed.
inline void Transpose8(__m128 lo[8], __m128 hi[8]) {
  _MM_TRANSPOSE4_PS(lo[0], lo[1], lo[2], lo[3]);
  _MM_TRANSPOSE4_PS(hi[4], hi[5], hi[6], hi[7]);
  _MM_TRANSPOSE4_PS(hi[0], hi[1], hi[2], hi[3]);
  _MM_TRANSPOSE4_PS(lo[4], lo[5], lo[6], lo[7]);
  for (int i = 0; i < 4; ++i) std::swap(hi[i], lo[i + 4]);
}
#endif

#if defined(__x86_64__)
#define QVN_JPEG_AVX __attribute__((target("avx")))
// The steps of Aan8 on whole rows (eight lanes): the same operations in the
// same order per lane, so the same coefficients.
QVN_JPEG_AVX inline void Aan8Wide(__m256 d[8]) {
  const __m256 c707 = _mm256_set1_ps(0.707106781f), c382 = _mm256_set1_ps(0.382683433f);
  const __m256 c541 = _mm256_set1_ps(0.541196100f), c1306 = _mm256_set1_ps(1.306562965f);
  const __m256 t0 = _mm256_add_ps(d[0], d[7]), t7 = _mm256_sub_ps(d[0], d[7]);
  const __m256 t1 = _mm256_add_ps(d[1], d[6]), t6 = _mm256_sub_ps(d[1], d[6]);
  const __m256 t2 = _mm256_add_ps(d[2], d[5]), t5 = _mm256_sub_ps(d[2], d[5]);
  const __m256 t3 = _mm256_add_ps(d[3], d[4]), t4 = _mm256_sub_ps(d[3], d[4]);
  const __m256 e10 = _mm256_add_ps(t0, t3), e13 = _mm256_sub_ps(t0, t3);
  const __m256 e11 = _mm256_add_ps(t1, t2), e12 = _mm256_sub_ps(t1, t2);
  d[0] = _mm256_add_ps(e10, e11);
  d[4] = _mm256_sub_ps(e10, e11);
  const __m256 z1 = _mm256_mul_ps(_mm256_add_ps(e12, e13), c707);
  d[2] = _mm256_add_ps(e13, z1);
  d[6] = _mm256_sub_ps(e13, z1);
  const __m256 o10 = _mm256_add_ps(t4, t5), o11 = _mm256_add_ps(t5, t6), o12 = _mm256_add_ps(t6, t7);
  const __m256 z5 = _mm256_mul_ps(_mm256_sub_ps(o10, o12), c382);
  const __m256 z2 = _mm256_add_ps(_mm256_mul_ps(o10, c541), z5);
  const __m256 z4 = _mm256_add_ps(_mm256_mul_ps(o12, c1306), z5);
  const __m256 z3 = _mm256_mul_ps(o11, c707);
  const __m256 z11 = _mm256_add_ps(t7, z3), z13 = _mm256_sub_ps(t7, z3);
  d[5] = _mm256_add_ps(z13, z2);
  d[3] = _mm256_sub_ps(z13, z2);
  d[1] = _mm256_add_ps(z11, z4);
  d[7] = _mm256_sub_ps(z11, z4);
}

QVN_JPEG_AVX inline void Transpose8Wide(__m256 r[8]) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
  const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
  const __m256 u0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
  const __m256 u6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 u7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
  r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
  r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
  r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
  r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
  r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
  r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
  r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
  r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// QuantiseBlock's transform on rows of eight lanes: half the vectors, none
// spilled to the stack.
QVN_JPEG_AVX void QuantiseBlockWide(JSAMPROW* rows, size_t x0, const float* inverse, const float* offset,
                                    const float* limit, JBLOCK out, float* steps) {
  __m256 d[DCTSIZE];
  const __m128i zero = _mm_setzero_si128();
  const __m256 centre = _mm256_set1_ps(128.0f);
  for (int y = 0; y < DCTSIZE; ++y) {
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[y] + x0)), zero);
    const __m128 lo = _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
    const __m128 hi = _mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero));
    d[y] = _mm256_sub_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1), centre);
  }
  Aan8Wide(d);  // down the columns
  Transpose8Wide(d);
  Aan8Wide(d);
  Transpose8Wide(d);  // d[v]: elements u, natural order
  const __m256 signBit = _mm256_set1_ps(-0.0f);
  for (int v = 0; v < DCTSIZE; ++v) {
    const int k = v * DCTSIZE;
    const __m256 a = _mm256_mul_ps(_mm256_andnot_ps(signBit, d[v]), _mm256_loadu_ps(inverse + k));
    if (steps != nullptr) _mm256_storeu_ps(steps + k, a);
    const __m256 r = _mm256_min_ps(_mm256_add_ps(a, _mm256_loadu_ps(offset + k)), _mm256_loadu_ps(limit + k));
    // Truncation toward zero: the level of -r is minus that of r.
    const __m256i level = _mm256_cvttps_epi32(_mm256_or_ps(r, _mm256_and_ps(signBit, d[v])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[k]),
                     _mm_packs_epi32(_mm256_castsi256_si128(level), _mm256_extractf128_si256(level, 1)));
  }
}

bool UseWideTransform(const JpegWriteProperties* p) {
  static const bool has = __builtin_cpu_supports("avx");
  return has && !p->narrowTransform;
}
#else
bool UseWideTransform(const JpegWriteProperties*) { return false; }
#endif

// The 8 x 8 forward DCT of T.81 A.3.3 by its definition.
struct DctBasis {
  float m[DCTSIZE][DCTSIZE];  // m[x][u]: basis u at sample x, with C(u) / 2
  DctBasis() {
    for (int x = 0; x < DCTSIZE; ++x)
      for (int u = 0; u < DCTSIZE; ++u)
        m[x][u] = static_cast<float>((u == 0 ? std::sqrt(0.5) : 1.0) / 2 *
                                     std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16));
  }
};

// The coefficients of an image coded from the layer's own quantiser, in
// memory of the thread's that later images reuse: libjpeg's own virtual
// arrays are new memory for every image, and the heap hands a picture's
// megabytes back to the system and faults them in again for the next.
struct CoefficientStore {
  std::unique_ptr<JBLOCK[]> blocks[3];
  size_t capacity[3] = {};
  std::vector<JBLOCKROW> rows[3];
  void Shape(int c, size_t width, size_t height) {
    if (capacity[c] < width * height) {
      blocks[c] = std::make_unique<JBLOCK[]>(width * height);
      capacity[c] = width * height;
    }
    rows[c].resize(height);
    for (size_t r = 0; r < height; ++r) rows[c][r] = blocks[c].get() + r * width;
  }
};
CoefficientStore& ThreadCoefficientStore() {
  static thread_local CoefficientStore store;
  return store;
}

// The store's components as libjpeg's array handles: tags that only
// AccessStored reads (libjpeg passes the handles back to the memory manager's
// access method and never looks inside them).
char g_storeTags[3];
jvirt_barray_ptr StoreArray(int c) { return reinterpret_cast<jvirt_barray_ptr>(&g_storeTags[c]); }

struct StoreAccess {
  CoefficientStore* store;
  JBLOCKARRAY (*libjpeg)(j_common_ptr, jvirt_barray_ptr, JDIMENSION, JDIMENSION, boolean);
};

JBLOCKARRAY AccessStored(j_common_ptr cinfo, jvirt_barray_ptr array, JDIMENSION first, JDIMENSION count,
                         boolean writable) {
  const auto* access = static_cast<const StoreAccess*>(cinfo->client_data);
  for (int c = 0; c < 3; ++c)
    if (array == StoreArray(c)) {
      if (static_cast<size_t>(first) + count > access->store->rows[c].size()) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
      return access->store->rows[c].data() + first;
    }
  return access->libjpeg(cinfo, array, first, count, writable);
}

// One block of a band's plane (columns x0..x0+7 of rows 0..7) transformed and
// quantised.
// steps, when given: each coefficient's magnitude in quantiser steps.
void QuantiseBlock(JSAMPROW* rows, size_t x0, const Quantiser& q, JBLOCK out, [[maybe_unused]] bool wide,
                   float* steps) {
#if defined(__x86_64__)
  if (wide) return QuantiseBlockWide(rows, x0, q.inverse, q.offset, q.limit, out, steps);
#endif
#if defined(__SSE2__)
  // lo[y], hi[y]: row y, columns 0..3 and 4..7, centred on zero.
  __m128 lo[DCTSIZE], hi[DCTSIZE];
  const __m128i zero = _mm_setzero_si128();
  const __m128 centre = _mm_set1_ps(128.0f);
  for (int y = 0; y < DCTSIZE; ++y) {
    const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[y] + x0)), zero);
    lo[y] = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero)), centre);
    hi[y] = _mm_sub_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(b, zero)), centre);
  }
  Aan8(lo);  // down the columns: lo[v], hi[v]
  Aan8(hi);
  Transpose8(lo, hi);  // lo[u], hi[u]: elements v
  Aan8(lo);
  Aan8(hi);
  Transpose8(lo, hi);  // lo[v], hi[v]: elements u, natural order
  const __m128 signBit = _mm_set1_ps(-0.0f);
  for (int v = 0; v < DCTSIZE; ++v) {
    __m128i level[2];
    const __m128 f[2] = {lo[v], hi[v]};
    for (int h = 0; h < 2; ++h) {
      const int k = v * DCTSIZE + h * 4;
      const __m128 a = _mm_mul_ps(_mm_andnot_ps(signBit, f[h]), _mm_load_ps(&q.inverse[k]));
      if (steps != nullptr) _mm_storeu_ps(steps + k, a);
      const __m128 r = _mm_min_ps(_mm_add_ps(a, _mm_load_ps(&q.offset[k])), _mm_load_ps(&q.limit[k]));
      const __m128i sign = _mm_srai_epi32(_mm_castps_si128(f[h]), 31);
      level[h] = _mm_sub_epi32(_mm_xor_si128(_mm_cvttps_epi32(r), sign), sign);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&out[v * DCTSIZE]), _mm_packs_epi32(level[0], level[1]));
  }
#else
  static const DctBasis kBasis;
  float t[DCTSIZE][DCTSIZE] = {};  // t[y][u]: rows transformed
  for (int y = 0; y < DCTSIZE; ++y)
    for (int x = 0; x < DCTSIZE; ++x) {
      const float s = static_cast<float>(rows[y][x0 + static_cast<size_t>(x)]) - 128.0f;
      for (int u = 0; u < DCTSIZE; ++u) t[y][u] += s * kBasis.m[x][u];
    }
  float f[DCTSIZE][DCTSIZE] = {};  // f[v][u]
  for (int y = 0; y < DCTSIZE; ++y)
    for (int v = 0; v < DCTSIZE; ++v) {
      const float b = kBasis.m[y][v];
      for (int u = 0; u < DCTSIZE; ++u) f[v][u] += b * t[y][u];
    }
  for (int k = 0; k < DCTSIZE2; ++k) {
    const float c = f[k / DCTSIZE][k % DCTSIZE];
    if (steps != nullptr) steps[k] = std::fabs(c) * q.unscaled[k];
    const int level = static_cast<int>(std::min(std::fabs(c) * q.unscaled[k] + q.offset[k], q.limit[k]));
    out[k] = static_cast<JCOEF>(c < 0 ? -level : level);
  }
#endif
}

// Natural (row-major) index of each zigzag position.
constexpr int kNaturalOrder[DCTSIZE2] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                         12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                         35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                         58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Zigzag position of each natural index.
constexpr auto kZigzagOf = [] {
  std::array<int, DCTSIZE2> z{};
  for (int k = 0; k < DCTSIZE2; ++k) z[static_cast<size_t>(kNaturalOrder[k])] = k;
  return z;
}();

int MagnitudeSize(int level) { return level == 0 ? 0 : 32 - __builtin_clz(static_cast<unsigned>(level)); }

// The bits of an AC level's symbols before its magnitude bits, by the zeros
// it follows and its size: a zero-run code for each 16 zeros and its own
// (run, size) code; 0 where a code is missing from the table.
struct SymbolCosts {
  uint8_t bits[DCTSIZE2][16] = {};
  uint8_t endOfBlock = 0;
  explicit SymbolCosts(const JHUFF_TBL& t) {
    int length[256];
    CodeLengths(t, length);
    endOfBlock = static_cast<uint8_t>(length[0x00]);
    for (int run = 0; run < DCTSIZE2; ++run)
      for (int size = 1; size < 16; ++size) {
        const int own = length[((run % 16) << 4) | size];
        if (own == 0 || (run >= 16 && length[0xF0] == 0)) continue;
        bits[run][size] = static_cast<uint8_t>((run / 16) * length[0xF0] + own);
      }
  }
};

// Lowers or zeroes AC levels of a quantised block, from the last in zigzag
// order back, where the bits saved in the coding tables, times `weight`,
// outweigh the squared error added (in squared quantiser steps; steps: each
// coefficient's magnitude in steps). A level is zeroed, or one that is a
// power of two lowered by one to the next smaller size.
void LowerCostlyLevels(JBLOCK block, const float steps[DCTSIZE2], const SymbolCosts& costs, float weight) {
  uint64_t nonzero = 0;  // the AC levels that are not zero, by natural index
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int r = 0; r < DCTSIZE; ++r) {
    const __m128i isZero = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * DCTSIZE)), zero);
    const auto zeros = static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(isZero, isZero)) & 0xFF);
    nonzero |= (~zeros & 0xFF) << (r * DCTSIZE);
  }
#else
  for (int k = 0; k < DCTSIZE2; ++k)
    if (block[k] != 0) nonzero |= uint64_t{1} << k;
#endif
  nonzero &= ~uint64_t{1};
  if (nonzero == 0) return;
  // The same levels by zigzag position, then those positions in order.
  uint64_t zigzag = 0;
  for (; nonzero != 0; nonzero &= nonzero - 1) zigzag |= uint64_t{1} << kZigzagOf[static_cast<size_t>(__builtin_ctzll(nonzero))];
  int at[DCTSIZE2 + 1];
  at[0] = 0;  // position 0 stands before the first
  int n = 0;
  for (; zigzag != 0; zigzag &= zigzag - 1) at[++n] = __builtin_ctzll(zigzag);
  // From the last back: at[i - 1] is still the level before (none before it
  // has been looked at); `next` is the first kept one after.
  int next = 0, nextSize = 0;
  for (int i = n; i >= 1; --i) {
    const int k = at[i];
    const int natural = kNaturalOrder[k];
    const int value = block[natural];
    const int level = std::abs(value);
    const int size = MagnitudeSize(level);
    // A level of 3 or more (not a power of two) costs more error than any
    // bits it could save at the weights used.
    if (level > 2 && (level & (level - 1)) != 0) {
      next = k;
      nextSize = size;
      continue;
    }
    const float a = steps[natural];
    const int before = at[i - 1];
    const int run = k - before - 1;
    const int own = costs.bits[run][size];
    int saved = own == 0 ? -1 : own + size;
    if (next != 0) {
      const int merged = costs.bits[next - before - 1][nextSize];
      saved = merged == 0 ? -1 : saved + costs.bits[next - k - 1][nextSize] - merged;
    } else if (k == DCTSIZE2 - 1) {
      saved -= costs.endOfBlock;  // the block now ends with an end-of-block code
    }
    const bool drop = level <= 2 && saved > 0 &&
                      weight * static_cast<float>(saved) > static_cast<float>(level) * (2.0f * a - static_cast<float>(level));
    if (drop) {
      block[natural] = 0;
      continue;
    }
    next = k;
    nextSize = size;
    if (level >= 2 && own != 0) {
      const int smaller = costs.bits[run][size - 1];
      const int lowered = own + 1 - smaller;
      if (smaller != 0 && lowered > 0 && weight * static_cast<float>(lowered) > 2.0f * (a - static_cast<float>(level)) + 1.0f) {
        block[natural] = static_cast<JCOEF>(value < 0 ? -(level - 1) : level - 1);
        nextSize = size - 1;
      }
    }
  }
}

// The coefficients of the whole picture into the store. Kept out of the
// function that sets the error exit's jump: a function that calls setjmp is
// compiled with its variables in memory.
[[gnu::noinline]] void QuantisePicture(const JpegWriteProperties* p, Band* band, const Quantiser quantisers[2],
                                       const std::optional<SymbolCosts> costs[2], JDIMENSION rows,
                                       CoefficientStore& store) {
  const bool wide = UseWideTransform(p);
  const bool lower = costs[0].has_value() && costs[1].has_value();
  const size_t stride = static_cast<size_t>(p->width) * 2 + static_cast<size_t>(p->rowPadding);
  alignas(32) float steps[DCTSIZE2];
  for (JDIMENSION row = 0; row < rows; ++row) {
    const int first = static_cast<int>(row) * DCTSIZE;
    for (int r = 0; r < DCTSIZE; ++r) {
      const int line = std::min(first + r, p->height - 1);
      SplitLine(p->picture + static_cast<size_t>(line) * stride, p->width, *band, r);
    }
    for (int c = 0; c < 3; ++c) {
      JBLOCKROW blocks = store.rows[c][row];
      const size_t width = c == 0 ? band->lumaWidth : band->chromaWidth;
      const Quantiser& q = quantisers[c == 0 ? 0 : 1];
      for (size_t b = 0; b < width / DCTSIZE; ++b) {
        QuantiseBlock(band->rows[c].data(), b * DCTSIZE, q, blocks[b], wide, lower ? steps : nullptr);
        if (lower) LowerCostlyLevels(blocks[b], steps, *costs[c == 0 ? 0 : 1], p->levelRateWeight);
      }
    }
  }
}

int EncodeTrapped(const JpegWriteProperties* p, j_compress_ptr cinfo, WriteTrap* trap, Destination* dest,
                  Band* band) {
  if (setjmp(trap->jump) != 0) {
    jpeg_destroy_compress(cinfo);
    return dest->overflow ? kJpegWriteBufferTooSmall : kJpegWriteLibraryError;
  }
  jpeg_create_compress(cinfo);
  cinfo->dest = &dest->mgr;
  cinfo->image_width = static_cast<JDIMENSION>(p->width);
  cinfo->image_height = static_cast<JDIMENSION>(p->height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_YCbCr;
  jpeg_set_defaults(cinfo);
  jpeg_set_colorspace(cinfo, JCS_YCbCr);
  jpeg_set_quality(cinfo, std::clamp(p->quality, 1, 100), TRUE);
  if (p->tables == kJpegTablesVideo) {
    // The intra matrix of the video coders for luma and chroma alike, at the
    // quality's scale (quality 50: the matrix itself).
    static const unsigned int kVideoMatrix[64] = {
        8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34,
        34, 38, 22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32,
        35, 40, 48, 58, 26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83};
    const int scale = jpeg_quality_scaling(std::clamp(p->quality, 1, 100));
    jpeg_add_quant_table(cinfo, 0, kVideoMatrix, scale, TRUE);
    jpeg_add_quant_table(cinfo, 1, kVideoMatrix, scale, TRUE);
    // The DC step no finer than the matrix's own (as the video coders' 8-bit
    // intra DC): above quality 50 the bits go to the AC coefficients instead.
    for (int t = 0; t < 2; ++t)
      cinfo->quant_tbl_ptrs[t]->quantval[0] =
          static_cast<UINT16>(std::max<unsigned>(cinfo->quant_tbl_ptrs[t]->quantval[0], kVideoMatrix[0]));
  }
  cinfo->optimize_coding = p->optimizeHuffman ? TRUE : FALSE;
  if (!p->optimizeHuffman && p->huffman != nullptr)
    for (int i = 0; i < 2; ++i) {
      UseTable(p->huffman->dc[i], cinfo->dc_huff_tbl_ptrs[i]);
      UseTable(p->huffman->ac[i], cinfo->ac_huff_tbl_ptrs[i]);
    }
  cinfo->comp_info[0].h_samp_factor = 2;
  cinfo->comp_info[0].v_samp_factor = 1;
  for (int c = 1; c < 3; ++c) {
    cinfo->comp_info[c].h_samp_factor = 1;
    cinfo->comp_info[c].v_samp_factor = 1;
  }
  const size_t stride = static_cast<size_t>(p->width) * 2 + static_cast<size_t>(p->rowPadding);
  const auto splitBand = [&](int first) {
    for (int r = 0; r < DCTSIZE; ++r) {
      const int line = std::min(first + r, p->height - 1);
      SplitLine(p->picture + static_cast<size_t>(line) * stride, p->width, *band, r);
    }
  };
  // Read by libjpeg up to the end of jpeg_finish_compress: the access hook's
  // data and the coefficient arrays' handles.
  StoreAccess access{};
  jvirt_barray_ptr arrays[3] = {};
  if (p->quantRounding == 0.5f) {
    cinfo->raw_data_in = TRUE;
    jpeg_start_compress(cinfo, TRUE);
    JSAMPARRAY planes[3] = {band->rows[0].data(), band->rows[1].data(), band->rows[2].data()};
    while (cinfo->next_scanline < cinfo->image_height) {
      splitBand(static_cast<int>(cinfo->next_scanline));
      jpeg_write_raw_data(cinfo, planes, DCTSIZE);
    }
  } else {
    // The layer's own transform and quantiser; libjpeg codes the coefficients.
    const JDIMENSION rows = static_cast<JDIMENSION>((p->height + DCTSIZE - 1) / DCTSIZE);
    CoefficientStore& store = ThreadCoefficientStore();
    for (int c = 0; c < 3; ++c) store.Shape(c, (c == 0 ? band->lumaWidth : band->chromaWidth) / DCTSIZE, rows);
    access = {&store, cinfo->mem->access_virt_barray};
    cinfo->client_data = &access;
    cinfo->mem->access_virt_barray = AccessStored;
    const Quantiser quantisers[2] = {{*cinfo->quant_tbl_ptrs[0], p->quantRounding},
                                     {*cinfo->quant_tbl_ptrs[1], p->quantRounding}};
    // The code lengths of the AC tables that will code the image, for the
    // levels that cost more bits than they give.
    std::optional<SymbolCosts> acCosts[2];
    if (p->levelRateWeight > 0 && !p->optimizeHuffman)
      for (int t = 0; t < 2; ++t) acCosts[t].emplace(*cinfo->ac_huff_tbl_ptrs[t]);
    QuantisePicture(p, band, quantisers, acCosts, rows, store);
    for (int c = 0; c < 3; ++c) arrays[c] = StoreArray(c);
    jpeg_write_coefficients(cinfo, arrays);
  }
  jpeg_finish_compress(cinfo);
  if (p->optimizeHuffman && p->learntHuffman != nullptr)
    for (int i = 0; i < 2; ++i) {
      CompleteTable(*cinfo->dc_huff_tbl_ptrs[i], false, &p->learntHuffman->dc[i]);
      CompleteTable(*cinfo->ac_huff_tbl_ptrs[i], true, &p->learntHuffman->ac[i]);
    }
  jpeg_destroy_compress(cinfo);
  return kJpegWriteOk;
}

bool WriteWholeFile(const char* name, const std::vector<uint8_t>& bytes) {
  std::FILE* f = qvn::platform::CreateForWriting(name);
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// The entropy-coded segment of a whole stream: after the first SOS header up
// to the end-of-image marker. False when the stream has no scan.
bool EntropySpan(const std::vector<uint8_t>& s, size_t* begin, size_t* end) {
  size_t at = 2;
  while (at + 4 <= s.size()) {
    if (s[at] != 0xFF) return false;
    const size_t length = static_cast<size_t>(s[at + 2]) << 8 | s[at + 3];
    if (s[at + 1] == 0xDA) {
      *begin = at + 2 + length;
      *end = s.size() >= 2 && s[s.size() - 2] == 0xFF && s[s.size() - 1] == 0xD9 ? s.size() - 2 : s.size();
      return *begin <= *end;
    }
    at += 2 + length;
  }
  return false;
}

}  // namespace

JpegWriteVersion JpegWriteGetVersion() { return kJpegWriteInterfaceVersion; }

int JpegWriteInit(JpegWriteProperties* properties) {
  if (properties == nullptr) return kJpegWriteBadArguments;
  if (!codec::IsCodecAvailable(codec::CodecFamily::Jpeg)) return kJpegWriteUnavailable;
  properties->state = new WriterState();
  return kJpegWriteOk;
}

int JpegWriteFree(JpegWriteProperties* properties) {
  if (properties == nullptr) return kJpegWriteBadArguments;
  delete static_cast<WriterState*>(properties->state);
  properties->state = nullptr;
  return kJpegWriteOk;
}

int JpegWrite(JpegWriteProperties* p, int kind) {
  if (p == nullptr || p->state == nullptr || p->picture == nullptr) return kJpegWriteBadArguments;
  if (p->width <= 0 || p->height <= 0 || p->width > JPEG_MAX_DIMENSION || p->height > JPEG_MAX_DIMENSION ||
      p->rowPadding < 0) {
    return kJpegWriteBadArguments;
  }
  if (kind != kJpegWriteFile && kind != kJpegWriteBuffer && kind != kJpegWriteEntropyBuffer) return kJpegWriteUnsupported;
  // Packed 4:2:2 has whole sample pairs only; the image is the picture as it is.
  if ((p->width & 1) != 0 || p->channels != 3 || p->color != 3 || p->subsampling != 2 || p->jpegChannels != 3 ||
      p->jpegColor != 3 || p->jpegSubsampling != 2 || p->jpegWidth != p->width || p->jpegHeight != p->height) {
    return kJpegWriteUnsupported;
  }
  if (kind == kJpegWriteFile && (p->fileName == nullptr || *p->fileName == '\0')) return kJpegWriteBadArguments;
  if (kind != kJpegWriteFile && (p->output == nullptr || p->outputSize == 0)) return kJpegWriteBadArguments;

  Band band;
  band.lumaWidth = (static_cast<size_t>(p->width) + 15) / 16 * 16;
  band.chromaWidth = band.lumaWidth / 2;
  for (int c = 0; c < 3; ++c) {
    const size_t w = c == 0 ? band.lumaWidth : band.chromaWidth;
    band.planes[c].resize(w * DCTSIZE);
    band.rows[c].resize(DCTSIZE);
    for (int r = 0; r < DCTSIZE; ++r) band.rows[c][r] = band.planes[c].data() + static_cast<size_t>(r) * w;
  }

  std::vector<uint8_t> grown;
  Destination dest;
  WriteTrap trap;
  dest.trap = &trap;
  dest.mgr.init_destination = InitDestination;
  dest.mgr.empty_output_buffer = EmptyDestination;
  dest.mgr.term_destination = TermDestination;
  if (kind != kJpegWriteBuffer) {
    grown.resize(kGrowStep);
    dest.grow = &grown;
    dest.mgr.next_output_byte = grown.data();
    dest.mgr.free_in_buffer = grown.size();
  } else {
    dest.fixed = p->output;
    dest.capacity = p->outputSize;
    dest.mgr.next_output_byte = p->output;
    dest.mgr.free_in_buffer = p->outputSize;
  }

  jpeg_compress_struct cinfo;
  jpeg_std_error(&trap.mgr);
  trap.mgr.error_exit = TrapExit;
  trap.mgr.emit_message = TrapQuiet;
  trap.mgr.output_message = TrapQuietOutput;
  cinfo.err = &trap.mgr;
  const int status = EncodeTrapped(p, &cinfo, &trap, &dest, &band);
  if (status != kJpegWriteOk) return status;
  if (kind == kJpegWriteFile) return WriteWholeFile(p->fileName, grown) ? kJpegWriteOk : kJpegWriteFileError;
  if (kind == kJpegWriteEntropyBuffer) {
    size_t begin = 0, end = 0;
    if (!EntropySpan(grown, &begin, &end)) return kJpegWriteLibraryError;
    if (end - begin > p->outputSize) return kJpegWriteBufferTooSmall;
    std::memcpy(p->output, grown.data() + begin, end - begin);
    p->outputSize = end - begin;
    return kJpegWriteOk;
  }
  p->outputSize = dest.written;
  return kJpegWriteOk;
}

const char* JpegWriteStatusText(int status) {
  switch (status) {
    case kJpegWriteOk:
      return "OK";
    case kJpegWriteBadArguments:
      return "Invalid picture or output";
    case kJpegWriteLibraryError:
      return "JPEG encoder error";
    case kJpegWriteUnsupported:
      return "Unsupported picture layout or output kind";
    case kJpegWriteFileError:
      return "Cannot write the JPEG file";
    case kJpegWriteBufferTooSmall:
      return "Output buffer too small";
    case kJpegWriteUnavailable:
      return "JPEG coding unavailable";
    default:
      return "Unknown JPEG status";
  }
}

}  // namespace qvn::platform::jpeg

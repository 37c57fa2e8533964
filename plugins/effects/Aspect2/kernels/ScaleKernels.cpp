/*
 * Scales image planes vertically, four rows to three or three to four, and supplies the copies and
 * fills used around that step. A caller takes a table from ScalarKernels or Sse2Kernels and picks
 * an entry by plane; the entry binds one geometry to Scale, which walks planes, groups and phases
 * and has Row produce each output row. The tables are constant, so concurrent calls on separate
 * buffers do not disturb each other.
 */
#include "plugins/effects/Aspect2/kernels/ScaleKernels.h"

#include <emmintrin.h>

#include <cstring>

namespace aspect2kernels {

namespace {

// In the order of EPlane, which indexes it. The distance is one whole plane: 360 x 288 = 103680,
// 176 x 144 = 25344.
constexpr CGeometry kGeometries[5] = {
    {720, 72, 0}, {360, 72, 103680}, {360, 36, 51840}, {352, 72, 0}, {176, 36, 25344}};

// One output row from rows u and l.
template <bool Sse2>
void Row(const uint8_t* u, const uint8_t* l, uint8_t* out, int n, uint32_t wu, uint32_t wl) {
  // This branch is required, not just quick: the paired weight 65536 does not fit a 16-bit lane
  // and would become 0 in the SSE2 path.
  if (wl == 0) {
    // (u 65536 + 32768) >> 16 is u.
    std::memcpy(out, u, static_cast<size_t>(n));
    return;
  }
  int i = 0;
  if constexpr (Sse2) {
    const __m128i zero = _mm_setzero_si128();
    // 49152 turns negative as a short, but the bits are the same and the multiplications below
    // give the unsigned product.
    const __m128i vwu = _mm_set1_epi16(static_cast<short>(wu));
    const __m128i vwl = _mm_set1_epi16(static_cast<short>(wl));
    const __m128i round = _mm_set1_epi32(32768);
    // 8 samples: the 32-bit products from their low and high halves.
    auto eight = [&](__m128i a, __m128i b) {
      // Low and high halves interleave into full 32-bit products: 200 x 49152 = 9830400 has high
      // half 150 and low half 0.
      const __m128i alo = _mm_mullo_epi16(a, vwu), ahi = _mm_mulhi_epu16(a, vwu);
      const __m128i blo = _mm_mullo_epi16(b, vwl), bhi = _mm_mulhi_epu16(b, vwl);
      __m128i p0 = _mm_add_epi32(_mm_unpacklo_epi16(alo, ahi), _mm_unpacklo_epi16(blo, bhi));
      __m128i p1 = _mm_add_epi32(_mm_unpackhi_epi16(alo, ahi), _mm_unpackhi_epi16(blo, bhi));
      p0 = _mm_srli_epi32(_mm_add_epi32(p0, round), 16);
      p1 = _mm_srli_epi32(_mm_add_epi32(p1, round), 16);
      // The weights add up to 65536, so a sum is at most 255 after the shift and the signed pack
      // loses nothing.
      return _mm_packs_epi32(p0, p1);
    };
    for (; i + 16 <= n; i += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + i));
      const __m128i lo = eight(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      const __m128i hi = eight(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
    }
    // Needed for the 360-byte rows: 22 x 16 = 352 leaves 8. The other widths are multiples of 16.
    for (; i + 8 <= n; i += 8) {
      const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + i));
      const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l + i));
      const __m128i r = eight(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(r, r));
    }
  }
  // Does the whole row in the scalar form.
  for (; i < n; ++i) out[i] = Blend(u[i], l[i], wu, wl);
}

// Phase p of a group: the first input row (from the group's first) and
// the weights.
template <bool Sse2, int InRows, int OutRows>
void Scale(const uint8_t* src, uint8_t* dst, const CGeometry& g) {
  const size_t w = static_cast<size_t>(g.width);
  // A distance of 0 marks luma, which has a single plane.
  for (int plane = 0; plane < (g.distance != 0 ? 2 : 1); ++plane) {
    const uint8_t* s = src + plane * g.distance;
    uint8_t* d = dst + plane * g.distance;
    for (int k = 0; k < g.groups; ++k) {
      // When reducing, group 2 reads from row 8 and writes from row 6.
      const uint8_t* in = s + static_cast<size_t>(k) * InRows * w;
      uint8_t* out = d + static_cast<size_t>(k) * OutRows * w;
      for (int p = 0; p < OutRows; ++p) {
        int first;
        const uint32_t* weights;
        if constexpr (InRows == 4) {
          first = p;  // rows g, g+1 / g+1, g+2 / g+2, g+3
          weights = kReduceWeights[p];
        } else {
          // Phase 3 reads the first row of the next group. For the last of 72 groups that is row
          // 213 + 3 = 216, the extra row the caller stages.
          first = p == 0 ? 0 : p - 1;  // rows g / g, g+1 / g+1, g+2 / g+2, g+3
          weights = kEnlargeWeights[p];
        }
        Row<Sse2>(in + static_cast<size_t>(first) * w, in + static_cast<size_t>(first + 1) * w, out + p * w, g.width,
                  weights[0], weights[1]);
      }
    }
  }
}

// Makes the geometry a template argument, so that each instance has the plain KernelFn signature.
template <bool Sse2, int InRows, int OutRows, int Plane>
void Member(const uint8_t* src, uint8_t* dst) {
  Scale<Sse2, InRows, OutRows>(src, dst, kGeometries[Plane]);
}

template <bool Sse2>
constexpr CKernels MakeKernels() {
  // The last argument must match the position in the array, since both follow EPlane.
  return {{Member<Sse2, 4, 3, 0>, Member<Sse2, 4, 3, 1>, Member<Sse2, 4, 3, 2>, Member<Sse2, 4, 3, 3>,
           Member<Sse2, 4, 3, 4>},
          {Member<Sse2, 3, 4, 0>, Member<Sse2, 3, 4, 1>, Member<Sse2, 3, 4, 2>, Member<Sse2, 3, 4, 3>,
           Member<Sse2, 3, 4, 4>}};
}

constexpr CKernels kScalar = MakeKernels<false>();
constexpr CKernels kSse2 = MakeKernels<true>();

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

void Fill(uint8_t* dst, uint32_t pattern, size_t count) {
  size_t i = 0;
  // Streaming stores fault on an unaligned address, so such a destination is left wholly to the
  // 4-byte loop.
  if (Aligned16(dst)) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(pattern));
    for (; i + 64 <= count; i += 64)
      for (size_t j = 0; j < 64; j += 16) _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i + j), v);
    // Streaming stores are weakly ordered; the fence puts them before any later store.
    _mm_sfence();
  }
  // Takes what the 64-byte blocks leave: 6480 bytes are 101 blocks and four patterns. A remainder
  // below 4 bytes is not written.
  for (; i + 4 <= count; i += 4) std::memcpy(dst + i, &pattern, 4);
}

}  // namespace

CGeometry GeometryOf(EPlane plane) { return kGeometries[static_cast<int>(plane)]; }

const CKernels& ScalarKernels() { return kScalar; }
const CKernels& Sse2Kernels() { return kSse2; }

size_t CopyAligned384(uint8_t* dst, const uint8_t* src, size_t count) {
  const size_t blocks = count / 384;
  // Aligned loads and stores fault if either pointer is not a multiple of 16.
  for (size_t b = 0; b < blocks; ++b)
    for (size_t j = 0; j < 384; j += 16)
      _mm_store_si128(reinterpret_cast<__m128i*>(dst + b * 384 + j),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(src + b * 384 + j)));
  for (size_t i = blocks * 384; i < count; ++i) dst[i] = src[i];
  return blocks;
}

void CopyTwoPlanes(uint8_t* dst, const uint8_t* src, size_t count, size_t distance) {
  // Copies the planes separately, so the bytes between them in the destination stay as they are.
  std::memcpy(dst, src, count);
  std::memcpy(dst + distance, src + distance, count);
}

void FillPattern32(uint8_t* dst, uint32_t pattern, size_t count) { Fill(dst, pattern, count); }

void FillTwoPlanes32(uint8_t* dst, uint32_t pattern, size_t count, size_t distance) {
  Fill(dst, pattern, count);
  Fill(dst + distance, pattern, count);
}

}  // namespace aspect2kernels

#pragma once

// Fixed-geometry vertical scaling of the planes of 625-line fields: every
// four rows become three (ScaleLines4To3) or every three rows four
// (ScaleLines3To4), by two-tap interpolation in 16-bit fixed point,
// o = (u wu + l wl + 32768) >> 16 with wu + wl = 65536, so flat areas stay
// flat and the copy phases copy. Each member serves one plane geometry;
// a chroma member does U and V in one pass, V lying `distance` bytes after
// U in the source and in the destination alike. The SSE2 and the scalar
// forms give the same bytes. Nothing here allocates or keeps state.

#include <cstddef>
#include <cstdint>

namespace aspect2kernels {

// The plane geometries.
enum class EPlane {
  Luma720,        // 720 x 288 <-> 216
  Chroma422_360,  // 360 x 288 <-> 216, V 103680 bytes after U
  Chroma420_360,  // 360 x 144 <-> 108, V 51840 bytes after U
  Luma352,        // 352 x 288 <-> 216
  Chroma420_176,  // 176 x 144 <-> 108, V 25344 bytes after U
};

struct CGeometry {
  int width;       // bytes per row
  int groups;      // four-row (three-row) groups
  size_t distance; // V after U, 0 for luma
};
CGeometry GeometryOf(EPlane plane);

// The weights of each phase (upper, lower), out of 65536.
inline constexpr uint32_t kReduceWeights[3][2] = {{65536, 0}, {43691, 21845}, {21845, 43691}};
inline constexpr uint32_t kEnlargeWeights[4][2] = {{65536, 0}, {16384, 49152}, {32768, 32768}, {49152, 16384}};

// One output sample.
constexpr uint8_t Blend(uint32_t u, uint32_t l, uint32_t wu, uint32_t wl) {
  return static_cast<uint8_t>((u * wu + l * wl + 32768u) >> 16);
}

// The reduction reads rows 0 .. 4 x groups - 1 and writes 3 x groups rows;
// the enlargement reads rows 0 .. 3 x groups (one past the band: the caller
// stages it) and writes 4 x groups rows. Source and destination do not
// overlap.
using KernelFn = void (*)(const uint8_t* src, uint8_t* dst);
struct CKernels {
  KernelFn reduce[5];   // by EPlane
  KernelFn enlarge[5];
  KernelFn Reduce(EPlane p) const { return reduce[static_cast<int>(p)]; }
  KernelFn Enlarge(EPlane p) const { return enlarge[static_cast<int>(p)]; }
};
const CKernels& ScalarKernels();
const CKernels& Sse2Kernels();

// count / 384 blocks of 384 bytes, then the rest byte by byte; both
// pointers 16-byte aligned. Answers the blocks copied.
size_t CopyAligned384(uint8_t* dst, const uint8_t* src, size_t count);
// count bytes at src and at src + distance to dst and dst + distance.
void CopyTwoPlanes(uint8_t* dst, const uint8_t* src, size_t count, size_t distance);
// The 32-bit pattern over count bytes (a multiple of 4).
void FillPattern32(uint8_t* dst, uint32_t pattern, size_t count);
// The same at dst and dst + distance.
void FillTwoPlanes32(uint8_t* dst, uint32_t pattern, size_t count, size_t distance);

}  // namespace aspect2kernels

#pragma once

#include <cstdint>

// Line kernels shared by the processors: planar 4:2:2 lines to packed lines
// and back. width is the luma sample count of the line (even).

enum class PackOrder { UYVY, YUYV, YVYU };

// Byte offsets of Y0, U, Y1, V inside a 4-byte group.
struct PackPositions {
  int y0, u, y1, v;
};
constexpr PackPositions Positions(PackOrder order) {
  switch (order) {
    case PackOrder::UYVY: return {1, 0, 3, 2};
    case PackOrder::YUYV: return {0, 1, 2, 3};
    default: return {0, 3, 2, 1};  // YVYU
  }
}

using PackLineFn = void (*)(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width);
using UnpackLineFn = void (*)(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int width);

// Plain: one pixel pair at a time, starting at pair first.
template <PackOrder O>
inline void PackPairs(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int firstPair, int pairs) {
  constexpr PackPositions p = Positions(O);
  for (int i = firstPair; i < pairs; ++i) {
    uint8_t* g = out + 4 * i;
    g[p.y0] = y[2 * i];
    g[p.u] = u[i];
    g[p.y1] = y[2 * i + 1];
    g[p.v] = v[i];
  }
}
template <PackOrder O>
inline void UnpackPairs(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int firstPair, int pairs) {
  constexpr PackPositions p = Positions(O);
  for (int i = firstPair; i < pairs; ++i) {
    const uint8_t* g = in + 4 * i;
    y[2 * i] = g[p.y0];
    u[i] = g[p.u];
    y[2 * i + 1] = g[p.y1];
    v[i] = g[p.v];
  }
}

template <PackOrder O>
void PackLine_c(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width) {
  PackPairs<O>(y, u, v, out, 0, width / 2);
}
template <PackOrder O>
void UnpackLine_c(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int width) {
  UnpackPairs<O>(in, y, u, v, 0, width / 2);
}

// 8 pixels per step on 64-bit lanes ("MMX") and 16 per step (SSE2); the
// pixels after the last whole step go pair by pair, in the same byte order.
template <PackOrder O>
void PackLine_mmx(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width);
template <PackOrder O>
void PackLine_sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width);
template <PackOrder O>
void UnpackLine_mmx(const uint8_t* in, uint8_t* y, uint8_t* u, uint8_t* v, int width);

// Key blends. Plain: k = (alpha * key) >> 8, d += ((f - d) * k) >> 8.
// SIMD formula: k = ((alpha >> 1) * key) >> 8, d = sat(d + (((f - d) * k) >> 7)).
void BlendLuma_c(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha);
void BlendLuma_mmx(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha);
// u[i] and v[i] (v = u + distV) keyed by key[2i].
void BlendChroma_c(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV, const uint8_t* key, int n,
                   uint8_t alpha);
void BlendChroma_mmx(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV, const uint8_t* key, int n,
                     uint8_t alpha);

inline uint8_t BlendPlain(uint8_t d, uint8_t f, int k) {
  return static_cast<uint8_t>(d + (((f - d) * k) >> 8));
}
inline uint8_t BlendSimd(uint8_t d, uint8_t f, int k) {
  const int r = d + (((f - d) * k) >> 7);
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

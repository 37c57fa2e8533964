/*
 * Blends a fill over a frame through a key, in place, for packed and planar 4:2:2 bytes. Both
 * loops turn key and alpha into a weight k and pass it to Mix.
 */
#include "plugins/effects/testing/PlainKeyLoop.h"

namespace {
// k is at most (127 x 255) >> 8 = 126, so a full key moves 0 towards 255 only as far as 251.
inline uint8_t Mix(uint8_t d, uint8_t f, int k) {
  const int r = d + (((f - d) * k) >> 7);
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}
}  // namespace

// The three buffers must not overlap, as __restrict promises the compiler.
void PlainKeyPacked(uint8_t* __restrict frame, const uint8_t* __restrict fill, const uint8_t* __restrict key,
                    int pixels, uint8_t alpha) {
  const int half = alpha >> 1;
  for (int p = 0; p + 1 < pixels; p += 2) {
    const int k0 = (half * key[p]) >> 8, k1 = (half * key[p + 1]) >> 8;
    uint8_t* d = frame + 2 * p;
    const uint8_t* f = fill + 2 * p;
    d[0] = Mix(d[0], f[0], k0);
    d[1] = Mix(d[1], f[1], k0);
    d[2] = Mix(d[2], f[2], k1);
    d[3] = Mix(d[3], f[3], k0);
  }
}

void PlainKeyPlanar(uint8_t* __restrict frame, const uint8_t* __restrict fill, const uint8_t* __restrict key,
                    int width, int height, uint8_t alpha) {
  const int half = alpha >> 1;
  const int luma = width * height, chroma = luma / 2;
  for (int i = 0; i < luma; ++i) frame[i] = Mix(frame[i], fill[i], (half * key[i]) >> 8);
  uint8_t* __restrict u = frame + luma;
  uint8_t* __restrict v = u + chroma;
  const uint8_t* fu = fill + luma;
  const uint8_t* fv = fu + chroma;
  for (int i = 0; i < chroma; ++i) {
    const int k = (half * key[2 * i]) >> 8;
    u[i] = Mix(u[i], fu[i], k);
    v[i] = Mix(v[i], fv[i], k);
  }
}

/*
 * Blends a fill into a picture in place, sample by sample, with the full alpha.
 */
#include "imaging/processors/PackedLines.h"

void BlendLuma_c(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) {
  for (int i = 0; i < n; ++i) dst[i] = BlendPlain(dst[i], fill[i], (alpha * key[i]) >> 8);
}

void BlendChroma_c(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV, const uint8_t* key, int n,
                   uint8_t alpha) {
  uint8_t* v = u + distV;
  const uint8_t* fillV = fillU + fillDistV;
  for (int i = 0; i < n; ++i) {
    // At most (255 * 255) >> 8 = 254, twice the SIMD range, hence BlendPlain instead of BlendSimd.
    const int k = (alpha * key[2 * i]) >> 8;
    u[i] = BlendPlain(u[i], fillU[i], k);
    v[i] = BlendPlain(v[i], fillV[i], k);
  }
}

/*
 * Plain loops for a cross-fade and a wipe, both writing their result into the first picture.
 * Neither checks that the second has the same layout and size, so the caller must ensure it.
 */
#include "plugins/effects/testing/PlainMixLoops.h"

#include <cstring>

#include "imaging/frame/FourCC.h"

void PlainCrossFade(CYUVFrame& a, const CYUVFrame& b, int factor) {
  uint8_t* __restrict p = a.buffer;
  const uint8_t* __restrict q = b.buffer;
  const uint32_t n = a.TotalSize();
  const int keep = 128 - factor;
  // Equals p + floor(factor (q - p) / 128) without a negative step for factors 0 to 128: 10 and 9
  // at 64 give 1216 >> 7 = 9.
  for (uint32_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((p[i] * keep + q[i] * factor) >> 7);
}

// Columns before ls come from b, those from ls to le take the colour, and the rest of a stays.
// Needs 0 <= ls <= le <= width, both even, so that luma and chroma edges meet.
void PlainWipe(CYUVFrame& a, const CYUVFrame& b, int ls, int le, uint8_t y, uint8_t cb, uint8_t cr) {
  const size_t w = a.width;
  if (a.fourCC == fourcc::YUY2) {
    for (int r = 0; r < a.height; ++r) {
      uint8_t* row = a.buffer + r * 2 * w;
      std::memcpy(row, b.buffer + r * 2 * w, 2 * static_cast<size_t>(ls));
      for (int x = ls; x < le; ++x) row[2 * x] = y;
      // Counts pixel pairs of 4 bytes: ls 10 and le 14 colour pairs 5 and 6, matching Y at 10 to
      // 13.
      for (int x = ls / 2; x < le / 2; ++x) {
        row[4 * x + 1] = cb;
        row[4 * x + 3] = cr;
      }
    }
    return;
  }
  for (int r = 0; r < a.height; ++r) {
    std::memcpy(a.buffer + r * w, b.buffer + r * w, static_cast<size_t>(ls));
    std::memset(a.buffer + r * w + ls, y, static_cast<size_t>(le - ls));
  }
  const size_t cw = a.chromaWidth;
  for (int plane = 0; plane < 2; ++plane) {
    const size_t base = a.lumaSize + plane * static_cast<size_t>(a.chromaSize);
    for (int r = 0; r < a.chromaHeight; ++r) {
      std::memcpy(a.buffer + base + r * cw, b.buffer + base + r * cw, static_cast<size_t>(ls / 2));
      std::memset(a.buffer + base + r * cw + ls / 2, plane == 0 ? cb : cr, static_cast<size_t>(le / 2 - ls / 2));
    }
  }
}

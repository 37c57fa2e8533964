#pragma once

#include <cstdint>

// The colour tables of the RGB conversions: 256 entries per table, each four
// signed 16-bit values (the fourth 0). YCbCr to RGB entries are (blue, green,
// red, 0) contributions; RGB to YCbCr entries are (y, u, v, 0).
struct ColorEntry {
  int16_t v[4];
};

struct YuvToRgbTables {
  const ColorEntry* L;  // by luma
  const ColorEntry* U;  // by Cb
  const ColorEntry* V;  // by Cr
};

struct RgbToYuvTables {
  const ColorEntry* R;
  const ColorEntry* G;
  const ColorEntry* B;
  bool bFullRange;  // matrix code 8: no luma offset, every clamp 0..255
};

// Matrix code 0..8 (above 8 counts as 8). False for a negative code.
bool ValidMatrixCode(int matrixCode);
// Row 0 BT.709, 1 FCC, 2 BT.601, 3 SMPTE 240M, 4 BT.601 full range.
int MatrixRow(int matrixCode);
YuvToRgbTables GetYuvToRgbTables(int matrixCode);
RgbToYuvTables GetRgbToYuvTables(int matrixCode);

inline uint8_t ClampByte(int x) { return static_cast<uint8_t>(x < 0 ? 0 : (x > 255 ? 255 : x)); }
inline int ClampRange(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }

// One RGB triple to Y, U or V with the clamps of the matrix (16..235 and
// 16..240, or 0..255 for code 8).
inline uint8_t RgbToLuma(const RgbToYuvTables& t, uint8_t r, uint8_t g, uint8_t b) {
  const int y = t.R[r].v[0] + t.G[g].v[0] + t.B[b].v[0];
  return t.bFullRange ? static_cast<uint8_t>(ClampRange(y, 0, 255)) : static_cast<uint8_t>(ClampRange(y + 16, 16, 235));
}
inline uint8_t ClampChroma(const RgbToYuvTables& t, int c) {
  return static_cast<uint8_t>(t.bFullRange ? ClampRange(c, 0, 255) : ClampRange(c, 16, 240));
}
inline uint8_t RgbToCb(const RgbToYuvTables& t, uint8_t r, uint8_t g, uint8_t b) {
  return ClampChroma(t, t.R[r].v[1] + t.G[g].v[1] + t.B[b].v[1] + 128);
}
inline uint8_t RgbToCr(const RgbToYuvTables& t, uint8_t r, uint8_t g, uint8_t b) {
  return ClampChroma(t, t.R[r].v[2] + t.G[g].v[2] + t.B[b].v[2] + 128);
}

// One pixel (blue, green, red) from luma and chroma samples.
inline void YuvToBgr(const YuvToRgbTables& t, uint8_t y, uint8_t u, uint8_t v, uint8_t* out) {
  const ColorEntry& l = t.L[y];
  const ColorEntry& cu = t.U[u];
  const ColorEntry& cv = t.V[v];
  out[0] = ClampByte(l.v[0] + cu.v[0] + cv.v[0]);
  out[1] = ClampByte(l.v[1] + cu.v[1] + cv.v[1]);
  out[2] = ClampByte(l.v[2] + cu.v[2] + cv.v[2]);
}

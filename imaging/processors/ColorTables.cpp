/*
 * Precomputes, for five colour matrices, the contribution of each possible byte value to the RGB
 * and YCbCr results, so that a pixel conversion becomes three lookups, additions and a clamp. The
 * tables are built once, on first use, and callers get pointers into them chosen by matrix code.
 */
#include "imaging/processors/ColorTables.h"

#include <algorithm>
#include <cmath>

namespace {

// r, g and b hold the share of that colour in Y, Cb and Cr, in this order.
struct MatrixCoefficients {
  double kBu, kGu, kGv, kRv;
  double r[3], g[3], b[3];
};

constexpr MatrixCoefficients kMatrices[5] = {
    {2.11236, -0.2131, -0.53277, 1.79311, {0.183, -0.101, 0.439}, {0.614, -0.339, -0.399}, {0.062, 0.439, -0.040}},
    {2.02667, -0.37864, -0.81102, 1.59421, {0.258, -0.148, 0.439}, {0.507, -0.291, -0.370}, {0.094, 0.439, -0.069}},
    {2.0174, -0.3913, -0.81308, 1.59551, {0.257, -0.148, 0.439}, {0.504, -0.291, -0.368}, {0.098, 0.439, -0.071}},
    {2.07866, -0.25781, -0.54255, 1.79382, {0.182, -0.102, 0.439}, {0.602, -0.337, -0.391}, {0.075, 0.439, -0.048}},
    {1.77193, -0.34426, -0.71428, 1.40197, {0.299, -0.16874, 0.5}, {0.587, -0.33126, -0.41869}, {0.114, 0.5, -0.0813}},
};

struct AllTables {
  ColorEntry L[2][256];
  ColorEntry U[5][256];
  ColorEntry V[5][256];
  ColorEntry R[5][256];
  ColorEntry G[5][256];
  ColorEntry B[5][256];

  AllTables() {
    for (int x = 0; x < 256; ++x) {
      // Video range is stretched to full range without clamping: 16 gives 0, 235 gives 255, but 0
      // gives -18 and 255 gives 278. YuvToBgr clamps after the sum.
      const auto l0 = static_cast<int16_t>((x - 16) * 255 / 219);  // integer division truncates toward zero
      L[0][x] = {{l0, l0, l0, 0}};
      L[1][x] = {{static_cast<int16_t>(x), static_cast<int16_t>(x), static_cast<int16_t>(x), 0}};
      for (int m = 0; m < 5; ++m) {
        const MatrixCoefficients& k = kMatrices[m];
        const double c = x - 128;
        U[m][x] = {{static_cast<int16_t>(std::trunc(k.kBu * c)), static_cast<int16_t>(std::trunc(k.kGu * c)), 0, 0}};
        V[m][x] = {{0, static_cast<int16_t>(std::trunc(k.kGv * c)), static_cast<int16_t>(std::trunc(k.kRv * c)), 0}};
        // Rounded per entry, so sums can be off by one: white in row 0 gives 47 + 157 + 16 = 220,
        // which with the offset is 236 and is clamped to 235.
        auto rnd = [x](double f) { return static_cast<int16_t>(std::lround(f * x)); };
        R[m][x] = {{rnd(k.r[0]), rnd(k.r[1]), rnd(k.r[2]), 0}};
        G[m][x] = {{rnd(k.g[0]), rnd(k.g[1]), rnd(k.g[2]), 0}};
        B[m][x] = {{rnd(k.b[0]), rnd(k.b[1]), rnd(k.b[2]), 0}};
      }
    }
  }
};

const AllTables& Tables() {
  static const AllTables t;
  return t;
}

}  // namespace

bool ValidMatrixCode(int matrixCode) { return matrixCode >= 0; }

// Codes 0 to 3 share row 0, 5 and 6 share row 2; out-of-range codes are clamped to the nearest
// end.
int MatrixRow(int matrixCode) {
  static constexpr int kRows[9] = {0, 0, 0, 0, 1, 2, 2, 3, 4};
  return kRows[std::clamp(matrixCode, 0, 8)];
}

YuvToRgbTables GetYuvToRgbTables(int matrixCode) {
  const AllTables& t = Tables();
  const int m = MatrixRow(matrixCode);
  return {t.L[matrixCode >= 8 ? 1 : 0], t.U[m], t.V[m]};
}

RgbToYuvTables GetRgbToYuvTables(int matrixCode) {
  const AllTables& t = Tables();
  const int m = MatrixRow(matrixCode);
  return {t.R[m], t.G[m], t.B[m], matrixCode >= 8};
}


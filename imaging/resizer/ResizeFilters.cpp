/*
 * Turns a resize ratio into tables of 32-bit words that pair source addresses with fixed-point
 * weights. Horizontal builders write a count word, then one entry per two output samples, with
 * weights in units of 1/1024. Vertical builders write a four-word header, then one entry per
 * output line, with weights in units of 1/16384. The bilinear and bicubic paths compute positions
 * directly, while the generic ones let BuildScaledFilter work out taps and positions first and
 * then repack them. Both vertical paths take their geometry from FieldGrid, which handles fields
 * and bands. Failures come back as negative codes, including a failed allocation.
 */
#include "imaging/resizer/ResizeFilters.h"

#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "imaging/resizer/ResizerFourCC.h"

namespace {

// The casts through uint16_t keep the sign bits of a negative lo out of the upper half: Pair(-1,
// 2) is 0x0002FFFF.
uint32_t Pair(int lo, int hi) {
  return static_cast<uint32_t>(static_cast<uint16_t>(lo)) |
         (static_cast<uint32_t>(static_cast<uint16_t>(hi)) << 16);
}
uint32_t Lo(int v) { return static_cast<uint16_t>(v); }

// Output x of a dstW line samples source position x * srcW / dstW.
void MapPosition(uint32_t x, uint32_t srcW, uint32_t dstW, uint32_t& q, double& f) {
  // The product needs 64 bits. With x = 3, srcW = 5 and dstW = 10, p is 15, so q = 1 and f = 0.5.
  // dstW must not be 0, which the callers check first.
  const uint64_t p = static_cast<uint64_t>(x) * srcW;
  q = static_cast<uint32_t>(p / dstW);
  f = static_cast<double>(p % dstW) / dstW;
}

// Rounds to nearest, so a fraction just below 1 can reach 1024; the partner weight 1024 - w is
// then 0 and the two still add up to 1024.
int BilinearWeight(double f) { return static_cast<int>(static_cast<long double>(f) * 1024 + 0.5L); }

}  // namespace

// Line samples get two addresses and two weight pairs per entry; the other kind gets one address
// and two taps, each written twice. The paddings are not used here.
int CBilinearFilter::BuildHorizontalTaps(AlignedBuffer& table, uint32_t base, uint32_t srcW,
                                         uint32_t dstW, int kind, int, int) {
  if (dstW == 0) return -1;
  try {
    // An odd dstW still gets a complete last entry, whose second half is computed for position
    // dstW.
    const uint32_t entries = (dstW + 1) / 2;
    if (kind == kLineSamples) {
      table.ReserveWords(1 + entries * 4);
      uint32_t* w = table.Words();
      *w++ = 1;
      for (uint32_t i = 0; i < dstW; i += 2) {
        uint32_t qa, qb;
        double fa, fb;
        MapPosition(i, srcW, dstW, qa, fa);
        MapPosition(i + 1, srcW, dstW, qb, fb);
        const int wa = BilinearWeight(fa), wb = BilinearWeight(fb);
        *w++ = base + 128 + 2 * qa;
        *w++ = base + 128 + 2 * qb;
        *w++ = Pair(1024 - wa, wa);
        *w++ = Pair(1024 - wb, wb);
      }
    } else {
      table.ReserveWords(1 + entries * 5);
      uint32_t* w = table.Words();
      *w++ = 2;
      for (uint32_t i = 0; i < dstW; i += 2) {
        // One position serves the whole entry. It is measured on the full line at the even output
        // i, and q >> 1 makes it an index of 8-byte units.
        uint32_t q;
        double f;
        MapPosition(i, srcW, dstW, q, f);
        const int wt = BilinearWeight(f);
        *w++ = base + 512 + 8 * (q >> 1);
        *w++ = Lo(1024 - wt);
        *w++ = Lo(1024 - wt);
        *w++ = Lo(wt);
        *w++ = Lo(wt);
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

// Coefficients of the two-parameter (B, C) cubic: p for distances below 1, q for distances from 1
// to 2. The inner piece has no linear term, so there is no p1. With B = C = 1/3 both pieces give
// 1/18 at distance 1, so the curve has no step there.
CBicubicFilter::CBicubicFilter(double B, double C)
    : p0((6 - 2 * B) / 6),
      p2((-18 + 12 * B + 6 * C) / 6),
      p3((12 - 9 * B - 6 * C) / 6),
      q0((8 * B + 24 * C) / 6),
      q1((-12 * B - 48 * C) / 6),
      q2((6 * B + 30 * C) / 6),
      q3((-B - 6 * C) / 6) {}

double CBicubicFilter::Evaluate(double x) const {
  const double a = std::fabs(x);
  if (a < 1) return (p3 * a + p2) * a * a + p0;
  if (a < 2) return ((q3 * a + q2) * a + q1) * a + q0;
  return 0;
}

namespace {
// Weighs the samples q - 1 to q + 2 around a position with fraction f, then divides by their sum
// so that the taps are scaled to unit. With B = C = 1/3, f = 0 and unit 16384 the taps are 910,
// 14564, 910 and 0.
void CubicTaps(const CBicubicFilter& filter, double f, int unit, int t[4]) {
  double k[4];
  for (int j = 0; j < 4; ++j) k[j] = filter.Evaluate(j - 1 - f);
  const double s = k[0] + k[1] + k[2] + k[3];
  for (int j = 0; j < 4; ++j) t[j] = static_cast<int16_t>(static_cast<int>(std::trunc(k[j] * unit / s + 0.5)));
}
}  // namespace

int CBicubicFilter::BuildHorizontalTaps(AlignedBuffer& table, uint32_t base, uint32_t srcW,
                                        uint32_t dstW, int kind, int, int) {
  if (dstW == 0) return -1;
  try {
    const uint32_t entries = (dstW + 1) / 2;
    if (kind == kLineSamples) {
      // An entry is two addresses and four pairs, with the two outputs interleaved: first pair of
      // a, first pair of b, second pair of a, second pair of b. Tap 0 belongs to sample q - 1,
      // hence an offset of 126 where the bilinear table has 128.
      table.ReserveWords(1 + entries * 6);
      uint32_t* w = table.Words();
      *w++ = 2;
      for (uint32_t i = 0; i < dstW; i += 2) {
        uint32_t qa, qb;
        double fa, fb;
        MapPosition(i, srcW, dstW, qa, fa);
        MapPosition(i + 1, srcW, dstW, qb, fb);
        int ta[4], tb[4];
        CubicTaps(*this, fa, 1024, ta);
        CubicTaps(*this, fb, 1024, tb);
        *w++ = base + 126 + 2 * qa;
        *w++ = base + 126 + 2 * qb;
        *w++ = Pair(ta[0], ta[1]);
        *w++ = Pair(tb[0], tb[1]);
        *w++ = Pair(ta[2], ta[3]);
        *w++ = Pair(tb[2], tb[3]);
      }
    } else {
      // One address plus four taps written twice makes nine words. The address starts one 8-byte
      // unit early, 504 instead of 512, for the tap before the position.
      table.ReserveWords(1 + entries * 9);
      uint32_t* w = table.Words();
      *w++ = 4;
      for (uint32_t i = 0; i < dstW; i += 2) {
        uint32_t q;
        double f;
        MapPosition(i, srcW, dstW, q, f);
        int t[4];
        CubicTaps(*this, f, 1024, t);
        *w++ = base + 504 + 8 * (q >> 1);
        for (int j = 0; j < 4; ++j) {
          *w++ = Lo(t[j]);
          *w++ = Lo(t[j]);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

// Computes dstLen rows of filterSize taps, each row scaled to about unit, and the source index of
// each row's first tap. Rows are built in 64-bit fixed point, trimmed to a common width, folded at
// the edges and then quantised. step is the source/target ratio in 16.16 format. Positions are
// stored in 16 bits, so source indices must fit that range.
int BuildScaledFilter(std::vector<int16_t>& taps, std::vector<int16_t>& positions, int& filterSize,
                      uint32_t step, int srcLen, int dstLen, int unit, int flags, int leftPad,
                      int rightPad) {
  if (dstLen <= 0 || srcLen <= 0) return -1;
  try {
    const int factor = (flags & kFilterCubic) ? 4 : (flags & kFilterTriangle) ? 2 : 0;
    int64_t size;
    // When shrinking, the kernel must span more source samples. Cubic from 1920 to 640 gives (7680
    // + 639) / 640 + 1 = 13 taps; enlarging needs 5.
    if (step > 65536)
      size = (static_cast<int64_t>(factor) * srcLen + dstLen - 1) / dstLen + 1;
    else
      size = factor + 1;
    // Keeps a row narrower than the source, so the right-edge fold below cannot yield a negative
    // position. A source of one sample ends in -1 here.
    if (size > srcLen - 2) size = srcLen - 2;
    if (size < 0) return -1;
    std::vector<int64_t> raw(static_cast<size_t>(dstLen) * size);
    std::vector<int64_t> pos(dstLen);
    const int64_t st = step;
    for (int i = 0; i < dstLen; ++i) {
      // s is the centre of output i in units of 1/131072 source sample, and x is the first tap's
      // index. Halving with a triangle (step 131072, 8 to 4) gives s = 65536, or 0.5, for i = 0;
      // with size 5, x is -1.
      const int64_t s = (st - 65536) + static_cast<int64_t>(i) * 2 * st;
      const int64_t x = (s - (size - 2) * 65536) / 131072;
      pos[i] = static_cast<int16_t>(x);
      for (int64_t j = 0; j < size; ++j) {
        // The shift makes 1 << 30 equal a distance of one sample. When shrinking, the distance is
        // then scaled by dstLen / srcLen, which widens the kernel: in the 8 to 4 case 1.5 samples
        // become 0.75, for a triangle weight of 0.25.
        int64_t d = std::llabs((x + j) * 131072 - s) << 13;
        if (step > 65536) d = d * dstLen / srcLen;
        int64_t c = 0;
        if (flags & kFilterCubic) {
          // Both cubic pieces are 0 at distance 1, and the outer one is 0 again at 2. The range
          // checks also keep d * d and dd * d within 64 bits. The overall scale does not matter,
          // because rows are normalised later.
          if (d < (int64_t{1} << 30)) {
            const int64_t dd = (d * d) >> 30;
            const int64_t ddd = (dd * d) >> 30;
            c = 140928618 * ddd - 241591914 * dd + 100663296 * (int64_t{1} << 30);
          } else if (d < (int64_t{1} << 31)) {
            const int64_t dd = (d * d) >> 30;
            const int64_t ddd = (dd * d) >> 30;
            c = 60397974 * (-ddd + 5 * dd - 8 * d + (int64_t{1} << 32));
          }
        } else if (flags & kFilterTriangle) {
          const int64_t t = (int64_t{1} << 30) - d;
          c = t > 0 ? t * (int64_t{1} << 24) : 0;
        }
        raw[static_cast<size_t>(i * size + j)] = c;
      }
    }
    // Trim taps too small to matter on both sides.
    const double cutoff = 0.002 * static_cast<double>(int64_t{1} << 54);
    int64_t newSize = 0;
    // Runs from the last row back because a row may drop leading taps only while its position is
    // below that of the next row, which must already be final. This keeps trimming from moving a
    // row past its successor.
    for (int i = dstLen - 1; i >= 0; --i) {
      int64_t* row = raw.data() + static_cast<size_t>(i * size);
      double sum = 0;
      for (int64_t k = 0; k < size; ++k) {
        sum += static_cast<double>(std::llabs(row[0]));
        if (sum > cutoff) break;
        if (i != dstLen - 1 && pos[i] >= pos[i + 1]) break;
        for (int64_t j = 0; j + 1 < size; ++j) row[j] = row[j + 1];
        row[size - 1] = 0;
        ++pos[i];
      }
      // Counts the taps left after dropping negligible ones from the right, never below one for a
      // non-empty row. The widest row decides the common width.
      int64_t m = size;
      double sum2 = 0;
      for (int64_t j = size - 1; j >= 1; --j) {
        sum2 += static_cast<double>(std::llabs(row[j]));
        if (sum2 > cutoff) break;
        --m;
      }
      if (m > newSize) newSize = m;
    }
    if (newSize >= 256) return -1;
    const int n = static_cast<int>(newSize);
    std::vector<int64_t> rows(static_cast<size_t>(dstLen) * n);
    for (int i = 0; i < dstLen; ++i)
      for (int j = 0; j < n; ++j) rows[static_cast<size_t>(i * n + j)] = raw[static_cast<size_t>(i * size + j)];
    // Fold taps beyond the paddings onto the edge samples.
    for (int i = 0; i < dstLen; ++i) {
      int64_t* row = rows.data() + static_cast<size_t>(i * n);
      // Taps left of sample 0 are added to the first slot. Going upwards is needed, since each tap
      // moves to a lower slot that has already been read. A row that starts within leftPad is left
      // alone, so positions can stay negative.
      if (pos[i] < -leftPad) {
        for (int64_t j = 1; j < n; ++j) {
          const int64_t to = std::max<int64_t>(j + pos[i], 0);
          row[to] += row[j];
          row[j] = 0;
        }
        pos[i] = 0;
      }
      // Mirror case, going downwards. In the 8 to 4 triangle example the last row starts at 5 with
      // weights 0.25, 0.75, 0.75, 0.25; its fourth tap would read sample 8, so the row becomes 0,
      // 0.25, 0.75, 1 starting at 4.
      if (pos[i] + n > static_cast<int64_t>(srcLen) + rightPad) {
        const int64_t shift = pos[i] + n - srcLen;
        for (int64_t j = n - 2; j >= 0; --j) {
          const int64_t to = std::min<int64_t>(j + shift, n - 1);
          row[to] += row[j];
          row[j] = 0;
        }
        pos[i] = srcLen - n;
      }
    }
    taps.assign(static_cast<size_t>(dstLen + 1) * n, 0);
    positions.assign(static_cast<size_t>(dstLen + 1), 0);
    for (int i = 0; i < dstLen; ++i) {
      const int64_t* row = rows.data() + static_cast<size_t>(i * n);
      int64_t sum = 0;
      for (int j = 0; j < n; ++j) sum += row[j];
      // Dividing by sum / unit scales the row, and e carries each rounding error into the next tap
      // so that the total stays at unit. Three equal weights of 1024000 with unit 1024 give 341,
      // 342, 341.
      sum = (sum + unit / 2) / unit;
      int64_t e = 0;
      for (int j = 0; j < n; ++j) {
        const int64_t v = row[j] + e;
        int64_t t = 0;
        if (sum != 0) t = (v > 0 ? v + (sum >> 1) : v - (sum >> 1)) / sum;
        taps[static_cast<size_t>(i * n + j)] = static_cast<int16_t>(t);
        e = v - t * sum;
      }
      positions[i] = static_cast<int16_t>(pos[i]);
    }
    // The extra row repeats the last one for callers that work in output pairs: with an odd width
    // they read one row past dstLen.
    for (int j = 0; j < n; ++j)
      taps[static_cast<size_t>(dstLen * n + j)] = taps[static_cast<size_t>((dstLen - 1) * n + j)];
    positions[dstLen] = positions[dstLen - 1];
    filterSize = n;
  } catch (const std::bad_alloc&) {
    return -1;
  } catch (const std::length_error&) {
    return -1;
  }
  return 0;
}

// Runs BuildScaledFilter on the full widths for line samples and on half widths otherwise, with
// the same step, then packs the rows into the layout of the fixed filters with a variable tap
// count.
int CGenericFilter::BuildHorizontalTaps(AlignedBuffer& table, uint32_t base, uint32_t srcW,
                                        uint32_t dstW, int kind, int leftPad, int rightPad) {
  if (dstW == 0) return -1;
  const uint32_t step =
      static_cast<uint32_t>(((static_cast<uint64_t>(srcW) << 16) + dstW / 2) / dstW);
  std::vector<int16_t> taps, pos;
  int n = 0;
  const uint32_t s = kind == kLineSamples ? srcW : srcW / 2;
  const uint32_t d = kind == kLineSamples ? dstW : dstW / 2;
  if (BuildScaledFilter(taps, pos, n, step, static_cast<int>(s), static_cast<int>(d), 1024, m_flags,
                        leftPad, rightPad) != 0)
    return -1;
  // Pads an odd tap count with zero: five taps fill three pairs, the sixth weight being 0.
  auto tap = [&](uint32_t row, int j) -> int {
    return j < n ? taps[static_cast<size_t>(row) * n + j] : 0;
  };
  try {
    const uint32_t entries = (dstW + 1) / 2;
    if (kind == kLineSamples) {
      const int pairs = (n + 1) / 2;
      table.ReserveWords(1 + static_cast<size_t>(entries) * (2 + 2 * pairs));
      uint32_t* w = table.Words();
      *w++ = static_cast<uint32_t>(pairs);
      // Addresses are summed in signed 64 bits because a position inside the left padding is
      // negative; -1 gives base + 126.
      for (uint32_t i = 0; i < dstW; i += 2) {
        *w++ = static_cast<uint32_t>(static_cast<int64_t>(base) + 128 + 2 * pos[i]);
        *w++ = static_cast<uint32_t>(static_cast<int64_t>(base) + 128 + 2 * pos[i + 1]);
        for (int p = 0; p < pairs; ++p) {
          *w++ = Pair(tap(i, 2 * p), tap(i, 2 * p + 1));
          *w++ = Pair(tap(i + 1, 2 * p), tap(i + 1, 2 * p + 1));
        }
      }
    } else {
      table.ReserveWords(1 + static_cast<size_t>(entries) * (1 + 2 * n));
      uint32_t* w = table.Words();
      *w++ = static_cast<uint32_t>(n);
      for (uint32_t i = 0; i < dstW; i += 2) {
        const uint32_t k = i / 2;
        *w++ = static_cast<uint32_t>(static_cast<int64_t>(base) + 512 + 8 * pos[k]);
        for (int j = 0; j < n; ++j) {
          *w++ = Lo(tap(k, j));
          *w++ = Lo(tap(k, j));
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return 0;
}

namespace {

// The field-adjusted sampling grid of a plane.
// GS, GT, G0 and GY: the whole request's span and output lines, the band's
// first output line in that grid and the band's first source line below the
// grid's (the band itself when the plane is not a band).
struct VerticalGrid {
  // S and T are the source span and output lines, Y0 the first source line and L the number of
  // source lines available. P, off and fieldOffset are in bytes: line distance, first sample and
  // the start of the second field.
  int64_t S, T, Y0, L, P, off, fieldOffset;
  int64_t GS, GT, G0, GY;
};

VerticalGrid FieldGrid(const PlaneGeometry& g, uint32_t fourCC) {
  const int64_t bps = IsPackedFourCC(fourCC) ? 2 : 1;
  const bool band = g.gridSpan != 0;
  VerticalGrid v{g.sourceSpan, g.targetLines, g.firstLine, g.sourceLines, int64_t{g.pitch} * bps,
                 int64_t{g.firstSample} * bps, 0,
                 band ? g.gridSpan : g.sourceSpan, band ? g.gridLines : g.targetLines,
                 band ? g.gridFirstLine : 0, band ? g.gridSourceOffset : 0};
  if (!g.progressive) {
    v.Y0 /= 2;
    // Band edges fall on line pairs of the field picture.
    v.G0 /= 2;
    v.GY /= 2;
    // The first field takes the odd line: five lines split into three and two.
    if (g.firstField) {
      v.S = (v.S + 1) / 2;
      v.L = (v.L + 1) / 2;
      v.T = (v.T + 1) / 2;
      v.GS = (v.GS + 1) / 2;
      v.GT = (v.GT + 1) / 2;
    } else {
      v.S /= 2;
      v.L /= 2;
      v.T /= 2;
      v.GS /= 2;
      v.GT /= 2;
      // The second field starts one picture line down, so this must be read before P is doubled to
      // step over the other field's lines.
      v.fieldOffset = v.P;
      if (v.L == 0) {
        // A plane of one line (4:2:0 chroma of a two-line band) has no
        // second-field line: that field reads the first field's line.
        v.L = 1;
        v.fieldOffset = 0;
      }
    }
    v.P *= 2;
  }
  return v;
}

// Multiplying by 65537 copies the 16-bit tap into both halves of a word, so a tap fills 16 bytes
// with eight equal values. The offset is padded to 16 bytes as well.
void WriteVerticalEntry(uint32_t* w, uint32_t offset, const int* taps, int n) {
  w[0] = offset;
  w[1] = w[2] = w[3] = 0;
  for (int j = 0; j < n; ++j)
    for (int k = 0; k < 4; ++k) w[4 + 4 * j + k] = static_cast<uint32_t>(static_cast<uint16_t>(taps[j])) * 65537u;
}

int BuildFixedVerticalTaps(AlignedBuffer& table, const PlaneGeometry& g, EdgeList& top, EdgeList& bottom,
                           uint32_t fourCC, int n, const CBicubicFilter* cubic, int failure) {
  const VerticalGrid v = FieldGrid(g, fourCC);
  // No output lines, as for the second field of a one-line target, is a success with just a
  // header.
  if (v.T <= 0) {
    try {
      table.ReserveWords(4);
    } catch (const std::bad_alloc&) {
      return failure;
    }
    table.Words()[0] = static_cast<uint32_t>(n);
    return 0;
  }
  if (v.G0 + v.T > v.GT) return failure;  // a band beyond its grid
  try {
    table.ReserveWords(4 + static_cast<size_t>(v.T) * (4 + 4 * n));
  } catch (const std::bad_alloc&) {
    return failure;
  }
  uint32_t* w = table.Words();
  w[0] = static_cast<uint32_t>(n);
  w[1] = w[2] = w[3] = 0;
  w += 4;
  // r is the source line times GT, kept as an integer so that no error builds up over the lines. A
  // band starts at G0 * GS and thus samples the same places as the whole picture would.
  int64_t r = (g.firstField ? 0 : v.GS / 2 - v.GT / 2) + v.G0 * v.GS;
  for (int64_t i = 0; i < v.T; ++i, r += v.GS) {
    int64_t q = r / v.GT;
    // Division truncates towards zero, so negative positions need a floor: r = -2 with GT = 8
    // gives q = -1 and f = 0.75.
    if (r % v.GT != 0 && r < 0) --q;
    const double f = static_cast<double>(r) / static_cast<double>(v.GT) - static_cast<double>(q);
    int64_t line = v.Y0 + q - v.GY - (cubic ? 1 : 0);
    if (line < 0) {
      top.push_back(static_cast<uint32_t>(-line));
      line = 0;
    }
    if (line > v.L - 1) line = v.L - 1;
    if (line + n > v.L) bottom.push_back(static_cast<uint32_t>(v.L - line));
    int taps[4];
    if (cubic) {
      CubicTaps(*cubic, f, 16384, taps);
    } else {
      const int u = static_cast<int16_t>(static_cast<int>(std::trunc(f * 16384 + 0.5)));
      taps[0] = 16384 - u;
      taps[1] = u;
    }
    WriteVerticalEntry(w, static_cast<uint32_t>(line * v.P + v.off + v.fieldOffset), taps, n);
    w += 4 + 4 * n;
  }
  return 0;
}

}  // namespace

int BuildBilinearVerticalTaps(AlignedBuffer& table, const PlaneGeometry& g, EdgeList& top,
                              EdgeList& bottom, uint32_t fourCC) {
  return BuildFixedVerticalTaps(table, g, top, bottom, fourCC, 2, nullptr, -20);
}

int BuildBicubicVerticalTaps(AlignedBuffer& table, const PlaneGeometry& g, EdgeList& top,
                             EdgeList& bottom, uint32_t fourCC) {
  const CBicubicFilter cubic(1.0 / 3, 1.0 / 3);
  return BuildFixedVerticalTaps(table, g, top, bottom, fourCC, 4, &cubic, -21);
}

// Filters for the whole grid and then takes the T rows from G0 on, so a band gets the same taps as
// the undivided picture. The grid check keeps those rows inside the computed ones.
int BuildGenericVerticalTaps(int flags, AlignedBuffer& table, const PlaneGeometry& g, EdgeList& top,
                             EdgeList& bottom, uint32_t fourCC) {
  const VerticalGrid v = FieldGrid(g, fourCC);
  if (v.T <= 0 || v.S <= 0 || v.GS <= 0 || v.G0 + v.T > v.GT) return -1;
  const uint64_t rr = g.firstField ? v.GT / 2 : v.GS / 2;
  const uint32_t step = static_cast<uint32_t>(((static_cast<uint64_t>(v.GS) << 16) + rr) / v.GT);
  std::vector<int16_t> taps, pos;
  int n = 0;
  if (BuildScaledFilter(taps, pos, n, step, static_cast<int>(v.GS), static_cast<int>(v.GT), 16384, flags, 0,
                        0) != 0)
    return -1;
  try {
    table.ReserveWords(static_cast<size_t>(n + 1) * v.T * 4 + 4);
  } catch (const std::bad_alloc&) {
    return -21;
  }
  uint32_t* w = table.Words();
  w[0] = static_cast<uint32_t>(n);
  w[1] = w[2] = w[3] = 0;
  w += 4;
  std::vector<int> rowTaps(static_cast<size_t>(n));
  for (int64_t i = 0; i < v.T; ++i) {
    const int64_t row = v.G0 + i;
    // With zero paddings the taps are already folded at the grid's edges; subtracting GY then
    // makes the line relative to the band, which is how it can become negative.
    int64_t line = static_cast<int16_t>(pos[row] - v.GY + v.Y0);
    if (line < 0) {
      top.push_back(static_cast<uint32_t>(-line));
      line = 0;
    }
    if (line > v.L - 1) line = v.L - 1;
    if (line + n > v.L) bottom.push_back(static_cast<uint32_t>(v.L - line));
    for (int j = 0; j < n; ++j) rowTaps[j] = taps[static_cast<size_t>(row * n + j)];
    WriteVerticalEntry(w, static_cast<uint32_t>(line * v.P + v.off + v.fieldOffset), rowTaps.data(), n);
    w += 4 + 4 * n;
  }
  return 0;
}

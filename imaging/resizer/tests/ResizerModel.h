/*
 * Recomputes in plain integer code what the generated kernels and the converter produce, so that
 * the two pictures can be compared byte for byte. Resize drives the rest: it takes the plan,
 * tables and edge lists from a resizer that has already prepared the same request, then runs
 * Convert, Horizontal and Vertical in the plan's order. The passes hand pictures on through
 * buffers private to the model, and the last one writes to the target given. Picture accesses go
 * through Bytes, which throws when one falls outside its buffer.
 */
#pragma once
// Scalar model of the resizer kernels and the frame converter, written from
// their arithmetic: the oracle for bit-exactness.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "imaging/resizer/FrameConverter.h"
#include "imaging/resizer/ResizerFourCC.h"
#include "imaging/resizer/ResizerPrivate.h"

namespace model {

// The clamp that paddsw and packssdw apply to each lane.
inline int Sat16(int64_t v) { return static_cast<int>(std::clamp<int64_t>(v, -32768, 32767)); }
// The clamp of packuswb: negative values become 0 and large ones 255.
inline uint8_t SatU8(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }
// Tap words hold two signed 16-bit coefficients: in 0xFFFF4000 the low one is 16384 and the high
// one, read by TapHi, is -1.
inline int Tap16(uint32_t w) { return static_cast<int16_t>(w & 0xFFFF); }
inline int TapHi(uint32_t w) { return static_cast<int16_t>(w >> 16); }

// Bounds-checked byte view of a buffer.
struct Bytes {
  uint8_t* p;
  size_t n;
  uint8_t& at(int64_t i) const {
    // The sign is tested first, since a negative index turns into a huge unsigned one. An empty
    // view throws on every access, so its null pointer is never followed.
    if (i < 0 || static_cast<uint64_t>(i) >= n) throw std::out_of_range("model access outside a picture");
    return p[i];
  }
};

// One vertical kernel: out = sat8((sat16 sum of (s*128*c) >> 16) + 15) >> 5.
inline void Vertical(const uint32_t* table, const EdgeList& top, const EdgeList& bottom, const PlaneGeometry& g,
                     uint32_t fourCC, Bytes src, Bytes dst) {
  const int64_t bps = IsPackedFourCC(fourCC) ? 2 : 1;
  // The same frame or field selection as VerticalField makes, repeated here so that an error there
  // shows up as a difference.
  int64_t T = g.targetLines, P = int64_t{g.pitch} * bps;
  int64_t dstStart = int64_t{g.targetFirstLine} * g.targetPitch + g.targetFirstSample, dstStep = g.targetPitch;
  if (!g.progressive) {
    if (g.firstField) {
      T = (T + 1) / 2;
    } else {
      T /= 2;
      dstStart += g.targetPitch;
    }
    P *= 2;
    dstStep *= 2;
  }
  const int n = static_cast<int>(table[0]);
  const int64_t k = static_cast<int64_t>(top.size()), b = static_cast<int64_t>(bottom.size());
  for (int64_t i = 0; i < T; ++i) {
    // Entries start at word 4 and take 4 + 4n words, the kernel's 16 + 16n bytes; for 4 taps that
    // is 20 words.
    const uint32_t* e = table + 4 + i * (4 + 4 * n);
    const int64_t up = i < k ? top[static_cast<size_t>(i)] : 0;
    const int64_t left = i >= T - b ? bottom[static_cast<size_t>(i - (T - b))] : std::numeric_limits<int32_t>::max();
    for (uint32_t x = 0; x < g.widthBytes; ++x) {
      int acc = 0;
      for (int j = 0; j < n; ++j) {
        // Taps that fall above or below the source repeat its first or last line, as in the
        // generator's edge lines.
        const int64_t d = std::max<int64_t>(std::min<int64_t>(std::max<int64_t>(j - up, 0), left - 1), 0);
        const int s = src.at(int64_t{e[0]} + d * P + x);
        // The kernel multiplies by all eight lanes of a tap, while this reads only the first; the
        // two agree only if the table repeats the coefficient in every lane.
        const int c = Tap16(e[4 + 4 * j]);
        // The product fits an int (at most 255 * 128 * 32768 in size), and the shift rounds
        // negative values down, as pmulhw does.
        const int t = (s * 128 * c) >> 16;
        // Clamped after each tap and not once at the end, because the kernel's saturating adds
        // lose the excess at each step.
        acc = j == 0 ? t : Sat16(acc + t);
      }
      // Negative sums end at 0: -40 + 15 = -25, shifted to -1, then clamped.
      acc = Sat16(acc + 15) >> 5;
      dst.at(dstStart + i * dstStep + x) = SatU8(acc);
    }
  }
}

// One horizontal kernel over its temporary lines.
inline void Horizontal(const uint32_t* lt, const uint32_t* ct, const HorizontalGeometry& g, bool chromaPlane,
                       size_t lumaTempBytes, size_t chromaTempBytes, Bytes src, Bytes dst) {
  const bool packed = IsPackedFourCC(g.fourCC), yuy2 = g.fourCC == rsz::YUY2;
  const int64_t bpp = packed ? 2 : 1;
  const bool planarChroma = !packed && chromaPlane;
  // The lines are filled once, before the first line, and the margins are not written afterwards.
  // Taps that reach there read 16 for luma and 128 for chroma, so the real buffers must hold the
  // same values.
  std::vector<int32_t> luma(lumaTempBytes / 2, 16);
  std::vector<int32_t> cells(chromaTempBytes / 4, 128);  // packed chroma: 32-bit values
  std::vector<int32_t> chroma16(chromaTempBytes / 2, 128);
  // A planar chroma plane runs through the chroma buffer as 16-bit samples; packed chroma uses the
  // 32-bit cells instead.
  std::vector<int32_t>& line16 = planarChroma ? chroma16 : luma;
  // Table offsets count bytes, hence the division; at() throws if an entry points past the
  // temporary line.
  auto sample = [&](uint32_t byteOffset, int j) { return line16.at(byteOffset / 2 + static_cast<size_t>(j)); };
  const uint32_t cnt = HorizontalCopyCount(g);
  const int pairs = static_cast<int>(lt[0]);
  const int ctaps = packed ? static_cast<int>(ct[0]) : 0;
  for (uint32_t l = 0; l < g.lines; ++l) {
    const int64_t s0 = (int64_t{g.firstLine} + l) * g.inPitch + (int64_t{g.x} - g.m) * bpp;
    if (packed) {
      for (uint32_t k = 0; k < cnt; ++k) {
        // Index 64 is the kernel's 128-byte margin in 16-bit samples, and 128 for the cells is its
        // 512-byte margin in 32-bit ones.
        luma.at(64 + k) = src.at(s0 + 2 * k + (yuy2 ? 0 : 1));
        cells.at(128 + k) = src.at(s0 + 2 * k + (yuy2 ? 1 : 0));  // cell k/2: U then V
      }
    } else {
      for (uint32_t k = 0; k < cnt; ++k) line16.at(64 + k) = src.at(s0 + k);
    }
    const int64_t d0 = (int64_t{g.outFirstLine} + l) * g.outPitch + int64_t{g.outFirstSample} * bpp;
    auto lumaOut = [&](uint32_t i, bool wrap16) {
      // One entry serves two outputs and takes 2 + 2 * pairs words. Output 5 uses entry 2 with
      // which = 1, so its offset is word 1 and its taps are words 3, 5 and so on.
      const uint32_t* e = lt + 1 + (i / 2) * (2 + 2 * pairs);
      const int which = static_cast<int>(i % 2);
      int64_t sum = 0;
      for (int p = 0; p < pairs; ++p) {
        const uint32_t w = e[2 + 2 * p + which];
        sum += int64_t{sample(e[which], 2 * p)} * Tap16(w) + int64_t{sample(e[which], 2 * p + 1)} * TapHi(w);
      }
      // The cast wraps the sum to 32 bits, as the kernel's paddd does.
      const int64_t v = (static_cast<int32_t>(sum) + 511) >> 10;
      // Packed output wraps to 16 bits before the clamp and planar output saturates, following the
      // different shifts in the kernel.
      return wrap16 ? SatU8(static_cast<int16_t>(v)) : SatU8(Sat16(v));
    };
    if (!packed) {
      for (uint32_t i = 0; i < g.targetWidth; ++i) dst.at(d0 + i) = lumaOut(i, false);
    } else {
      // Packed output is made in whole pixel pairs, so a width of 5 writes 4 pixels.
      for (uint32_t k = 0; k < g.targetWidth / 2; ++k) {
        const uint32_t* e = ct + 1 + k * (1 + 2 * ctaps);
        int64_t u = 0, v = 0;
        for (int t = 0; t < ctaps; ++t) {
          // Each tap moves on by 8 bytes, one U and V cell of two 32-bit values.
          const size_t cell = (e[0] + 8 * t) / 4;
          u += int64_t{cells.at(cell)} * Tap16(e[1 + 2 * t]);
          v += int64_t{cells.at(cell + 1)} * Tap16(e[2 + 2 * t]);
        }
        const uint8_t U = SatU8(static_cast<int16_t>((static_cast<int32_t>(u) + 511) >> 10));
        const uint8_t V = SatU8(static_cast<int16_t>((static_cast<int32_t>(v) + 511) >> 10));
        const uint8_t Y0 = lumaOut(2 * k, true), Y1 = lumaOut(2 * k + 1, true);
        const uint8_t out[4] = {yuy2 ? Y0 : U, yuy2 ? U : Y0, yuy2 ? Y1 : V, yuy2 ? V : Y1};
        for (int b = 0; b < 4; ++b) dst.at(d0 + 4 * k + b) = out[b];
      }
    }
  }
}

// Frame converter: 0 and the rectangle converted, or the converter's code for
// a request it refuses.
inline void Convert(const FrameConversionRequest& q, size_t srcBytes, size_t dstBytes) {
  const uint32_t sf = q.sourceFourCC, tf = q.targetFourCC;
  // A region size of 0 stands for the whole source size.
  uint32_t w = q.regionWidth ? q.regionWidth : q.sourceWidth, h = q.regionHeight ? q.regionHeight : q.sourceHeight;
  // The origin is clamped before the size, so the unsigned subtractions cannot wrap. A region
  // starting at 100 in a source 64 wide gives x = 64 and w = 0, and nothing is converted.
  const uint32_t x = std::min(q.regionX, q.sourceWidth), y = std::min(q.regionY, q.sourceHeight);
  w = std::min(w, q.sourceWidth - x);
  h = std::min(h, q.sourceHeight - y);
  const uint32_t tx = std::min(q.targetX, q.targetWidth), ty = std::min(q.targetY, q.targetHeight);
  w = std::min(w, q.targetWidth - tx);
  h = std::min(h, q.targetHeight - ty);
  const ColourConversion& cv = ColourConversionFor(q.sourceColour, q.targetColour);
  Bytes S{q.source, srcBytes}, D{q.target, dstBytes};
  // Held in 64 bits so that the plane offsets below cannot overflow.
  const uint64_t SW = q.sourceWidth, SH = q.sourceHeight, TW = q.targetWidth, TH = q.targetHeight;
  // Finds the byte at which a chroma plane starts. For an 8x4 I420 picture U is at 32 and V at 40;
  // YV12 swaps the two.
  auto chromaBase = [](uint32_t f, uint64_t W, uint64_t H, int which) -> uint64_t {
    // which 0: U, 1: V
    if (f == rsz::YV12) which ^= 1;
    const uint64_t lines = Is420FourCC(f) ? H / 2 : H;
    return W * H + (which ? lines * (W / 2) : 0);
  };
  for (uint32_t r = 0; r < h; ++r) {
    int64_t sChromaLine = y + r;
    if (Is420FourCC(sf)) sChromaLine = y / 2 + (q.sourceProgressive ? r / 2 : 2 * (r / 4) + r % 2);
    bool writeChroma = true;
    int64_t tChromaLine = ty + r;
    if (Is420FourCC(tf)) {
      // Two luma lines share a chroma line, which is written once: on even lines of a progressive
      // target, on the first two of every four in an interlaced one.
      writeChroma = q.targetProgressive ? r % 2 == 0 : r % 4 < 2;
      tChromaLine = ty / 2 + (q.targetProgressive ? r / 2 : 2 * (r / 4) + r % 2);
    }
    for (uint32_t j = 0; j < w; ++j) {
      // A source without chroma keeps the neutral 128 for U and V.
      int in[3] = {0, 128, 128};
      const int64_t px = x + j, py = y + r;
      if (IsPackedFourCC(sf)) {
        const int64_t base = 2 * (py * SW + px);
        // Both pixels of a pair share U and V, so the address is rounded down to the even pixel.
        const int64_t pair = 2 * (py * SW + (px & ~int64_t{1}));
        const bool yuy2 = sf == rsz::YUY2;
        in[0] = S.at(base + (yuy2 ? 0 : 1));
        in[1] = S.at(pair + (yuy2 ? 1 : 0));
        in[2] = S.at(pair + (yuy2 ? 3 : 2));
      } else {
        in[0] = S.at(py * SW + px);
        if (sf != rsz::ALPH) {
          in[1] = S.at(chromaBase(sf, SW, SH, 0) + sChromaLine * (SW / 2) + x / 2 + j / 2);
          in[2] = S.at(chromaBase(sf, SW, SH, 1) + sChromaLine * (SW / 2) + x / 2 + j / 2);
        }
      }
      // 4:2:2 to 4:2:0: the chroma of two lines of the picture or field.
      if (Is420FourCC(tf) && !Is420FourCC(sf) && sf != rsz::ALPH && writeChroma) {
        // The second chroma line is the next one of the same field, two picture lines down when
        // interlaced.
        const int64_t below = py + (q.targetProgressive ? 1 : 2);
        int b[2];
        for (int k = 0; k < 2; ++k) {
          if (IsPackedFourCC(sf)) {
            const int64_t pair = 2 * (below * SW + (px & ~int64_t{1}));
            b[k] = S.at(pair + (sf == rsz::YUY2 ? 1 : 0) + 2 * k);
          } else {
            b[k] = S.at(chromaBase(sf, SW, SH, k) + (sChromaLine + below - py) * (SW / 2) + x / 2 + j / 2);
          }
        }
        for (int k = 0; k < 2; ++k) {
          int& a = in[1 + k];
          // Progressive lines are averaged with halves rounded up. Fields are weighted 3:1 on the
          // first line of a quartet and 1:3 on the second: 100 and 104 give 101, then 103.
          if (q.targetProgressive) a = (a + b[k] + 1) >> 1;
          else if (r % 4 == 0) a = (3 * a + b[k] + 2) >> 2;
          else a = (a + 3 * b[k] + 2) >> 2;
        }
      }
      // Only the upper end is capped. It bounds the products below, which keep just their low 16
      // bits and would otherwise wrap.
      for (int k = 0; k < 3; ++k) in[k] = std::min<int>(in[k], cv.limits[k]);
      uint8_t out[3];
      for (int row = 0; row < 3; ++row) {
        int acc = 0;
        bool first = true;
        // The string gives the order in which terms are added, and that matters because each sum
        // saturates: 30000 + 5000 - 10000 gives 22767, but 30000 - 10000 + 5000 gives 25000. A
        // character other than Y, U or V adds the row's constant, unmultiplied.
        for (const char* o = cv.order[row]; *o; ++o) {
          const int term = *o == 'Y' ? 0 : *o == 'U' ? 1 : *o == 'V' ? 2 : 3;
          const int c = cv.matrix[row][term];
          const int v = term == 3 ? c : static_cast<int16_t>(in[term] * c);
          acc = first ? v : Sat16(acc + v);
          first = false;
        }
        out[row] = SatU8(acc >> cv.shift);
      }
      const int64_t qx = tx + j, qy = ty + r;
      if (IsPackedFourCC(tf)) {
        const bool yuy2 = tf == rsz::YUY2;
        const int64_t base = 2 * (qy * TW + qx);
        D.at(base + (yuy2 ? 0 : 1)) = out[0];
        // U and V are written once per pair, from the values of its left pixel.
        if (j % 2 == 0) {
          D.at(base + (yuy2 ? 1 : 0)) = out[1];
          D.at(base + (yuy2 ? 3 : 2)) = out[2];
        }
      } else {
        D.at(qy * TW + qx) = out[0];
        if (tf != rsz::ALPH && writeChroma && j % 2 == 0) {
          D.at(chromaBase(tf, TW, TH, 0) + tChromaLine * (TW / 2) + tx / 2 + j / 2) = out[1];
          D.at(chromaBase(tf, TW, TH, 1) + tChromaLine * (TW / 2) + tx / 2 + j / 2) = out[2];
        }
      }
    }
  }
}

// A whole request, following the plan and tables of a prepared resizer.
inline void Resize(const CResizerPrivate& priv, const ResizeImage& s, const ResizeImage& t) {
  const ResizePlan& p = priv.Plan();
  // The 64 spare bytes lie outside the bounds that buffer() hands out, so using them still throws.
  std::vector<uint8_t> inter(priv.IntermediateBytes() + 64), conv(priv.ConversionBytes() + 64);
  const size_t sBytes = PictureBytes(s.fourCC, s.width, s.height), tBytes = PictureBytes(t.fourCC, t.width, t.height);
  auto buffer = [&](PassBuffer b) -> Bytes {
    switch (b) {
      case PassBuffer::Source: return {s.data, sBytes};
      case PassBuffer::Target: return {t.data, tBytes};
      case PassBuffer::Intermediate: return {inter.data(), priv.IntermediateBytes()};
      case PassBuffer::Conversion: return {conv.data(), priv.ConversionBytes()};
    }
    return {nullptr, 0};
  };
  auto plane = [&](const PassPicture& pic, int i) {
    Bytes b = buffer(pic.buffer);
    // An offset past the end leaves a size of 0 instead of wrapping. The view runs to the end of
    // the whole buffer, so a write that strays into the next plane does not throw and shows only
    // in the comparison.
    const uint64_t off = PlaneOffset(p.layout, pic.width, pic.height, i);
    return Bytes{b.p + off, b.n - std::min<uint64_t>(off, b.n)};
  };
  // A copy of the resizer's own request, of which only the two pointers are replaced, so the
  // rectangles and colours are those it used.
  FrameConversionRequest q = priv.ConversionRequest();
  // Without a scaling pass the conversion is the whole job and writes straight to the target.
  if (p.placement == 1) {
    q.source = s.data;
    q.target = p.passes ? conv.data() : t.data;
    Convert(q, sBytes, p.passes ? priv.ConversionBytes() : tBytes);
  }
  const bool packed = IsPackedFourCC(p.layout);
  auto horizontal = [&] {
    // Table 0 filters luma and table 1 both chroma planes; in a packed layout the single plane
    // uses the two together.
    for (int i = 0; i < p.planes; ++i)
      Horizontal(priv.Table(i > 0 ? 1 : 0).Words(), packed ? priv.Table(1).Words() : nullptr,
                 p.horizontal[static_cast<size_t>(i)], i > 0, priv.LumaTempBytes(), priv.ChromaTempBytes(),
                 plane(p.hIn, i), plane(p.hOut, i));
  };
  auto vertical = [&] {
    for (int set = 0; set < 2; ++set) {
      // An interlaced source runs both sets, one per field. A progressive one runs a single set:
      // set 0 if firstField is nonzero, set 1 otherwise.
      if (s.progressive && (set == 0) != (s.firstField != 0)) continue;
      for (int i = 0; i < p.planes; ++i) {
        // Packed layouts use tables 2 and 10; planes 0 to 2 of planar ones use 3 to 5 for set 0
        // and 11 to 13 for set 1.
        const int slot = packed ? (set ? 10 : 2) : (set ? 11 : 3) + i;
        Vertical(priv.Table(slot).Words(), priv.TopEdges(set, i), priv.BottomEdges(set, i),
                 p.vertical[static_cast<size_t>(set)][static_cast<size_t>(i)], p.layout, plane(p.vIn, i),
                 plane(p.vOut, i));
      }
    }
  };
  if (p.verticalFirst) {
    if (p.passes & 2) vertical();
    if (p.passes & 1) horizontal();
  } else {
    if (p.passes & 1) horizontal();
    if (p.passes & 2) vertical();
  }
  // Conversion comes last here and reads what the passes left in the conversion buffer.
  if (p.placement == 2) {
    q.source = conv.data();
    q.target = t.data;
    Convert(q, priv.ConversionBytes(), tBytes);
  }
}

}  // namespace model

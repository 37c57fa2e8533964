#pragma once

#include <cstdint>

#include "imaging/frame/FourCC.h"

// The layouts of the resizer and the frame converter.
namespace rsz {
using fourcc::ALPH;
using fourcc::I420;
using fourcc::UYVY;
using fourcc::YUY2;
using fourcc::YV12;
using fourcc::YV16;
}  // namespace rsz

inline bool IsResizerFourCC(uint32_t f) {
  return f == rsz::I420 || f == rsz::YV12 || f == rsz::YV16 || f == rsz::ALPH || f == rsz::YUY2 ||
         f == rsz::UYVY;
}
inline bool IsPackedFourCC(uint32_t f) { return f == rsz::YUY2 || f == rsz::UYVY; }
inline bool Is420FourCC(uint32_t f) { return f == rsz::I420 || f == rsz::YV12; }
inline bool IsPlanarChromaFourCC(uint32_t f) { return f == rsz::I420 || f == rsz::YV12 || f == rsz::YV16; }

// Picture size in bytes (lines carry no padding).
inline uint64_t PictureBytes(uint32_t f, uint64_t w, uint64_t h) {
  if (Is420FourCC(f)) return w * h + (h / 2) * (w / 2) * 2;
  if (f == rsz::ALPH) return w * h;
  // Packed lines are 2 * w bytes: w * h + h * (w / 2) * 2 would leave the
  // last line of an odd-width picture short.
  if (IsPackedFourCC(f)) return 2 * w * h;
  return h * w + h * (w / 2) * 2;
}

// Offset of plane p (0 luma, 1 first chroma as I420 addresses it, 2 second).
inline uint64_t PlaneOffset(uint32_t f, uint64_t w, uint64_t h, int p) {
  if (p == 0) return 0;
  const uint64_t cw = w / 2, chLines = Is420FourCC(f) ? h / 2 : h;
  const uint64_t first = w * h, second = w * h + cw * chLines;
  if (f == rsz::YV12) return p == 1 ? second : first;
  return p == 1 ? first : second;
}

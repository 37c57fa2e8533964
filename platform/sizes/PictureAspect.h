#pragma once

// The aspect code of a picture (2 for 4:3, 3 for 16:9, 0 unknown) from what
// a file says of its shape: a pixel aspect pair with the stored size, a
// display ratio, or a DV frame's own display mode. Tools write the same
// shape with different pairs (64:45 and 118:81 are both a 16:9 PAL frame,
// 16:15 and 59:54 both a 4:3 one), so a pair is judged by the display ratio
// it gives, never matched against a list. Header only, for every layer.

#include <cstddef>
#include <cstdint>

namespace qvn::platform {

inline constexpr std::uint8_t kAspectUnknown = 0;
inline constexpr std::uint8_t kAspect4x3 = 2;
inline constexpr std::uint8_t kAspect16x9 = 3;

// The nearer of 4:3 and 16:9 to the display ratio NUM:DEN (the border is
// their geometric mean, 8:sqrt(27), about 1.54); unknown for a ratio of
// nothing.
constexpr std::uint8_t AspectCodeOfDisplayRatio(std::uint64_t num, std::uint64_t den) {
  if (num == 0 || den == 0) return kAspectUnknown;
  // num/den > 8/sqrt(27)  <=>  27 num^2 > 64 den^2; the border is
  // irrational, so no pair lies on it and doubles decide every side.
  const double n = static_cast<double>(num), d = static_cast<double>(den);
  return 27.0 * n * n > 64.0 * d * d ? kAspect16x9 : kAspect4x3;
}

// The same of a ratio given as a number (an MXF descriptor's rational read
// as one).
constexpr std::uint8_t AspectCodeOfDisplayRatio(double ratio) {
  if (!(ratio > 0)) return kAspectUnknown;
  return 27.0 * ratio * ratio > 64.0 ? kAspect16x9 : kAspect4x3;
}

// A WIDTH x HEIGHT picture whose pixels are H:V wide (QuickTime's "pasp",
// MPEG-4's sample aspect).
constexpr std::uint8_t AspectCodeOfPixelAspect(std::uint32_t h, std::uint32_t v, std::uint32_t width,
                                               std::uint32_t height) {
  return AspectCodeOfDisplayRatio(std::uint64_t{h} * width, std::uint64_t{v} * height);
}

// A standard DIF frame's display mode: the VAUX source control pack (0x61)
// of the first sequence, where every DV, DVCPRO and DVCPRO 50 frame has it;
// its display-select bits say 16:9 with bit 1 (2, and 7 in the 50 Mbit/s
// layout), else 4:3. Unknown when the frame holds no such pack there.
constexpr std::uint8_t DvFrameAspectCode(const std::uint8_t* frame, std::size_t size) {
  if (frame == nullptr || size <= 455 || frame[453] != 0x61) return kAspectUnknown;
  return (frame[455] & 0x02) != 0 ? kAspect16x9 : kAspect4x3;
}

}  // namespace qvn::platform

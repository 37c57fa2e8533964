#pragma once

#include <cstdint>

// Layout codes: four characters, the first in the lowest byte ('YUY2' is
// 0x32595559).
constexpr uint32_t MakeFourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

namespace fourcc {
inline constexpr uint32_t YYUV = MakeFourCC("YYUV");
inline constexpr uint32_t I420 = MakeFourCC("I420");
inline constexpr uint32_t YY2F = MakeFourCC("YY2F");
inline constexpr uint32_t YUY2 = MakeFourCC("YUY2");
inline constexpr uint32_t YUYV = MakeFourCC("YUYV");
inline constexpr uint32_t YUNV = MakeFourCC("YUNV");
inline constexpr uint32_t V422 = MakeFourCC("V422");
inline constexpr uint32_t UYVY = MakeFourCC("UYVY");
inline constexpr uint32_t UYNV = MakeFourCC("UYNV");
inline constexpr uint32_t YVYU = MakeFourCC("YVYU");
inline constexpr uint32_t YU2F = MakeFourCC("YU2F");
inline constexpr uint32_t UY16 = MakeFourCC("UY16");
inline constexpr uint32_t YV12 = MakeFourCC("YV12");
inline constexpr uint32_t YV16 = MakeFourCC("YV16");
inline constexpr uint32_t ALPH = MakeFourCC("ALPH");
}  // namespace fourcc

/*
 * Names the pixel format codes as compile-time 32-bit constants and brings MakeFourCC into the
 * global namespace of every file that includes it.
 */
#pragma once

#include <cstdint>

#include "platform/codec/FourCC.h"

using qvn::platform::codec::MakeFourCC;

namespace fourcc {
// The benchmarks allocate planar 4:2:2 frames under this code and packed ones under YUY2.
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

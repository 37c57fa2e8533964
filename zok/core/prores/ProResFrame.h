#pragma once

// The frame rules of the library: the buffer size of a frame and the frame
// container written around the coder's pictures.

#include <cstdint>
#include <vector>

namespace prores {

inline constexpr uint32_t kApch = 0x61706368;  // 422 HQ
inline constexpr uint32_t kApcn = 0x6170636E;  // 422
inline constexpr uint32_t kApcs = 0x61706373;  // 422 LT
inline constexpr uint32_t kApco = 0x6170636F;  // 422 Proxy
inline constexpr uint32_t k2vuy = 0x32767579;

// Frame size word, "icpf" and the 148-byte frame header.
inline constexpr int kFrameOverhead = 8 + 148;
// Zero bytes at least after the pictures.
inline constexpr int kMinPadding = 50;

// Output bytes a frame of this type and size needs (a multiple of 4096).
uint32_t CompressedBufferSize(uint32_t codecType, int width, int height);
inline uint32_t NominalSize(uint32_t bufferSize) { return static_cast<uint32_t>(uint64_t{bufferSize} * 8 / 9); }

// The coder's profile of a type (0 Proxy ... 3 HQ), -1 for an unknown type.
int ProfileOf(uint32_t codecType);
// The code of a source pixel format in the frame header.
uint8_t PixelFormatCode(uint32_t pixelFormat);

struct FrameFields {
  int width = 0;
  int height = 0;
  int interlace = 0;
  uint8_t colourPrimaries = 2;
  uint8_t transfer = 2;
  uint8_t matrix = 2;
  uint32_t pixelFormat = k2vuy;
};

// Our frame around the pictures of CODED (a frame as libavcodec writes it):
// size word, "icpf", our header with CODED's quantisation matrices, the
// pictures, then 50 to 65 zero bytes to a multiple of 16 when they fit. The
// frame's length, or -1 when CODED is malformed or its pictures do not fit.
int WrapFrame(const std::vector<uint8_t>& coded, const FrameFields& fields, uint8_t* out, int capacity);

}  // namespace prores

#pragma once

// Decoders of still pictures from their file bytes into 32-bit BGRA, top line
// first, four bytes per pixel and no line padding. Every decoder answers 0 for
// success and its own failure code otherwise; none throws, none reads outside
// the bytes it was given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace qvn::stills {

// Picture types of a still file.
enum StillType : int {
  kStillUnknown = 0,
  kStillBmp = 1,
  kStillJpeg = 2,
  kStillTiff = 3,
  kStillTga = 4,
  kStillRawYuv8 = 5,
  kStillRawUvy16 = 7,
  kStillRawYyuv = 8,
  kStillRawYy2f = 9,
  kStillRawYu2f = 10,
  kStillPng = 20,
  kStillMovie = 100,
};

struct StillPicture {
  int width = 0;
  int height = 0;
  bool fourChannels = false;  // the source carried an alpha channel
  std::vector<uint8_t> bgra;  // width * height * 4
  std::string error;          // the text of a failure
};

// The largest picture any decoder makes: 8192 x 8192.
inline constexpr int kMaxStillSide = 8192;

// The type named by the path (substring tests) or, failing that, by the first
// bytes of the file's data.
StillType StillTypeByName(const std::string& path);
StillType StillTypeBySignature(std::span<const uint8_t> head);

// BMP: 24 or 32 bits, uncompressed (or bit fields for 32); 2 for any other
// layout, 3 for data shorter than its lines.
int DecodeBmp(std::span<const uint8_t> data, StillPicture& out);
// TGA: types 2 and 10, 24 or 32 bits; -2 a short header, 1 another type or
// depth, 2 short uncompressed data. An odd width loses its last column.
int DecodeTga(std::span<const uint8_t> data, StillPicture& out);
// PNG: 8-bit RGB or RGBA at most 1920 x 1080; -1 for anything else.
int DecodePng(std::span<const uint8_t> data, StillPicture& out);
// TIFF (any layout libtiff reads as RGBA, contiguous samples only); -1 on failure.
int DecodeTiff(std::span<const uint8_t> data, StillPicture& out);
// JPEG, baseline or progressive; its size from the decoder's header read.
// 1 no JPEG header, 2 a failed decode.
int DecodeJpeg(std::span<const uint8_t> data, StillPicture& out);

// One decoder by type (BMP, JPEG, TIFF, TGA, PNG); 1 for another type.
int DecodeStill(StillType type, std::span<const uint8_t> data, StillPicture& out);

// The alpha byte copied to blue, green and red of every pixel.
void AlphaToGrey(StillPicture& picture);

// The whole file, or false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit = SIZE_MAX);

}  // namespace qvn::stills

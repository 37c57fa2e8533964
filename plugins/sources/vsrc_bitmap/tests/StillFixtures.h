#pragma once

// Still pictures for the tests: a known BGRA picture written as BMP and TGA
// by hand, and as PNG, TIFF and JPEG by ffmpeg and cjpeg.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace stillfx {

struct Bgra {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> px;  // top line first
  uint8_t* At(int x, int y) { return px.data() + (static_cast<size_t>(y) * width + x) * 4; }
  const uint8_t* At(int x, int y) const { return px.data() + (static_cast<size_t>(y) * width + x) * 4; }
};

// Gentle gradients in every channel, alpha included.
Bgra Gradient(int width, int height);
Bgra Flat(int width, int height, uint8_t b, uint8_t g, uint8_t r, uint8_t a = 255);

std::string Bmp(const Bgra& p, int bits);
// bits 24 or 32; rle: type 10 with runs and literals; topDown: bit 5 set.
std::string Tga(const Bgra& p, int bits, bool rle, bool topDown);

// Through ffmpeg from raw BGRA: "png" (rgba), "png24" (rgb24), "tiff",
// "jpeg" (baseline); "progressive" through cjpeg. Empty when the tool failed.
bool Encode(const Bgra& p, const std::string& kind, const std::filesystem::path& out);

// ffmpeg's yuv422p of a picture file (planes Y, U, V of width x height).
std::vector<uint8_t> FfmpegYuv422(const std::filesystem::path& picture);

}  // namespace stillfx

/*
 * Reads picture width and height straight from the compressed bytes; the height reader also calls
 * the width reader to tell whole frames from single fields.
 */
#include "plugins/encoders/enc_mjpeg/MjpegFrameSize.h"

namespace VrkEncoder {

namespace {

// One past byte 531, the highest offset the four-band readers touch.
constexpr std::size_t kBandHeaderEnd = 532;

// The offset of the first FF C0, or size when there is none.
std::size_t FindSof0(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 0; i + 1 < size; ++i)
    if (data[i] == 0xFF && data[i + 1] == 0xC0) return i;
  return size;
}

int Sof0Field(const std::uint8_t* data, std::size_t size, std::size_t offset) {
  if (data == nullptr) return 0;
  const std::size_t at = FindSof0(data, size);
  if (at >= size || at + offset + 1 >= size) return 0;
  return data[at + offset] << 8 | data[at + offset + 1];
}

}  // namespace

int MjpegPictureWidth(const std::uint8_t* data, std::size_t size, bool multiBand) {
  if (multiBand) return data != nullptr && size >= kBandHeaderEnd ? (data[524] << 8 | data[531]) * 4 : 0;
  return Sof0Field(data, size, 7);
}

int MjpegPictureHeight(const std::uint8_t* data, std::size_t size, bool multiBand) {
  int h = 0;
  if (multiBand) h = data != nullptr && size >= kBandHeaderEnd ? (data[526] << 8 | data[525]) : 0;
  else h = Sof0Field(data, size, 5);
  // A 540-line field 1920 wide gives 1080; a height that could not be read stays 0 when doubled.
  return h == 720 || MjpegPictureWidth(data, size, multiBand) == 360 ? h : 2 * h;
}

}  // namespace VrkEncoder

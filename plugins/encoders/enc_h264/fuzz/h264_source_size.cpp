// The source size of a compressed AVC-Intra frame over arbitrary bytes:
// width and height are either both found or both refused.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "plugins/encoders/enc_h264/H264Encoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static VrkEncoder::CH264Encoder encoder;
  const int n = static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size);
  int width = 0, height = 0;
  try {
    width = encoder.GetSrcWidth(data, n);
  } catch (const std::invalid_argument&) {
  }
  try {
    height = encoder.GetSrcHeight(data, n);
  } catch (const std::invalid_argument&) {
  }
  if ((width == 0) != (height == 0)) std::abort();
  if (width != 0 && (width < 960 || width > 1920 || (height != 720 && height != 1080))) std::abort();
  return 0;
}

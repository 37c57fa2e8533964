// The SOF0 and four-band header reads of a compressed M-JPEG picture over
// arbitrary bytes; the first byte chooses the layout.

#include <cstddef>
#include <cstdint>

#include "plugins/encoders/enc_mjpeg/MjpegFrameSize.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool bands = (data[0] & 1) != 0;
  volatile int w = VrkEncoder::MjpegPictureWidth(data + 1, size - 1, bands);
  volatile int h = VrkEncoder::MjpegPictureHeight(data + 1, size - 1, bands);
  (void)w;
  (void)h;
  return 0;
}

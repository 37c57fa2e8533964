// The movie sample decoders on outside bytes: the first byte picks the
// decoder (32-bit or 24-bit Animation, TGA frame) and the picture size, the
// rest is the sample, applied twice to the same picture.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "plugins/sources/vsrc_bitmap/QTRLEVideoReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 3;
  const int width = 2 + 2 * ((data[0] >> 2) & 0x1F);
  const int height = 1 + ((data[0] >> 4) & 0x0F) * 9;
  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 4, 0);
  for (int pass = 0; pass < 2; ++pass) {
    if (kind == 2)
      qvn::stills::DecodeTgaSample(data + 1, size - 1, picture.data(), width, height);
    else
      qvn::stills::DecodeAnimationSample(data + 1, size - 1, kind == 0 ? 32 : 24, picture.data(), width, height);
  }
  return 0;
}

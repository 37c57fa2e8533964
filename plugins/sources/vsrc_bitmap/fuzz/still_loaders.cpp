// The still decoders on outside bytes: the first byte picks the decoder
// (BMP, JPEG, TIFF, TGA, PNG), the rest is the file.
#include <cstddef>
#include <cstdint>

#include "plugins/sources/vsrc_bitmap/StillLoaders.h"

using namespace qvn::stills;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr StillType kTypes[] = {kStillBmp, kStillJpeg, kStillTiff, kStillTga, kStillPng};
  const StillType type = kTypes[data[0] % 5];
  const std::span<const uint8_t> file(data + 1, size - 1);
  StillTypeBySignature(file);
  StillPicture picture;
  if (DecodeStill(type, file, picture) == 0) {
    // A success always describes its whole buffer.
    if (picture.bgra.size() != static_cast<size_t>(picture.width) * picture.height * 4) __builtin_trap();
    AlphaToGrey(picture);
  }
  return 0;
}

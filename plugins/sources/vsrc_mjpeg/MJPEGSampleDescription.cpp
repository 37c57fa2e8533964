/*
 * Picks picture size, frame coding and field order out of raw description bytes by matching
 * four-character tags at every offset, without following the atoms' structure.
 */
#include "plugins/sources/vsrc_mjpeg/MJPEGSampleDescription.h"

#include <cstring>

namespace qvn::sources::mjpeg {

SampleDescription ScanSampleDescription(const uint8_t* data, size_t size) {
  SampleDescription d;
  if (data == nullptr) return d;
  auto sizeAt = [&](size_t tag) {
    // Tag and size fields need 32 bytes; a shorter rest leaves width and height unchanged.
    if (tag + 32 > size) return;
    d.width = (data[tag + 28] << 8) | data[tag + 29];
    d.height = (data[tag + 30] << 8) | data[tag + 31];
  };
  for (size_t i = 0; i + 4 < size; ++i) {
    const uint8_t* p = data + i;
    if (std::memcmp(p, "jpeg", 4) == 0) {
      d.frameCoded = true;
      sizeAt(i);
      break;
    }
    if (std::memcmp(p, "mjpa", 4) == 0) {
      sizeAt(i);
      continue;
    }
    if (std::memcmp(p, "fiel", 4) == 0) {
      if (i + 6 <= size) d.topFieldFirst = p[4] == 0x02 && p[5] == 0x01;
      break;
    }
  }
  return d;
}

}  // namespace qvn::sources::mjpeg

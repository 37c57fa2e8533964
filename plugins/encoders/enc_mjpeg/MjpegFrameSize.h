#pragma once

// The frame size of a compressed M-JPEG picture, from its own bytes only:
// the first SOF0 segment, or the four-band header (width / 4 at bytes 524
// and 531, lines at 526 and 525). 0 when the bytes do not hold the field.

#include <cstddef>
#include <cstdint>

namespace VrkEncoder {

int MjpegPictureWidth(const std::uint8_t* data, std::size_t size, bool multiBand);
// The frame's lines: a coded field holds half of them, except a 720-line
// picture or a 360-wide one.
int MjpegPictureHeight(const std::uint8_t* data, std::size_t size, bool multiBand);

}  // namespace VrkEncoder

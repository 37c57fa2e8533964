#pragma once

// Whole JPEG images (baseline or progressive) from memory into 32-bit BGRx.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qvn::platform::jpeg {

// The image's size from the decoder's header read: 0, or -2 when the data
// holds no readable JPEG header.
int JpegReadSize(const uint8_t* data, size_t size, int* width, int* height);

// The image into out (width * height * 4 bytes, blue, green, red and a fourth
// byte of no meaning, top line first). 0; -1 missing data; -2 the library
// refused the data; -3 an image larger than maxSide on a side.
int JpegDecodeBgrx(const uint8_t* data, size_t size, int maxSide, std::vector<uint8_t>& out, int* width,
                   int* height);

}  // namespace qvn::platform::jpeg

#pragma once

// The bytes around an IMX picture as the readers hand them out: an optional
// KLV wrapper (a SMPTE universal label, the value's 3-byte length at bytes
// 17 to 19, the value from byte 20) and the maker's private data blocks
// (FF FE FD FC, then the block's length in 128-byte units at bytes 6 and 7).

#include <cstdint>

namespace qvn::sources::imx {

inline constexpr int kNoPicture = 2;  // malformed wrapper or no sequence header

// Finds the MPEG-2 picture inside SIZE bytes at DATA: OFFSET and LENGTH
// receive where it lies. RESERVE bytes must stay free after the picture
// (for the sequence end code). 0, or kNoPicture for a KLV length past the
// data, a private block shorter than 8 bytes, of length 0 or past the
// bytes left, or bytes that do not begin with a sequence header.
int LocatePicture(const uint8_t* data, uint32_t size, uint32_t reserve, uint32_t* offset, uint32_t* length);

}  // namespace qvn::sources::imx

#pragma once

// The maker's private data blocks in front of a compressed picture: FF FE FD
// FC, then the block's length in 128-byte units at bytes 6 and 7.

#include <cstdint>

namespace qvn::sources {

// The bytes the blocks in front of SIZE bytes at DATA take, or -1 for a
// block shorter than 8 bytes, of length 0 or longer than the bytes left.
inline int64_t StripPrivateBlocks(const uint8_t* data, uint32_t size) {
  uint64_t at = 0;
  while (size - at >= 4 && data[at] == 0xFF && data[at + 1] == 0xFE && data[at + 2] == 0xFD && data[at + 3] == 0xFC) {
    if (size - at < 8) return -1;
    const uint64_t block = ((static_cast<uint64_t>(data[at + 6]) << 8) | data[at + 7]) * 128u;
    if (block == 0 || block > size - at) return -1;
    at += block;
  }
  return static_cast<int64_t>(at);
}

}  // namespace qvn::sources

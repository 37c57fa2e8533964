#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace riff_test {

// The little-endian 32-bit number at `at` of a written file's bytes.
inline uint32_t Le32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | (uint32_t(uint8_t(s[at + 1])) << 8) | (uint32_t(uint8_t(s[at + 2])) << 16) |
         (uint32_t(uint8_t(s[at + 3])) << 24);
}

}  // namespace riff_test

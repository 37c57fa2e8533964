#pragma once

#include <cstdint>

namespace qvn::platform::codec {

// Layout and codec codes: four characters, the first in the lowest byte
// ('YUY2' is 0x32595559).
constexpr uint32_t MakeFourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24);
}

static_assert(MakeFourCC("YUY2") == 0x32595559u);

}  // namespace qvn::platform::codec

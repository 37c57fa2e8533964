#pragma once
// Wire bytes the tests write by hand: a big-endian 32-bit number.

#include <cstdint>
#include <string>

namespace amtwire {

inline std::string I32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

}  // namespace amtwire

#pragma once

// Byte building for the KLV writer: big-endian fields, BER lengths, local
// sets with two-byte tags. Internal to the toolkit stand-in.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/mxf/KlvBytes.h"

namespace qvn::platform::mxftk::klv {

using UL = std::array<uint8_t, 16>;
using Umid = std::array<uint8_t, 32>;

using Bytes = Vrk_Mxf::KlvBytes;

inline size_t BerSize(uint64_t n) { return n < (1u << 24) ? 4 : 9; }

using LocalSet = Vrk_Mxf::KlvLocalSet;

inline UL MakeUL(std::initializer_list<uint8_t> bytes) {
  UL u{};
  size_t i = 0;
  for (const uint8_t b : bytes) {
    if (i < 16) u[i++] = b;
  }
  return u;
}

// Labels, keys and local tags come from the one MXF dictionary.
using namespace Vrk_Mxf::Dictionary;

// A version 4 UUID; `seed` tells the threads' generators apart.
inline UL NewUid(uint64_t seed) {
  thread_local std::mt19937_64 rng(std::random_device{}() ^ (seed << 32));
  UL u{};
  for (size_t i = 0; i < 16; i += 8) {
    const uint64_t r = rng();
    for (size_t j = 0; j < 8; ++j) u[i + j] = static_cast<uint8_t>(r >> (8 * j));
  }
  u[6] = static_cast<uint8_t>((u[6] & 0x0F) | 0x40);
  u[8] = static_cast<uint8_t>((u[8] & 0x3F) | 0x80);
  return u;
}

inline Umid NewUmid(uint64_t seed) {
  Umid m{};
  const UL head = UmidHead(0x05, 0x0D, 0x20);  // group material, random number
  std::copy(head.begin(), head.end(), m.begin());
  const UL n = NewUid(seed);
  std::copy(n.begin(), n.end(), m.begin() + 16);
  return m;
}

// The current time in UTC as an MXF timestamp (a leap second as 59).
inline void Timestamp(Bytes& b) {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  gmtime_r(&now, &t);
  b.U16(static_cast<uint32_t>(t.tm_year + 1900));
  b.U8(static_cast<uint32_t>(t.tm_mon + 1));
  b.U8(static_cast<uint32_t>(t.tm_mday));
  b.U8(static_cast<uint32_t>(t.tm_hour));
  b.U8(static_cast<uint32_t>(t.tm_min));
  b.U8(static_cast<uint32_t>(std::min(t.tm_sec, 59)));
  b.U8(0);
}

inline void Utf16(Bytes& b, const std::u16string& s) {
  for (const char16_t c : s) b.U16(c);
}

// A batch of 16-byte items: count, item size, items.
inline void Batch(Bytes& b, const std::vector<UL>& items) { Vrk_Mxf::Batch(b, items); }

}  // namespace qvn::platform::mxftk::klv

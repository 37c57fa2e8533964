#pragma once

// Byte building for the KLV writer: big-endian fields, BER lengths, local
// sets with two-byte tags. Internal to the toolkit stand-in.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvn::platform::mxftk::klv {

using UL = std::array<uint8_t, 16>;
using Umid = std::array<uint8_t, 32>;

class Bytes {
 public:
  std::vector<uint8_t> v;
  void U8(uint32_t x) { v.push_back(static_cast<uint8_t>(x)); }
  void U16(uint32_t x) {
    U8(x >> 8);
    U8(x);
  }
  void U32(uint32_t x) {
    U16(x >> 16);
    U16(x & 0xFFFF);
  }
  void U64(uint64_t x) {
    U32(static_cast<uint32_t>(x >> 32));
    U32(static_cast<uint32_t>(x));
  }
  void Raw(const uint8_t* p, size_t n) { v.insert(v.end(), p, p + n); }
  template <size_t N>
  void Raw(const std::array<uint8_t, N>& a) {
    v.insert(v.end(), a.begin(), a.end());
  }
  void Append(const Bytes& b) { v.insert(v.end(), b.v.begin(), b.v.end()); }
  void Zeros(size_t n) { v.insert(v.end(), n, 0); }
  // A 4-byte BER length (0x83 + 3 bytes) up to 16 MiB, else 9 bytes.
  void Ber(uint64_t n) {
    if (n < (1u << 24)) {
      U8(0x83);
      U8(static_cast<uint32_t>(n >> 16));
      U8(static_cast<uint32_t>(n >> 8));
      U8(static_cast<uint32_t>(n));
    } else {
      U8(0x88);
      U64(n);
    }
  }
  void Key(const UL& k, uint64_t length) {
    Raw(k);
    Ber(length);
  }
  size_t Size() const { return v.size(); }
};

inline size_t BerSize(uint64_t n) { return n < (1u << 24) ? 4 : 9; }

// A local set: items of (tag, value) under the set key.
class LocalSet {
 public:
  explicit LocalSet(const UL& key) : m_key(key) {}
  Bytes& Item(uint16_t tag) {
    m_items.push_back({tag, {}});
    return m_items.back().value;
  }
  void Serialize(Bytes& out) const {
    size_t n = 0;
    for (const auto& i : m_items) n += 4 + i.value.Size();
    out.Key(m_key, n);
    for (const auto& i : m_items) {
      out.U16(i.tag);
      out.U16(static_cast<uint32_t>(i.value.Size()));
      out.Append(i.value);
    }
  }

 private:
  struct Entry {
    uint16_t tag;
    Bytes value;
  };
  UL m_key;
  std::vector<Entry> m_items;
};

inline UL MakeUL(std::initializer_list<uint8_t> bytes) {
  UL u{};
  size_t i = 0;
  for (const uint8_t b : bytes) {
    if (i < 16) u[i++] = b;
  }
  return u;
}

}  // namespace qvn::platform::mxftk::klv

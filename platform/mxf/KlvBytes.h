#pragma once

// Byte building for MXF writers: big-endian fields, BER lengths and local
// sets with two-byte tags and lengths.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "platform/mxf/MxfDictionary.h"

namespace Vrk_Mxf {

using Dictionary::UL;

class KlvBytes {
 public:
  std::vector<std::uint8_t> v;
  void U8(std::uint32_t x) { v.push_back(static_cast<std::uint8_t>(x)); }
  void U16(std::uint32_t x) {
    U8(x >> 8);
    U8(x);
  }
  void U32(std::uint32_t x) {
    U16(x >> 16);
    U16(x & 0xFFFF);
  }
  void U64(std::uint64_t x) {
    U32(static_cast<std::uint32_t>(x >> 32));
    U32(static_cast<std::uint32_t>(x));
  }
  void Raw(const std::uint8_t* p, std::size_t n) { v.insert(v.end(), p, p + n); }
  void Raw(const UL& u) { v.insert(v.end(), u.begin(), u.end()); }  // also a braced list of 16
  template <std::size_t N>
  void Raw(const std::array<std::uint8_t, N>& a) {
    v.insert(v.end(), a.begin(), a.end());
  }
  void Append(const KlvBytes& b) { v.insert(v.end(), b.v.begin(), b.v.end()); }
  void Zeros(std::size_t n) { v.insert(v.end(), n, 0); }
  // The 4-byte BER form (0x83 and 3 bytes) below 16 MiB, so offsets do not
  // move with sizes; else 9 bytes.
  void Ber(std::uint64_t n) {
    if (n < (1u << 24)) {
      U8(0x83);
      U8(static_cast<std::uint32_t>(n >> 16));
      U8(static_cast<std::uint32_t>(n >> 8));
      U8(static_cast<std::uint32_t>(n));
    } else {
      U8(0x88);
      U64(n);
    }
  }
  void Key(const UL& k, std::uint64_t length) {
    Raw(k);
    Ber(length);
  }
  std::size_t Size() const { return v.size(); }
};

// A batch of labels: count, item size 16, the items.
inline void Batch(KlvBytes& b, std::span<const UL> items) {
  b.U32(static_cast<std::uint32_t>(items.size()));
  b.U32(16);
  for (const UL& u : items) b.Raw(u);
}
inline void Batch(KlvBytes& b, std::initializer_list<UL> items) {
  Batch(b, std::span<const UL>(items.begin(), items.size()));
}

// A local set: items of (tag, value) under the set key.
class KlvLocalSet {
 public:
  explicit KlvLocalSet(const UL& key) : m_key(key) { m_items.reserve(kItems); }
  // Room for the usual item (a number, a label, a short batch) from the
  // start, instead of the byte-by-byte growth of its vector.
  KlvBytes& Item(std::uint16_t tag) {
    m_items.push_back({tag, {}});
    m_items.back().value.v.reserve(kItemBytes);
    return m_items.back().value;
  }
  void Serialize(KlvBytes& out) const {
    std::size_t n = 0;
    for (const auto& i : m_items) n += 4 + i.value.Size();
    out.v.reserve(out.Size() + 20 + n);
    out.Key(m_key, n);
    for (const auto& i : m_items) {
      out.U16(i.tag);
      out.U16(static_cast<std::uint32_t>(i.value.Size()));
      out.Append(i.value);
    }
  }

 private:
  static constexpr std::size_t kItems = 16;
  static constexpr std::size_t kItemBytes = 32;
  struct Entry {
    std::uint16_t tag;
    KlvBytes value;
  };
  UL m_key;
  std::vector<Entry> m_items;
};

}  // namespace Vrk_Mxf

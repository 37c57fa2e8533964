/*
 * Test input is composed here as plain byte vectors, from integers up to whole set and pack
 * values. The `Put` and `Append` helpers write to the end of a buffer, and the other builders use
 * them to return finished values, which `Klv` wraps with a key and a length. No builder checks its
 * input, so a test can combine mismatched counts and sizes or patch single bytes afterwards. Those
 * patches rely on the fixed field order, so changing a width or an order here moves their targets.
 */
#pragma once

// Builds MXF bytes for tests: KLV items, local sets, partition packs, primer
// packs and index table segments, field by field in big-endian order.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/mxf/MxfModel.h"

namespace mxftest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, uint16_t(v >> 16));
  Put16(b, uint16_t(v));
}
inline void Put64(Bytes& b, uint64_t v) {
  Put32(b, uint32_t(v >> 32));
  Put32(b, uint32_t(v));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline void Append(Bytes& b, const Vrk_Mxf::Key& k) { b.insert(b.end(), k.begin(), k.end()); }

inline Bytes Be32(uint32_t v) {
  Bytes b;
  Put32(b, v);
  return b;
}
inline Bytes Be64(uint64_t v) {
  Bytes b;
  Put64(b, v);
  return b;
}
inline Bytes Be16(uint16_t v) {
  Bytes b;
  Put16(b, v);
  return b;
}

// BER length: short form below 0x80, else 0x80 | BYTES followed by BYTES bytes.
inline Bytes Ber(uint64_t len, int bytes = 0) {
  Bytes b;
  if (bytes == 0 && len < 0x80) {
    b.push_back(uint8_t(len));
    return b;
  }
  // Without a requested width, lengths from 0x80 on take the widest form: 0x88 and eight bytes.
  if (bytes == 0) bytes = 8;
  b.push_back(uint8_t(0x80 | bytes));
  // The highest byte goes first. A width too small for the length drops its upper bytes: `Ber(300,
  // 1)` gives 0x81 0x2C.
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(len >> (8 * i)));
  return b;
}

// The default length field is 5 bytes, 0x84 and four length bytes, so the value starts at byte 21.
inline Bytes Klv(const Vrk_Mxf::Key& key, const Bytes& value, int berBytes = 4) {
  Bytes b(key.begin(), key.end());
  Append(b, Ber(value.size(), berBytes));
  Append(b, value);
  return b;
}

struct Item {
  uint16_t tag;
  Bytes value;
};
// Each item is a 16-bit tag, a 16-bit length and the value; a value over 65535 bytes would have
// its length cut.
inline Bytes LocalSet(std::initializer_list<Item> items) {
  Bytes b;
  for (const Item& i : items) {
    Put16(b, i.tag);
    Put16(b, uint16_t(i.value.size()));
    Append(b, i.value);
  }
  return b;
}

inline Vrk_Mxf::Key Uid(uint8_t n) {
  Vrk_Mxf::Key k{};
  // `Uid(1)` is 0x10 to 0x1F. Values of n from 0 to 15 give distinct keys; 16 would repeat 0.
  for (int i = 0; i < 16; ++i) k[i] = uint8_t(n * 16 + i);
  return k;
}
inline Bytes KeyBytes(const Vrk_Mxf::Key& k) { return Bytes(k.begin(), k.end()); }
inline Bytes RefBatch(std::initializer_list<Vrk_Mxf::Key> refs) {
  Bytes b;
  Put32(b, uint32_t(refs.size()));
  Put32(b, 16);
  for (const auto& r : refs) Append(b, r);
  return b;
}

// A data definition label whose bytes 11 and 12 are given.
inline Bytes DataDef(uint8_t b11, uint8_t b12) {
  return {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x01, 0x03, 0x02, b11, b12, 0x00, 0x00, 0x00};
}

// A partition pack value (SMPTE 377M fields).
struct Pack {
  uint32_t kag = 1;
  uint64_t thisPartition = 0, previous = 0, footer = 0, headerBytes = 0, indexBytes = 0;
  uint32_t indexSID = 0, bodySID = 0;
  uint8_t op12 = 1, op13 = 1;
  std::vector<Vrk_Mxf::Key> containers;
};
// The fixed fields take 88 bytes, with the container count at byte 80. Each container adds 16.
inline Bytes PackValue(const Pack& p) {
  Bytes b;
  Put16(b, 1);
  Put16(b, 3);
  Put32(b, p.kag);
  Put64(b, p.thisPartition);
  Put64(b, p.previous);
  Put64(b, p.footer);
  Put64(b, p.headerBytes);
  Put64(b, p.indexBytes);
  Put32(b, p.indexSID);
  Put64(b, 0);  // BodyOffset
  Put32(b, p.bodySID);
  const uint8_t op[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0D, 0x01, 0x02, 0x01, p.op12, p.op13, 0x09, 0x00};
  b.insert(b.end(), op, op + 16);
  Put32(b, uint32_t(p.containers.size()));
  Put32(b, 16);
  for (const auto& c : p.containers) Append(b, c);
  return b;
}

struct PrimerEntry {
  uint16_t tag;
  Vrk_Mxf::Key label;
};
inline Bytes PrimerValue(std::initializer_list<PrimerEntry> entries) {
  Bytes b;
  Put32(b, uint32_t(entries.size()));
  // An entry is a 2-byte tag and a 16-byte label.
  Put32(b, 18);
  for (const auto& e : entries) {
    Put16(b, e.tag);
    Append(b, e.label);
  }
  return b;
}

struct Entry {
  int8_t temporal, keyFrame;
  uint8_t flags;
  uint64_t offset;
};
// An entry is 11 bytes plus 4 per slice. Slice offsets are made up as 100, 101 and so on, and
// `slices` must match the slice count put in the segment around it.
inline Bytes IndexEntries(std::initializer_list<Entry> entries, uint32_t slices = 0) {
  Bytes b;
  Put32(b, uint32_t(entries.size()));
  Put32(b, 11 + 4 * slices);
  for (const auto& e : entries) {
    b.push_back(uint8_t(e.temporal));
    b.push_back(uint8_t(e.keyFrame));
    b.push_back(e.flags);
    Put64(b, e.offset);
    for (uint32_t s = 0; s < slices; ++s) Put32(b, 100 + s);
  }
  return b;
}

}  // namespace mxftest

/*
 * Integers are appended big-endian to a byte vector, and atoms are built from the inside out: a
 * finished child goes into its parent's payload, so sizes never need patching later. The header
 * builders write 64-bit times and durations for version 1 and 32-bit ones for other versions.
 * Values are not validated, which lets tests write tables that contradict their contents.
 */
#pragma once

// Builds QuickTime atoms byte by byte for tests.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace qtbuild {

using Bytes = std::vector<uint8_t>;

// Highest byte first: 0x01020304 becomes 01 02 03 04.
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put64(Bytes& b, uint64_t v) {
  Put32(b, static_cast<uint32_t>(v >> 32));
  Put32(b, static_cast<uint32_t>(v));
}
// Copies exactly four bytes, so T must point to at least four.
inline void PutType(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
inline void Append(Bytes& b, const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); }

inline Bytes Atom(const char* type, const Bytes& payload) {
  Bytes b;
  // The size counts its own 8-byte header: a payload of 20 bytes gives 28. It is 32 bits wide, so
  // larger atoms cannot be built here.
  Put32(b, static_cast<uint32_t>(payload.size() + 8));
  PutType(b, type);
  Append(b, payload);
  return b;
}
// Children are joined in order without a look at their contents, so raw bytes that form a broken
// atom may be passed too.
inline Bytes Atom(const char* type, std::initializer_list<Bytes> children) {
  Bytes p;
  for (const auto& c : children) Append(p, c);
  return Atom(type, p);
}
// A full atom: version, flags, then the fields as 32-bit words.
inline Bytes Full(const char* type, uint8_t version, uint32_t flags, std::initializer_list<uint32_t> words) {
  Bytes p;
  // The flags must fit in 24 bits, or they would run into the version byte.
  Put32(p, (uint32_t(version) << 24) | flags);
  for (uint32_t w : words) Put32(p, w);
  return Atom(type, p);
}

inline Bytes Mvhd(uint8_t version, uint32_t timescale, uint64_t duration) {
  Bytes p;
  Put32(p, uint32_t(version) << 24);
  if (version == 1) {
    Put64(p, 7);
    Put64(p, 8);
    Put32(p, timescale);
    Put64(p, duration);
  } else {
    Put32(p, 7);
    Put32(p, 8);
    Put32(p, timescale);
    // Keeps the low 32 bits, so an all-ones 64-bit duration stays all ones.
    Put32(p, static_cast<uint32_t>(duration));
  }
  // Zeros fill the rest of the fixed layout: the whole atom is 108 bytes in version 0 and 120 in
  // version 1.
  p.resize(p.size() + 80, 0);
  return Atom("mvhd", p);
}

inline Bytes Tkhd(uint8_t version, uint32_t id, uint64_t duration, uint32_t width, uint32_t height) {
  Bytes p;
  Put32(p, (uint32_t(version) << 24) | 3);
  if (version == 1) {
    Put64(p, 0);
    Put64(p, 0);
    Put32(p, id);
    Put32(p, 0);
    Put64(p, duration);
  } else {
    Put32(p, 0);
    Put32(p, 0);
    Put32(p, id);
    Put32(p, 0);
    Put32(p, static_cast<uint32_t>(duration));
  }
  // Skips the reserved words, the layer and volume group and the 36-byte matrix, so that the width
  // lands where the layout puts it.
  p.resize(p.size() + 8 + 8 + 36, 0);
  // Width and height are 16.16 fixed point: 720 is written as 0x02D00000.
  Put32(p, width << 16);
  Put32(p, height << 16);
  return Atom("tkhd", p);
}

inline Bytes Mdhd(uint8_t version, uint32_t timescale, uint64_t duration) {
  Bytes p;
  Put32(p, uint32_t(version) << 24);
  if (version == 1) {
    Put64(p, 0);
    Put64(p, 0);
    Put32(p, timescale);
    Put64(p, duration);
  } else {
    Put32(p, 0);
    Put32(p, 0);
    Put32(p, timescale);
    Put32(p, static_cast<uint32_t>(duration));
  }
  Put32(p, 0);
  return Atom("mdhd", p);
}

inline Bytes Hdlr(const char* handler) {
  Bytes p;
  Put32(p, 0);
  PutType(p, "mhlr");
  PutType(p, handler);
  // Three zero words and the single byte of an empty name.
  p.resize(p.size() + 13, 0);
  return Atom("hdlr", p);
}

// "stsd" with one video sample entry of FORMAT and WIDTH x HEIGHT.
inline Bytes VideoStsd(const char* format, uint16_t width, uint16_t height) {
  Bytes e;
  e.resize(6, 0);
  Put16(e, 1);
  // Zeros from the version up to the spatial quality, 16 bytes in front of the width.
  e.resize(e.size() + 16, 0);
  Put16(e, width);
  Put16(e, height);
  // Zeros from the resolutions to the colour table id, which completes the 78 bytes of fields
  // before any extension.
  e.resize(e.size() + 50, 0);
  Bytes p;
  Put32(p, 0);
  Put32(p, 1);
  Append(p, Atom(format, e));
  return Atom("stsd", p);
}

// A sample-table atom: version/flags, the PREFIX words (the constant sample
// size of "stsz"), the entry count (COUNT, or the number of entries when
// COUNT is negative) and the entry words.
inline Bytes Table(const char* type, const std::vector<uint32_t>& words, uint32_t entryWords, int64_t count = -1,
                   const std::vector<uint32_t>& prefix = {}) {
  Bytes p;
  Put32(p, 0);
  for (uint32_t w : prefix) Put32(p, w);
  // Without a count, {1, 10, 1} at three words per entry counts as 1. A given count is written as
  // it is, even if it disagrees with the words: 1000000 over eight sizes makes a broken table.
  Put32(p, count < 0 ? static_cast<uint32_t>(words.size() / entryWords) : static_cast<uint32_t>(count));
  for (uint32_t w : words) Put32(p, w);
  return Atom(type, p);
}

}  // namespace qtbuild

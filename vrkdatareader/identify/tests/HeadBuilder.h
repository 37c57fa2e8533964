#pragma once

// Small synthetic file heads for the identification tests: MXF header
// partitions with a batch of essence labels, RIFF AVI headers, transport
// packets.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace identifytest {

using Bytes = std::vector<uint8_t>;

inline Bytes Hex(const std::string& text) {
  Bytes out;
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (size_t i = 0; i + 1 < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<uint8_t>(digit(text[i]) * 16 + digit(text[i + 1])));
    i += 2;
  }
  return out;
}

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline void Pad(Bytes& b, size_t size, uint8_t fill = 0) {
  if (b.size() < size) b.resize(size, fill);
}

// A header partition pack (OP bytes 12 and 13 as PATTERN, e.g. "0101" or
// "1002") with LABELS (hex texts) in its batch, at OFFSET in the head;
// COUNT overrides the batch count; TAIL follows the pack.
inline Bytes MxfHead(const std::string& pattern, std::initializer_list<std::string> labels, const Bytes& tail = {},
                     size_t size = 4000, int64_t count = -1, size_t offset = 0) {
  Bytes value = Hex("0001 0003 00000200 0000000000000000 0000000000000000 0000000000000000 0000000000000000 "
                    "0000000000000000 00000000 0000000000000000 00000000");
  Append(value, Hex("060E2B34040101010D010201" + pattern + "0100"));
  const uint32_t n = count < 0 ? static_cast<uint32_t>(labels.size()) : static_cast<uint32_t>(count);
  Append(value, {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0, 0, 0, 16});
  for (const std::string& l : labels) Append(value, Hex(l));
  Bytes head(offset, 0x00);
  Append(head, Hex("060E2B34020501010D01020101020400"));
  const uint32_t len = static_cast<uint32_t>(value.size());
  Append(head, {0x83, uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len)});
  Append(head, value);
  Append(head, tail);
  Pad(head, size);
  return head;
}

inline void Put32LE(Bytes& b, size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutText(Bytes& b, size_t at, const char* s) {
  for (size_t i = 0; s[i]; ++i) {
    if (b.size() <= at + i) b.resize(at + i + 1);
    b[at + i] = static_cast<uint8_t>(s[i]);
  }
}

// RIFF AVI head: main header (max bytes per second, suggested buffer size),
// one video stream list with its handler and compression FourCCs.
inline Bytes AviHead(const char* handler, const char* compression, uint32_t maxBytes = 0, uint32_t suggested = 0,
                     bool mainHeader = true, const char* streamType = "vids") {
  Bytes b;
  PutText(b, 0, "RIFF");
  Put32LE(b, 4, 100000);
  PutText(b, 8, "AVI ");
  size_t pos = 12;  // without a main header the stream list comes first
  if (mainHeader) {
    PutText(b, 12, "LIST");
    Put32LE(b, 16, 4 + 64 + 12 + 64 + 48);
    PutText(b, 20, "hdrl");
    PutText(b, 24, "avih");
    Put32LE(b, 28, 56);
    Put32LE(b, 32 + 4, maxBytes);
    Put32LE(b, 32 + 28, suggested);
    pos = 32 + 56;
  }
  PutText(b, pos, "LIST");
  Put32LE(b, pos + 4, 4 + 8 + 56 + 8 + 40);
  PutText(b, pos + 8, "strl");
  PutText(b, pos + 12, "strh");
  Put32LE(b, pos + 16, 56);
  PutText(b, pos + 20, streamType);
  PutText(b, pos + 24, handler);
  const size_t strf = pos + 20 + 56;
  PutText(b, strf, "strf");
  Put32LE(b, strf + 4, 40);
  Put32LE(b, strf + 8, 40);
  PutText(b, strf + 24, compression);
  Pad(b, 4000);
  return b;
}

// PACKETS sync bytes every STRIDE bytes, from byte OFFSET on.
inline Bytes Packets(uint32_t stride, int packets, size_t size = 4000, size_t offset = 0) {
  Bytes b(size, 0x11);
  for (int i = 0; i < packets; ++i) b[offset + size_t(i) * stride] = 0x47;
  return b;
}

}  // namespace identifytest

/*
 * Converts between byte strings and hex text, so that the bytes of a frame can stand in a test as
 * readable digits.
 */
#pragma once

#include <cstdint>
#include <string>

// "F8 FF 0F" <-> bytes, for tables of wire bytes a reviewer can read.
inline std::string HexBytes(const std::string& sHex) {
  std::string out;
  int nHigh = -1;
  for (char c : sHex) {
    int v = (c >= '0' && c <= '9') ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
    // Anything that is not a hex digit is skipped, even between the two digits of one byte.
    if (v < 0) continue;
    if (nHigh < 0) {
      nHigh = v;
    } else {
      out.push_back(static_cast<char>(nHigh << 4 | v));
      nHigh = -1;
    }
  }
  return out;
}

inline std::string ToHex(const std::string& sBytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15 for bytes from 0x80 up.
  for (unsigned char c : sBytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

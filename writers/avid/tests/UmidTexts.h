#pragma once

// UMID texts of the Avid writer tests: the writer record's spaced hex form and
// ffprobe's "0x…" form of the same bytes.

#include <cctype>
#include <cstdio>
#include <string>

namespace qvn::avid::test {

// A 32-byte UMID in the record's form ("06 01 02 …"); N varies the last half.
inline std::string RecordUmid(int n) {
  std::string s;
  for (int i = 0; i < 32; ++i) {
    char h[4];
    std::snprintf(h, sizeof h, i ? " %02x" : "%02x", i < 16 ? (i == 0 ? 6 : i) : (n * 16 + i) & 0xFF);
    s += h;
  }
  return s;
}

// The record's form as ffprobe prints a package UMID.
inline std::string ProbeUmid(const std::string& text) {
  std::string hex = "0x";
  for (size_t i = 0; i + 1 < text.size(); i += 3) {
    hex += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
    hex += static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 1])));
  }
  return hex;
}

}  // namespace qvn::avid::test

#pragma once

// Shared by the job path fuzzers: one fuzz input read as several text fields.

#include <cstddef>
#include <string>

namespace fuzzfields {

// Field n of s, the fields being separated by 0x01 bytes; empty past the last.
inline std::string Field(const std::string& s, int n) {
  size_t b = 0;
  for (int i = 0; i < n; ++i) {
    b = s.find('\x01', b);
    if (b == std::string::npos) return {};
    ++b;
  }
  size_t e = s.find('\x01', b);
  return s.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

}  // namespace fuzzfields

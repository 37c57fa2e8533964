#pragma once

#include <cstddef>

namespace qvn::platform::crash {

// A line built in a fixed buffer, without allocation, locks or locale: for
// use inside signal handlers. Text past the buffer is cut.
class SafeLine {
 public:
  SafeLine& Text(const char* s);
  SafeLine& Text(const char* s, size_t n);
  SafeLine& Char(char c);
  SafeLine& Dec(long long v);
  // "0x" and at least DIGITS lower-case hexadecimal digits.
  SafeLine& Hex(unsigned long long v, int digits);
  // Only the digits, no "0x".
  SafeLine& HexDigits(unsigned long long v, int digits);
  const char* Data() const { return buf_; }
  size_t Size() const { return len_; }
  // Writes the line and a line end; false when the write failed.
  bool WriteTo(int fd);
  // Writes the text as it stands.
  bool WriteRaw(int fd) const;

 private:
  char buf_[1536];
  size_t len_ = 0;
};

}  // namespace qvn::platform::crash

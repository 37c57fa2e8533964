/*
 * Builds a line of text in a fixed buffer and writes it to a descriptor, for code that may run in
 * a signal handler. Each append copies bytes until buf_ is full and drops the rest without an
 * error, then returns the object so that calls chain.
 */
#include "platform/crash/safe_line.h"

#include "platform/fdio/fd_io.h"

namespace qvn::platform::crash {

SafeLine& SafeLine::Text(const char* s) {
  while (s && *s && len_ < sizeof(buf_)) buf_[len_++] = *s++;
  return *this;
}

SafeLine& SafeLine::Text(const char* s, size_t n) {
  for (size_t i = 0; s && i < n && len_ < sizeof(buf_); ++i) buf_[len_++] = s[i];
  return *this;
}

SafeLine& SafeLine::Char(char c) {
  if (len_ < sizeof(buf_)) buf_[len_++] = c;
  return *this;
}

SafeLine& SafeLine::Dec(long long v) {
  char tmp[24];
  int n = 0;
  const bool neg = v < 0;
  // Negating in unsigned arithmetic also works for the lowest long long, whose positive value does
  // not fit the signed type.
  unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  do {
    tmp[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (neg) tmp[n++] = '-';
  while (n > 0 && len_ < sizeof(buf_)) buf_[len_++] = tmp[--n];
  return *this;
}

SafeLine& SafeLine::HexDigits(unsigned long long v, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  char tmp[16];
  int n = 0;
  do {
    tmp[n++] = kDigits[v & 0xF];
    v >>= 4;
  } while (v != 0 && n < 16);
  while (n < digits && n < 16) tmp[n++] = '0';
  while (n > 0 && len_ < sizeof(buf_)) buf_[len_++] = tmp[--n];
  return *this;
}

SafeLine& SafeLine::Hex(unsigned long long v, int digits) {
  Text("0x");
  return HexDigits(v, digits);
}

bool SafeLine::WriteTo(int fd) {
  if (len_ < sizeof(buf_)) {
    buf_[len_++] = '\n';
  } else {
    // A full buffer gives up its last character so that the line still ends.
    buf_[sizeof(buf_) - 1] = '\n';
  }
  return qvn::platform::WriteAll(fd, buf_, len_);
}

bool SafeLine::WriteRaw(int fd) const { return qvn::platform::WriteAll(fd, buf_, len_); }

}  // namespace qvn::platform::crash

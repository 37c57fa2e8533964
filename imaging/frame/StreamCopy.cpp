/*
 * Copies and fills large buffers with SSE2 stores that bypass the caches, so that writing a frame
 * does not push out what they hold. On an unaligned target the copy falls back to memcpy, while
 * the fill first steps to the boundary.
 */
#include "imaging/frame/StreamCopy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "imaging/frame/NoFuzzCoverage.h"

QVN_NO_FUZZ_COVERAGE void* StreamCopy(void* dst, const void* src, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  // Streaming stores need 16-byte aligned targets; frame buffers are 64-byte
  // aligned, anything else takes the ordinary copy.
  if ((reinterpret_cast<uintptr_t>(d) & 15) != 0) {
    // With n at 0 the pointers may be null, which memcpy does not allow even for no bytes.
    if (n) std::memcpy(d, s, n);
    return dst;
  }
  size_t blocks = n / 64;
  for (size_t i = 0; i < blocks; ++i) {
    // Only the target has to be aligned; these loads accept a source at any address.
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    d += 64;
    s += 64;
  }
  // Streaming stores are weakly ordered; the fence puts them ahead of any later store, such as a
  // flag announcing the frame.
  _mm_sfence();
  for (size_t i = blocks * 64; i < n; ++i) *d++ = *s++;
  return dst;
}

QVN_NO_FUZZ_COVERAGE void* StreamFill(void* dst, uint8_t value, size_t n) {
  auto* d = static_cast<uint8_t*>(dst);
  while (n > 0 && (reinterpret_cast<uintptr_t>(d) & 15) != 0) {
    *d++ = value;
    --n;
  }
  const __m128i v = _mm_set1_epi8(static_cast<char>(value));
  const size_t blocks = n / 64;
  for (size_t i = 0; i < blocks; ++i) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(d), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), v);
    _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), v);
    d += 64;
  }
  _mm_sfence();
  // Filling 100 bytes from an address ending in 0xA takes 6 single bytes, one block and these last
  // 30.
  if (n > blocks * 64) std::memset(d, value, n - blocks * 64);
  return dst;
}

/*
 * Converts runs of samples between floats, 24-bit codes held in int32 and packed integer bytes.
 * Float input is scaled and clamped by ToIntegers, and Pack then lays the integers out as bytes;
 * in the other direction bytes are joined, sign-extended and, where floats are wanted, scaled by
 * ToFloats. FloatToInteger and Big24ToFloat pass their runs through a stack array of 64 integers,
 * so neither allocates. Nothing is kept between calls, and the caller has to size each output for
 * N samples at the given stride.
 */
#include "formathandlers/audio/PcmKernels.h"

#include <algorithm>
#include <cstring>

namespace qvn::pcm {
namespace {

// Blocks of a fixed length, so that the arithmetic loops have a known trip
// count; the byte packing stays scalar.
constexpr std::size_t kBlock = 64;

template <int Bytes>
constexpr float Scale() {
  return Bytes == 2 ? 32768.0f : 8388608.0f;
}

template <int Bytes, bool Symmetric = false>
void ToIntegers(const float* in, std::int32_t* out, std::size_t n) {
  // Both tops, 32767 and 8388607, fit a float's 24-bit significand, so the clamp limits are exact.
  // Symmetric raises only the bottom, for 16 bits from -32768 to -32767.
  constexpr float scale = Scale<Bytes>(), top = scale - 1.0f, bottom = Symmetric ? -top : -scale;
  for (std::size_t i = 0; i < n; ++i) {
    float s = in[i] * scale;
    // NaN is the one value unequal to itself. It has to go before the clamp, because std::max and
    // std::min would pass it through here and converting NaN to an integer is undefined.
    s = s == s ? s : 0.0f;
    s = std::min(std::max(s, bottom), top);
    // The cast drops the fraction: 0.3 at 16 bits scales to about 9830.4 and gives 9830, and -0.3
    // gives -9830.
    out[i] = static_cast<std::int32_t>(s);
  }
}

template <int Bytes, bool Little>
void Pack(const std::int32_t* v, std::size_t n, std::uint8_t* out, std::size_t stride) {
  for (std::size_t i = 0; i < n; ++i, out += stride) {
    const auto u = static_cast<std::uint32_t>(v[i]);
    // The code 0x123456 is written as 56 34 12 when Little and as 12 34 56 otherwise. Shifting the
    // unsigned copy gives negative codes their two's complement bytes.
    for (int b = 0; b < Bytes; ++b) out[b] = static_cast<std::uint8_t>(u >> (Little ? 8 * b : 8 * (Bytes - 1 - b)));
  }
}

template <int Bytes, bool Little, bool Symmetric = false>
void FromFloat(const float* in, std::size_t n, std::uint8_t* out, std::size_t stride) {
  std::int32_t v[kBlock];
  while (n > 0) {
    const std::size_t k = std::min(n, kBlock);
    // Both branches compute the same values; the first passes a constant length. A run of 150 goes
    // through as 64, 64 and 22.
    if (k == kBlock)
      ToIntegers<Bytes, Symmetric>(in, v, kBlock);
    else
      ToIntegers<Bytes, Symmetric>(in, v, k);
    Pack<Bytes, Little>(v, k, out, stride);
    in += k;
    out += k * stride;
    n -= k;
  }
}

template <int Bytes>
void ToFloats(const std::int32_t* v, float* out, std::size_t n) {
  constexpr float unit = 1.0f / Scale<Bytes>();  // exact: a power of two
  // A code of at most 24 bits fits the float significand and the factor is a power of two, so
  // neither step rounds.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(v[i]) * unit;
}

// Sign-extends a 24-bit value held in the low bits.
inline std::int32_t Signed24(std::uint32_t u) { return static_cast<std::int32_t>(u << 8) >> 8; }

}  // namespace

// A width other than 3 is read as 16-bit.
void LittleToCodes24(const std::uint8_t* in, std::size_t stride, int bytes, std::int32_t* out, std::size_t n) {
  if (bytes == 3) {
    for (std::size_t i = 0; i < n; ++i, in += stride)
      out[i] = Signed24(std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16));
  } else {
    // The int16 cast supplies the sign: bytes 00 80 become -32768, and times 256 that is -8388608,
    // the lowest 24-bit code.
    for (std::size_t i = 0; i < n; ++i, in += stride)
      out[i] = static_cast<std::int32_t>(static_cast<std::int16_t>(std::uint16_t(in[0] | (in[1] << 8)))) * 256;
  }
}

void FloatToCodes24(const float* in, std::size_t n, std::int32_t* out) { ToIntegers<3>(in, out, n); }

void CodesToBig24(const std::int32_t* in, std::size_t n, std::uint8_t* out) { Pack<3, false>(in, n, out, 3); }

void Big24ToFloat(const std::uint8_t* in, float* out, std::size_t n) {
  std::int32_t v[kBlock];
  while (n > 0) {
    const std::size_t k = std::min(n, kBlock);
    for (std::size_t i = 0; i < k; ++i, in += 3)
      v[i] = Signed24((std::uint32_t(in[0]) << 16) | (std::uint32_t(in[1]) << 8) | std::uint32_t(in[2]));
    ToFloats<3>(v, out, k);
    out += k;
    n -= k;
  }
}

// Only the sample's own bytes are written at each stride, so channels can be interleaved by
// calling once per channel with a shifted OUT. A width other than 2 counts as 3, and LOW matters
// for 2 bytes only.
void FloatToInteger(const float* in, std::size_t n, int bytes, bool little, std::uint8_t* out, std::size_t stride,
                    Low16 low) {
  if (in == nullptr) {
    const int width = bytes == 2 ? 2 : 3;
    for (std::size_t i = 0; i < n; ++i, out += stride) std::memset(out, 0, static_cast<std::size_t>(width));
    return;
  }
  if (bytes == 2 && low == Low16::kSymmetric) {
    little ? FromFloat<2, true, true>(in, n, out, stride) : FromFloat<2, false, true>(in, n, out, stride);
  } else if (bytes == 2) {
    little ? FromFloat<2, true>(in, n, out, stride) : FromFloat<2, false>(in, n, out, stride);
  } else {
    little ? FromFloat<3, true>(in, n, out, stride) : FromFloat<3, false>(in, n, out, stride);
  }
}

}  // namespace qvn::pcm

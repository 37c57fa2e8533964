// Integer PCM to float and back, over runs of samples: the conversions of the
// audio path, one definition each, written so that the compiler vectorizes
// the arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvn::pcm {

// N integer samples of BYTES (2 or 3) bytes, little-endian, STRIDE bytes
// apart, as floats: the full range maps to -1 .. 1 - 2^-(bits-1), exactly.
void LittleToFloat(const std::uint8_t* in, std::size_t stride, int bytes, float* out, std::size_t n);

// N packed 24-bit big-endian samples as floats (as LittleToFloat).
void Big24ToFloat(const std::uint8_t* in, float* out, std::size_t n);

// N floats as integer samples of BYTES (2 or 3) bytes, little- or big-endian,
// STRIDE bytes apart: NaN is 0, the rest is scaled, clamped to the range and
// truncated toward zero. A null IN writes silence.
void FloatToInteger(const float* in, std::size_t n, int bytes, bool little, std::uint8_t* out, std::size_t stride);

}  // namespace qvn::pcm

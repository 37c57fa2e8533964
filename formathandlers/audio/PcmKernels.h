// Integer PCM to float and back, over runs of samples: the conversions of the
// audio path, one definition each, written so that the compiler vectorizes
// the arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qvn::pcm {

// N packed 24-bit big-endian samples as floats: the full range maps to
// -1 .. 1 - 2^-23, exactly.
void Big24ToFloat(const std::uint8_t* in, float* out, std::size_t n);

// The lowest 16-bit sample written: the full range's -32768, or -32767 (the
// MXF writers', whose 16-bit sound is symmetric: -1 writes -32767).
enum class Low16 { kFull, kSymmetric };

// N floats as integer samples of BYTES (2 or 3) bytes, little- or big-endian,
// STRIDE bytes apart: NaN is 0, the rest is scaled, clamped to the range and
// truncated toward zero. A null IN writes silence.
void FloatToInteger(const float* in, std::size_t n, int bytes, bool little, std::uint8_t* out, std::size_t stride,
                    Low16 low = Low16::kFull);

// Through 24-bit codes (the integer a 24-bit sample holds, sign-extended),
// for a path that carries samples without changing them. N integer samples
// of BYTES (2 or 3) bytes, little-endian, STRIDE bytes apart: a 16-bit
// sample's code is its value times 256.
void LittleToCodes24(const std::uint8_t* in, std::size_t stride, int bytes, std::int32_t* out, std::size_t n);
// As FloatToInteger's 3-byte codes.
void FloatToCodes24(const float* in, std::size_t n, std::int32_t* out);
// Packed 24-bit big-endian samples of the codes.
void CodesToBig24(const std::int32_t* in, std::size_t n, std::uint8_t* out);

}  // namespace qvn::pcm

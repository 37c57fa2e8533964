#pragma once

// Fixed-ratio polyphase resampling of one float channel.
//
// The state is a block the caller allocates (AlignedMalloc) with the size
// ResamplePolyphaseFixedGetSize gives, sets up with ResamplePolyphaseFixedInit
// and releases with AlignedFree. Each output sample is a windowed-sinc
// (Kaiser) interpolation over `length` input samples centred on its time, low
// pass at rollOff times the lower Nyquist frequency of the two rates, with
// unit gain at DC scaled by the call's norm.
//
// Time contract of ResamplePolyphaseFixed: *time is the position, in input
// samples from src, of the next output sample. Outputs are computed at
// *time, *time + inRate / outRate, ... while the position is below
// *time + len (its starting value); *time is left at the first position not
// computed and *produced holds the count written. The caller keeps
// length / 2 + 1 input samples of context in front of *time and behind
// *time + len.

#include <cstddef>
#include <cstdint>

namespace qvn::platform::ipp {

enum Status : int {
    kStatusOk = 0,
    kStatusNullPointer = -8,
    kStatusBadSize = -6,
    kStatusBadRate = -9,
    kStatusBadArgument = -7,
};

// Accuracy hint; every value builds the same filter.
enum Hint : int { kHintNone = 0, kHintFast = 1, kHintAccurate = 2 };

struct PolyphaseState;

// Bytes of the state block; the taps per output phase (the length)
// and the number of phases.
Status ResamplePolyphaseFixedGetSize(std::int32_t inRate, std::int32_t outRate, std::int32_t length,
                                     std::int32_t* stateSize, std::int32_t* filterLength, std::int32_t* filterHeight,
                                     Hint hint);

// length: a multiple of 4 from 4 to 4096.
// Builds the filter into state (a block of the size above). rollOff in
// (0, 1], alpha >= 0.
Status ResamplePolyphaseFixedInit(std::int32_t inRate, std::int32_t outRate, std::int32_t length, float rollOff,
                                  float alpha, PolyphaseState* state, Hint hint);

Status ResamplePolyphaseFixed(const float* src, std::int32_t len, float* dst, float norm, double* time,
                              std::int32_t* produced, const PolyphaseState* state);

// 64-byte aligned memory; AlignedFree(nullptr) does nothing.
void* AlignedMalloc(std::size_t bytes);
void AlignedFree(void* block);

}  // namespace qvn::platform::ipp

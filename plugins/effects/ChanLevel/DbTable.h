#pragma once

// Decibels to amplitude gain for whole levels: silence at -60 dB and below,
// held at +59 dB above it. The table is filled when the module loads. With
// it, the gain kernels the level effects share.

#include <cstddef>
#include <cstdint>

namespace chanlevel {

double DbToGain(int db);

// s[i] *= gain for i below n.
void Scale(float* s, size_t n, float gain);
// s[i] *= gains[i] for i below n.
void Scale(float* s, size_t n, const float* gains);

}  // namespace chanlevel

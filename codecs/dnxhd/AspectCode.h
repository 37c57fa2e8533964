#pragma once

// MPEG-2 aspect-ratio codes (2 = 4:3, 3 = 16:9, 0 = anything else) of a
// picture's display aspect, for the H.264 decoder wrapper.

#include <cstdint>

// The display-aspect pair as the H.264 decoder reports it, compared unreduced.
int32_t AspectCodeFromRatio(uint32_t numerator, uint32_t denominator);
// Display aspect = sample aspect x picture size, reduced.
int32_t AspectCodeFromSampleAspect(uint32_t sarWidth, uint32_t sarHeight, uint32_t width, uint32_t height);
// The sample aspect from an aspect_ratio_idc: 1..16 from the H.264 table, 255 the pair given, else 0.
int32_t AspectCodeFromSarIndex(uint32_t index, uint32_t sarWidth, uint32_t sarHeight, uint32_t width,
                               uint32_t height);
// Greatest common divisor; 0 when both are 0.
uint32_t BinaryGcd(uint32_t a, uint32_t b);

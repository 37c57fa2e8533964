#pragma once

#include <cstdint>

// 32-bit pixels (blue, green, red, unused) to planar 4:2:2 by pixel pairs:
// both luma samples of a pair and the chroma of its first pixel, sample for
// sample the colour tables' results (RgbToLuma, RgbToCb, RgbToCr).
//
// Each table column is an exact integer line, (k * x + c) >> 15, found and
// checked against all 256 entries once per matrix, so whole rows convert in
// SIMD registers without table lookups.

enum class RgbPairsKernel { kNone = 0, kSse2 = 1, kAvx2 = 2 };

// The best kernel of this machine.
RgbPairsKernel BestRgbPairsKernel();

// Converts the leading pairs of PAIRS with KERNEL (lowered to what the
// machine has) and answers how many it converted: a multiple of the kernel's
// step, 0 without a kernel or without an exact integer form of the matrix.
// The caller converts the rest.
int ConvertBgrxPairs(RgbPairsKernel kernel, int matrixCode, const uint8_t* bgrx, int pairs, uint8_t* y, uint8_t* u,
                     uint8_t* v);

/*
 * Maps a picture's shape to a small code by comparing ratios. One entry compares the given pair
 * literally, so 8:6 yields 0, while the others multiply sample aspect by picture size and reduce
 * the products before comparing, with table lookups for the indexed form.
 */
#include "codecs/dnxhd/AspectCode.h"

#include <utility>

namespace {

int32_t CodeOfReduced(uint32_t n, uint32_t d) {
  const uint32_t g = BinaryGcd(n, d);
  if (g == 0) return 0;
  n /= g;
  d /= g;
  if (n == 4 && d == 3) return 2;
  if (n == 16 && d == 9) return 3;
  return 0;
}

}  // namespace

int32_t AspectCodeFromRatio(uint32_t numerator, uint32_t denominator) {
  if (numerator == 4 && denominator == 3) return 2;
  if (numerator == 16 && denominator == 9) return 3;
  return 0;
}

uint32_t BinaryGcd(uint32_t a, uint32_t b) {
  if (a == 0 || b == 0) return a + b;
  int k = 0;
  while (((a | b) & 1u) == 0) {
    a >>= 1;
    b >>= 1;
    ++k;
  }
  while ((a & 1u) == 0) a >>= 1;
  do {
    while ((b & 1u) == 0) b >>= 1;
    // Both values are odd here, so the difference is even and the next round can halve it.
    if (a > b) std::swap(a, b);
    b -= a;
  } while (b != 0);
  // Restores the shared factors of two: 12 and 8 give k = 2 and an odd part of 1, hence 4.
  return a << k;
}

int32_t AspectCodeFromSampleAspect(uint32_t sarWidth, uint32_t sarHeight, uint32_t width, uint32_t height) {
  // 1440x1080 with samples of 4:3 gives 5760:3240, which reduces to 16:9 and so to code 3.
  return CodeOfReduced(sarWidth * width, sarHeight * height);
}

int32_t AspectCodeFromSarIndex(uint32_t index, uint32_t sarWidth, uint32_t sarHeight, uint32_t width,
                               uint32_t height) {
  // Table E-1 of ITU-T H.264, indexes 1..16.
  static const uint16_t kSar[16][2] = {{1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                                       {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33},
                                       {160, 99}, {4, 3},  {3, 2},   {2, 1}};
  if (index >= 1 && index <= 16) {
    sarWidth = kSar[index - 1][0];
    sarHeight = kSar[index - 1][1];
  } else if (index != 255) {
    return 0;
  }
  return AspectCodeFromSampleAspect(sarWidth, sarHeight, width, height);
}

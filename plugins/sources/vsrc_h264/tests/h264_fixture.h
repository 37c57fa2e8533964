#pragma once
// PSNR of two 8-bit pictures, as the H.264 source tests compare them.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace h264test {

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double se = 0;
  for (size_t i = 0; i < n; ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

}  // namespace h264test

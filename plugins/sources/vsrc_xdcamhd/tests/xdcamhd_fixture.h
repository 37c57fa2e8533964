#pragma once
// Helpers of the XDCAM HD source tests: waiting for a buffered picture and
// comparing a field with ffmpeg's decode.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "plugins/sources/vsrc_xdcamhd/XDCamHDSource.h"

namespace xdcamhdtest {

// The target of WANT once the buffering thread has stored it (a generous
// bound, not a timing), locked; null when it never comes.
template <typename Source>
CVideoTarget* LockWhenBuffered(Source& s, const CTimeCode& want, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < end) {
    const std::vector<CTimeCode> keys = s.BufferedTimeCodes();
    if (std::find(keys.begin(), keys.end(), want) != keys.end()) return s.LockVideoTarget(&want, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return nullptr;
}

// PSNR of the luma of FIELD (0 top) of ffmpeg's yuv422p frame against a field target.
inline double FieldLumaPsnr(const std::string& yuv, int frame, int field, const CYUVFrame& picture) {
  const size_t w = 1920, h = 1080, frameBytes = w * h * 2;
  double sum = 0;
  for (size_t y = 0; y < h / 2; ++y) {
    const auto* ref = reinterpret_cast<const uint8_t*>(yuv.data()) + size_t(frame) * frameBytes + (2 * y + size_t(field)) * w;
    const uint8_t* got = picture.buffer + y * picture.width;
    for (size_t x = 0; x < w; ++x) {
      const double d = double(ref[x]) - double(got[x]);
      sum += d * d;
    }
  }
  const double mse = sum / double(w * (h / 2));
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace xdcamhdtest

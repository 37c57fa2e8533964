#pragma once

// Fixtures and measures of the intra-frame decoder tests: media made with
// ffmpeg in a temporary folder, frames split out of raw streams, PSNR.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/targets/VideoTarget.h"

namespace qvn::decoders::testing {

// PSNR in dB of two byte pictures of equal size (99 when equal).
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(n) / sum);
}

inline double Psnr(const std::string& a, const uint8_t* b) {
  return Psnr(reinterpret_cast<const uint8_t*>(a.data()), b, a.size());
}

// Frames of a raw ProRes stream: each begins with its big-endian size word.
inline std::vector<std::string> SplitSizedFrames(const std::string& stream) {
  std::vector<std::string> frames;
  size_t at = 0;
  while (at + 8 <= stream.size()) {
    const auto* p = reinterpret_cast<const uint8_t*>(stream.data() + at);
    const size_t n = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    if (n < 8 || at + n > stream.size()) break;
    frames.push_back(stream.substr(at, n));
    at += n;
  }
  return frames;
}

// Frames of a stream of equal-sized frames.
inline std::vector<std::string> SplitFixed(const std::string& stream, size_t frameSize) {
  std::vector<std::string> frames;
  for (size_t at = 0; frameSize > 0 && at + frameSize <= stream.size(); at += frameSize) {
    frames.push_back(stream.substr(at, frameSize));
  }
  return frames;
}

// 64-byte aligned copy of bytes (the DNxHD engine wants 16-byte alignment).
struct AlignedBytes {
  explicit AlignedBytes(const std::string& bytes)
      : size(bytes.size()),
        data(static_cast<uint8_t*>(std::aligned_alloc(64, (bytes.size() + 63) / 64 * 64 + 64)), &std::free) {
    std::memcpy(data.get(), bytes.data(), bytes.size());
  }
  size_t size;
  std::unique_ptr<uint8_t, decltype(&std::free)> data;
};

// A target with frame infos of its own.
inline std::unique_ptr<CVideoTarget> NewTarget() { return std::make_unique<CVideoTarget>(new CVideoFrameInfos()); }

inline const uint8_t* Picture(const CVideoTarget& t) { return t.GetFrame()->buffer; }

// Lines first, first + 2, ... of a picture of rowBytes rows, as one block.
inline std::string EveryOtherLine(const std::string& picture, size_t rowBytes, int first) {
  std::string out;
  for (size_t at = static_cast<size_t>(first) * rowBytes; at + rowBytes <= picture.size(); at += 2 * rowBytes) {
    out.append(picture, at, rowBytes);
  }
  return out;
}

}  // namespace qvn::decoders::testing

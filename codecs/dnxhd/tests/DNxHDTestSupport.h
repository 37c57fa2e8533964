#pragma once

// Pictures, aligned buffers and picture comparison shared by the engine's tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dnxhd_test {

inline constexpr uint32_t FourCC(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}
inline const uint32_t kYUY2 = FourCC("YUY2"), kUYVY = FourCC("UYVY"), kYU2F = FourCC("YU2F"), kYYUV = FourCC("YYUV"),
               kYY2F = FourCC("YY2F");

struct Buffer {
  explicit Buffer(size_t n) : size(n), p(static_cast<uint8_t*>(std::aligned_alloc(64, (n + 63) / 64 * 64)), &std::free) {
    std::memset(p.get(), 0, size);
  }
  size_t size;
  std::unique_ptr<uint8_t, decltype(&std::free)> p;
  uint8_t* data() const { return p.get(); }
};

// One picture as three planes (4:2:2, 8 bits).
struct Planes {
  int width = 0, lines = 0;
  std::vector<uint8_t> y, cb, cr;
};

inline Planes Field(const Planes& p, int field) {
  Planes o;
  o.width = p.width;
  o.lines = p.lines / 2;
  const size_t w = size_t(p.width);
  for (int l = field; l < p.lines; l += 2) {
    o.y.insert(o.y.end(), p.y.begin() + l * w, p.y.begin() + (l + 1) * w);
    o.cb.insert(o.cb.end(), p.cb.begin() + l * w / 2, p.cb.begin() + (l + 1) * w / 2);
    o.cr.insert(o.cr.end(), p.cr.begin() + l * w / 2, p.cr.begin() + (l + 1) * w / 2);
  }
  return o;
}

inline Planes FromPlanar(const uint8_t* base, int width, int lines) {
  Planes o;
  o.width = width;
  o.lines = lines;
  const size_t ys = size_t(width) * lines, cs = ys / 2;
  o.y.assign(base, base + ys);
  o.cb.assign(base + ys, base + ys + cs);
  o.cr.assign(base + ys + cs, base + ys + 2 * cs);
  return o;
}

struct Diff {
  int worst;
  size_t over2, samples;
  double psnr;
};

// Largest difference, samples off by more than 2, and PSNR over all three planes.
inline Diff Compare(const Planes& a, const Planes& b) {
  int worst = 0;
  size_t over = 0;
  double sq = 0;
  size_t n = 0;
  auto plane = [&](const std::vector<uint8_t>& x, const std::vector<uint8_t>& y) {
    if (x.size() != y.size()) {
      worst = 999;
      return;
    }
    for (size_t i = 0; i < x.size(); ++i) {
      const int d = std::abs(int(x[i]) - int(y[i]));
      over += d > 2 ? 1 : 0;
      worst = std::max(worst, d);
      sq += double(d) * d;
    }
    n += x.size();
  };
  plane(a.y, b.y);
  plane(a.cb, b.cb);
  plane(a.cr, b.cr);
  const double mse = n ? sq / double(n) : 1e9;
  return {worst, over, n, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse)};
}

// ffmpeg reconstructs each AC coefficient a quarter to a half step further from
// zero than our dequantiser's point, (2|c| + 1) * w / 2B rounded; our transform
// is within 1 of the exact one. Where many small coefficients of a block agree
// in sign that reaches 3 or 4 on a few dozen samples of a frame, none beyond
// (a wrong table or placement gives far more).
inline void ExpectClose(const Planes& got, const Planes& want, const std::string& what) {
  const Diff d = Compare(got, want);
  EXPECT_LE(d.worst, 4) << what;
  EXPECT_LE(d.over2 * 10000, d.samples) << what << ": " << d.over2 << " samples off by more than 2";
  EXPECT_GE(d.psnr, 55.0) << what;
}

}  // namespace dnxhd_test

#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/codec/Yuv420ToYuyv.h"

using qvn::platform::codec::Yuv420ToYuyv;

namespace {

// A 4:2:0 picture in planes exactly as long as their lines (with `pad`
// bytes more per line), so that a read past a plane shows under ASan.
struct Planes {
  int width;
  int height;
  int strides[3];
  std::vector<uint8_t> data[3];
  Planes(int w, int h, int pad, uint32_t seed, int extremes) : width(w), height(h) {
    std::mt19937 rng(seed);
    for (int p = 0; p < 3; ++p) {
      const int pw = p == 0 ? w : w / 2;
      const int ph = p == 0 ? h : h / 2;
      strides[p] = pw + pad;
      data[p].resize(static_cast<size_t>(strides[p]) * (ph - 1) + pw);
      for (auto& b : data[p]) {
        const uint32_t r = rng() % 100;
        b = static_cast<uint8_t>(static_cast<int>(r) < extremes ? (rng() & 1 ? 255 : 0) : rng() & 0xFF);
      }
    }
  }
  const uint8_t* const* Pointers() {
    ptrs[0] = data[0].data();
    ptrs[1] = data[1].data();
    ptrs[2] = data[2].data();
    return ptrs;
  }
  const uint8_t* ptrs[3];
};

std::vector<uint8_t> Swscale(Planes& in) {
  const int w = in.width;
  const int h = in.height;
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUYV422, SWS_BICUBIC, nullptr, nullptr, nullptr);
  EXPECT_NE(sws, nullptr);
  // libswscale's vector code reads and writes a little past the lines.
  Planes padded(w, h, 64, 0, 0);
  for (int p = 0; p < 3; ++p) {
    const int pw = p == 0 ? w : w / 2;
    const int ph = p == 0 ? h : h / 2;
    padded.data[p].resize(padded.data[p].size() + 256);
    for (int y = 0; y < ph; ++y)
      std::copy_n(in.data[p].begin() + static_cast<long>(y) * in.strides[p], pw,
                  padded.data[p].begin() + static_cast<long>(y) * padded.strides[p]);
  }
  const int outStride = 2 * w + 64;
  std::vector<uint8_t> out(static_cast<size_t>(outStride) * h + 256);
  uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {outStride, 0, 0, 0};
  EXPECT_EQ(sws_scale(sws, padded.Pointers(), padded.strides, 0, h, dst, dstStride), h);
  sws_freeContext(sws);
  std::vector<uint8_t> tight;
  for (int y = 0; y < h; ++y)
    tight.insert(tight.end(), out.begin() + static_cast<long>(y) * outStride,
                 out.begin() + static_cast<long>(y) * outStride + 2 * w);
  return tight;
}

std::string FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i])
      return "line " + std::to_string(i / (2 * width)) + " byte " + std::to_string(i % (2 * width)) + ": " +
             std::to_string(a[i]) + " against " + std::to_string(b[i]);
  return a.size() == b.size() ? "" : "sizes differ";
}

}  // namespace

// Every line through both roundings (the vector filter's and, on the last two
// lines, the plain one's), the edges where taps fold onto the first and last
// chroma lines, widths with and without a tail past the vector loop, padded
// and tight lines, plain noise and noise full of 0 and 255 that drives the
// filter past its clip.
TEST(Yuv420ToYuyv, SameBytesAsSwscaleBicubic) {
  struct Case {
    int width;
    int height;
    int pad;
    int extremes;  // percent of samples at 0 or 255
  };
  const Case cases[] = {{2, 10, 0, 0},      {32, 10, 0, 50},  {34, 12, 3, 30},   {62, 14, 0, 30},   {64, 16, 17, 0},
                        {96, 18, 0, 90},    {130, 34, 5, 30}, {320, 240, 0, 10}, {352, 288, 32, 30}, {720, 576, 0, 20},
                        {720, 486, 8, 20},  {1280, 720, 0, 5}, {1918, 1080, 2, 30}, {1920, 1080, 0, 10}, {1920, 1088, 64, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    Planes in(c.width, c.height, c.pad, static_cast<uint32_t>(c.width * 7919 + c.height), c.extremes);
    const std::vector<uint8_t> want = Swscale(in);
    Yuv420ToYuyv converter;
    ASSERT_TRUE(converter.PrepareUnchecked(c.width, c.height));
    std::vector<uint8_t> vector(want.size());
    std::vector<uint8_t> plain(want.size());
    converter.ConvertLines(in.Pointers(), in.strides, vector.data(), 2 * c.width, 0, c.height);
    converter.ConvertLinesPlain(in.Pointers(), in.strides, plain.data(), 2 * c.width, 0, c.height);
    EXPECT_EQ(FirstDifference(vector, want, c.width), "");
    EXPECT_EQ(FirstDifference(plain, want, c.width), "");
    // In bands, as the decoder's threads convert it.
    std::vector<uint8_t> banded(want.size());
    const int cut = c.height / 3;
    converter.ConvertLines(in.Pointers(), in.strides, banded.data(), 2 * c.width, cut, c.height);
    converter.ConvertLines(in.Pointers(), in.strides, banded.data(), 2 * c.width, 0, cut);
    EXPECT_EQ(FirstDifference(banded, want, c.width), "");
  }
}

TEST(Yuv420ToYuyv, SizesItDoesNotReproduceAreRefused) {
  struct Case {
    int width;
    int height;
  };
  // Odd sizes; heights whose chroma filter libswscale shortens below four taps.
  for (const Case c : {Case{33, 16}, Case{32, 15}, Case{32, 8}, Case{32, 6}, Case{32, 2}, Case{0, 16}, Case{32, 0}}) {
    Yuv420ToYuyv converter;
    EXPECT_FALSE(converter.PrepareUnchecked(c.width, c.height)) << c.width << "x" << c.height;
    EXPECT_FALSE(converter.Prepare(c.width, c.height)) << c.width << "x" << c.height;
  }
  Yuv420ToYuyv converter;
  EXPECT_TRUE(converter.Prepare(1920, 1080)) << "libswscale agrees on a test picture";
  EXPECT_EQ(converter.Width(), 1920);
  EXPECT_FALSE(converter.Prepare(31, 10));
  EXPECT_EQ(converter.Width(), 0) << "a refused size leaves nothing set up";
}

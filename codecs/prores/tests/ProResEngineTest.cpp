#include "codecs/prores/ProResEngine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "codecs/prores/ProResIdct.h"
#include "codecs/prores/tests/ProResTestSupport.h"
#include "platform/codec/FourCC.h"

namespace {

namespace codec = qvn::platform::codec;
namespace engine = qvn::codecs::prores;
using namespace prores_test;

constexpr uint32_t kUyvy = codec::MakeFourCC("UYVY");

const std::vector<std::string>& Frames(const ClipParams& c) {
  static std::map<std::string, std::vector<std::string>> cache;
  const std::string key = std::to_string(c.profile) + c.field + std::to_string(c.width) + "x" + std::to_string(c.height);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, CodedFrames(c, 2)).first;
  return it->second;
}

struct Decoded {
  int result;
  std::vector<uint8_t> bytes;
};

codec::PictureRows Rows(std::vector<uint8_t>& buf, int width, int height, uint32_t fourCC) {
  codec::PictureRows r;
  r.width = width;
  r.height = height;
  r.rowBytes = static_cast<size_t>(width) * 2 + 6;  // rows wider than the picture
  r.fourCC = fourCC;
  buf.assign(r.rowBytes * static_cast<size_t>(height), 0xEE);
  r.buffer = buf.data();
  return r;
}

Decoded ByLibav(const std::string& frame, int width, int height, codec::ProResScale scale, uint32_t fourCC) {
  SerialRunner runner;
  codec::ProResFrameDecoder* d = codec::ProResOpenFrameDecoder(runner);
  Decoded out;
  const codec::PictureRows rows = Rows(out.bytes, width, height, fourCC);
  out.result = codec::ProResDecodeFrame(d, reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), rows, scale);
  codec::ProResCloseFrameDecoder(d);
  return out;
}

Decoded ByEngine(const std::string& frame, int width, int height, codec::ProResScale scale, uint32_t fourCC) {
  SerialRunner runner;
  Decoded out;
  const codec::PictureRows rows = Rows(out.bytes, width, height, fourCC);
  out.result = engine::DecodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), rows, scale, runner);
  return out;
}

// Every profile, both field orders and progressive, sizes that are no
// multiple of the macroblock or the slice.
const ClipParams kClips[] = {
    {3, 1920, 1080, "tff"}, {3, 1280, 720, ""},  {0, 720, 486, "bff"}, {1, 352, 288, ""},
    {2, 1000, 562, "tff"},  {2, 722, 575, ""},   {1, 198, 101, "bff"}, {0, 64, 16, ""},
};

TEST(ProResEngineOracle, PicturesEqualLibavcodecsInEveryProfileAndFieldOrder) {
  for (const ClipParams& c : kClips) {
    const std::vector<std::string>& frames = Frames(c);
    ASSERT_FALSE(frames.empty());
    for (const std::string& f : frames) {
      for (const auto scale : {codec::ProResScale::kFull, codec::ProResScale::kFirstField}) {
        const int lines = scale == codec::ProResScale::kFull ? c.height : c.height / 2;
        const Decoded want = ByLibav(f, c.width, lines, scale, kUyvy);
        const Decoded got = ByEngine(f, c.width, lines, scale, kUyvy);
        ASSERT_EQ(want.result, 0);
        ASSERT_EQ(got.result, 0) << c.width << "x" << c.height << c.field;
        size_t first = 0;
        while (first < want.bytes.size() && want.bytes[first] == got.bytes[first]) ++first;
        EXPECT_EQ(first, want.bytes.size())
            << "profile " << c.profile << " " << c.width << "x" << c.height << c.field << " scale "
            << static_cast<int>(scale) << ": first difference at row " << first / (c.width * 2 + 6) << " byte "
            << first % (c.width * 2 + 6);
      }
    }
  }
}

TEST(ProResEngineOracle, YuyTwoOrderAndALargerDestination) {
  const ClipParams c{3, 1000, 562, "tff"};
  const std::string& f = Frames(c)[0];
  const Decoded want = ByLibav(f, c.width + 10, c.height + 3, codec::ProResScale::kFull, codec::MakeFourCC("YUY2"));
  const Decoded got = ByEngine(f, c.width + 10, c.height + 3, codec::ProResScale::kFull, codec::MakeFourCC("YUY2"));
  ASSERT_EQ(want.result, 0);
  ASSERT_EQ(got.result, 0);
  EXPECT_TRUE(want.bytes == got.bytes);
}

}  // namespace

namespace {

// The vector kernel takes its block and matrix transposed; both give the same
// bytes, also where products and sums overflow 16 and 32 bits.
TEST(ProResIdct, VectorKernelEqualsThePlainOneOnRandomAndExtremeBlocks) {
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    alignas(16) int16_t block[64] = {}, qmat[64], tBlock[64], tQmat[64];
    const int kind = round % 4;
    for (int i = 0; i < 64; ++i) {
      const bool coded = kind == 3 || (rng() % 4) == 0 || i == 0;
      if (coded) block[i] = static_cast<int16_t>(kind == 3 ? rng() : (rng() % 401) - 200);
      qmat[i] = static_cast<int16_t>(kind >= 2 ? rng() : 1 + rng() % 255);
    }
    for (int i = 0; i < 64; ++i) {
      tBlock[(i & 7) * 8 + (i >> 3)] = block[i];
      tQmat[(i & 7) * 8 + (i >> 3)] = qmat[i];
    }
    uint8_t plain[64], vector[64];
    engine::IdctPut8Plain(block, qmat, plain, 8);
    engine::IdctPut8Sse2(tBlock, tQmat, vector, 8);
    ASSERT_EQ(0, std::memcmp(plain, vector, 64)) << "round " << round;
  }
}

}  // namespace

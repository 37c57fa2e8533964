/*
 * Compares the SIMD image processors with the plain one, byte for byte, and checks which kind of
 * processor each forced capability gives. AllOutputs gathers every result for one source in a map;
 * the parameterized test fills it under plain capabilities, then under MMX and SSE2, and compares
 * entry by entry. Each ScopedCaps is in force before the CImageProcessor it is meant for is
 * constructed, and that order has to stay.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
#include "imaging/tests/ImagingTestSupport.h"

using namespace imaging_test;

namespace {

constexpr int kWords[] = {0x33, 0x31, 0x32, 0x11, 0x12, 0x21, 0x22, 0x13, 0x23};

// Everything a processor writes for one source, keyed by what was asked.
std::map<std::string, std::vector<uint8_t>> AllOutputs(const CYUVFrame& src, const std::vector<uint32_t>& targets) {
  std::map<std::string, std::vector<uint8_t>> out;
  CImageProcessor ip;
  for (uint32_t target : targets) {
    for (int word : kWords) {
      // A conversion that gives no value is kept as an empty vector, so a request one processor
      // refuses must be refused by the others too.
      out[std::to_string(target) + "/" + std::to_string(word)] =
          ConvertOverMarks(ip, src, target, word).value_or(std::vector<uint8_t>{});
    }
  }
  for (int field : {1, 2, 3}) {
    for (int topDown : {0, 1}) {
      // Refilled with 0xEE for each run, so bytes a conversion leaves alone compare equal and
      // nothing carries over from the run before.
      std::vector<uint8_t> rgb(static_cast<size_t>(src.width) * src.height * 4, 0xEE);
      ip.ConvertToRGB32(&src, rgb.data(), topDown, field, 5);
      // The number is unique per pair: field 1 gives 2 and 3, field 2 gives 4 and 5, field 3 gives
      // 6 and 7.
      out["rgb/" + std::to_string(field * 2 + topDown)] = rgb;
    }
  }
  return out;
}

class PlanarVariants : public ::testing::TestWithParam<std::tuple<int, int>> {};

// The MMX and SSE2 processors give the plain bytes for every conversion and
// field word, whole blocks or not.
TEST_P(PlanarVariants, SameBytesAsThePlainProcessor) {
  const auto [width, cf] = GetParam();
  CYUVFrame src;
  MakeFrame(src, width, 8, cf, fourcc::YYUV, static_cast<unsigned>(width));
  std::vector<uint32_t> targets = {fourcc::YUY2, fourcc::UYVY, fourcc::YVYU, fourcc::YYUV, fourcc::YY2F};
  // With cf 1 the map holds 5 targets x 9 words + 6 RGB pictures = 51 entries; the extra target
  // makes it 60.
  if (cf == 2) targets.push_back(fourcc::YU2F);
  std::map<std::string, std::vector<uint8_t>> plain;
  {
    ScopedCaps forced(EImageProcessorCaps::Plain);
    plain = AllOutputs(src, targets);
  }
  for (auto caps : {EImageProcessorCaps::MMX, EImageProcessorCaps::SSE2}) {
    ScopedCaps forced(caps);
    const auto simd = AllOutputs(src, targets);
    // Both maps come from the same targets and words, so at() finds each key; a missing one would
    // throw and fail the test.
    for (const auto& [what, bytes] : plain) EXPECT_EQ(bytes, simd.at(what)) << what << " caps " << static_cast<int>(caps);
  }
}

// In blocks of 16 pixels, 1920 divides evenly, 360 leaves 8, 724 leaves 4, 18 leaves 2, and 6
// never fills one block.
INSTANTIATE_TEST_SUITE_P(Widths, PlanarVariants,
                         ::testing::Combine(::testing::Values(1920, 360, 724, 18, 6), ::testing::Values(1, 2)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return "w" + std::to_string(std::get<0>(info.param)) + "_cf" +
                                  std::to_string(std::get<1>(info.param));
                         });

TEST(PlanarVariants, BuilderFollowsTheCapabilities) {
  struct Case {
    EImageProcessorCaps caps;
    uint8_t expected;
  };
  // The blend formula tells the classes apart: 233 plain, 231 SIMD.
  for (const Case& c : {Case{EImageProcessorCaps::Plain, 233}, Case{EImageProcessorCaps::MMX, 231},
                        Case{EImageProcessorCaps::SSE2, 231}}) {
    ScopedCaps forced(c.caps);
    CImageProcessor ip;
    CYUVFrame frame, fill;
    MakeFrame(frame, 16, 2, 2, fourcc::YYUV);
    MakeFrame(fill, 16, 2, 2, fourcc::YYUV);
    std::memset(frame.buffer, 16, frame.TotalSize());
    std::memset(fill.buffer, 235, fill.TotalSize());
    // One key byte per pixel, 16 x 2 = 32, all at full strength.
    std::vector<uint8_t> key(32, 255);
    CAlphaKeyPlaneView plane(key.data(), key.size(), 16, 2);
    ASSERT_EQ(0, ip.ApplyKey(&frame, &fill, &plane, 255, -1));
    EXPECT_EQ(c.expected, frame.buffer[5]);
  }
}

}  // namespace

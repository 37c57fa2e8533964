#include "platform/sizes/PictureAspect.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvn::platform {
namespace {

struct PairCase {
  std::uint32_t h, v, width, height;
  std::uint8_t code;
};

// The pairs tools write for one shape give one code, whatever the list of
// "standard" pairs a writer of our own uses.
TEST(PictureAspect, APixelPairIsJudgedByTheDisplayRatioItGives) {
  const PairCase cases[] = {
      {64, 45, 720, 576, kAspect16x9},   // ffmpeg's 16:9 PAL
      {118, 81, 720, 576, kAspect16x9},  // the 16:9 PAL pair of the standard
      {16, 15, 720, 576, kAspect4x3},    // ffmpeg's 4:3 PAL
      {59, 54, 720, 576, kAspect4x3},
      {40, 33, 720, 480, kAspect16x9},
      {32, 27, 720, 480, kAspect16x9},
      {10, 11, 720, 480, kAspect4x3},
      {8, 9, 720, 480, kAspect4x3},
      {1, 1, 1024, 576, kAspect16x9},    // square pixels of a wide picture
      {1, 1, 720, 576, kAspect4x3},
      {3, 2, 640, 480, kAspect16x9},     // 2:1 display, beyond 16:9
      {0, 1, 720, 576, kAspectUnknown},  // a pair of nothing says nothing
      {1, 0, 720, 576, kAspectUnknown},
      {1, 1, 0, 576, kAspectUnknown},
      {0xFFFFFFFFu, 1, 0xFFFFu, 1, kAspect16x9},  // no overflow at the extremes
  };
  for (const PairCase& c : cases) {
    EXPECT_EQ(AspectCodeOfPixelAspect(c.h, c.v, c.width, c.height), c.code)
        << c.h << ":" << c.v << " at " << c.width << "x" << c.height;
  }
  // The border lies between the two ratios (their geometric mean, ~1.5396).
  EXPECT_EQ(AspectCodeOfDisplayRatio(1539, 1000), kAspect4x3);
  EXPECT_EQ(AspectCodeOfDisplayRatio(1540, 1000), kAspect16x9);
  EXPECT_EQ(AspectCodeOfDisplayRatio(4, 3), kAspect4x3);
  EXPECT_EQ(AspectCodeOfDisplayRatio(16, 9), kAspect16x9);
}

// A DIF frame's first sequence with its VAUX source control pack (0x61) at
// byte 453 and the display-select bits in byte 455.
std::vector<std::uint8_t> DifFrame(std::uint8_t pack, std::uint8_t display) {
  std::vector<std::uint8_t> f(144000, 0xFF);
  f[453] = pack;
  f[454] = 0x3F;
  f[455] = display;
  return f;
}

TEST(PictureAspect, ADvFrameSaysItsOwnDisplayMode) {
  EXPECT_EQ(DvFrameAspectCode(DifFrame(0x61, 0xCA).data(), 144000), kAspect16x9);  // as ffmpeg writes 16:9
  EXPECT_EQ(DvFrameAspectCode(DifFrame(0x61, 0xC8).data(), 144000), kAspect4x3);
  EXPECT_EQ(DvFrameAspectCode(DifFrame(0x61, 0xCF).data(), 144000), kAspect16x9);  // 7, the 50 Mbit/s 16:9
  // Another pack where the source control lies, or a frame too short to
  // hold it: the frame says nothing.
  EXPECT_EQ(DvFrameAspectCode(DifFrame(0x60, 0xCA).data(), 144000), kAspectUnknown);
  EXPECT_EQ(DvFrameAspectCode(DifFrame(0x61, 0xCA).data(), 455), kAspectUnknown);
  EXPECT_EQ(DvFrameAspectCode(nullptr, 144000), kAspectUnknown);
}

}  // namespace
}  // namespace qvn::platform

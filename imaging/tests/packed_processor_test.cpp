/*
 * Checks the processors for packed 4:2:2 pictures: unpacking to planes, field words, byte order
 * swaps, RGB output, shrinking, overlays, key blending and line shifts. The expected bytes come
 * from swscale, from the plain processor, from another route through CImageProcessor or from a
 * formula written out in the test. Output buffers are often prefilled with a marker such as 0xEE,
 * so that bytes a call must not touch can be checked as well. Operations that packed layouts do
 * not support are expected to fail without changing their target.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
#include "imaging/processors/ImageProcessorPacked422.h"
#include "imaging/tests/ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// The three format members describe one layout for three users: the frame, the pattern generator
// and swscale. They have to agree, or the comparison is meaningless.
struct UnpackCase {
  int w, h;
  uint32_t fourCC;
  const char* pixFmt;
  AVPixelFormat from;
};

class PackedToPlanarOracle : public ::testing::TestWithParam<std::tuple<UnpackCase, EImageProcessorCaps>> {};

// The same raw bytes go through both converters. The planar frame holds Y, U and V one after the
// other without gaps, as the yuv422p output does, so the buffers can be compared in one go.
TEST_P(PackedToPlanarOracle, ByteExactAgainstSwscale) {
  const auto& [c, caps] = GetParam();
  ScopedCaps forced(caps);
  const std::string raw = TestPattern(c.w, c.h, c.pixFmt);
  CYUVFrame src;
  LoadFrame(src, raw, c.w, c.h, 2, c.fourCC);
  CImageProcessor ip;
  CYUVFrame dst;
  ip.PrepareTargetAndConvert(&src, &dst, fourcc::YYUV, 0x33);
  ASSERT_NE(nullptr, dst.buffer);
  const auto expected =
      SwsConvert(reinterpret_cast<const uint8_t*>(raw.data()), c.w, c.h, c.from, AV_PIX_FMT_YUV422P);
  ASSERT_EQ(expected.size(), dst.TotalSize());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dst.buffer));
}

// Four pictures at two capability levels give eight tests. Widths such as 722 are no multiple of
// 8, so the vector code has to finish lines with a remainder.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PackedToPlanarOracle,
    ::testing::Combine(::testing::Values(UnpackCase{1920, 1080, fourcc::YUY2, "yuyv422", AV_PIX_FMT_YUYV422},
                                         UnpackCase{360, 288, fourcc::YUY2, "yuyv422", AV_PIX_FMT_YUYV422},
                                         UnpackCase{1920, 1080, fourcc::UYVY, "uyvy422", AV_PIX_FMT_UYVY422},
                                         UnpackCase{722, 64, fourcc::UYVY, "uyvy422", AV_PIX_FMT_UYVY422}),
                       ::testing::Values(EImageProcessorCaps::Plain, EImageProcessorCaps::MMX)),
    [](const ::testing::TestParamInfo<std::tuple<UnpackCase, EImageProcessorCaps>>& info) {
      const UnpackCase& c = std::get<0>(info.param);
      return FourCCName(c.fourCC) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_" +
             CapsName(std::get<1>(info.param));
    });

// Runs nine field words towards two targets, first with the plain and then with the MMX processor,
// and compares the lists as a whole. Widths 18 and 6 leave little or nothing for whole vector
// steps.
TEST(PackedProcessor, MmxUnpackGivesThePlainBytesForEveryWord) {
  for (int w : {1920, 360, 18, 6}) {
    CYUVFrame src;
    MakeFrame(src, w, 8, 2, fourcc::YUY2, static_cast<unsigned>(w));
    std::vector<std::vector<uint8_t>> results[2];
    for (int pass = 0; pass < 2; ++pass) {
      ScopedCaps forced(pass == 0 ? EImageProcessorCaps::Plain : EImageProcessorCaps::MMX);
      CImageProcessor ip;
      // The low digit selects the source lines and the high digit the target lines: 1 for even, 2
      // for odd, 3 for all. So 0x21 writes the even source lines onto the odd target lines.
      for (int word : {0x33, 0x31, 0x32, 0x11, 0x21, 0x12, 0x22, 0x13, 0x23}) {
        for (uint32_t target : {fourcc::YYUV, fourcc::YY2F}) {
          auto bytes = ConvertOverMarks(ip, src, target, word);
          // Has to stop the test, because the next line dereferences the optional.
          ASSERT_TRUE(bytes.has_value());
          results[pass].push_back(*bytes);
        }
      }
    }
    EXPECT_EQ(results[0], results[1]) << w;
  }
}

TEST(PackedProcessor, FieldWordsOfTheUnpack) {
  CYUVFrame field;
  MakeFrame(field, 720, 288, 2, fourcc::YUY2, 3);
  CImageProcessor ip;
  CYUVFrame whole;
  // The conversion of all lines serves as the reference for the field words below.
  ip.PrepareTargetAndConvert(&field, &whole, fourcc::YYUV, 0x33);
  // 0x13: the field on the even lines of a 720 x 576 picture, odd lines untouched.
  std::vector<uint8_t> out(720 * 576 * 2, 0xEE);
  ip.ConvertToYUV(&field, out.data(), fourcc::YYUV, 0, 0x13);
  // Sizes of the luma plane and of one chroma plane in the 576-line output, so U starts at L and V
  // at L + C.
  const size_t L = 720 * 576, C = 360 * 576;
  for (int l = 0; l < 288; l += 17) {
    EXPECT_EQ(0, std::memcmp(out.data() + 2 * l * 720, whole.buffer + l * 720, 720));
    EXPECT_EQ(0xEE, out[(2 * l + 1) * 720]);
    EXPECT_EQ(0, std::memcmp(out.data() + L + 2 * l * 360, whole.buffer + whole.lumaSize + l * 360, 360));
    EXPECT_EQ(0, std::memcmp(out.data() + L + C + 2 * l * 360,
                             whole.buffer + whole.lumaSize + whole.chromaSize + l * 360, 360));
  }
  // 'YY2F': field 1 as a half-height planar picture, then field 2.
  CYUVFrame f1, f2, yy2f;
  ip.PrepareTargetAndConvert(&field, &f1, fourcc::YYUV, 0x31);
  ip.PrepareTargetAndConvert(&field, &f2, fourcc::YYUV, 0x32);
  ip.PrepareTargetAndConvert(&field, &yy2f, fourcc::YY2F, 0x33);
  // The source has 288 lines, so each half is a 720 x 144 picture of 207,360 bytes with its own
  // three planes.
  ASSERT_EQ(f1.TotalSize() * 2, yy2f.TotalSize());
  EXPECT_EQ(0, std::memcmp(yy2f.buffer, f1.buffer, f1.TotalSize()));
  EXPECT_EQ(0, std::memcmp(yy2f.buffer + f1.TotalSize(), f2.buffer, f2.TotalSize()));
}

// Going between YUY2 and UYVY exchanges the two bytes of each pair. A line has 16 * 2 = 32 bytes
// at a pitch of 48, so the last 16 bytes of each line must keep the marker.
TEST(PackedProcessor, CopyAndSwapAtThePitch) {
  for (uint32_t srcCode : {fourcc::YUY2, fourcc::UYVY}) {
    CYUVFrame src;
    MakeFrame(src, 16, 4, 2, srcCode, 5);
    CImageProcessor ip;
    const uint32_t other = srcCode == fourcc::YUY2 ? fourcc::UYVY : fourcc::YUY2;
    std::vector<uint8_t> out(48 * 4, 0xEE);
    ip.ConvertToYUV(&src, out.data(), other, 48, 0x33);
    for (int l = 0; l < 4; ++l) {
      for (int i = 0; i < 32; i += 2) {
        EXPECT_EQ(src.buffer[l * 32 + i], out[l * 48 + i + 1]);
        EXPECT_EQ(src.buffer[l * 32 + i + 1], out[l * 48 + i]);
      }
      for (int i = 32; i < 48; ++i) EXPECT_EQ(0xEE, out[l * 48 + i]);
    }
    ip.ConvertToYUV(&src, out.data(), srcCode, 32, 0x21);  // field 1 onto the odd lines
    EXPECT_EQ(0, std::memcmp(out.data() + 32, src.buffer, 32));
    EXPECT_EQ(0, std::memcmp(out.data() + 3 * 32, src.buffer + 2 * 32, 32));
    // Targets outside the table are left alone without a word.
    LogCapture log;
    std::vector<uint8_t> untouched(64 * 4, 0xEE);
    ip.ConvertToYUV(&src, untouched.data(), fourcc::I420, 32, 0x33);
    EXPECT_EQ(std::vector<uint8_t>(untouched.size(), 0xEE), untouched);
    EXPECT_TRUE(log.Empty());
  }
}

// A YU2F buffer holds the even lines first and then the odd ones, all in YUY2 byte order. With 8
// lines of 32 bytes the second part starts at 4 * 32 = 128, written here as 16 * 8.
TEST(PackedProcessor, FieldSeparatedPackedTarget) {
  CYUVFrame src;
  MakeFrame(src, 16, 8, 2, fourcc::UYVY, 2);
  CImageProcessor ip;
  CYUVFrame yu2f, yuy2;
  ip.PrepareTargetAndConvert(&src, &yuy2, fourcc::YUY2, 0x33);
  ip.PrepareTargetAndConvert(&src, &yu2f, fourcc::YU2F, 0x33);
  ASSERT_EQ(yuy2.TotalSize(), yu2f.TotalSize());
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(0, std::memcmp(yu2f.buffer + i * 32, yuy2.buffer + 2 * i * 32, 32));
    EXPECT_EQ(0, std::memcmp(yu2f.buffer + 16 * 8 + i * 32, yuy2.buffer + (2 * i + 1) * 32, 32));
  }
  // One field towards a whole picture goes to the field-2 part of a target
  // sized for it.
  CYUVFrame one;
  ip.PrepareTargetAndConvert(&src, &one, fourcc::YU2F, 0x32);
  // The target keeps the full 8 lines although only field 2 is written, so the data begins at byte
  // 128 and not at 0.
  ASSERT_EQ(8, one.height);
  EXPECT_EQ(0, std::memcmp(one.buffer + 16 * 8, yuy2.buffer + 32, 32));
}

TEST(PackedProcessor, Rgb32KeepsTheFourthByte) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame f;
  ASSERT_EQ(0, f.MemAlloc(2, 2, 2, fourcc::YUY2));
  // Two white pixels on the first line and two black ones on the second, in Y U Y V order with
  // neutral chroma.
  const uint8_t px[8] = {235, 128, 235, 128, 16, 128, 16, 128};
  std::memcpy(f.buffer, px, 8);
  std::vector<uint8_t> out(16, 0x77);
  // The third argument 0 asks for bottom-up output, 1 for top-down. The fourth selects the lines,
  // with 3 meaning all of them.
  ip.ConvertToRGB32(&f, out.data(), 0, 3, 5);
  // Bottom-up: the white first line is the last output line.
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0x77, 0, 0, 0, 0x77, 255, 255, 255, 0x77, 255, 255, 255, 0x77}), out);
  // A single field is not supported for packed sources, so the buffer must keep its marker and the
  // refusal must be logged.
  std::vector<uint8_t> field(16, 0x77);
  ip.ConvertToRGB32(&f, field.data(), 1, 1, 5);
  EXPECT_EQ(std::vector<uint8_t>(16, 0x77), field);
  EXPECT_TRUE(log.Contains("Not implemented yet with Field Drop"));
}

// Packing a 4:2:2 picture loses nothing, so both routes to RGB must agree for each matrix. The
// fourth byte of a pixel is checked against the 0x55 that was there before.
TEST(PackedProcessor, Rgb32EqualsThePlanarConversion) {
  CImageProcessor ip;
  CYUVFrame planar;
  LoadFrame(planar, TestPattern(64, 32, "yuv422p"), 64, 32, 2, fourcc::YYUV);
  for (uint32_t code : {fourcc::YUY2, fourcc::UYVY}) {
    CYUVFrame packed;
    ip.PrepareTargetAndConvert(&planar, &packed, code, 0x33);
    for (int matrix : {1, 4, 5, 7, 8}) {
      std::vector<uint8_t> a(64 * 32 * 4, 0x55), b(64 * 32 * 4, 0x55);
      ip.ConvertToRGB32(&planar, a.data(), 1, 3, matrix);
      ip.ConvertToRGB32(&packed, b.data(), 1, 3, matrix);
      for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(i % 4 == 3 ? 0x55 : a[i], b[i]) << matrix << " at " << i;
    }
  }
}

TEST(PackedProcessor, ShrinkHalvesIntoYuy2) {
  CYUVFrame src;
  MakeFrame(src, 1920, 1080, 2, fourcc::UYVY, 6);
  CImageProcessor ip;
  CYUVFrame dst;
  // Halving only one direction is refused.
  EXPECT_EQ(-1, ip.Shrink_pow2(&src, &dst, 1, 0, 3));
  ASSERT_EQ(0, ip.Shrink_pow2(&src, &dst, 1, 1, 2));
  EXPECT_EQ(960, dst.width);
  EXPECT_EQ(540, dst.height);
  EXPECT_EQ(fourcc::YUY2, dst.fourCC);
  const uint8_t* in = src.buffer + (2 * 7 + 1) * 3840 + 8 * 5;  // field 2, output line 7, group 5
  const uint8_t* out = dst.buffer + 7 * 1920 + 4 * 5;
  // Pixels are dropped, not averaged. From U Y V Y U Y V Y the first and third luma bytes, at 1
  // and 5, stay with the first U and V. The order changes to YUY2 on the way.
  EXPECT_EQ(in[1], out[0]);
  EXPECT_EQ(in[0], out[1]);
  EXPECT_EQ(in[5], out[2]);
  EXPECT_EQ(in[2], out[3]);
}

TEST(PackedProcessor, OverlayIsAnOpaqueRectangle) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame src, dst, overlay;
  MakeFrame(src, 32, 8, 2, fourcc::YUY2, 1);
  MakeFrame(overlay, 8, 4, 2, fourcc::YUY2, 2);
  ASSERT_EQ(0, ip.ApplyYUVBitmapOverlay(&src, &dst, &overlay, 4, 2));
  EXPECT_EQ(0, std::memcmp(dst.buffer + 3 * 64 + 8, overlay.buffer + 16, 16));
  EXPECT_EQ(0, std::memcmp(dst.buffer, src.buffer, 2 * 64));
  // An offset equal to the width is still accepted and leaves nothing visible, so the target is a
  // plain copy. One column further is refused.
  ASSERT_EQ(0, ip.ApplyYUVBitmapOverlay(&src, &dst, &overlay, 32, 0));
  EXPECT_EQ(Bytes(src), Bytes(dst));
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, &overlay, 33, 0));
  EXPECT_TRUE(log.Contains("Cannot apply yuv overlay: out of bounds (width)"));
  CYUVFrame planar;
  MakeFrame(planar, 8, 4, 1, fourcc::YYUV);
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, &planar, 0, 0)) << "not read as packed lines";
}

// Frame 16 and fill 235 give 233 by the plain formula and 231 by the SIMD one at full alpha, so
// the result also tells which processor did the work.
TEST(PackedProcessor, KeyBlendPlainAndMmx) {
  struct Case {
    EImageProcessorCaps caps;
    uint32_t fourCC;
    uint8_t alpha, expected;
  };
  for (const Case& c : {Case{EImageProcessorCaps::Plain, fourcc::YUY2, 255, 233},
                        Case{EImageProcessorCaps::Plain, fourcc::UYVY, 255, 233},
                        Case{EImageProcessorCaps::MMX, fourcc::UYVY, 255, 233},  // UYVY has no MMX class
                        Case{EImageProcessorCaps::MMX, fourcc::YUY2, 255, 231},
                        Case{EImageProcessorCaps::MMX, fourcc::YUY2, 128, 123},
                        Case{EImageProcessorCaps::MMX, fourcc::YUY2, 0, 16}}) {
    ScopedCaps forced(c.caps);
    CImageProcessor ip;
    CYUVFrame frame, fill;
    MakeFrame(frame, 6, 3, 2, c.fourCC);  // 36 bytes: steps of 8 and a last group
    MakeFrame(fill, 6, 3, 2, c.fourCC);
    std::memset(frame.buffer, 16, frame.TotalSize());
    std::memset(fill.buffer, 235, fill.TotalSize());
    std::vector<uint8_t> key(18, 255);
    CAlphaKeyPlaneView plane(key.data(), key.size(), 6, 3);
    ASSERT_EQ(0, ip.ApplyKey(&frame, &fill, &plane, c.alpha, -1));
    // 6 * 3 pixels at 2 bytes are 36 bytes, and the last group of 4 must get the same value as the
    // rest.
    EXPECT_EQ(std::vector<uint8_t>(36, c.expected), Bytes(frame)) << static_cast<int>(c.caps);
  }
  // The second pixel of a pair weighs Y1 only.
  ScopedCaps plain(EImageProcessorCaps::Plain);
  CImageProcessor ip;
  CYUVFrame frame, fill, wrong;
  MakeFrame(frame, 2, 1, 2, fourcc::UYVY);
  MakeFrame(fill, 2, 1, 2, fourcc::UYVY);
  std::memset(frame.buffer, 16, 4);
  std::memset(fill.buffer, 235, 4);
  // The first pixel is transparent and the second opaque. U, the first Y and V follow the first
  // pixel's key and stay 16, and only the last byte moves to 233.
  const uint8_t key[2] = {0, 255};
  CAlphaKeyPlaneView plane(key, 2, 2, 1);
  ASSERT_EQ(0, ip.ApplyKey(&frame, &fill, &plane, 255, -1));
  EXPECT_EQ((std::vector<uint8_t>{16, 16, 16, 233}), Bytes(frame));
  MakeFrame(wrong, 2, 1, 2, fourcc::YUY2);
  EXPECT_EQ(-1, ip.ApplyKey(&frame, &wrong, &plane, 255, -1));
  // A key of one pixel does not cover a frame of two.
  CAlphaKeyPlaneView small(key, 1, 1, 1);
  EXPECT_EQ(-1, ip.ApplyKey(&frame, &fill, &small, 255, -1));
}

// Lines freed by a shift are painted black, which is luma 0x10 and chroma 0x80 in the byte order
// of the layout. The fills use the same order, so colour 1, 2, 3 reads 2 1 3 1 in UYVY and 1 2 1 3
// in YUY2.
TEST(PackedProcessor, FieldShiftsFillsAndStubs) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame src, dst;
  MakeFrame(src, 8, 4, 2, fourcc::UYVY, 3);
  ip.UpperField(&src, &dst, 1);
  // A line has 16 bytes, so a shift by one moves three lines, 48 bytes, and frees the last 16.
  EXPECT_EQ(0, std::memcmp(dst.buffer, src.buffer + 16, 48));
  for (int i = 48; i < 64; i += 4)
    EXPECT_EQ((std::vector<uint8_t>{0x80, 0x10, 0x80, 0x10}), std::vector<uint8_t>(dst.buffer + i, dst.buffer + i + 4));
  ip.LowerField(&src, &dst, 1);
  EXPECT_EQ(0, std::memcmp(dst.buffer + 16, src.buffer, 48));
  EXPECT_EQ(0x80, dst.buffer[0]);
  ip.FillWithYUVColor(&dst, 1, 2, 3);
  EXPECT_EQ((std::vector<uint8_t>{2, 1, 3, 1}), std::vector<uint8_t>(dst.buffer + 60, dst.buffer + 64));
  CYUVFrame yuy2;
  MakeFrame(yuy2, 8, 4, 2, fourcc::YUY2);
  ip.FillWithYUVColor(&yuy2, 1, 2, 3);
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 1, 3}), std::vector<uint8_t>(yuy2.buffer, yuy2.buffer + 4));
  // Source and target are the same frame here, so the shift has to work in place.
  ip.LowerField(&yuy2, &yuy2, 2);
  EXPECT_EQ((std::vector<uint8_t>{0x10, 0x80, 0x10, 0x80}), std::vector<uint8_t>(yuy2.buffer, yuy2.buffer + 4));
  EXPECT_EQ(-1, ip.Stretch_int(&yuy2, &dst, 2, 2));
  // Room for 2 x 2 pixels of 24 bits, so the refusal is not caused by a missing picture.
  const uint8_t rgb[12] = {};
  EXPECT_EQ(-1, ip.ConvertFromRGB_packed(rgb, 24, 2, 2, &dst, nullptr, fourcc::UYVY, 0, 0, 0, 0, 0, 1));
  EXPECT_TRUE(log.Contains("Not implemented yet"));
}

}  // namespace

// The vector blend weighs each byte of a group by its pixel's key, as the
// scalar formula does, in whole steps and in the last groups, for every order.
TEST(PackedProcessor, VectorKeyBlendGivesTheScalarBytes) {
  std::mt19937 random(7);
  for (PackOrder order : {PackOrder::UYVY, PackOrder::YUYV, PackOrder::YVYU}) {
    // Place of the second luma byte within a group of four: 3 for UYVY, 2 for YUYV and YVYU.
    const int y1 = Positions(order).y1;
    // Lengths are whole groups of 4 bytes. Values such as 4, 12 and 1924 leave groups over after
    // steps of 8 or 16.
    for (int n : {4, 12, 16, 20, 36, 64, 1924}) {
      for (int alpha : {0, 1, 128, 200, 255}) {
        std::vector<uint8_t> frame(n), fill(n), key(n / 2);
        for (auto& b : frame) b = static_cast<uint8_t>(random());
        for (auto& b : fill) b = static_cast<uint8_t>(random());
        for (auto& b : key) b = static_cast<uint8_t>(random());
        std::vector<uint8_t> expected = frame;
        for (int i = 0; i < n; ++i) {
          // Group i / 4 has two pixels with keys 2g and 2g + 1. In UYVY, byte 7 is the second luma
          // of group 1 and takes key[3], while bytes 4 to 6 take key[2].
          const int k = ((alpha >> 1) * key[2 * (i / 4) + (i % 4 == y1 ? 1 : 0)]) >> 8;
          // The shift rounds negative steps downwards. From 235 towards 16 with k = 126 the step
          // is -27594 >> 7 = -216, giving 19, where a division would give 20. The vector code has
          // to round the same way.
          const int r = frame[i] + (((fill[i] - frame[i]) * k) >> 7);
          expected[i] = static_cast<uint8_t>(std::clamp(r, 0, 255));
        }
        // Called after expected is complete, because it overwrites the frame that the formula
        // reads.
        BlendPackedGroups_mmx(order, frame.data(), fill.data(), key.data(), n, static_cast<uint8_t>(alpha));
        ASSERT_EQ(expected, frame) << "order " << static_cast<int>(order) << ", " << n << " bytes, alpha " << alpha;
      }
    }
  }
}

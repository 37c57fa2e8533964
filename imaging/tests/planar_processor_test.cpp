/*
 * Runs pictures through CImageProcessor and compares the resulting bytes with libswscale output,
 * with a floating-point colour model written here, with the colour tables, or with samples picked
 * out of the source by offset. Conversions go either into a second CYUVFrame or into a raw buffer
 * filled with 0xEE beforehand, so that a byte left alone can be told from one that was written.
 * Planes are found by offset: Y at 0, U at lumaSize, V at lumaSize + chromaSize, where chromaSize
 * is the size of one chroma plane. Processors and frames are locals of their test, so no picture
 * passes from one test to another.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/processors/ColorTables.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/tests/ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// One picture size and conversion. The `from` format has to agree with `cf` (1 for 4:2:0, 2 for
// 4:2:2) and `to` with `target`, because the same raw bytes go to both converters and the results
// are compared byte by byte.
struct PackCase {
  int w, h, cf;
  uint32_t target;
  AVPixelFormat from, to;
};

// The parameter pairs a picture with a forced capability level, so seven pictures and three levels
// give 21 tests.
class PlanarToPackedOracle : public ::testing::TestWithParam<std::tuple<PackCase, EImageProcessorCaps>> {};

// The unscaled libswscale converters are the reference for whole pictures.
TEST_P(PlanarToPackedOracle, ByteExactAgainstSwscale) {
  const auto& [c, caps] = GetParam();
  // Declared ahead of the processor and alive to the end of the test, so construction and
  // conversion both happen under the forced level.
  ScopedCaps forced(caps);
  const std::string raw = TestPattern(c.w, c.h, c.cf == 1 ? "yuv420p" : "yuv422p");
  CYUVFrame src;
  LoadFrame(src, raw, c.w, c.h, c.cf, fourcc::YYUV);
  CImageProcessor ip;
  CYUVFrame dst;
  // The word 0x33 takes all source lines to consecutive target lines, which is the only layout
  // that can equal a whole swscale picture.
  ip.PrepareTargetAndConvert(&src, &dst, c.target, 0x33);
  ASSERT_NE(nullptr, dst.buffer);
  EXPECT_EQ(c.w, dst.width);
  EXPECT_EQ(c.h, dst.height);
  const auto expected = SwsConvert(reinterpret_cast<const uint8_t*>(raw.data()), c.w, c.h, c.from, c.to);
  // The sizes must agree before std::equal runs: its three-iterator form reads expected.size()
  // bytes from dst.buffer without knowing where that buffer ends.
  ASSERT_EQ(expected.size(), dst.TotalSize());
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dst.buffer));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PlanarToPackedOracle,
    ::testing::Combine(
        ::testing::Values(PackCase{1920, 1080, 2, fourcc::YUY2, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUYV422},
                          PackCase{1920, 1080, 2, fourcc::UYVY, AV_PIX_FMT_YUV422P, AV_PIX_FMT_UYVY422},
                          PackCase{360, 288, 2, fourcc::YUY2, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUYV422},
                          PackCase{724, 64, 2, fourcc::UYVY, AV_PIX_FMT_YUV422P, AV_PIX_FMT_UYVY422},
                          PackCase{1920, 1080, 1, fourcc::YUY2, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422},
                          PackCase{360, 288, 1, fourcc::YUY2, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUYV422},
                          PackCase{720, 576, 1, fourcc::UYVY, AV_PIX_FMT_YUV420P, AV_PIX_FMT_UYVY422}),
        ::testing::Values(EImageProcessorCaps::Plain, EImageProcessorCaps::MMX, EImageProcessorCaps::SSE2)),
    [](const ::testing::TestParamInfo<std::tuple<PackCase, EImageProcessorCaps>>& info) {
      // Test names must be unique within the suite. The `_cf` part is needed for that: YUY2 at
      // 1920x1080 and at 360x288 occurs with both chroma formats.
      const PackCase& c = std::get<0>(info.param);
      return FourCCName(c.target) + "_" + std::to_string(c.w) + "x" + std::to_string(c.h) + "_cf" +
             std::to_string(c.cf) + "_" + CapsName(std::get<1>(info.param));
    });

// YVYU is YUY2 with U and V exchanged; libswscale has no unscaled path for it.
TEST(PlanarProcessor, YvyuIsYuy2WithChromaExchanged) {
  for (int cf : {1, 2}) {
    for (auto caps : {EImageProcessorCaps::Plain, EImageProcessorCaps::MMX, EImageProcessorCaps::SSE2}) {
      ScopedCaps forced(caps);
      CYUVFrame src;
      // A width of 724 is 45 blocks of 16 samples and 4 more, so code working in 16-sample blocks
      // also has a remainder to convert.
      MakeFrame(src, 724, 48, cf, fourcc::YYUV, 11);
      CImageProcessor ip;
      CYUVFrame yuy2, yvyu;
      ip.PrepareTargetAndConvert(&src, &yuy2, fourcc::YUY2, 0x33);
      ip.PrepareTargetAndConvert(&src, &yvyu, fourcc::YVYU, 0x33);
      ASSERT_EQ(yuy2.TotalSize(), yvyu.TotalSize());
      // Each group of four bytes holds two pixels: Y0 U Y1 V in YUY2 and Y0 V Y1 U in YVYU. Bytes
      // 0 and 2 must therefore match in place, while bytes 1 and 3 match crosswise.
      for (uint32_t i = 0; i < yuy2.TotalSize(); i += 4) {
        ASSERT_EQ(yuy2.buffer[i], yvyu.buffer[i]);
        ASSERT_EQ(yuy2.buffer[i + 1], yvyu.buffer[i + 3]) << "group " << i / 4;
        ASSERT_EQ(yuy2.buffer[i + 2], yvyu.buffer[i + 2]);
        ASSERT_EQ(yuy2.buffer[i + 3], yvyu.buffer[i + 1]);
      }
    }
  }
}

// Raw conversions into a caller buffer: field words choose source lines and
// their destination lines; bytes between lines (pitch) are left alone.
TEST(PlanarProcessor, PackedFieldWordsPlaceLinesAtTheirPitch) {
  // A packed line takes 2 * 16 = 32 bytes, so a pitch of 40 leaves 8 bytes of padding behind each
  // line.
  const int w = 16, h = 8, pitch = 40;
  CYUVFrame src;
  MakeFrame(src, w, h, 2, fourcc::YYUV, 3);
  CImageProcessor ip;
  CYUVFrame whole;
  // The whole-frame conversion serves as the reference here: the field cases must deliver these
  // same lines, only at other places.
  ip.PrepareTargetAndConvert(&src, &whole, fourcc::YUY2, 0x33);
  auto line = [&](int l) { return std::vector<uint8_t>(whole.buffer + l * 2 * w, whole.buffer + (l + 1) * 2 * w); };
  struct Case {
    int word;
    std::vector<std::pair<int, int>> srcToDst;
  };
  const Case cases[] = {{0x33, {{0, 0}, {1, 1}, {7, 7}}},
                        {0x31, {{0, 0}, {2, 1}, {6, 3}}},
                        {0x32, {{1, 0}, {3, 1}, {7, 3}}},
                        {0x21, {{0, 1}, {2, 3}, {6, 7}}},
                        {0x12, {{1, 0}, {3, 2}}},
                        {0x13, {{0, 0}, {1, 2}, {7, 14}}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out(static_cast<size_t>(pitch) * 2 * h, 0xEE);
    ip.ConvertToYUV(&src, out.data(), fourcc::YUY2, pitch, c.word);
    for (auto [s, d] : c.srcToDst) {
      EXPECT_EQ(line(s), std::vector<uint8_t>(out.begin() + d * pitch, out.begin() + d * pitch + 2 * w))
          << std::hex << c.word << " line " << s;
      EXPECT_EQ(0xEE, out[d * pitch + 2 * w]) << "pad after line " << d;
    }
  }
}

// 4:2:0: luma line 2k (or 2k + 1 for the second field) takes chroma line k.
TEST(PlanarProcessor, Packed420FieldWords) {
  const int w = 8, h = 8;
  CYUVFrame src;
  MakeFrame(src, w, h, 1, fourcc::YYUV, 8);
  CImageProcessor ip;
  // Builds the first four YUY2 bytes expected for a line, Y0 U Y1 V, from a luma line and a chroma
  // line chosen separately. Chroma lines are 4 bytes apart because the picture is 8 samples wide.
  auto group = [&](int lumaLine, int chromaLine) {
    return std::vector<uint8_t>{src.buffer[lumaLine * w], src.buffer[src.lumaSize + chromaLine * 4],
                                src.buffer[lumaLine * w + 1], src.buffer[src.lumaSize + src.chromaSize + chromaLine * 4]};
  };
  struct Case {
    int word;
    std::vector<std::tuple<int, int, int>> lumaChromaDst;
  };
  const Case cases[] = {{0x33, {{0, 0, 0}, {1, 0, 1}, {6, 3, 6}, {7, 3, 7}}},
                        {0x31, {{0, 0, 0}, {2, 1, 1}, {6, 3, 3}}},
                        {0x32, {{1, 0, 0}, {3, 1, 1}, {7, 3, 3}}},
                        {0x12, {{1, 0, 0}, {3, 1, 2}}},
                        {0x21, {{0, 0, 1}, {4, 2, 5}}}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out(2 * w * h, 0xEE);
    ip.ConvertToYUV(&src, out.data(), fourcc::YUY2, 2 * w, c.word);
    for (auto [l, cl, d] : c.lumaChromaDst)
      EXPECT_EQ(group(l, cl), std::vector<uint8_t>(out.begin() + d * 2 * w, out.begin() + d * 2 * w + 4))
          << std::hex << c.word << " line " << l;
  }
}

// Spreading a whole 4:2:0 frame over every second output line (0x13) is refused through the log,
// as ConvertToYUV gives this test no return value to look at. The same processor must still serve
// a valid word afterwards.
TEST(PlanarProcessor, FieldConversionOf420FrameIsRefused) {
  LogCapture log;
  CYUVFrame src;
  MakeFrame(src, 64, 32, 1, fourcc::YYUV);
  CImageProcessor ip;
  // Room for 64 lines of 128 bytes, which is what 32 source lines would need on alternate lines.
  std::vector<uint8_t> out(64 * 2 * 64, 0xEE);
  ip.ConvertToYUV(&src, out.data(), fourcc::UYVY, 128, 0x13);
  EXPECT_TRUE(log.Contains("(CImageProcessor::ConvertToYUV) Exception "));
  // The refusal has to come before the first write, so the entire buffer still holds the fill
  // value.
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xEE), out);
  // The field itself (0x31) is served: the even lines.
  ip.ConvertToYUV(&src, out.data(), fourcc::UYVY, 128, 0x31);
  EXPECT_EQ(src.buffer[64 * 2], out[128 + 1]);  // line 1 of the output is source line 2's Y0
}

// Checks the one accepted source format for YV12 and two refusals, each recognised by its log
// text. The 4:2:2 attempt must also leave the output untouched.
TEST(PlanarProcessor, Yv12OnlyFrom420) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame f422;
  MakeFrame(f422, 32, 16, 2, fourcc::YYUV);
  // Sized for the 4:2:2 frame, 1024 bytes, which also holds the 768 bytes of the 4:2:0 frame
  // converted into it later.
  std::vector<uint8_t> out(f422.TotalSize(), 0xEE);
  ip.ConvertToYUV(&f422, out.data(), fourcc::YV12, 32, 0x33);
  EXPECT_TRUE(log.Contains("format YV12 only valable for 4:2:0 Chroma Format"));
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xEE), out);
  CYUVFrame f420;
  MakeFrame(f420, 32, 16, 1, fourcc::YYUV);
  ip.ConvertToYUV(&f420, out.data(), fourcc::YV12, 32, 0x33);
  // Planes are expected in the order in which the source frame stores them, so the result equals
  // the source buffer byte for byte.
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + f420.TotalSize(), f420.buffer));
  ip.ConvertToYUV(&f420, out.data(), MakeFourCC("NV12"), 32, 0x33);
  EXPECT_TRUE(log.Contains("unsupported FourCC Code"));
}

TEST(PlanarProcessor, PlanarAndFieldSeparatedCopies) {
  const int w = 8, h = 8;
  CYUVFrame src;
  MakeFrame(src, w, h, 2, fourcc::YYUV, 9);
  CImageProcessor ip;
  CYUVFrame top;
  ip.PrepareTargetAndConvert(&src, &top, fourcc::YYUV, 0x31);
  ASSERT_EQ(h / 2, top.height);
  for (int l = 0; l < h / 2; ++l) {
    EXPECT_EQ(0, std::memcmp(top.buffer + l * w, src.buffer + 2 * l * w, w));
    EXPECT_EQ(0, std::memcmp(top.buffer + top.lumaSize + l * 4, src.buffer + src.lumaSize + 2 * l * 4, 4));
    EXPECT_EQ(0, std::memcmp(top.buffer + top.lumaSize + top.chromaSize + l * 4,
                             src.buffer + src.lumaSize + src.chromaSize + 2 * l * 4, 4));
  }
  CYUVFrame yy2f;
  ip.PrepareTargetAndConvert(&src, &yy2f, fourcc::YY2F, 0x33);
  ASSERT_EQ(src.TotalSize(), yy2f.TotalSize());
  // One field takes half the luma plus half of each chroma plane, and two halves of chroma add up
  // to one chromaSize. For 8x8 that is 32 + 32 = 64, so the second field starts at byte 64 and its
  // V plane at 64 + 32 + 16 = 112.
  const size_t half = yy2f.lumaSize / 2 + yy2f.chromaSize;
  // Field 2's Y line 1 is frame line 3; its V line 0 is frame V line 1.
  EXPECT_EQ(0, std::memcmp(yy2f.buffer + half + w, src.buffer + 3 * w, w));
  EXPECT_EQ(0, std::memcmp(yy2f.buffer + half + yy2f.lumaSize / 2 + yy2f.chromaSize / 2,
                           src.buffer + src.lumaSize + src.chromaSize + 4, 4));
}

// An independent model of the YCbCr-to-RGB rules: luma row by code, the
// chroma contributions truncated toward zero, then saturated.
struct RgbModel {
  // The capital letter names the output colour and the small one the chroma sample that is scaled:
  // kGv is what V contributes to green. Blue takes nothing from V, and red nothing from U.
  double kBu, kGu, kGv, kRv;
};
constexpr RgbModel kModels[5] = {{2.11236, -0.2131, -0.53277, 1.79311},
                                 {2.02667, -0.37864, -0.81102, 1.59421},
                                 {2.0174, -0.3913, -0.81308, 1.59551},
                                 {2.07866, -0.25781, -0.54255, 1.79382},
                                 {1.77193, -0.34426, -0.71428, 1.40197}};
// Writes blue, green and red for one pixel. Codes 0 to 3 share the first row, 5 and 6 share the
// third, and codes above 8 are treated as 8; a negative code would index before the array.
void ModelPixel(int code, int y, int u, int v, uint8_t* bgr) {
  static constexpr int rows[9] = {0, 0, 0, 0, 1, 2, 2, 3, 4};
  const RgbModel& m = kModels[rows[std::min(code, 8)]];
  // From code 8 on, luma is used as it is. Below that, 16..235 is stretched to 0..255 with integer
  // division, and values outside the range are kept for now: 0 gives -18 and 255 gives 278.
  const int l = code >= 8 ? y : (y - 16) * 255 / 219;
  auto sat = [](double x) { return static_cast<uint8_t>(std::clamp(static_cast<int>(x), 0, 255)); };
  bgr[0] = sat(l + std::trunc(m.kBu * (u - 128)));
  // The two products are truncated one by one, which differs from truncating their sum. For code 1
  // with u 124 and v 127 they are 0.85 and 0.53, giving 0 + 0, whereas the sum 1.38 would give 1.
  bgr[1] = sat(l + std::trunc(m.kGu * (u - 128)) + std::trunc(m.kGv * (v - 128)));
  bgr[2] = sat(l + std::trunc(m.kRv * (v - 128)));
}

TEST(PlanarProcessor, ColourTablesTellingRows) {
  const YuvToRgbTables t = GetYuvToRgbTables(1);
  // The luma entries for 0 and 255 lie outside a byte. Saturation has to wait until chroma is
  // added, since a negative chroma part can bring 278 back into range.
  const int y[] = {0, 16, 128, 235, 255}, l[] = {-18, 0, 130, 255, 278};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(l[i], t.L[y[i]].v[0]) << y[i];
  // Entries 0, 1 and 2 of `v` belong to blue, green and red. At U = 0 the factor is -128, so blue
  // gets 2.11236 * -128 = -270.4, truncated to -270.
  EXPECT_EQ(-270, t.U[0].v[0]);
  EXPECT_EQ(27, t.U[0].v[1]);
  EXPECT_EQ(68, t.V[0].v[1]);
  EXPECT_EQ(-229, t.V[0].v[2]);
  const RgbToYuvTables r = GetRgbToYuvTables(0);
  EXPECT_EQ(47, r.R[255].v[0]);
  EXPECT_EQ(-26, r.R[255].v[1]);
  EXPECT_EQ(112, r.R[255].v[2]);
}

TEST(PlanarProcessor, Rgb32MatchesTheTableModelForEveryMatrix) {
  for (int cf : {1, 2}) {
    const int w = 64, h = 32;
    const std::string raw = TestPattern(w, h, cf == 1 ? "yuv420p" : "yuv422p");
    CYUVFrame f;
    LoadFrame(f, raw, w, h, cf, fourcc::YYUV);
    CImageProcessor ip;
    // Code 9 is included to show that a code past the last row gives the same picture as code 8.
    for (int code = 0; code <= 9; ++code) {
      std::vector<uint8_t> out(w * h * 4, 0xEE);
      ip.ConvertToRGB32(&f, out.data(), 1, 3, code);
      for (int line = 0; line < h; ++line) {
        // 4:2:0 is taken as interlaced: chroma line 2k serves lines 4k and 4k+2.
        const int cl = cf == 2 ? line : 2 * (line / 4) + (line & 1);
        for (int x = 0; x < w; ++x) {
          uint8_t e[3];
          ModelPixel(code, f.buffer[line * w + x], f.buffer[f.lumaSize + cl * (w / 2) + x / 2],
                     f.buffer[f.lumaSize + f.chromaSize + cl * (w / 2) + x / 2], e);
          const uint8_t* p = out.data() + (line * w + x) * 4;
          ASSERT_EQ(e[0], p[0]) << "cf " << cf << " code " << code << " at " << x << "," << line;
          ASSERT_EQ(e[1], p[1]);
          ASSERT_EQ(e[2], p[2]);
          // The fourth byte of a pixel is written as zero; it does not keep the 0xEE of the fill.
          ASSERT_EQ(0, p[3]);
        }
      }
    }
  }
}

// Checks the ends of the luma range with neutral chroma, where all three colours must be equal,
// then the line order of a single field written bottom-up.
TEST(PlanarProcessor, Rgb32WhiteBlackAndBottomUpFields) {
  CImageProcessor ip;
  CYUVFrame f;
  ASSERT_EQ(0, f.MemAlloc(4, 4, 2, fourcc::YYUV));
  struct Case {
    int code, y, expected;
  };
  // Black and white are 16 and 235 for codes 1, 5 and 7, but 0 and 255 for code 8, which uses the
  // full byte range.
  for (const Case& c : {Case{1, 235, 255}, Case{1, 16, 0}, Case{5, 235, 255}, Case{7, 16, 0}, Case{8, 255, 255},
                        Case{8, 0, 0}}) {
    ip.FillWithYUVColor(&f, static_cast<uint8_t>(c.y), 128, 128);
    std::vector<uint8_t> out(64, 0xEE);
    ip.ConvertToRGB32(&f, out.data(), 1, 3, c.code);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(c.expected, out[i * 4]) << c.code << "/" << c.y;
      EXPECT_EQ(c.expected, out[i * 4 + 1]);
      EXPECT_EQ(c.expected, out[i * 4 + 2]);
    }
  }
  // Field 2 bottom-up: source line 1 lands on the last of the 2 output lines.
  for (int l = 0; l < 4; ++l) std::memset(f.buffer + l * 4, 16 + 60 * l, 4);
  // One field of a 4x4 frame is 2 lines of 4 pixels, 16 bytes each. Chroma is still 128 from the
  // last fill, and code 8 passes luma through, so the output bytes show directly which source line
  // they came from.
  std::vector<uint8_t> out(32, 0xEE);
  ip.ConvertToRGB32(&f, out.data(), 0, 2, 8);
  EXPECT_EQ(16 + 60, out[16 + 0]);
  EXPECT_EQ(16 + 180, out[0]);
}

TEST(PlanarProcessor, FromRgbWhiteKeysAndFrameInformation) {
  CImageProcessor ip;
  const uint8_t white[2 * 3] = {255, 255, 255, 255, 255, 255};
  CYUVFrame f;
  FakeFrameInfos infos;
  // The five equal arguments after the format are key colours. The value 1 does not occur in the
  // picture, so white is converted and not replaced by a key index. For a 2x1 frame, bytes 0 and 1
  // are luma, byte 2 is U and byte 3 is V.
  ASSERT_EQ(0, ip.ConvertFromRGB_packed(white, 24, 2, 1, &f, &infos, fourcc::YYUV, 1, 1, 1, 1, 1, 1));
  EXPECT_EQ(235, f.buffer[0]);
  EXPECT_EQ(235, f.buffer[1]);
  EXPECT_EQ(128, f.buffer[2]);
  EXPECT_EQ(128, f.buffer[3]);
  EXPECT_EQ(2, infos.chromaFormat);
  EXPECT_EQ(2, infos.aspectCode);
  EXPECT_EQ(1, infos.matrixCode);
  // The same white with code 8 reaches luma 255, and the expected U is 129, one above neutral,
  // while V stays at 128.
  ASSERT_EQ(0, ip.ConvertFromRGB_packed(white, 24, 2, 1, &f, &infos, fourcc::YYUV, 1, 1, 1, 1, 1, 8));
  EXPECT_EQ(255, f.buffer[0]);
  EXPECT_EQ(129, f.buffer[2]);
  EXPECT_EQ(128, f.buffer[3]);
  // 32 bits per pixel, a key colour (blue 0x10, green 0x20, red 0x30 = key 3)
  // on the first pixel of the second pair; chroma from the first pixel only.
  const uint8_t px[4 * 4] = {0, 0, 255, 0, 255, 0, 0, 0, 0x10, 0x20, 0x30, 0, 9, 9, 9, 0};
  std::vector<uint8_t> wide(1280 * 4, 0);
  // The key 0x102030 stands in both the fourth and the fifth position, and the expected result is
  // index 3: the first match counts. Blue is the top byte of a key, in the order of the bytes in
  // memory.
  ASSERT_EQ(0, ip.ConvertFromRGB_packed(px, 32, 4, 1, &f, &infos, fourcc::YYUV, 7, 7, 7, 0x102030, 0x102030, 5));
  const RgbToYuvTables t = GetRgbToYuvTables(5);
  EXPECT_EQ(RgbToLuma(t, 255, 0, 0), f.buffer[0]);
  EXPECT_EQ(RgbToLuma(t, 0, 0, 255), f.buffer[1]);
  // With four pixels, U occupies bytes 4 and 5 and V bytes 6 and 7. The first pair is red then
  // blue, and its U must be that of red alone.
  EXPECT_EQ(RgbToCb(t, 255, 0, 0), f.buffer[4]);
  // A keyed first pixel turns the whole pair into the key index: both luma samples, U and V. The
  // second pixel's colour 9, 9, 9 leaves no trace.
  EXPECT_EQ(3, f.buffer[2]);
  EXPECT_EQ(3, f.buffer[3]);
  EXPECT_EQ(3, f.buffer[5]);
  EXPECT_EQ(3, f.buffer[7]);
  // A width of 1280 must report aspect code 3, where the picture 2 pixels wide reported 2.
  ASSERT_EQ(0, ip.ConvertFromRGB_packed(wide.data(), 32, 1280, 1, &f, &infos, fourcc::YYUV, 1, 1, 1, 1, 1, 5));
  EXPECT_EQ(3, infos.aspectCode);
}

// Runs of one pair, pairs changing in one pixel only, a key colour after a
// run of the same first pixel: each pair as it converts on its own.
TEST(PlanarProcessor, FromRgbRunsConvertAsSinglePairs) {
  // The sequence below refers to these colours by index. Index 2 is the key colour, and the top
  // byte is blue, because the bytes are stored from the top down.
  const uint32_t colours[] = {0xFFFFFF, 0xFFFFFF, 0x102030, 0x000000, 0xFF0000};
  // The order matters, since each pair is judged by what precedes it: repeats of {0, 0}, then only
  // the second pixel changing ({0, 3}), then only the first ({2, 0} after {3, 0}), keyed pairs in
  // a row, and ordinary pairs directly after them.
  const int sequence[][2] = {{0, 0}, {0, 0}, {0, 0}, {0, 3}, {0, 3}, {3, 0}, {2, 0}, {2, 3}, {0, 0},
                             {4, 4}, {4, 3}, {4, 3}, {2, 2}, {2, 2}, {0, 4}, {0, 0}};
  constexpr int kPairs = static_cast<int>(sizeof(sequence) / sizeof(sequence[0]));
  std::vector<uint8_t> bgra;
  // Alpha bytes of every value: they take no part in the conversion.
  for (const auto& pair : sequence)
    for (int c : pair) {
      for (int shift : {16, 8, 0}) bgra.push_back(static_cast<uint8_t>(colours[c] >> shift));
      // The byte depends on the position, so pixels of equal colour differ in it: the first gets 3
      // * 37 = 111, the second 7 * 37 = 259, cut to 3. Comparing whole 32-bit pixels would
      // therefore miss a run.
      bgra.push_back(static_cast<uint8_t>(bgra.size() * 37));
    }
  CImageProcessor ip;
  CYUVFrame all;
  ASSERT_EQ(0, ip.ConvertFromRGB_packed(bgra.data(), 32, 2 * kPairs, 1, &all, nullptr, fourcc::YYUV, 7, 7, 7,
                                        0x102030, 7, 5));
  for (int i = 0; i < kPairs; ++i) {
    CYUVFrame one;
    // Converts pair i alone, 8 bytes per pair, so no earlier pair can influence it. In the long
    // frame of 32 pixels the matching U is at 32 + i and V at 48 + i.
    ASSERT_EQ(0, ip.ConvertFromRGB_packed(bgra.data() + 8 * i, 32, 2, 1, &one, nullptr, fourcc::YYUV, 7, 7, 7,
                                          0x102030, 7, 5));
    EXPECT_EQ(one.buffer[0], all.buffer[2 * i]) << "pair " << i;
    EXPECT_EQ(one.buffer[1], all.buffer[2 * i + 1]) << "pair " << i;
    EXPECT_EQ(one.buffer[2], all.buffer[2 * kPairs + i]) << "pair " << i;
    EXPECT_EQ(one.buffer[3], all.buffer[3 * kPairs + i]) << "pair " << i;
  }
}

TEST(PlanarProcessor, StretchRepeatsSamplesAndLines) {
  CYUVFrame src;
  MakeFrame(src, 360, 288, 2, fourcc::YYUV, 4);
  src.aspectCode = 3;
  CImageProcessor ip;
  CYUVFrame dst;
  // Both factors are 2, so output sample (x, y) must be source sample (x / 2, y / 2). The odd
  // steps of the loops below visit even and odd coordinates alike, covering both copies of a
  // sample.
  ASSERT_EQ(0, ip.Stretch_int(&src, &dst, 2, 2));
  ASSERT_EQ(720, dst.width);
  ASSERT_EQ(576, dst.height);
  EXPECT_EQ(3, dst.aspectCode);
  for (int y = 0; y < 576; y += 37)
    for (int x = 0; x < 720; x += 13) ASSERT_EQ(src.buffer[(y / 2) * 360 + x / 2], dst.buffer[y * 720 + x]);
  // V is checked as the last plane, because its position depends on the luma and U sizes of both
  // frames being right. Its lines are 180 samples wide in the source and 360 in the result.
  const uint8_t* su = src.buffer + src.lumaSize + src.chromaSize;
  const uint8_t* du = dst.buffer + dst.lumaSize + dst.chromaSize;
  for (int y = 0; y < 576; y += 41)
    for (int x = 0; x < 360; x += 7) ASSERT_EQ(su[(y / 2) * 180 + x / 2], du[y * 360 + x]);
  CYUVFrame same;
  // Factors of 1 must reproduce the frame exactly; a factor of 0 is answered with -1.
  ASSERT_EQ(0, ip.Stretch_int(&src, &same, 1, 1));
  EXPECT_EQ(Bytes(src), Bytes(same));
  EXPECT_EQ(-1, ip.Stretch_int(&src, &same, 0, 2));
  EXPECT_EQ(-1, ip.Stretch_int(&src, &same, 200, 1));  // 72,000 samples wide
}

TEST(PlanarProcessor, ShrinkDecimatesWithoutFiltering) {
  CYUVFrame src;
  MakeFrame(src, 1920, 1080, 1, fourcc::YYUV, 5);
  CImageProcessor ip;
  CYUVFrame dst;
  ASSERT_EQ(0, ip.Shrink_pow2(&src, &dst, 1, 1, 3));
  EXPECT_EQ(960, dst.width);
  // Half of 1080 is 540, but the height comes out as 536, the next multiple of 8 below it. The
  // quarter height further down behaves likewise: 270 becomes 264.
  EXPECT_EQ(536, dst.height);
  // Output sample (17, 10) must be exactly source sample (34, 20); an average with its neighbours
  // would generally give another value.
  EXPECT_EQ(src.buffer[2 * 1920 * 10 + 2 * 17], dst.buffer[960 * 10 + 17]);
  EXPECT_EQ(src.buffer[src.lumaSize + 2 * 960 * 5 + 2 * 3], dst.buffer[dst.lumaSize + 480 * 5 + 3]);
  ASSERT_EQ(0, ip.Shrink_pow2(&src, &dst, 1, 1, 2));  // second field: one line lower (not in 4:2:0 chroma)
  EXPECT_EQ(src.buffer[(2 * 10 + 1) * 1920 + 2 * 17], dst.buffer[960 * 10 + 17]);
  EXPECT_EQ(src.buffer[src.lumaSize + 2 * 960 * 5 + 2 * 3], dst.buffer[dst.lumaSize + 480 * 5 + 3]);
  // Wide screen: one shift fewer horizontally.
  src.aspectCode = 3;
  // Vertically every fourth line is taken, horizontally only every second sample, so the width
  // stays at 960 as in the calls with one shift.
  ASSERT_EQ(0, ip.Shrink_pow2(&src, &dst, 2, 3));
  EXPECT_EQ(960, dst.width);
  EXPECT_EQ(264, dst.height);
  EXPECT_EQ(src.buffer[4 * 1920 * 7 + 2 * 9], dst.buffer[960 * 7 + 9]);
  EXPECT_EQ(3, dst.aspectCode);
}

TEST(PlanarProcessor, OverlayClipsAndSkipsTransparentPairs) {
  LogCapture log;
  CImageProcessor ip;
  for (int cf : {1, 2}) {
    CYUVFrame src, overlay, dst;
    MakeFrame(src, 64, 16, cf, fourcc::YYUV, 1);
    // Flat luma of 50 guarantees that each 200 counted below comes from the overlay and not from
    // the generated pattern.
    std::memset(src.buffer, 50, src.lumaSize);
    ASSERT_EQ(0, overlay.MemAlloc(16, 4, cf, fourcc::YYUV));
    std::memset(overlay.buffer, 200, overlay.TotalSize());
    // Pair 1 of line 0 transparent: both luma samples and its chroma 0.
    overlay.buffer[2] = overlay.buffer[3] = 0;
    overlay.buffer[overlay.lumaSize + 1] = overlay.buffer[overlay.lumaSize + overlay.chromaSize + 1] = 0;
    // The overlay is 16 samples wide but only 10 columns remain from x = 54. Hanging over the edge
    // is accepted and clipped, whereas a start position outside the picture is an error.
    ASSERT_EQ(0, ip.ApplyYUVBitmapOverlay(&src, &dst, &overlay, 64 - 10, 2));
    int drawn = 0;
    for (int x = 0; x < 64; ++x) drawn += dst.buffer[3 * 64 + x] == 200;
    EXPECT_EQ(10, drawn) << "5 pairs on the last columns, cf " << cf;
    EXPECT_EQ(src.buffer[2 * 64 + 54 + 2], dst.buffer[2 * 64 + 54 + 2]) << "transparent pair kept";
    EXPECT_EQ(200, dst.buffer[2 * 64 + 54]);
    EXPECT_EQ(src.buffer[1 * 64 + 60], dst.buffer[1 * 64 + 60]);
    EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, &overlay, 66, 0));
    EXPECT_TRUE(log.Contains("Cannot apply yuv overlay: out of bounds (width)"));
    EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, &overlay, 0, 17));
    EXPECT_TRUE(log.Contains("Cannot apply yuv overlay: out of bounds (height)"));
    EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, nullptr, 0, 0));
    EXPECT_TRUE(log.Contains("input CYUVFrames cannot be NULL"));
    // A negative position is refused; it is not clipped as the right edge is.
    EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, &overlay, -2, 0));
  }
}

TEST(PlanarProcessor, OddHeight420OverlayReusesItsLastChromaLine) {
  CImageProcessor ip;
  CYUVFrame src, dst, overlay;
  MakeFrame(src, 16, 8, 2, fourcc::YYUV, 2);
  ASSERT_EQ(0, overlay.MemAlloc(4, 3, 1, fourcc::YYUV));  // one chroma line for three lines
  std::memset(overlay.buffer, 100, overlay.TotalSize());
  // Source and overlay have different chroma formats here: 4:2:2 below, 4:2:0 on top.
  ASSERT_EQ(0, ip.ApplyYUVBitmapOverlay(&src, &dst, &overlay, 0, 0));
  EXPECT_EQ(100, dst.buffer[2 * 16]);
  EXPECT_EQ(100, dst.buffer[dst.lumaSize + 2 * 8]);
  CYUVFrame lineOverlay;
  ASSERT_EQ(0, lineOverlay.MemAlloc(4, 1, 1, fourcc::YYUV));  // no chroma line at all
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, &lineOverlay, 0, 0));
}

TEST(PlanarProcessor, FieldShiftsPaintBlack) {
  CImageProcessor ip;
  for (int cf : {1, 2}) {
    CYUVFrame src, dst;
    MakeFrame(src, 8, 8, cf, fourcc::YYUV, 6);
    // A shift of two luma lines is one chroma line in 4:2:0 and two in 4:2:2.
    const int ch = src.chromaHeight, cs = cf == 1 ? 1 : 2;
    // UpperField moves the picture up and LowerField moves it down. The lines left free, at the
    // bottom or the top, become black, which is 16 in luma and 128 in chroma.
    ip.UpperField(&src, &dst, 2);
    EXPECT_EQ(0, std::memcmp(dst.buffer, src.buffer + 2 * 8, 6 * 8));
    EXPECT_EQ(16, dst.buffer[7 * 8 + 3]);
    EXPECT_EQ(0, std::memcmp(dst.buffer + dst.lumaSize, src.buffer + src.lumaSize + cs * 4, (ch - cs) * 4));
    EXPECT_EQ(128, dst.buffer[dst.lumaSize + dst.chromaSize - 1]);
    EXPECT_EQ(128, dst.buffer[dst.TotalSize() - 1]);
    ip.LowerField(&src, &dst, 2);
    EXPECT_EQ(0, std::memcmp(dst.buffer + 2 * 8, src.buffer, 6 * 8));
    EXPECT_EQ(16, dst.buffer[0]);
    EXPECT_EQ(128, dst.buffer[dst.lumaSize]);
    // In place.
    CYUVFrame copy;
    copy.CopyFrom(&src);
    ip.UpperField(&copy, &copy, 3);
    EXPECT_EQ(0, std::memcmp(copy.buffer, src.buffer + 3 * 8, 5 * 8));
  }
}

}  // namespace

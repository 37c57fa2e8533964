/*
 * Checks the processor for YY2F, the planar layout that stores field 1 as Y, U and V planes and
 * then field 2 the same way. A patterned YYUV frame is separated first, and each result is
 * compared with the frame itself or with the same conversion made straight from it. Offsets follow
 * from the layout: a field's luma takes lumaSize / 2, each of its chroma planes chromaSize / 2,
 * and so field 2 starts at lumaSize / 2 + chromaSize. Conversion words carry the source fields in
 * the low digit and the target fields in the high one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/processors/ColorTables.h"
#include "imaging/processors/ImageProcessor.h"
#include "imaging/tests/ImagingTestSupport.h"

using namespace imaging_test;

namespace {

void MakeYY2F(CImageProcessor& ip, CYUVFrame& planar, CYUVFrame& yy2f, int w, int h, int cf, unsigned seed) {
  MakeFrame(planar, w, h, cf, fourcc::YYUV, seed);
  ip.PrepareTargetAndConvert(&planar, &yy2f, fourcc::YY2F, 0x33);
  ASSERT_EQ(fourcc::YY2F, yy2f.fourCC);
}

TEST(FieldPlanarProcessor, LayoutOfTheTwoFields) {
  CImageProcessor ip;
  CYUVFrame planar, yy2f;
  MakeYY2F(ip, planar, yy2f, 720, 576, 2, 1);
  // Each field takes 414720 bytes: 720 * 288 = 207360 of Y, then 103680 each of U and V. That puts
  // field 2's U at 622080 and its V at 725760.
  ASSERT_EQ(829440u, yy2f.TotalSize());
  EXPECT_EQ(0, std::memcmp(yy2f.buffer + 414720, planar.buffer + 720, 720));                        // field 2 Y
  EXPECT_EQ(0, std::memcmp(yy2f.buffer + 622080, planar.buffer + planar.lumaSize + 360, 360));      // field 2 U
  EXPECT_EQ(0, std::memcmp(yy2f.buffer + 725760, planar.buffer + planar.lumaSize + planar.chromaSize + 360, 360));
  // The round trip must be lossless for both chroma formats.
  for (int cf : {1, 2}) {
    CYUVFrame p, f, back;
    MakeYY2F(ip, p, f, 64, 16, cf, 2);
    ip.PrepareTargetAndConvert(&f, &back, fourcc::YYUV, 0x33);
    EXPECT_EQ(Bytes(p), Bytes(back)) << cf;
  }
}

TEST(FieldPlanarProcessor, PackedTargetsAndWords) {
  CImageProcessor ip;
  CYUVFrame planar, yy2f;
  MakeYY2F(ip, planar, yy2f, 720, 576, 2, 3);
  CYUVFrame expected, got;
  ip.PrepareTargetAndConvert(&planar, &expected, fourcc::YUY2, 0x33);
  std::vector<uint8_t> out(1440 * 576, 0xEE);
  ip.ConvertToYUV(&yy2f, out.data(), fourcc::YUY2, 1440, 0x33);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.buffer));
  // Marked afresh before each word, since bytes left by the previous conversion would hide a line
  // that was not written.
  std::fill(out.begin(), out.end(), 0xEE);
  ip.ConvertToYUV(&yy2f, out.data(), fourcc::YUY2, 1440, 0x31);  // field 1 as 288 consecutive lines
  for (int l : {0, 1, 287}) EXPECT_EQ(0, std::memcmp(out.data() + l * 1440, expected.buffer + 2 * l * 1440, 1440));
  // The first byte after the 288 field lines must still be marked.
  EXPECT_EQ(0xEE, out[288 * 1440]);
  std::fill(out.begin(), out.end(), 0xEE);
  ip.ConvertToYUV(&yy2f, out.data(), fourcc::YUY2, 1440, 0x21);  // field 1 on lines 1, 3, 5, ...
  EXPECT_EQ(0, std::memcmp(out.data() + 1440, expected.buffer, 1440));
  EXPECT_EQ(0, std::memcmp(out.data() + 3 * 1440, expected.buffer + 2 * 1440, 1440));
  EXPECT_EQ(0xEE, out[0]);
  for (uint32_t target : {fourcc::UYVY, fourcc::YVYU}) {
    CYUVFrame a, b;
    ip.PrepareTargetAndConvert(&planar, &a, target, 0x33);
    ip.PrepareTargetAndConvert(&yy2f, &b, target, 0x33);
    EXPECT_EQ(Bytes(a), Bytes(b));
  }
  LogCapture log;
  ip.ConvertToYUV(&yy2f, out.data(), MakeFourCC("NV12"), 1440, 0x33);
  EXPECT_TRUE(log.Contains("unsupported FourCC Code"));
}

TEST(FieldPlanarProcessor, VariantsGiveThePlainBytes) {
  // 1920 is a multiple of 16, 360 only of 8, and 18 of neither, so row ends that do not fill a
  // whole vector are covered too.
  for (int w : {1920, 360, 18}) {
    for (int cf : {1, 2}) {
      std::vector<std::vector<uint8_t>> results[3];
      int pass = 0;
      for (auto caps : {EImageProcessorCaps::Plain, EImageProcessorCaps::MMX, EImageProcessorCaps::SSE2}) {
        ScopedCaps forced(caps);
        CImageProcessor ip;
        CYUVFrame planar, yy2f;
        MakeYY2F(ip, planar, yy2f, w, 8, cf, static_cast<unsigned>(w));
        for (uint32_t target : {fourcc::YUY2, fourcc::UYVY, fourcc::YVYU, fourcc::YYUV}) {
          for (int word : {0x33, 0x31, 0x32, 0x11, 0x21, 0x12, 0x22}) {
            // Marked targets make the variants agree also on which bytes they leave alone. Each
            // pass collects 4 targets times 7 words, 28 results, in the same order.
            auto bytes = ConvertOverMarks(ip, yy2f, target, word);
            ASSERT_TRUE(bytes.has_value());
            results[pass].push_back(*bytes);
          }
        }
        ++pass;
      }
      EXPECT_EQ(results[0], results[1]) << w << " cf " << cf;
      EXPECT_EQ(results[0], results[2]) << w << " cf " << cf;
    }
  }
}

// Blue, green and red of the first pixels of two output lines agree.
bool SameColours(const uint8_t* a, const uint8_t* b) {
  for (int i = 0; i < 32; ++i)
    if (i % 4 != 3 && a[i] != b[i]) return false;
  return true;
}

TEST(FieldPlanarProcessor, Rgb32ByFields) {
  for (auto caps : {EImageProcessorCaps::Plain, EImageProcessorCaps::SSE2}) {
    ScopedCaps forced(caps);
    CImageProcessor ip;
    CYUVFrame planar, yy2f;
    MakeYY2F(ip, planar, yy2f, 32, 16, 2, 4);
    std::vector<uint8_t> a(32 * 16 * 4, 0x11), b(32 * 16 * 4, 0x11);
    ip.ConvertToRGB32(&planar, a.data(), 1, 3, 1);
    ip.ConvertToRGB32(&yy2f, b.data(), 1, 3, 1);
    const uint8_t fourth = caps == EImageProcessorCaps::Plain ? 0x11 : 0;  // the plain class leaves it
    // The fourth byte is checked against the variant's own value, because the direct conversion
    // may fill it differently.
    for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(i % 4 == 3 ? fourth : a[i], b[i]) << i;
    std::vector<uint8_t> field(32 * 16 * 4, 0x11);
    ip.ConvertToRGB32(&yy2f, field.data(), 1, 2, 1);  // field 2 from the start
    EXPECT_TRUE(SameColours(field.data(), a.data() + 32 * 4));
    EXPECT_TRUE(SameColours(field.data() + 32 * 4 * 7, a.data() + 32 * 4 * 15));
    EXPECT_EQ(0x11, field[32 * 4 * 8]);
    ip.ConvertToRGB32(&yy2f, field.data(), 0, 3, 1);  // bottom-up: field 1's first line at H - 1
    EXPECT_TRUE(SameColours(field.data() + 32 * 4 * 15, a.data()));
    EXPECT_TRUE(SameColours(field.data() + 32 * 4 * 14, a.data() + 32 * 4));
  }
}

TEST(FieldPlanarProcessor, FromRgbKeysAndFields) {
  // Feeds RGB pictures to the conversion with five key colours. A pair that matches a key gets the
  // key's index in its Y, U and V bytes instead of a converted colour.
  CImageProcessor ip;
  // 4 x 2 picture: line 0 pair 0 is key colour 4, pair 1 matches keys 0 and 1.
  std::vector<uint8_t> rgb(4 * 2 * 3, 0);
  const uint8_t k4[3] = {0x01, 0x02, 0x03};
  // Only the first pixel of the pair is set; the second stays black. The checks below still expect
  // 4 in both luma bytes, so the first pixel decides for the pair.
  std::memcpy(rgb.data(), k4, 3);
  const uint8_t white[3] = {255, 255, 255};
  std::memcpy(rgb.data() + 12, white, 3);
  std::memcpy(rgb.data() + 15, white, 3);
  CYUVFrame f;
  FakeFrameInfos infos;
  ASSERT_EQ(0, ip.ConvertFromRGB_packed(rgb.data(), 24, 4, 2, &f, &infos, fourcc::YY2F, 0x7, 0x7, 0x8, 0x8, 0x010203, 5));
  EXPECT_EQ(fourcc::YY2F, f.fourCC);
  EXPECT_EQ(2, infos.aspectCode);
  EXPECT_EQ(4, f.buffer[0]);
  EXPECT_EQ(4, f.buffer[1]);
  EXPECT_EQ(4, f.buffer[f.lumaSize / 2]);                    // field 1 U
  EXPECT_EQ(4, f.buffer[f.lumaSize / 2 + f.chromaSize / 2]);  // field 1 V
  const size_t half = f.lumaSize / 2 + f.chromaSize;
  // White that matches no key is converted as usual, 255 giving luma 235.
  EXPECT_EQ(235, f.buffer[half]);  // source line 1 is field 2's line 0
  ASSERT_EQ(0, ip.ConvertFromRGB_packed(rgb.data(), 24, 4, 2, &f, &infos, fourcc::YY2F, 0x0, 0x0, 0x8, 0x8, 0x8, 5));
  EXPECT_EQ(0, f.buffer[2]);  // black matches keys 0 and 1: the first wins
  CYUVFrame wide;
  std::vector<uint8_t> big(1280 * 2 * 3, 9);
  ASSERT_EQ(0, ip.ConvertFromRGB_packed(big.data(), 24, 1280, 2, &wide, &infos, fourcc::YY2F, 0, 0, 0, 0, 0, 5));
  EXPECT_EQ(2, infos.aspectCode);
}

TEST(FieldPlanarProcessor, ShrinkExtractsAndDecimates) {
  CImageProcessor ip;
  CYUVFrame planar, yy2f;
  MakeYY2F(ip, planar, yy2f, 720, 576, 2, 5);
  CYUVFrame narrow;
  ASSERT_EQ(0, ip.Shrink_pow2(&yy2f, &narrow, 2, 0, 3));
  EXPECT_EQ(fourcc::YY2F, narrow.fourCC);
  // 720 >> 2 is 180, yet the expected width is 176.
  EXPECT_EQ(176, narrow.width);
  EXPECT_EQ(576, narrow.height);
  EXPECT_EQ(planar.buffer[3 * 720 + 4 * 10], narrow.buffer[narrow.lumaSize / 2 + narrow.chromaSize + 176 + 10]);
  CYUVFrame field2, expected;
  ASSERT_EQ(0, ip.Shrink_pow2(&yy2f, &field2, 0, 1, 2));
  ip.PrepareTargetAndConvert(&planar, &expected, fourcc::YYUV, 0x32);
  EXPECT_EQ(fourcc::YYUV, field2.fourCC);
  // Taking one field without narrowing must equal the conversion with word 0x32.
  EXPECT_EQ(Bytes(expected), Bytes(field2));
  CYUVFrame quarter;
  ASSERT_EQ(0, ip.Shrink_pow2(&yy2f, &quarter, 1, 2, 1));
  EXPECT_EQ(360, quarter.width);
  EXPECT_EQ(144, quarter.height);
  EXPECT_EQ(planar.buffer[(2 * 2 * 5) * 720 + 2 * 7], quarter.buffer[5 * 360 + 7]);
}

TEST(FieldPlanarProcessor, OverlayTransparencyAndStubs) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame planar, yy2f, dst;
  MakeYY2F(ip, planar, yy2f, 32, 8, 2, 6);
  CYUVFrame overlay;
  ASSERT_EQ(0, overlay.MemAlloc(4, 2, 2, fourcc::YY2F));
  std::memset(overlay.buffer, 0, overlay.TotalSize());
  // Field 1: pair 0 all zero (transparent), pair 1 only V = 1 (opaque).
  overlay.buffer[overlay.lumaSize / 2 + overlay.chromaSize / 2 + 1] = 1;
  ASSERT_EQ(0, ip.ApplyYUVBitmapOverlay(&yy2f, &dst, &overlay, 0, 0));
  EXPECT_EQ(yy2f.buffer[0], dst.buffer[0]);
  // One nonzero byte makes the whole pair opaque, so its zero luma is copied as well.
  EXPECT_EQ(0, dst.buffer[2]);
  EXPECT_EQ(1, dst.buffer[dst.lumaSize / 2 + dst.chromaSize / 2 + 1]);
  // x = 40 is beyond the 32 pixel width.
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&yy2f, &dst, &overlay, 40, 0));
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&yy2f, &dst, &planar, 0, 0)) << "the overlay must be field-separated";

  const auto before = Bytes(yy2f);
  ip.UpperField(&yy2f, &yy2f, 2);
  ip.LowerField(&yy2f, &yy2f, 2);
  EXPECT_EQ(before, Bytes(yy2f));
  EXPECT_TRUE(log.Contains("Not implemented yet"));
  EXPECT_EQ(-1, ip.Stretch_int(&yy2f, &dst, 2, 2));
  std::vector<uint8_t> key(32 * 8, 255);
  CAlphaKeyPlaneView plane(key.data(), key.size(), 32, 8);
  EXPECT_EQ(-1, ip.ApplyKey(&yy2f, &yy2f, &plane, 255, -1));
  ip.FillWithYUVColor(&yy2f, 1, 2, 3);
  const size_t half = yy2f.lumaSize / 2 + yy2f.chromaSize;
  // Field 2 is read here to show that the fill covers more than the first half; the very last byte
  // belongs to its V plane.
  EXPECT_EQ(1, yy2f.buffer[half + 5]);
  EXPECT_EQ(2, yy2f.buffer[half + yy2f.lumaSize / 2]);
  EXPECT_EQ(3, yy2f.buffer[yy2f.TotalSize() - 1]);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
#include "imaging/tests/ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// A 'YU2F' frame made from a 'YUY2' one by the packed processor.
void MakeYU2F(CImageProcessor& ip, CYUVFrame& yuy2, CYUVFrame& yu2f, int w, int h, unsigned seed) {
  MakeFrame(yuy2, w, h, 2, fourcc::YUY2, seed);
  ip.PrepareTargetAndConvert(&yuy2, &yu2f, fourcc::YU2F, 0x33);
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(fourcc::YU2F, yu2f.fourCC);
}

// YUY2 has two bytes per pixel and no padding here, so a 1920 wide line is 3840 bytes.
const uint8_t* Line(const CYUVFrame& yuy2, int l) { return yuy2.buffer + static_cast<size_t>(l) * 2 * yuy2.width; }

TEST(FieldPackedProcessor, FieldTwoStartsAtWidthTimesHeight) {
  CImageProcessor ip;
  CYUVFrame yuy2, yu2f;
  MakeYU2F(ip, yuy2, yu2f, 1920, 1080, 1);
  EXPECT_EQ(0, std::memcmp(yu2f.buffer + 2073600, Line(yuy2, 1), 3840));
  EXPECT_EQ(0, std::memcmp(yu2f.buffer + 3840, Line(yuy2, 2), 3840));
  // And back to the frame.
  CYUVFrame back;
  ip.PrepareTargetAndConvert(&yu2f, &back, fourcc::YUY2, 0x33);
  EXPECT_EQ(Bytes(yuy2), Bytes(back));
}

TEST(FieldPackedProcessor, ReinterleaveWords) {
  CImageProcessor ip;
  CYUVFrame yuy2, yu2f;
  MakeYU2F(ip, yuy2, yu2f, 1920, 1080, 2);
  CYUVFrame doubled;
  ip.PrepareTargetAndConvert(&yu2f, &doubled, fourcc::YUY2, 0x31);
  ASSERT_EQ(1080, doubled.height);  // each field line twice
  EXPECT_EQ(0, std::memcmp(Line(doubled, 6), Line(yuy2, 6), 3840));
  EXPECT_EQ(0, std::memcmp(Line(doubled, 7), Line(yuy2, 6), 3840));
  std::vector<uint8_t> out(3840 * 1080, 0xEE);
  ip.ConvertToYUV(&yu2f, out.data(), fourcc::YUY2, 3840, 0x12);  // field 2 onto the even lines
  EXPECT_EQ(0, std::memcmp(out.data() + 2 * 3840, Line(yuy2, 3), 3840));
  EXPECT_EQ(0xEE, out[3840]);
  // UYVY: swapped groups, one field's lines one after the other at the pitch.
  std::vector<uint8_t> uyvy(4000 * 540, 0xEE);
  // The pitch of 4000 is wider than the 3840 bytes of a line, so the gap shows whether the pitch
  // is kept.
  ip.ConvertToYUV(&yu2f, uyvy.data(), fourcc::UYVY, 4000, 0x32);
  const uint8_t* l3 = Line(yuy2, 3);
  EXPECT_EQ(l3[1], uyvy[4000 + 0]);
  EXPECT_EQ(l3[0], uyvy[4000 + 1]);
  EXPECT_EQ(l3[3], uyvy[4000 + 2]);
  EXPECT_EQ(0xEE, uyvy[3840]);
}

TEST(FieldPackedProcessor, UnpackToPlanarLayoutsPlainAndMmx) {
  for (auto caps : {EImageProcessorCaps::Plain, EImageProcessorCaps::MMX}) {
    // Set before the processor is created, so that it works under the forced caps from the start.
    ScopedCaps forced(caps);
    CImageProcessor ip;
    CYUVFrame yuy2, yu2f;
    MakeYU2F(ip, yuy2, yu2f, 720, 576, 3);
    CYUVFrame fromFrame, fromFields;
    ip.PrepareTargetAndConvert(&yuy2, &fromFrame, fourcc::YYUV, 0x33);
    ip.PrepareTargetAndConvert(&yu2f, &fromFields, fourcc::YYUV, 0x33);
    // Going through separated fields must give the same planes as converting the frame directly.
    EXPECT_EQ(Bytes(fromFrame), Bytes(fromFields));
    CYUVFrame yy2fA, yy2fB;
    ip.PrepareTargetAndConvert(&yuy2, &yy2fA, fourcc::YY2F, 0x33);
    ip.PrepareTargetAndConvert(&yu2f, &yy2fB, fourcc::YY2F, 0x33);
    EXPECT_EQ(Bytes(yy2fA), Bytes(yy2fB));
    // 0x21: field 1 into the second half, the first half untouched.
    std::memset(yy2fB.buffer, 0xEE, yy2fB.TotalSize());
    ip.PrepareTargetAndConvert(&yu2f, &yy2fB, fourcc::YY2F, 0x21);
    const size_t half = yy2fB.TotalSize() / 2;
    EXPECT_EQ(0, std::memcmp(yy2fB.buffer + half, yy2fA.buffer, half));
    EXPECT_EQ(std::vector<uint8_t>(half, 0xEE), std::vector<uint8_t>(yy2fB.buffer, yy2fB.buffer + half));
    ip.PrepareTargetAndConvert(&yu2f, &yy2fB, fourcc::YY2F, 0x12);  // field 2 into the first half
    EXPECT_EQ(0, std::memcmp(yy2fB.buffer, yy2fA.buffer + half, half));
  }
}

TEST(FieldPackedProcessor, CopyFieldHalvesAndUnknownTargets) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame yuy2, yu2f;
  MakeYU2F(ip, yuy2, yu2f, 64, 16, 4);
  CYUVFrame copy;
  ip.PrepareTargetAndConvert(&yu2f, &copy, fourcc::YU2F, 0x33);
  EXPECT_EQ(Bytes(yu2f), Bytes(copy));
  std::memset(copy.buffer, 0, copy.TotalSize());
  ip.PrepareTargetAndConvert(&yu2f, &copy, fourcc::YU2F, 0x12);
  // The frame has 64 * 16 * 2 = 2048 bytes, so each field takes 1024. Word 0x12 copies the second
  // half over the first.
  EXPECT_EQ(0, std::memcmp(copy.buffer, yu2f.buffer + 64 * 16, 64 * 16));
  // One field towards a whole picture: a target that holds the second half.
  CYUVFrame one;
  ip.PrepareTargetAndConvert(&yu2f, &one, fourcc::YU2F, 0x32);
  ASSERT_EQ(16, one.height);
  EXPECT_EQ(0, std::memcmp(one.buffer + 64 * 16, yu2f.buffer + 64 * 16, 64 * 16));
  std::vector<uint8_t> out(64 * 16 * 2, 0xEE);
  ip.ConvertToYUV(&yu2f, out.data(), fourcc::I420, 128, 0x33);
  // 808596553 is "I420" read with its first character in the lowest byte.
  EXPECT_TRUE(log.Contains("No conversion toward fourcc = 808596553 Not implemented yet with Field Drop"));
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xEE), out);
}

TEST(FieldPackedProcessor, Rgb32ByFields) {
  CImageProcessor ip;
  CYUVFrame yuy2, yu2f;
  MakeYU2F(ip, yuy2, yu2f, 16, 8, 5);
  std::vector<uint8_t> frameRgb(16 * 8 * 4, 0x11), fieldRgb(16 * 8 * 4, 0x11);
  // The third argument gives the direction, 1 for top-down and 0 for bottom-up; the fourth picks
  // the fields as in a conversion word.
  ip.ConvertToRGB32(&yuy2, frameRgb.data(), 1, 3, 5);
  ip.ConvertToRGB32(&yu2f, fieldRgb.data(), 1, 3, 5);
  EXPECT_EQ(frameRgb, fieldRgb);
  std::vector<uint8_t> one(16 * 8 * 4, 0x11);
  ip.ConvertToRGB32(&yu2f, one.data(), 0, 1, 5);  // field 1 bottom-up: its first line at line H/2 - 1
  EXPECT_EQ(0, std::memcmp(one.data() + 3 * 64, frameRgb.data(), 64));
  EXPECT_EQ(0, std::memcmp(one.data(), frameRgb.data() + 6 * 64, 64));
  EXPECT_EQ(0x11, one[4 * 64]);
}

TEST(FieldPackedProcessor, ShrinkOverlayAndStubs) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame yuy2, yu2f;
  MakeYU2F(ip, yuy2, yu2f, 64, 16, 6);
  CYUVFrame small;
  // Both shifts halve: 64x16 becomes 32x8. A single field is taken, so the result is plain YUY2.
  ASSERT_EQ(0, ip.Shrink_pow2(&yu2f, &small, 1, 1, 2));
  EXPECT_EQ(fourcc::YUY2, small.fourCC);
  EXPECT_EQ(32, small.width);
  EXPECT_EQ(8, small.height);
  EXPECT_EQ(0, std::memcmp(small.buffer + 3 * 64 + 4 * 5, Line(yuy2, 2 * 3 + 1) + 4 * 10, 4));
  ASSERT_EQ(0, ip.Shrink_pow2(&yu2f, &small, 1, 0, 3));
  EXPECT_EQ(fourcc::YU2F, small.fourCC);
  EXPECT_EQ(16, small.height);
  EXPECT_EQ(0, std::memcmp(small.buffer + 32 * 16 + 64 * 2 + 4 * 3, Line(yuy2, 5) + 8 * 3, 4));

  CYUVFrame ovYuy2, overlay, dst;
  MakeYU2F(ip, ovYuy2, overlay, 8, 4, 7);
  // An odd y would swap the fields of the overlay, so it is brought down to the even line above.
  ASSERT_EQ(0, ip.ApplyYUVBitmapOverlay(&yu2f, &dst, &overlay, 4, 3));  // y 3 lands like y 2
  CYUVFrame back;
  ip.PrepareTargetAndConvert(&dst, &back, fourcc::YUY2, 0x33);
  EXPECT_EQ(0, std::memcmp(Line(back, 2) + 8, Line(ovYuy2, 0), 16));
  EXPECT_EQ(0, std::memcmp(Line(back, 5) + 8, Line(ovYuy2, 3), 16));
  EXPECT_EQ(0, std::memcmp(Line(back, 6), Line(yuy2, 6), 128));
  // x = 65 lies beyond the 64 pixel width and is refused.
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&yu2f, &dst, &overlay, 65, 0));

  const auto before = Bytes(yu2f);
  std::vector<uint8_t> key(64 * 16, 255);
  CAlphaKeyPlaneView plane(key.data(), key.size(), 64, 16);
  EXPECT_EQ(-1, ip.ApplyKey(&yu2f, &yu2f, &plane, 255, -1));
  ip.UpperField(&yu2f, &yu2f, 2);
  ip.LowerField(&yu2f, &yu2f, 2);
  EXPECT_EQ(before, Bytes(yu2f));
  EXPECT_TRUE(log.Contains("Not implemented yet"));
  EXPECT_EQ(-1, ip.Stretch_int(&yu2f, &dst, 2, 2));
  ip.FillWithYUVColor(&yu2f, 1, 2, 3);
  // The last group of the 2048 byte buffer shows that the fill reaches the end of field 2, in the
  // order Y U Y V.
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 1, 3}), std::vector<uint8_t>(yu2f.buffer + 2044, yu2f.buffer + 2048));
}

TEST(Packed16Processor, ConvertsToPlanarFromTheFirstByteOfEachSample) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame src;
  MakeFrame(src, 1920, 1080, 2, fourcc::UY16, 8);
  // Four bytes per pixel: 1920 * 1080 * 4. A line is 7680 bytes and a group of two pixels is 8.
  ASSERT_EQ(8294400u, src.TotalSize());
  CYUVFrame dst;
  ip.PrepareTargetAndConvert(&src, &dst, fourcc::YYUV, 0x33);
  ASSERT_EQ(4147200u, dst.TotalSize());
  const uint8_t* g = src.buffer + 7 * 7680 + 8 * 100;  // line 7, group 100
  // The group holds U, Y, V, Y at bytes 0, 2, 4 and 6. Group 100 therefore supplies chroma column
  // 100 and luma columns 200 and 201, and the second byte of each sample is dropped.
  EXPECT_EQ(g[0], dst.buffer[dst.lumaSize + 7 * 960 + 100]);
  EXPECT_EQ(g[2], dst.buffer[7 * 1920 + 200]);
  EXPECT_EQ(g[4], dst.buffer[dst.lumaSize + dst.chromaSize + 7 * 960 + 100]);
  EXPECT_EQ(g[6], dst.buffer[7 * 1920 + 201]);
  CYUVFrame field;
  ip.PrepareTargetAndConvert(&src, &field, fourcc::YYUV, 0x31);
  ASSERT_EQ(540, field.height);
  EXPECT_EQ(src.buffer[2 * 3 * 7680 + 2], field.buffer[3 * 1920]);
  EXPECT_EQ(src.buffer[2 * 3 * 7680 + 4], field.buffer[field.lumaSize + field.chromaSize + 3 * 960]);
  std::vector<uint8_t> out(1920 * 1080 * 2, 0xEE);
  ip.ConvertToYUV(&src, out.data(), fourcc::YYUV, 0, 0x11);
  // Word 0x11 towards YYUV writes nothing and logs nothing, unlike the unknown target below, which
  // is logged.
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xEE), out);
  EXPECT_TRUE(log.Empty());
  ip.ConvertToYUV(&src, out.data(), fourcc::YUY2, 0, 0x33);
  EXPECT_TRUE(log.Contains("No conversion toward fourcc = 844715353implemented yet"));
  const auto before = Bytes(src);
  ip.FillWithYUVColor(&src, 1, 2, 3);
  ip.UpperField(&src, &src, 4);
  ip.LowerField(&src, &src, 4);
  EXPECT_EQ(before, Bytes(src));
  std::vector<uint8_t> key(1920 * 1080, 255);
  CAlphaKeyPlaneView plane(key.data(), key.size(), 1920, 1080);
  EXPECT_EQ(-1, ip.ApplyKey(&src, &src, &plane, 255, -1));
  CYUVFrame other;
  EXPECT_EQ(-1, ip.Shrink_pow2(&src, &other, 1, 1, 3));
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &other, &src, 0, 0));
}

}  // namespace

namespace {

// A shift into a target whose size fields lie (its buffer is smaller than
// they say) writes into a buffer of the target's own, never past the old one.
TEST(FieldPackedProcessor, ShiftsIntoATargetWhoseSizesLieReallocateIt) {
  // The source has four lines of 16 bytes. The target is allocated for two and then claims four,
  // so trusting its height would write 64 bytes into 32.
  CImageProcessor ip;
  CYUVFrame src;
  MakeFrame(src, 8, 4, 2, fourcc::YUY2, 3);
  const std::vector<uint8_t> lines = Bytes(src);
  const size_t line = 16;
  for (const bool lower : {false, true}) {
    SCOPED_TRACE(lower ? "lower" : "upper");
    CYUVFrame dst;
    MakeFrame(dst, 8, 2, 2, fourcc::YUY2, 4);
    dst.height = 4;  // the buffer holds two lines
    if (lower) ip.LowerField(&src, &dst, 1);
    else ip.UpperField(&src, &dst, 1);
    // lumaSize counts 8 * 4 pixels. It was 16 for the two line frame, so 32 shows that the layout
    // was made anew.
    ASSERT_EQ(dst.lumaSize, 32);
    const std::vector<uint8_t> out = Bytes(dst);
    ASSERT_EQ(out.size(), lines.size());
    // One line of black in YUY2: luma 0x10 and chroma 0x80.
    const std::vector<uint8_t> black = {0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80,
                                        0x10, 0x80, 0x10, 0x80, 0x10, 0x80, 0x10, 0x80};
    if (lower) {
      EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + line), black);
      EXPECT_TRUE(std::equal(out.begin() + line, out.end(), lines.begin()));
    } else {
      EXPECT_TRUE(std::equal(out.begin(), out.end() - line, lines.begin() + line));
      EXPECT_EQ(std::vector<uint8_t>(out.end() - line, out.end()), black);
    }
  }
}

}  // namespace

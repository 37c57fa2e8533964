/*
 * Checks the image processor facade and its builder: which implementation class is chosen for a
 * layout and capability level, how fields are split and joined, and how calls that cannot be
 * served end. The facade takes its implementation from the builder, which keeps it while the
 * normalised layout stays the same. Tests fill frames with MakeFrame, run them through
 * CImageProcessor and compare bytes at computed offsets. ScopedCaps has to be set before an
 * implementation is built, because the class is picked then. A refusal shows as -1, as a target
 * without a buffer, or as text in LogCapture.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <typeinfo>
#include <vector>

#include "imaging/processors/ImageProcessor.h"
#include "imaging/processors/ImageProcessorPacked422.h"
#include "imaging/processors/ImageProcessorUY16.h"
#include "imaging/processors/ImageProcessorYU2F.h"
#include "imaging/processors/ImageProcessorYY2F.h"
#include "imaging/processors/ImageProcessorYYUV_sse2.h"
#include "imaging/tests/ImagingTestSupport.h"

using namespace imaging_test;

namespace {

// Asking twice for one layout must give the same object. The thread count of 4 in the third call
// does not force a new one, as the layout is what decides.
TEST(ImageProcessorBuilder, KeepsTheImplementationPerNormalisedLayout) {
  CImageProcessorBuilder b;
  IImageProcessorImp* yyuv = b.BuildImageProcessor(fourcc::YYUV, -1);
  ASSERT_NE(nullptr, yyuv);
  EXPECT_EQ(yyuv, b.BuildImageProcessor(fourcc::YYUV, -1));
  EXPECT_EQ(yyuv, b.BuildImageProcessor(fourcc::I420, 4));  // 'I420' is 'YYUV'
  EXPECT_EQ(fourcc::YYUV, b.GetFourCC());
}

// Switches one builder between layouts, then checks with a fresh builder per table row which class
// each capability level yields.
TEST(ImageProcessorBuilder, AnotherLayoutRebuildsTheImplementation) {
  ScopedCaps plain(EImageProcessorCaps::Plain);
  CImageProcessorBuilder b;
  IImageProcessorImp* first = b.BuildImageProcessor(fourcc::YUY2, -1);
  EXPECT_NE(nullptr, dynamic_cast<CImageProcessorYUY2*>(first));
  // YUYV normalises to YUY2, so the pointer stays the same, while UYVY needs another class.
  EXPECT_EQ(first, b.BuildImageProcessor(fourcc::YUYV, -1));
  IImageProcessorImp* uyvy = b.BuildImageProcessor(fourcc::UYVY, -1);
  EXPECT_NE(nullptr, dynamic_cast<CImageProcessorUYVY*>(uyvy));
  EXPECT_EQ(fourcc::UYVY, b.GetFourCC());
  // The check is on the class and not on the address, because first belongs to the earlier build
  // and is stale once UYVY has replaced it.
  EXPECT_NE(nullptr, dynamic_cast<CImageProcessorYUY2*>(b.BuildImageProcessor(fourcc::YUY2, -1)));
  struct Case {
    EImageProcessorCaps caps;
    uint32_t code;
    // A lambda without captures converts to this function pointer. The typeid rows demand the
    // exact class, where dynamic_cast would also accept one derived from it.
    bool (*is)(IImageProcessorImp*);
  };
  const Case cases[] = {
      {EImageProcessorCaps::SSE2, fourcc::YYUV, [](IImageProcessorImp* p) { return dynamic_cast<CImageProcessorYYUV_sse2*>(p) != nullptr; }},
      {EImageProcessorCaps::MMX, fourcc::I420, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorYYUV_mmx); }},
      {EImageProcessorCaps::Plain, fourcc::YYUV, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorYYUV); }},
      {EImageProcessorCaps::MMX, fourcc::YUY2, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorYUY2_mmx); }},
      {EImageProcessorCaps::SSE2, fourcc::YY2F, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorYY2F_sse2); }},
      {EImageProcessorCaps::MMX, fourcc::YY2F, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorYY2F_mmx); }},
      {EImageProcessorCaps::Plain, fourcc::YY2F, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorYY2F); }},
      {EImageProcessorCaps::MMX, fourcc::YU2F, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorYU2F_mmx); }},
      {EImageProcessorCaps::Plain, fourcc::YU2F, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorYU2F); }},
      {EImageProcessorCaps::SSE2, fourcc::UY16, [](IImageProcessorImp* p) { return typeid(*p) == typeid(CImageProcessorUY16); }},
  };
  for (const Case& c : cases) {
    // Has to come before the build below, and ends with the iteration so that the next row starts
    // from the normal capabilities.
    ScopedCaps forced(c.caps);
    CImageProcessorBuilder fresh;
    IImageProcessorImp* p = fresh.BuildImageProcessor(c.code, -1);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(c.is(p)) << std::hex << c.code << " caps " << static_cast<int>(c.caps);
  }
}

// YV12 has no implementation, so each call on such a frame must leave it alone. The code is logged
// as a number with its first letter in the lowest byte: 'Y' 0x59, 'V' 0x56, '1' 0x31, '2' 0x32
// give 0x32315659.
TEST(ImageProcessorBuilder, UnknownLayoutIsLoggedAndGivesNothing) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame f;
  MakeFrame(f, 16, 16, 1, fourcc::YV12, 2);
  const auto before = Bytes(f);
  ip.FillWithYUVColor(&f, 1, 2, 3);
  EXPECT_EQ(before, Bytes(f));
  EXPECT_TRUE(log.Contains("unknown format 0x32315659"));
  EXPECT_EQ(-1, ip.Stretch_int(&f, &f, 2, 2));
  // After a refusal the builder reports layout 0 and not the code that failed.
  EXPECT_EQ(0u, ip.GetBuilder()->GetFourCC());
}

TEST(ImageProcessor, UnpackFieldsTakesEvenAndOddLines) {
  CYUVFrame src;
  MakeFrame(src, 1920, 1080, 2, fourcc::YYUV, 3);
  CImageProcessor ip;
  for (bool firstIsUpper : {true, false}) {
    CYUVFrame first, second;
    ip.UnpackFields(&src, &first, &second, firstIsUpper);
    for (CYUVFrame* f : {&first, &second}) {
      ASSERT_EQ(1920, f->width);
      ASSERT_EQ(540, f->height);
      ASSERT_EQ(2, f->chromaFormat);
      ASSERT_EQ(fourcc::YYUV, f->fourCC);
    }
    const int firstLine = firstIsUpper ? 0 : 1;
    for (int l : {0, 1, 100, 539}) {
      EXPECT_EQ(0, std::memcmp(first.buffer + l * 1920, src.buffer + (2 * l + firstLine) * 1920, 1920));
      EXPECT_EQ(0, std::memcmp(second.buffer + l * 1920, src.buffer + (2 * l + 1 - firstLine) * 1920, 1920));
      // V lies behind luma and U. In 4:2:2 the chroma planes have as many lines as luma, at half
      // the width, so the same line numbers apply with 960 bytes per line.
      const uint8_t* sv = src.buffer + src.lumaSize + src.chromaSize;
      EXPECT_EQ(0, std::memcmp(first.buffer + first.lumaSize + first.chromaSize + l * 960,
                               sv + (2 * l + firstLine) * 960, 960));
    }
  }
}

TEST(ImageProcessor, PackFieldsJoinsTwoFieldsIntoUyvy) {
  CYUVFrame top, bottom;
  MakeFrame(top, 720, 288, 2, fourcc::YYUV, 1);
  MakeFrame(bottom, 720, 288, 2, fourcc::YYUV, 2);
  CImageProcessor ip;
  CYUVFrame topPacked, bottomPacked, joined;
  ip.PrepareTargetAndConvert(&top, &topPacked, fourcc::UYVY, 0x33);
  ip.PrepareTargetAndConvert(&bottom, &bottomPacked, fourcc::UYVY, 0x33);
  ip.PackFields(&top, &bottom, &joined, fourcc::UYVY, true);
  ASSERT_EQ(720, joined.width);
  ASSERT_EQ(576, joined.height);
  ASSERT_EQ(fourcc::UYVY, joined.fourCC);
  for (int l = 0; l < 288; l += 31) {
    EXPECT_EQ(0, std::memcmp(joined.buffer + 2 * l * 1440, topPacked.buffer + l * 1440, 1440));
    EXPECT_EQ(0, std::memcmp(joined.buffer + (2 * l + 1) * 1440, bottomPacked.buffer + l * 1440, 1440));
  }
  ip.PackFields(&top, &bottom, &joined, fourcc::UYVY, false);
  EXPECT_EQ(0, std::memcmp(joined.buffer + 1440, topPacked.buffer, 1440));
}

// The overloads on targets must also move the picture information, timecode and values. Split
// fields are marked 1 and 2 in fieldStructure, and the joined frame is marked 3.
TEST(ImageProcessor, FieldTargetsCarryInformationAndTimecodes) {
  FakeVideoTarget src;
  MakeFrame(src.frame, 720, 576, 2, fourcc::YYUV, 8);
  src.infos.aspectCode = 3;
  src.infos.matrixCode = 1;
  src.tc = CTimeCode(1000, VrkTbx::VS_PAL);
  src.values[2] = 77;
  CImageProcessor ip;
  FakeVideoTarget f1, f2;
  ip.UnpackFields(&src, &f1, &f2, true);
  EXPECT_EQ(288, f1.frame.height);
  EXPECT_EQ(1, f1.infos.fieldStructure);
  EXPECT_EQ(2, f2.infos.fieldStructure);
  EXPECT_EQ(1, f1.infos.matrixCode);
  EXPECT_FALSE(f1.tc.IsSecondField());
  EXPECT_TRUE(f2.tc.IsSecondField());
  EXPECT_EQ(77, f2.values[2]);
  EXPECT_EQ(0, std::memcmp(f2.frame.buffer, src.frame.buffer + 720, 720));

  FakeVideoTarget joined;
  // Preset so that the 0 expected after the join proves that the target's own value was
  // overwritten.
  joined.values[0] = 5;
  // Moves the second field's timecode far from the first one's, so that the comparison below can
  // tell which of them was taken.
  f2.tc = CTimeCode(2000, VrkTbx::VS_PAL);
  ip.PackFields(&f1, &f2, &joined, fourcc::UYVY, true);
  EXPECT_EQ(576, joined.frame.height);
  EXPECT_EQ(3, joined.infos.fieldStructure);
  EXPECT_EQ(f1.tc.GetFieldCount(), joined.tc.GetFieldCount());  // the first field's timecode
  EXPECT_EQ(0, joined.values[0]);
  EXPECT_EQ(77, joined.values[2]);
  // The shifts on targets carry the information along.
  FakeVideoTarget shifted;
  ip.UpperField(&src, &shifted, 4);
  EXPECT_EQ(576, shifted.frame.height);
  EXPECT_EQ(77, shifted.values[2]);
  EXPECT_EQ(0, std::memcmp(shifted.frame.buffer, src.frame.buffer + 4 * 720, 720));
  // Without the first field the second one's information is taken.
  FakeVideoTarget onlySecond;
  ip.PackFields(nullptr, &f2, &onlySecond, fourcc::UYVY, true);
  EXPECT_EQ(f2.tc.GetFieldCount(), onlySecond.tc.GetFieldCount());
}

// A target that already fits is reused, so a pointer into it survives a second conversion. Aspect
// code and progressive flag are copied from the source.
TEST(ImageProcessor, PrepareTargetKeepsAMatchingTarget) {
  CYUVFrame src, dst;
  MakeFrame(src, 64, 32, 2, fourcc::YYUV);
  src.aspectCode = 3;
  src.progressive = 1;
  CImageProcessor ip;
  ip.PrepareTargetAndConvert(&src, &dst, fourcc::YUY2, 0x33);
  uint8_t* const buffer = dst.buffer;
  ip.PrepareTargetAndConvert(&src, &dst, fourcc::YUY2, 0x33);
  EXPECT_EQ(buffer, dst.buffer);
  EXPECT_EQ(3, dst.aspectCode);
  EXPECT_EQ(1, dst.progressive);
  // In the field word the low digit names the source lines and the high digit the target lines: 1
  // even, 2 odd, 3 all. With 0x13 the 32 source lines fill the even lines of a target of 64, and
  // with 0x31 the 16 even source lines make a target of 16.
  ip.PrepareTargetAndConvert(&src, &dst, fourcc::YUY2, 0x13);
  EXPECT_EQ(64, dst.height);
  ip.PrepareTargetAndConvert(&src, &dst, fourcc::YUY2, 0x31);
  EXPECT_EQ(16, dst.height);
}

// White becomes 235 with neutral chroma under matrix 1, but 255 with U 129 under matrix 8. The
// offsets read the last luma byte, the first U byte and the last V byte, so a fill that stops
// early is noticed.
TEST(ImageProcessor, FillWithRgbColourUsesTheMatrix) {
  CImageProcessor ip;
  CYUVFrame f;
  MakeFrame(f, 16, 8, 2, fourcc::YYUV);
  ip.FillWithRGBColor(&f, 255, 255, 255, 1);
  EXPECT_EQ(235, f.buffer[0]);
  EXPECT_EQ(128, f.buffer[f.lumaSize]);
  ip.FillWithRGBColor(&f, 255, 255, 255, 8);
  EXPECT_EQ(255, f.buffer[f.lumaSize - 1]);
  EXPECT_EQ(129, f.buffer[f.lumaSize]);
  EXPECT_EQ(128, f.buffer[f.TotalSize() - 1]);
}

// Every refusal answers its failure value and changes nothing it should not.
TEST(ImageProcessor, RefusalsAnswerTheirCodes) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame src, dst, fill;
  MakeFrame(src, 64, 32, 2, fourcc::YYUV, 1);
  MakeFrame(fill, 64, 32, 2, fourcc::YUY2, 2);
  // Snapshot taken before the calls, because ApplyKey works in place on its first argument.
  const auto before = Bytes(src);
  std::vector<uint8_t> key(64 * 32, 255);
  CAlphaKeyPlaneView plane(key.data(), key.size(), 64, 32);
  EXPECT_EQ(-1, ip.ApplyKey(&src, &fill, &plane, 255, -1)) << "fill of another layout";
  EXPECT_EQ(before, Bytes(src));
  EXPECT_EQ(-1, ip.Shrink_pow2(&src, &dst, 16, 1, 3));
  // A frame cannot be its own shrink target, even with valid shift counts.
  EXPECT_EQ(-1, ip.Shrink_pow2(&src, &src, 1, 1, 3));
  CYUVFrame big;
  MakeFrame(big, 300, 300, 2, fourcc::YYUV);
  EXPECT_EQ(-1, ip.Stretch_int(&big, &dst, 255, 1)) << "76,500 samples wide";
  EXPECT_EQ(-1, ip.Stretch_int(&big, &dst, 1, 255));
  // None of the refused shrink and stretch calls above may have allocated the target.
  EXPECT_EQ(nullptr, dst.buffer);
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, &src, -1, 0));
  EXPECT_EQ(-1, ip.ApplyYUVBitmapOverlay(&src, &dst, &src, 0, -1));
  EXPECT_EQ(-1, ip.ApplyKey(nullptr, &fill, &plane, 255, -1));
  EXPECT_EQ(-1, ip.ConvertFromRGB_packed(nullptr, 24, 2, 2, &dst, nullptr, fourcc::YYUV, 0, 0, 0, 0, 0, 1));
  // A frame whose size fields do not describe its geometry is not read.
  CYUVFrame lying;
  MakeFrame(lying, 64, 32, 2, fourcc::YYUV);
  // Changed after the allocation, so the size fields still describe 32 lines while the geometry
  // claims 64.
  lying.height = 64;
  std::vector<uint8_t> out(64 * 64 * 4, 0xEE);
  ip.ConvertToRGB32(&lying, out.data(), 1, 3, 1);
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xEE), out);
  EXPECT_TRUE(log.Contains("do not match"));
  // Odd widths cannot be paired into packed groups.
  CYUVFrame odd;
  ASSERT_EQ(0, odd.MemAlloc(63, 8, 2, fourcc::YYUV));
  ip.PrepareTargetAndConvert(&odd, &dst, fourcc::YUY2, 0x33);
  EXPECT_TRUE(log.Contains("odd width 63"));
  // One field of an odd number of lines.
  CYUVFrame oddLines;
  // Seven lines would split into fields of 4 and 3, so no single field height fits both.
  MakeFrame(oddLines, 16, 7, 2, fourcc::YYUV);
  CYUVFrame field;
  ip.PrepareTargetAndConvert(&oddLines, &field, fourcc::YYUV, 0x31);
  EXPECT_EQ(nullptr, field.buffer);
  EXPECT_TRUE(log.Contains("one field of a frame of 7 lines"));
  // The shift counts stay within the picture.
  ip.UpperField(&src, &dst, 33);
  // The source has 32 lines, so 33 is one more than the picture holds.
  EXPECT_TRUE(log.Contains("shift of 33 lines"));
}

// Cases the fuzzer found: each ran past a frame before it was refused.
TEST(ImageProcessor, LayoutsAndWordsThatCannotBeServedAreRefused) {
  // Targets start out empty here, so a buffer that is still null shows that the refusal came
  // before any allocation.
  LogCapture log;
  CImageProcessor ip;
  // 'YUYV' is read as packed 4:2:2 whatever chroma format the frame claims.
  CYUVFrame yuyv444;
  MakeFrame(yuyv444, 4, 2, 3, fourcc::YUYV);
  CYUVFrame dst;
  ip.PrepareTargetAndConvert(&yuyv444, &dst, fourcc::UYVY, 0x33);
  EXPECT_EQ(nullptr, dst.buffer);
  EXPECT_TRUE(log.Contains("packed frame that is not 4:2:2"));
  // A 'YUYV' target holds packed lines even from a 4:2:0 source.
  CYUVFrame yy2f;
  MakeFrame(yy2f, 2, 8, 1, fourcc::YY2F);
  ip.PrepareTargetAndConvert(&yy2f, &dst, fourcc::YUYV, 0x02);
  EXPECT_EQ(2, dst.chromaFormat);
  // 32 bytes are 8 lines of 2 pixels at 2 bytes each.
  EXPECT_EQ(32u, dst.TotalSize());
  // 4:4:4 allows an odd width, packed 4:2:2 does not.
  CYUVFrame odd444;
  // Packed 4:2:2 stores pixels in pairs that share U and V, and a width of 3 leaves one pixel
  // without a partner.
  MakeFrame(odd444, 3, 4, 3, fourcc::YY2F);
  for (uint32_t code : {fourcc::UYVY, fourcc::YUY2, fourcc::YVYU, fourcc::YUYV}) {
    CYUVFrame packed;
    ip.PrepareTargetAndConvert(&odd444, &packed, code, 0x33);
    EXPECT_EQ(nullptr, packed.buffer) << code;
  }
  EXPECT_TRUE(log.Contains("packed target of odd width 3"));
  // Field codes other than 1, 2 and 3 name no lines.
  for (int word : {0x35, 0x53, 0x00, 0x40}) {
    CYUVFrame target;
    ip.PrepareTargetAndConvert(&yy2f, &target, fourcc::YY2F, word);
    EXPECT_EQ(nullptr, target.buffer) << std::hex << word;
  }
  EXPECT_TRUE(log.Contains("field word 0x35 names no field"));
  // 486 lines of 4:2:0 give whole packed fields but no whole planar chroma fields.
  CYUVFrame ntsc;
  // A field has 486 / 2 = 243 lines. Packed lines carry their own chroma, so that works, but the
  // 4:2:0 chroma planes have 243 lines in total, which cannot be halved.
  MakeFrame(ntsc, 720, 486, 1, fourcc::YYUV);
  CYUVFrame packedField, planarField;
  ip.PrepareTargetAndConvert(&ntsc, &packedField, fourcc::YUY2, 0x31);
  EXPECT_EQ(243, packedField.height);
  ip.PrepareTargetAndConvert(&ntsc, &planarField, fourcc::YYUV, 0x31);
  EXPECT_EQ(nullptr, planarField.buffer);
  // 'YV12' takes the whole buffer, so its target keeps the whole height.
  CYUVFrame yv12;
  ip.PrepareTargetAndConvert(&ntsc, &yv12, fourcc::YV12, 0x31);
  EXPECT_EQ(486, yv12.height);
  EXPECT_EQ(Bytes(ntsc), Bytes(yv12));
  std::vector<uint8_t> rgb(720 * 243 * 4);
  // The refusals above have logged, so the capture is emptied first. An empty log afterwards shows
  // that field 2 of the same frame can be turned into RGB.
  log.Clear();
  ip.ConvertToRGB32(&ntsc, rgb.data(), 1, 2, 5);
  EXPECT_TRUE(log.Empty());
}

// An exception thrown during a conversion must not reach the caller. It ends as a warning that
// names the method.
TEST(ImageProcessor, AnExceptionInsideIsLoggedAsAWarning) {
  LogCapture log;
  CImageProcessor ip;
  CYUVFrame src;
  MakeFrame(src, 16, 8, 1, fourcc::YYUV);
  std::vector<uint8_t> out(16 * 16 * 2);
  ip.ConvertToYUV(&src, out.data(), fourcc::YUY2, 32, 0x23);
  const auto events = log.Events();
  // Must be an ASSERT, since back() on an empty list is undefined. The last event is examined, so
  // earlier ones do no harm.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ("WARN", events.back().level);
  EXPECT_EQ("(CImageProcessor::ConvertToYUV) Exception ", events.back().message);
  EXPECT_EQ(337, events.back().line);
}

}  // namespace

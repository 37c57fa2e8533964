/*
 * Drives the two decoders directly, without a source or a reader, on JPEG pictures made by ffmpeg,
 * and measures the result against ffmpeg's own decode. The fixture makes one top and one bottom
 * field picture; the tests join them into samples, point m_pTarget at a target, call Decode, then
 * read the frame that the target holds. The target has to be set before Decode, since the picture
 * is written there. One decoder and target also go through a run of refused samples and then a
 * good one, so a refusal must leave both usable.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/frame/FourCC.h"
#include "plugins/sources/vsrc_mjpeg/MJPEGSourceDecoders.h"
#include "plugins/sources/vsrc_mjpeg/tests/MJPEGFixtures.h"

using namespace mjpegtest;

namespace {

class MJPEGSourceDecoders : public ::testing::Test {
 protected:
  void SetUp() override {
    top = MakePictures(dir, "top", 720, 576, 1, "field=top");
    bottom = MakePictures(dir, "bottom", 720, 576, 1, "field=bottom");
    ASSERT_EQ(top.jpegs.size(), 1u);
    ASSERT_EQ(top.yuy2.size(), 1u);
    // ffmpeg's field filter keeps 288 of the 576 lines, and 4:2:2 takes two bytes a pixel: 720 *
    // 288 * 2 = 414720. A failed ASSERT here keeps the test bodies from running, so they may index
    // element 0.
    ASSERT_EQ(top.yuy2[0].size(), size_t(720 * 288 * 2));
    ASSERT_EQ(bottom.yuy2.size(), 1u);
  }
  ts::TempDir dir;
  Pictures top, bottom;
};

TEST_F(MJPEGSourceDecoders, FieldsOfASampleGoToTheHalfTheirOrderNames) {
  // Bytes in one field, and so the distance from the upper half of the stacked picture to the
  // lower.
  const size_t half = 720 * 288 * 2;
  struct Case {
    const char* name;
    bool topFirst;
    bool app1;
  };
  for (const Case& c : {Case{"top first", true, true}, Case{"bottom first", false, true},
                        Case{"no APP1: the first field twice", true, false}}) {
    SCOPED_TRACE(c.name);
    // The sample holds the earlier field first.
    const Pictures& earlier = c.topFirst ? top : bottom;
    const Pictures& later = c.topFirst ? bottom : top;
    const Bytes sample = c.app1 ? TwoFieldSample(earlier.jpegs[0], later.jpegs[0]) : earlier.jpegs[0];
    CMJPEGFieldsDecoder decoder(c.topFirst);
    CVideoTarget target(new CVideoFrameInfos());
    decoder.m_pTarget = &target;
    const CTimeCode tc(10u, VrkTbx::VS_PAL);
    ASSERT_EQ(decoder.Decode(sample.data(), uint32_t(sample.size()), tc), 0);
    EXPECT_EQ(decoder.IsTopFieldFirst(), c.topFirst ? 1 : 0);
    const CYUVFrame& f = *target.GetFrame();
    ASSERT_EQ(f.fourCC, fourcc::YU2F);
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 576);
    EXPECT_EQ(target.timeCode, tc);
    EXPECT_EQ(target.GetInfos()->pictureStructure, 3);
    const uint8_t* upper = f.buffer;
    const uint8_t* lower = f.buffer + half;
    // The earlier field belongs in the upper half when top comes first, else in the lower. The
    // other half holds the later field, or the earlier one again when there is no APP1.
    const Bytes& wantUpper = c.topFirst ? earlier.yuy2[0] : (c.app1 ? later.yuy2[0] : earlier.yuy2[0]);
    const Bytes& wantLower = c.topFirst ? (c.app1 ? later.yuy2[0] : earlier.yuy2[0]) : earlier.yuy2[0];
    // 40 dB allows a mean squared error of about 6.5 (255 * 255 / 10000), enough for rounding
    // differences but not for swapped fields.
    EXPECT_GE(Psnr(upper, wantUpper.data(), half), 40.0);
    EXPECT_GE(Psnr(lower, wantLower.data(), half), 40.0);
  }
}

TEST_F(MJPEGSourceDecoders, MalformedSamplesFailCleanly) {
  CMJPEGFieldsDecoder decoder(true);
  CVideoTarget target(new CVideoFrameInfos());
  decoder.m_pTarget = &target;
  // The APP1 offset past the sample.
  Bytes past = TwoFieldSample(top.jpegs[0], bottom.jpegs[0]);
  // The APP1 names the offset first.size() + 44. Cutting 10 bytes before that point leaves the
  // segment whole but its offset outside the sample.
  past.resize(top.jpegs[0].size() + 44 - 10);
  EXPECT_EQ(decoder.Decode(past.data(), uint32_t(past.size()), CTimeCode()), -3);
  EXPECT_EQ(qvn::sources::mjpeg::SecondFieldOffset(past.data(), uint32_t(past.size())), -1);
  // No start of frame: no picture size.
  const Bytes noise(300, 0x42);
  EXPECT_EQ(decoder.Decode(noise.data(), uint32_t(noise.size()), CTimeCode()), -2);
  // An odd width: packed 4:2:2 cannot hold it (the JPEG layer would write past the picture).
  Bytes odd = top.jpegs[0];
  const uint8_t* sof = odd.data();
  uint32_t left = uint32_t(odd.size());
  ASSERT_TRUE(FindJpegMarker(sof, left));
  // From the marker, the width's low byte follows marker (2), length (2), precision (1), height
  // (2) and the width's high byte (1). 720 is 0x02D0, so changing this byte alone gives 0x0237.
  odd[size_t(sof - odd.data()) + 8] = 55;  // width 0x0237: 567
  EXPECT_EQ(decoder.Decode(odd.data(), uint32_t(odd.size()), CTimeCode()), -2);
  CMJPEGIppDecoder proxy;
  proxy.m_pTarget = &target;
  EXPECT_EQ(proxy.Decode(odd.data(), uint32_t(odd.size()), CTimeCode()), 1);
  // A segment length running past the sample ends the walk: no second field.
  const Bytes cut = {0xFF, 0xD8, 0xFF, 0xE0, 0x7F, 0xFF, 0x00};
  // The segment claims 0x7FFF = 32767 bytes in a sample of 7. The answer is 0 rather than -1
  // because no APP1 was reached.
  EXPECT_EQ(qvn::sources::mjpeg::SecondFieldOffset(cut.data(), uint32_t(cut.size())), 0);

  // Another field size: the picture is made again for it.
  const Pictures small = MakePictures(dir, "small", 360, 288, 1, "field=top");
  const Bytes sample = TwoFieldSample(small.jpegs[0], small.jpegs[0]);
  ASSERT_EQ(decoder.Decode(sample.data(), uint32_t(sample.size()), CTimeCode()), 0);
  EXPECT_EQ(target.GetFrame()->width, 360);
  EXPECT_EQ(target.GetFrame()->height, 288);
  // Compares the upper half alone: 360 * 144 * 2 = 103680 bytes.
  EXPECT_GE(Psnr(target.GetFrame()->buffer, small.yuy2[0].data(), small.yuy2[0].size()), 40.0);
}

TEST_F(MJPEGSourceDecoders, ProxyPicturesDecodeAtTheirOwnLineStep) {
  // 360 pixels: 720 bytes a row, not a multiple of 32.
  const Pictures proxy = MakePictures(dir, "proxy", 360, 288, 2, "");
  ASSERT_EQ(proxy.jpegs.size(), 2u);
  CMJPEGIppDecoder decoder;
  CVideoTarget target(new CVideoFrameInfos());
  decoder.m_pTarget = &target;
  const CTimeCode tc(4u, VrkTbx::VS_PAL);
  for (size_t i = 0; i < proxy.jpegs.size(); ++i) {
    ASSERT_EQ(decoder.Decode(proxy.jpegs[i].data(), uint32_t(proxy.jpegs[i].size()), tc), 0);
    const CYUVFrame& f = *target.GetFrame();
    ASSERT_EQ(f.fourCC, fourcc::YUY2);
    // 360 * 288 * 2 = 207360 bytes, so equality also proves that the rows carry no padding; the
    // comparison below relies on that.
    ASSERT_EQ(f.TotalSize(), proxy.yuy2[i].size());
    EXPECT_GE(Psnr(f.buffer, proxy.yuy2[i].data(), f.TotalSize()), 40.0);
  }
  EXPECT_EQ(target.timeCode, tc);
  EXPECT_EQ(target.GetInfos()->pictureStructure, 3);
  EXPECT_EQ(target.GetInfos()->matrixCoefficients, 5);
  const Bytes noise(300, 0x42);
  EXPECT_EQ(decoder.Decode(noise.data(), uint32_t(noise.size()), tc), 1);
}

}  // namespace

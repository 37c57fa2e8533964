/*
 * Checks the AVC-Intra helpers on frames built in memory. A mode number leads to a table row,
 * Mode0Frame lays out a frame from that row, and the helper must detect the mode, renumber the IDR
 * pictures and find the slices. One CVrkAVCIntraHelper remembers the last IDR code from call to
 * call, so the order of the BuildFrameHeader calls matters. The pointers it hands out may lead
 * into the input frame or the work vector, so both must outlive their use.
 */
#include "mediavocab/codec/AVCIntraHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

TEST(AVCIntraModes, TableAndParameters) {
  // Modes 13 and 21 share a frame size of 472576 bytes but differ in code and bit rate, so the
  // size alone does not name a mode; the round trip through the parameters must still tell them
  // apart.
  const struct {
    int mode, code, mbps;
    std::uint32_t total;
    bool progressive;
  } cases[] = {{0, 12, 54, 140800, true}, {2, 13, 54, 281088, false}, {10, 11, 112, 568832, false},
               {13, 10, 111, 472576, true}, {21, 15, 222, 472576, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetAVCIntraFormatCode(c.mode), qvn::media::OvxVideoCodecOf(c.code)) << c.mode;
    EXPECT_EQ(GetAVCIntraBitRateMbps(c.mode), c.mbps) << c.mode;
    EXPECT_EQ(GetAVCIntraFrameSize(c.mode), c.total) << c.mode;
    EXPECT_EQ(IsAVCIntraProgressive(c.mode), c.progressive) << c.mode;
    EXPECT_EQ(AVCIntraModeFromParameters(MakeAVCIntraVideoParameters(c.mode)), c.mode) << c.mode;
  }
  EXPECT_FALSE(IsAVCIntraModeValid(22));
  EXPECT_THROW(GetAVCIntraFrameSize(22), std::runtime_error);
  EXPECT_EQ(AVCIntraModeFromParameters(std::make_shared<zok::Mpeg2VideoParameters>()), 22);
}

// A whole mode-0 frame: AUD + SPS at the start, SEI units, ten IDR slices
// whose idr_pic_id carries CODE.
std::vector<std::uint8_t> Mode0Frame(int code, int seiCode = 9) {
  const auto& r = AVCIntraMode(0);
  std::vector<std::uint8_t> f(r.total, 0);
  const std::uint8_t head[11] = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x67};
  std::memcpy(f.data(), head, 11);
  f[567] = static_cast<std::uint8_t>(seiCode);
  const std::uint32_t sliceBase = r.head + r.sei1 + r.sei2;
  for (int k = 0; k < 10; ++k) {
    std::uint8_t* s = f.data() + sliceBase + 1000 * k;
    s[0] = 0, s[1] = 0, s[2] = 1, s[3] = 0x65;
    const int bit = r.idrBitOffsets[k];
    // The code takes five bits from the bit offset and may cross into the next byte. With bit % 8
    // = 6, code 4 is shifted by 5 to 0x80: the first byte gets nothing and the second 0x80, which
    // is 00100 over bits 6 to 10.
    std::uint32_t word = static_cast<std::uint32_t>(code) << (11 - bit % 8);
    s[4 + bit / 8] |= static_cast<std::uint8_t>(word >> 8);
    s[4 + bit / 8 + 1] |= static_cast<std::uint8_t>(word);
    s[900] = 0x11;  // slice body, not zero
  }
  return f;
}

TEST(AVCIntraHelper, DetectionAndAlternatingIdrPicId) {
  auto first = Mode0Frame(4);
  EXPECT_EQ(DetectAVCIntraMode(first.data(), static_cast<std::uint32_t>(first.size())), 0);
  EXPECT_EQ(ReadIdrPicIdCodes(0, first.data(), static_cast<std::uint32_t>(first.size())), std::vector<int>(10, 4));

  CVrkAVCIntraHelper helper;
  std::vector<std::uint8_t> work;
  const std::uint8_t* out = nullptr;
  std::uint32_t outSize = 0;
  ASSERT_TRUE(helper.BuildFrameHeader(0, first.data(), static_cast<std::uint32_t>(first.size()), out, outSize, &work, 0));
  EXPECT_EQ(out, first.data());  // already standard: no copy
  EXPECT_EQ(ReadIdrPicIdCodes(0, out, outSize), std::vector<int>(10, 4));
  // Two IDR pictures in a row must differ in idr_pic_id, so a second frame with code 4 on the same
  // helper is copied to work and its ten slices carry 5.
  auto second = Mode0Frame(4);
  ASSERT_TRUE(helper.BuildFrameHeader(0, second.data(), static_cast<std::uint32_t>(second.size()), out, outSize, &work, 0));
  EXPECT_EQ(out, work.data());
  EXPECT_EQ(outSize, AVCIntraMode(0).total);
  EXPECT_EQ(ReadIdrPicIdCodes(0, out, outSize), std::vector<int>(10, 5));
  EXPECT_EQ(helper.LastIdrCode(), 5);

  // Slices only: the servers' layout, found inside the frame.
  const std::uint8_t* slices = nullptr;
  std::uint32_t slicesSize = 0;
  ASSERT_TRUE(helper.ExtractSlices(first.data(), static_cast<std::uint32_t>(first.size()), slices, slicesSize));
  EXPECT_EQ(slices, first.data() + 5632);
  // The last nonzero byte is at 900 in the tenth slice, so the length is 9 * 1000 + 901 = 9901;
  // the zero padding after it is not counted.
  EXPECT_EQ(slicesSize, 9000u + 901);
}

TEST(AVCIntraHelper, RefusedSources) {
  CVrkAVCIntraHelper helper;
  std::vector<std::uint8_t> work;
  const std::uint8_t* out = nullptr;
  std::uint32_t size = 0;
  const std::uint8_t tiny[5] = {0, 0, 0, 1, 0x65};
  EXPECT_FALSE(helper.BuildFrameHeader(0, tiny, 5, out, size, &work, 0));
  std::vector<std::uint8_t> junk(1000, 0x42);
  EXPECT_FALSE(helper.BuildFrameHeader(0, junk.data(), 1000, out, size, &work, 0));
  EXPECT_FALSE(helper.BuildFrameHeader(0, nullptr, 0, out, size, &work, 0));
  // A frame that starts like a SEI-led one but ends before the mode code
  // (byte 55) is no mode (the code was read past the frame).
  for (std::uint32_t n : {12u, 40u, 55u}) {
    std::vector<std::uint8_t> seiLed(n, 0xFF);
    const std::uint8_t start[11] = {0, 0, 0, 1, 0x09, 0x10, 0, 0, 0, 1, 0x06};
    std::copy(start, start + 11, seiLed.begin());
    EXPECT_EQ(DetectAVCIntraMode(seiLed.data(), n), kAVCIntraUnknownMode) << n;
  }
  // A slice-only frame of a mode without parameter sets (4, 5, 12, 13) is
  // refused instead of written with zeros where they belong.
  auto frame = Mode0Frame(4);
  // Starting one zero byte early makes the data begin with the four-byte start code 0 0 0 1.
  std::vector<std::uint8_t> slicesOnly(frame.begin() + 5632 - 1, frame.end());
  EXPECT_EQ(AVCIntraTemplate(4), nullptr);
  EXPECT_FALSE(helper.BuildFrameHeader(4, slicesOnly.data(), static_cast<std::uint32_t>(slicesOnly.size()), out, size, &work, 0));
  ASSERT_NE(AVCIntraTemplate(0), nullptr);
  EXPECT_TRUE(helper.BuildFrameHeader(0, slicesOnly.data(), static_cast<std::uint32_t>(slicesOnly.size()), out, size, &work, 0));
  EXPECT_EQ(size, AVCIntraMode(0).total);
}

}  // namespace

/*
 * Decodes DNxHD frames made by ffmpeg and compares the pictures with ffmpeg's own decoding of the
 * same streams. The suite setup encodes two interlaced 8-bit frames and one 10-bit frame once and
 * keeps them in static members shared by the tests. A test makes its own target and decoder,
 * points m_pTarget at the target before decoding, and reads the picture back from the target.
 * Expected field pictures are cut out of the whole-frame references by regrouping their lines.
 */
#include "formathandlers/decoders/DNxHDDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "formathandlers/decoders/tests/FieldSplitTestSupport.h"
#include "imaging/frame/FourCC.h"

namespace dnxhd_decoder_test {
namespace {

using namespace qvn::decoders::testing;
using qvn::testsupport::Ffmpeg;
using qvn::testsupport::ReadFile;

// Packed 4:2:2 takes two bytes per pixel, so a row is 3840 bytes and a picture 4147200. Planar
// 4:2:2 has the same total, which lets kPicture step through the references of all three formats.
constexpr size_t kRow = 1920 * 2;
constexpr size_t kPicture = kRow * 1080;

class DNxHDDecoderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qvn::testsupport::TempDir dir("qvn-dnxhd-");
    const std::string i = dir.FileString("i.dnxhd");
    // The raw stream has no container, so it is cut below at a fixed frame size; the first test
    // checks that this gives exactly two frames.
    Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 2 -c:v dnxhd -b:v 120M -flags +ildct "
           "-pix_fmt yuv422p -f rawvideo " + i);
    // The pixel format name serves as ffmpeg argument, file name and map key. Each file holds both
    // frames back to back.
    for (const char* fmt : {"yuyv422", "uyvy422", "yuv422p"}) {
      Ffmpeg("-i " + i + " -f rawvideo -pix_fmt " + fmt + " " + dir.FileString(fmt));
      (*refs_)[fmt] = ReadFile(dir.File(fmt));
    }
    *interlaced_ = SplitFixed(ReadFile(i), 606208);
    const std::string p = dir.FileString("p.dnxhd");
    Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 1 -c:v dnxhd -b:v 185M "
           "-pix_fmt yuv422p10le -f rawvideo " + p);
    Ffmpeg("-i " + p + " -f rawvideo -pix_fmt yuyv422 " + dir.FileString("p.yuv"));
    *tenBit_ = ReadFile(p);
    *tenBitRef_ = ReadFile(dir.File("p.yuv"));
  }

  // The aligned copy lives only for the duration of this call.
  static int Decode(CDNxHDDecoder& d, const std::string& frame, const CTimeCode& tc = CTimeCode()) {
    AlignedBytes in(frame);
    return d.Decode(in.data.get(), static_cast<uint32_t>(in.size), tc);
  }
  static std::string PictureOf(const CVideoTarget& t, size_t bytes) {
    return std::string(reinterpret_cast<const char*>(Picture(t)), bytes);
  }

  // Held by pointer and never deleted here, so no destructor of these objects runs at program
  // exit.
  static inline auto* refs_ = new std::map<std::string, std::string>();
  static inline auto* interlaced_ = new std::vector<std::string>();
  static inline auto* tenBit_ = new std::string();
  static inline auto* tenBitRef_ = new std::string();
};

// One field of a 1920 x 1080 planar 4:2:2 frame as a planar picture of its own.
std::string PlanarField(const std::string& frame, int field) {
  // Chroma planes have half the width but the full height: 2073600 luma bytes, then two planes of
  // 1036800. They therefore split by lines just as luma does, with rows of 960 bytes.
  const size_t y = 1920 * 1080, c = y / 2;
  return EveryOtherLine(frame.substr(0, y), 1920, field) + EveryOtherLine(frame.substr(y, c), 960, field) +
         EveryOtherLine(frame.substr(y + c, c), 960, field);
}

// The engine's integer transform rounds unlike libavcodec's: within 4 and at least 55 dB.
void ExpectCloseTo(const std::string& want, const uint8_t* got) {
  // The cast to uint8_t comes first because char may be signed: a byte of 200 would otherwise read
  // as -56 and give a false difference.
  int worst = 0;
  for (size_t k = 0; k < want.size(); ++k) worst = std::max(worst, std::abs(int(uint8_t(want[k])) - int(got[k])));
  // The maximum catches a single bad pixel that the average would hide; the PSNR catches small
  // errors spread over the whole picture.
  EXPECT_LE(worst, 4);
  EXPECT_GE(Psnr(want, got), 55.0);
}

TEST_F(DNxHDDecoderTest, EightBitPicturesAreLibavcodecsRepackedClosely) {
  ASSERT_EQ(interlaced_->size(), 2u);
  // Type 3 gives the whole frame, 1 the even lines and 2 the odd lines, the last two as 540-line
  // pictures.
  struct Case {
    uint32_t fourCC;
    int decodeType;
    std::string (*expected)(const std::string& yuyv, const std::string& uyvy, const std::string& planar);
    uint16_t height;
  };
  const Case cases[] = {
      {fourcc::YUY2, 3, [](auto& y, auto&, auto&) { return y; }, 1080},
      {fourcc::UYVY, 3, [](auto&, auto& u, auto&) { return u; }, 1080},
      // The planar layout stores each field as a picture of its own.
      {fourcc::YYUV, 3, [](auto&, auto&, auto& p) { return PlanarField(p, 0) + PlanarField(p, 1); }, 1080},
      {fourcc::YUY2, 1, [](auto& y, auto&, auto&) { return EveryOtherLine(y, kRow, 0); }, 540},
      {fourcc::YUY2, 2, [](auto& y, auto&, auto&) { return EveryOtherLine(y, kRow, 1); }, 540},
      {fourcc::YU2F, 3, [](auto& y, auto&, auto&) { return EveryOtherLine(y, kRow, 0) + EveryOtherLine(y, kRow, 1); },
       1080},
  };
  {
    // One decoder and target serve both frames of a case, so the second decode runs on a picture
    // that is already allocated.
    for (const Case& c : cases) {
      auto target = NewTarget();
      CDNxHDDecoder d;
      d.SetOutputFourCC(c.fourCC);
      d.SetDecodeType(c.decodeType);
      d.m_pTarget = target.get();
      for (size_t i = 0; i < interlaced_->size(); ++i) {
        SCOPED_TRACE(testing::Message() << "fourCC " << std::hex << c.fourCC << std::dec
                                        << " type " << c.decodeType << " frame " << i);
        // The frame number is part of the timecode, so a value left over from the first frame
        // fails the check on the second.
        const CTimeCode tc(10, 0, 0, static_cast<int>(i), false, VrkTbx::VS_PAL);
        ASSERT_EQ(Decode(d, (*interlaced_)[i], tc), 0);
        ASSERT_EQ(target->GetFrame()->width, 1920);
        // Must stop the test on a mismatch: ExpectCloseTo reads as many bytes as the expected
        // picture has, whatever the target holds.
        ASSERT_EQ(target->GetFrame()->height, c.height);
        EXPECT_EQ(target->GetFrame()->fourCC, c.fourCC);
        EXPECT_EQ(target->GetFrame()->progressive, c.decodeType == 3 ? 0 : 1);
        EXPECT_EQ(target->GetInfos()->matrixCoefficients, 1);
        EXPECT_EQ(target->GetInfos()->frameRateCode, VrkTbx::VS_PAL);
        EXPECT_EQ(target->timeCode, tc);
        // Frame 1 starts at byte 4147200 of a reference.
        const auto slice = [&](const std::string& all) { return all.substr(i * kPicture, kPicture); };
        const std::string want = c.expected(slice((*refs_)["yuyv422"]), slice((*refs_)["uyvy422"]),
                                            slice((*refs_)["yuv422p"]));
        ExpectCloseTo(want, Picture(*target));
      }
    }
  }
}

// The bound is lower than for 8-bit input, since decoder and ffmpeg each reduce ten bits to eight
// in their own way.
TEST_F(DNxHDDecoderTest, TenBitPicturesStayCloseToFfmpegs) {
  auto target = NewTarget();
  CDNxHDDecoder d;
  d.SetOutputFourCC(fourcc::YUY2);
  d.m_pTarget = target.get();
  ASSERT_EQ(Decode(d, *tenBit_), 0);
  EXPECT_EQ(target->GetFrame()->progressive, 1);
  EXPECT_GE(Psnr(*tenBitRef_, Picture(*target)), 45.0);
}

TEST_F(DNxHDDecoderTest, RefusesUnreadableShortAndOversizedFrames) {
  auto target = NewTarget();
  CDNxHDDecoder d;
  d.m_pTarget = target.get();
  // An unreadable header leaves the picture unsized: the engine refuses the missing buffer.
  const std::string junk(1000, '\x5a');
  EXPECT_EQ(Decode(d, junk), -200);
  EXPECT_EQ(target->GetFrame()->buffer, nullptr);

  // The refused junk must not spoil the decoder: the same objects now decode a good frame, which
  // also sizes the picture for the short-frame check.
  ASSERT_EQ(Decode(d, (*interlaced_)[0]), 0);
  EXPECT_EQ(Decode(d, interlaced_->front().substr(0, 400000)), CDNxHDDecoder::kShortFrame);
  // A 1080-line picture sized for one field has no room for a whole frame.
  auto small = NewTarget();
  CDNxHDDecoder fields;
  fields.SetDecodeType(1);
  fields.m_pTarget = small.get();
  // This decode allocates 540 lines. Switching the type to 3 afterwards asks for 1080 lines in the
  // same buffer.
  ASSERT_EQ(Decode(fields, (*interlaced_)[0]), 0);
  fields.SetDecodeType(3);
  EXPECT_EQ(Decode(fields, (*interlaced_)[0]), CDNxHDDecoder::kFrameLargerThanPicture);

  CDNxHDDecoder noTarget;
  EXPECT_EQ(Decode(noTarget, (*interlaced_)[0]), -1);
}

TEST_F(DNxHDDecoderTest, UnpackFieldsCopiesThePicture) {
  auto target = NewTarget();
  CDNxHDDecoder d;
  d.SetOutputFourCC(fourcc::YUY2);
  d.SetDecodeType(1);
  d.m_pTarget = target.get();
  ASSERT_EQ(Decode(d, (*interlaced_)[0]), 0);
  // Set by hand so that the copy made by UnpackFields can be recognised in the other target.
  target->GetInfos()->pictureStructure = 1;
  auto a = NewTarget();
  ASSERT_EQ(d.UnpackFields(a.get(), nullptr, true), 0);
  // Decode type 1 left 540 lines in the target, hence half of kPicture.
  EXPECT_EQ(PictureOf(*a, kPicture / 2), PictureOf(*target, kPicture / 2));
  EXPECT_EQ(a->GetFrame()->fourCC, fourcc::YUY2);
  EXPECT_EQ(a->GetInfos()->pictureStructure, 1);
  // With the flag set the copy is labelled 3, although the source still says 1.
  d.m_bForceFrameStructure = true;
  ASSERT_EQ(d.UnpackFields(a.get(), nullptr, true), 0);
  EXPECT_EQ(a->GetInfos()->pictureStructure, 3);

  EXPECT_EQ(d.UnpackFields(nullptr, nullptr, true), -1);
  CVideoTarget noInfos(nullptr);
  EXPECT_EQ(d.UnpackFields(&noInfos, nullptr, true), -3);
}

}  // namespace

}  // namespace dnxhd_decoder_test

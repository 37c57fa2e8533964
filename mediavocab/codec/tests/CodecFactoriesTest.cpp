/*
 * Checks the functions that turn samples, destinations and block readers into time codes, audio
 * options and codec parameters, and the yes-or-no traits of a codec number. The inputs are made in
 * memory: Sample supplies parameters and timing, a lambda writes an MPEG-2 sequence header, and
 * FakeBlockReader plays a record whose codec the test changes between calls. The tests share no
 * state, but the block reader test uses one reader throughout, which remembers its last field
 * read.
 */
#include "mediavocab/codec/CodecHelpers.h"
#include "mediavocab/codec/CodecTraits.h"

#include "mediavocab/vrkcommon/FrameWriter.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/video_sample.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

std::shared_ptr<zok::IVideoSample> Sample(int system, std::uint32_t nsslm, std::int64_t start, std::uint32_t num,
                                          std::uint32_t den) {
  auto p = std::make_shared<zok::VideoParameters>();
  p->SetVideoSystem(static_cast<VrkTbx::VideoSystem>(system));
  p->SetNsslm(nsslm);
  // The start is counted in units of num / den seconds, so 96000 with 1/48000 is 2 s. The buffer
  // stays empty because the time code tests need only the parameters and the timing.
  return zok::CreateVideoSample(p, nullptr, zok::CreateBuffer(), {start, num, den, 1});
}

TEST(TimeCodeFromVideoSample, PhasesSecondsAndNegativeStarts) {
  // System 3 has 50 fields a second, so with nsslm 3 a unit of 1/150 s is a third of a field: 151
  // units are 50 whole fields and one third, which is dropped.
  auto tc = TimeCodeFromVideoSample(Sample(3, 3, 151, 1, 150));
  EXPECT_EQ(tc.GetFieldCount(), 50u);
  int h, m, s, f;
  tc = TimeCodeFromVideoSample(Sample(3, 3, 96000, 1, 48000));
  ASSERT_TRUE(tc.GetHMSF(h, m, s, f));
  EXPECT_EQ(s, 2);
  EXPECT_EQ(f, 0);
  // A start before zero gives field 0 instead of wrapping round in the unsigned count.
  EXPECT_EQ(TimeCodeFromVideoSample(Sample(3, 1, -20, 1, 50)).GetFieldCount(), 0u);
  EXPECT_EQ(TimeCodeFromVideoSample(Sample(4, 1, 10, 100, 5994)).GetFieldCount(), 10u);
}

TEST(AudioSelection, ChannelCountAndOption) {
  int count = 16;
  EXPECT_EQ(GetDestinationsAudioChannelCount({}, count), 16);
  std::vector<QvnDestinationAudio> d(3);
  d[0].audioChannels1 = 4;
  d[1].audioChannels1 = 2;
  d[1].audioChannels2 = 8;
  d[1].useSecond = 1;
  d[2].audioChannels1 = 2;
  // The largest destination decides, not the sum: the three count 4, 8 and 2, the second one 8
  // because useSecond is set.
  EXPECT_EQ(GetDestinationsAudioChannelCount(d, count), 8);
  d[2].text2 = "x";
  // A text2 on a single destination is enough to bring back the full count of 16.
  EXPECT_EQ(GetDestinationsAudioChannelCount(d, count), 16);

  // The list runs from channel 0 up to the smaller of the two counts. Wanting 0 channels still
  // selects channel 0, while with none available the option is written with an empty list.
  const struct {
    unsigned available;
    int wanted;
    const char* out;
  } cases[] = {{8, 4, "b;--audio_select=0_1_2_3"}, {2, 4, "b;--audio_select=0_1"}, {8, 0, "b;--audio_select=0"},
               {0, 4, "b;--audio_select="}};
  for (const auto& c : cases) EXPECT_EQ(AppendAudioSelectOption("b", c.available, c.wanted), c.out);
}

TEST(ParameterFactories, ServerAudioAndImxClass) {
  const auto a = MakeOvxAudioParametersWithCodecs({1, 2, 3});
  EXPECT_EQ(a->GetOvxAudioCodec(0), 1);
  EXPECT_EQ(a->GetOvxAudioCodec(2), 3);
  EXPECT_EQ(a->GetAudioSampleRate(), 48000u);
  EXPECT_EQ(a->GetBitsDepth(), 24);
  EXPECT_EQ(a->GetEndianness(), zok::endianness_Big);

  // Writes the 18-bit bit rate of an MPEG-2 sequence header, in units of 400 bit/s, over bytes 8,
  // 9 and the top two bits of byte 10. For 125000, which is 50 Mbit/s, these are 0x7A, 0x12 and
  // 0x00.
  auto header = [](std::uint32_t rate400) {
    std::vector<std::uint8_t> b{0, 0, 1, 0xB3, 0x2D, 0x02, 0x40, 0x33, 0, 0, 0, 0};
    b[8] = static_cast<std::uint8_t>(rate400 >> 10);
    b[9] = static_cast<std::uint8_t>(rate400 >> 2);
    b[10] = static_cast<std::uint8_t>((rate400 & 3) << 6);
    return zok::CreateBuffer(b.data(), static_cast<std::uint32_t>(b.size()));
  };
  EXPECT_EQ(GetImxCodecFromSequenceHeader(header(125000)), 5);
  EXPECT_EQ(GetImxCodecFromSequenceHeader(header(75000)), 3);
  // 112500 * 400 is 45 Mbit/s, which is neither the 50 of codec 5 nor the 30 of codec 3, so the
  // answer is 0.
  EXPECT_EQ(GetImxCodecFromSequenceHeader(header(112500)), 0);
  std::vector<std::uint8_t> shortBytes(11, 0);
  EXPECT_EQ(GetImxCodecFromSequenceHeader(zok::CreateBuffer(shortBytes.data(), 11)), 0);
}

// A block reader with fixed answers, apart from the codec and height a test may set. Fields 7 and
// 8 make up its single record of two fields.
class FakeBlockReader : public VrkEditBlockReader::IBlockReader {
 public:
  int code = 0;
  std::uint32_t height = 1080;
  bool readField = false;
  qvn::media::OvxVideoCodec GetEssenceType() const override { return qvn::media::OvxVideoCodecOf(code); }
  std::uint8_t GetFieldsPerRecord() const override { return 2; }
  std::uint8_t GetCodecVariant() const override { return 2; }
  // The height comes first in the pair, then the width.
  std::pair<std::uint32_t, std::uint32_t> GetPictureSize() const override { return {height, 1920}; }
  std::uint32_t GetFirstField() const override { return 7; }
  std::int32_t GetVideoSample(std::uint32_t field, zok::IBuffer&, zok::IBuffer&, std::int32_t, std::uint8_t) override {
    // Holds the outcome of the latest read only: a later read of another field would set it back
    // to false. The buffers are left untouched, so no sequence header reaches the caller.
    readField = field == 7;
    return 0;
  }
  // Not asked by the parameter factory.
  std::int32_t ProcessBlock(IBlock*) override { return 1; }
  std::int32_t GetAudioSample(std::uint32_t, zok::IBuffer&) override { return 1; }
  std::int32_t FlushBlock(std::uint32_t) override { return 0; }
  std::uint32_t GetEndField() const override { return 8; }
  std::uint32_t GetReferenceField(std::uint32_t f) const override { return f; }
  std::uint64_t GetTodTimecode(std::uint32_t) const override { return 0; }
  std::uint64_t GetUserTimecode(std::uint32_t) const override { return 0; }
  std::int32_t GetAspectRatio() const override { return 2; }
  std::int32_t GetAudioChannelCodec(std::uint32_t) const override { return 0; }
  bool IsMultiChannel() const override { return false; }
  bool IsDualLink() const override { return false; }
  bool IsFrameAccessible() const override { return false; }
  std::uint8_t GetRecordCount() const override { return 1; }
  std::uint8_t GetChannelCount() const override { return 1; }
  std::uint8_t GetRecordsPerField() const override { return 1; }
  std::int32_t GetVideoSystem() const override { return 3; }
  std::int32_t GetPictureFormat() const override { return 4; }
  std::uint8_t GetAudioChannelCount() const override { return 0; }
  std::uint32_t GetFieldsPerPicture() const override { return 1; }
  std::int32_t IsFrameCoded() const override { return 0; }
  std::uint32_t GetVideoFormatWord() const override { return 0; }
};

TEST(ParameterFactories, FromBlockReader) {
  FakeBlockReader r;
  const struct {
    int code;
    zok::VCodecFamily family;
  } cases[] = {{14, zok::VCodecFamily_MJPEG}, {3, zok::VCodecFamily_Mpeg2}, {5, zok::VCodecFamily_VC3},
               {6, zok::VCodecFamily_ProRes}, {9, zok::VCodecFamily_DV}, {12, zok::VCodecFamily_H264},
               {31, zok::VCodecFamily_Mpeg2}};
  for (const auto& c : cases) {
    r.code = c.code;
    const auto p = MakeVideoParametersFromBlockReader(r);
    ASSERT_TRUE(p) << c.code;
    EXPECT_EQ(p->GetVideoCodecFamily(), c.family) << c.code;
  }
  // The loop above has shown which family each of these codes gives; the static casts below rely
  // on that, as they check nothing themselves.
  r.code = 14;
  EXPECT_EQ(std::static_pointer_cast<zok::MJPEGVideoParameters>(MakeVideoParametersFromBlockReader(r))->GetMjpegCodec(), 1);
  r.code = 6;
  // The reader's GetCodecVariant answers 2 and the expected ProRes variant is 4, so the number is
  // not passed on as it is.
  EXPECT_EQ(std::static_pointer_cast<zok::ProResVideoParameters>(MakeVideoParametersFromBlockReader(r))->GetProResCodecVariant(), 4);
  r.code = 3;
  EXPECT_EQ(std::static_pointer_cast<zok::Mpeg2VideoParameters>(MakeVideoParametersFromBlockReader(r))->GetMpeg2Codec(), 0);
  EXPECT_TRUE(r.readField);
  // A codec the factory has no parameters for gives a null pointer, not an exception, so callers
  // have to test the result.
  r.code = 19;
  EXPECT_EQ(MakeVideoParametersFromBlockReader(r), nullptr);
}

}  // namespace

// The record codecs as the block descriptors and clip records carry them:
// frame-coded pictures (MPEG-2 intra and IMX, DVCPRO HD and 50, AVC-Intra,
// XAVC-Intra, XDCAM HD), codecs read a field at a time (M-JPEG, DNxHD,
// ProRes), frames of two fields, DIF and AVC-Intra essence.
TEST(CodecTraits, CodesAsTheRecordsCarryThem) {
  // The range goes past the named codes on both sides, so negative and unknown numbers are shown
  // to have none of the traits.
  for (int code = -2; code <= 300; ++code) {
    const auto codec = qvn::media::OvxVideoCodecOf(code);
    // No code is both frame coded and read by field, and some, such as 0 and 14, are neither. The
    // two-field frames are a subset of the frame-coded ones. Code 15 is frame coded but does not
    // count as AVC-Intra, which ends at 13.
    const bool frame = code == 3 || code == 4 || (code >= 7 && code <= 13) || (code >= 15 && code <= 18) || code == 31;
    EXPECT_EQ(qvn::media::IsFrameCoded(codec), frame) << code;
    EXPECT_EQ(qvn::media::IsReadByField(codec), code == 1 || code == 2 || code == 5 || code == 6) << code;
    EXPECT_EQ(qvn::media::IsTwoFieldFrame(codec), code == 4 || code == 8 || code == 9 || code == 11 || code == 13) << code;
    EXPECT_EQ(qvn::media::IsDvcProHdOr50(codec), code >= 7 && code <= 9) << code;
    EXPECT_EQ(qvn::media::IsAvcIntra(codec), code >= 10 && code <= 13) << code;
  }
}

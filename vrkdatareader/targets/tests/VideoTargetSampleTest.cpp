/*
 * Checks the conversions between CVideoTarget and zok samples in both directions, and the
 * arithmetic that turns a time stamp into a CTimeCode. Going out, a sample describes the target's
 * picture and points at its memory; coming back, VideoSampleToTarget copies the bytes into a
 * second target and returns false for a sample it refuses. Most cases build a source target,
 * convert it and compare the result field by field. Table-driven loops use ASSERT where later
 * lines would dereference a missing result, and EXPECT elsewhere so that one mismatch does not
 * hide the next.
 */
#include "vrkdatareader/targets/VideoTargetSample.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/frame/FourCC.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/track.h"
#include "zok/core/params/video_parameters.h"

namespace {

// The sample describes the picture and shares its memory.
TEST(ConvertVideoTargetToSample, DescribesAndSharesThePicture) {
  struct Case {
    int32_t progressive;
    int32_t structure;
    zok::scan_mode scan;
    zok::picture_structure expected;
  };
  for (const Case c : {Case{1, 3, zok::scan_mode_Progressive, zok::picture_structure_Frame},
                       Case{0, 1, zok::scan_mode_Interlaced, zok::picture_structure_FirstField},
                       Case{0, 2, zok::scan_mode_Interlaced, zok::picture_structure_SecondField}}) {
    CVideoTarget target(new CVideoFrameInfos());
    // The picture takes 64 x 32 x 2 = 4096 bytes, the size expected of the sample's data below.
    // The allocation must succeed before anything is written through buffer.
    ASSERT_EQ(target.GetFrame()->MemAlloc(64, 32, 2, fourcc::YUY2), 0);
    target.GetFrame()->progressive = c.progressive;
    target.GetInfos()->pictureStructure = c.structure;
    target.timeCode = CTimeCode(1, 2, 3, 4, false, VrkTbx::VS_PAL);
    target.GetFrame()->buffer[0] = 17;

    // The sample is declared after the target and so destroyed before it, which matters because
    // its data pointer leads into the target's frame.
    const auto sample = zok::ConvertVideoTargetToSample(target);
    ASSERT_NE(sample, nullptr);
    const auto raw = std::dynamic_pointer_cast<const zok::RawVideoParameters>(sample->GetParameters());
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(raw->GetFourCC()), fourcc::YUY2);
    EXPECT_EQ(raw->GetVideoWidth(), 64u);
    EXPECT_EQ(raw->GetVideoHeight(), 32u);
    EXPECT_EQ(raw->GetScanMode(), c.scan);
    EXPECT_EQ(raw->GetPictureStructure(), c.expected);
    EXPECT_EQ(raw->GetVideoSystem(), VrkTbx::VS_PAL);
    EXPECT_EQ(sample->GetData()->GetInnerBuffer(), target.GetFrame()->buffer);
    EXPECT_EQ(sample->GetData()->GetDataSize(), 64u * 32u * 2u);
    // No copy: a new picture in the target shows through.
    target.GetFrame()->buffer[0] = 99;
    EXPECT_EQ(sample->GetData()->GetInnerBuffer()[0], 99);
  }
}

TEST(ConvertVideoTargetToSample, EmptyTargetGivesEmptyData) {
  // With no infos there is no frame to describe. The conversion must still return a usable sample:
  // zero bytes of data, and a picture structure that falls back to Frame.
  CVideoTarget target(nullptr);
  const auto sample = zok::ConvertVideoTargetToSample(target);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->GetData()->GetDataSize(), 0u);
  EXPECT_EQ(sample->GetParameters()->GetPictureStructure(), zok::picture_structure_Frame);
}

}  // namespace

namespace {

TEST(VideoSampleToTarget, RoundTripKeepsPictureDescriptionAndTimeCode) {
  struct Case {
    uint8_t aspect;
    int32_t progressive;
    VrkTbx::VideoSystem system;
  };
  for (const Case c : {Case{3, 0, VrkTbx::VS_PAL}, Case{2, 1, VrkTbx::VideoSystem(4)}, Case{1, 1, VrkTbx::VideoSystem(6)},
                       Case{3, 0, VrkTbx::VideoSystem(5)}}) {
    SCOPED_TRACE(static_cast<int>(c.system));
    CVideoTarget source(new CVideoFrameInfos());
    ASSERT_EQ(source.GetFrame()->MemAlloc(96, 48, 2, fourcc::UYVY), 0);
    // Since 7 is odd, i * 7 modulo 256 runs through all 256 values before repeating. A row is 96 x
    // 2 = 192 bytes, so the pattern shifts by 64 from row to row, and swapped or shifted rows
    // would show in the memcmp.
    for (uint32_t i = 0; i < source.GetFrame()->TotalSize(); ++i) source.GetFrame()->buffer[i] = static_cast<uint8_t>(i * 7);
    source.GetFrame()->progressive = c.progressive;
    source.SetAspectRatio(c.aspect);
    source.timeCode = CTimeCode(10, 0, 2, 3, c.progressive == 0, c.system);

    CVideoTarget back(new CVideoFrameInfos());
    {
      const auto sample = zok::ConvertVideoTargetToSample(source);
      EXPECT_EQ(sample->GetChannelInfo()->GetTrack()->GetTrackName(), "Mixer video (uncompressed)");
      EXPECT_EQ(sample->GetChannelInfo()->GetTrack()->GetTrackCreatorIdentifier()->GetName(), "");
      ASSERT_TRUE(zok::VideoSampleToTarget(*sample, back));
    }
    // The sample is gone; the target holds its own copy of the bytes.
    const CYUVFrame& f = *back.GetFrame();
    EXPECT_EQ(f.width, 96);
    EXPECT_EQ(f.height, 48);
    EXPECT_EQ(f.fourCC, fourcc::UYVY);
    EXPECT_EQ(f.progressive, c.progressive);
    EXPECT_EQ(back.GetAspectRatio(), c.aspect);
    EXPECT_EQ(back.GetInfos()->aspectCode, c.aspect);
    EXPECT_EQ(back.timeCode, source.timeCode);
    EXPECT_EQ(back.timeCode.GetFieldCount(), source.timeCode.GetFieldCount());
    EXPECT_FALSE(back.timeCode.HasHundredths());
    // Different pointers have to be established first: if both targets shared one buffer, the
    // memcmp below would succeed without any copy having been made.
    ASSERT_NE(f.buffer, source.GetFrame()->buffer);
    EXPECT_EQ(std::memcmp(f.buffer, source.GetFrame()->buffer, f.TotalSize()), 0);
  }
}

TEST(VideoSampleToTarget, FieldIdentityAndRefusedSamples) {
  CVideoTarget source(new CVideoFrameInfos());
  ASSERT_EQ(source.GetFrame()->MemAlloc(32, 16, 2, fourcc::YUY2), 0);
  for (int structure : {1, 2, 3}) {
    source.GetInfos()->pictureStructure = structure;
    CVideoTarget back(new CVideoFrameInfos());
    // The temporary sample lives until the end of the full expression, so dereferencing it inside
    // the call is valid.
    ASSERT_TRUE(zok::VideoSampleToTarget(*zok::ConvertVideoTargetToSample(source), back));
    EXPECT_EQ(back.GetInfos()->pictureStructure, structure);
    EXPECT_EQ(back.GetInfos()->chromaFormat, 2);
  }
  // This target starts with a recognisable 8 x 8 picture and time code 40, so that a refused
  // conversion can be shown to leave both the width and the time code as they were.
  CVideoTarget kept(new CVideoFrameInfos());
  ASSERT_EQ(kept.GetFrame()->MemAlloc(8, 8, 2, fourcc::YUY2), 0);
  kept.timeCode = CTimeCode(40, VrkTbx::VS_PAL);
  // Parameters of another family, then a buffer shorter than the picture.
  auto mpeg = zok::CreateVideoSample(std::make_shared<zok::Mpeg2VideoParameters>(), nullptr, zok::CreateBuffer(), zok::TimeLimits());
  EXPECT_FALSE(zok::VideoSampleToTarget(*mpeg, kept));
  auto sample = zok::ConvertVideoTargetToSample(source);
  // Only 100 bytes are attached, while the parameters still describe 32 x 16 x 2 = 1024.
  sample->GetData()->Attach(source.GetFrame()->buffer, 100, 100);
  EXPECT_FALSE(zok::VideoSampleToTarget(*sample, kept));
  EXPECT_EQ(kept.GetFrame()->width, 8);
  EXPECT_EQ(kept.timeCode, CTimeCode(40, VrkTbx::VS_PAL));
}

// A picture whose sample states no matrix is BT.709 in HD and BT.601 in SD,
// whatever the target held before; a stated one is kept.
TEST(VideoSampleToTarget, AnUnstatedMatrixIsThePictureSizes) {
  // The first three rows leave the matrix to the picture size: 1 for 1920 x 1080, 5 for 720 x 576.
  // The last two state the value opposite to what the size would give, so they fail if size
  // overrides a stated matrix.
  const struct {
    uint16_t width, height;
    zok::color_space_enum space;
    int32_t matrix;
  } cases[] = {{1920, 1080, zok::color_space_NotSet, 1},
               {1920, 1080, zok::color_space_Default, 1},
               {720, 576, zok::color_space_Default, 5},
               {1920, 1080, static_cast<zok::color_space_enum>(5), 5},
               {720, 576, static_cast<zok::color_space_enum>(1), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.space);
    CVideoTarget source(new CVideoFrameInfos());
    ASSERT_EQ(source.GetFrame()->MemAlloc(c.width, c.height, 2, fourcc::YUY2), 0);
    const auto sample = zok::ConvertVideoTargetToSample(source);
    // The sample hands out its parameters as const. Casting that away changes the same object the
    // sample holds, so VideoSampleToTarget sees the new colour space.
    std::const_pointer_cast<zok::RawVideoParameters>(
        std::dynamic_pointer_cast<const zok::RawVideoParameters>(sample->GetParameters()))
        ->SetColorSpace(c.space);
    CVideoTarget back(new CVideoFrameInfos());
    // The target is preset to the wrong one of the two values, 5 when 1 is expected and 1
    // otherwise, so a conversion that leaves the field untouched fails.
    back.GetInfos()->matrixCoefficients = c.matrix == 1 ? 5 : 1;
    ASSERT_TRUE(zok::VideoSampleToTarget(*sample, back));
    EXPECT_EQ(back.GetInfos()->matrixCoefficients, c.matrix);
  }
}

TEST(TimeCodeFromTimeStamp, FieldBasesGivePhasesOtherBasesSeconds) {
  // A stamp lasts stamp * num / den seconds. When the base is a whole multiple of the field rate,
  // factor is the number of stamps per field: 10 / 3 gives 3 fields with 1 left over, a third of a
  // field or 33 hundredths, and 11 leaves 2, cut to 66. Otherwise the seconds are turned into
  // fields: 2 / 25 s is 0.08 s, or 4 PAL fields at 50 per second.
  struct Case {
    int64_t stamp;
    uint32_t num, den;
    int system;
    uint32_t factor;
    uint32_t fields;
    int hundredths;  // -1: none
  };
  for (const Case c : {
           Case{10, 1, 150, 3, 3, 3, 33},       // three phases of a PAL field
           Case{11, 1, 150, 3, 3, 3, 66},
           Case{7, 1, 50, 3, 1, 7, -1},         // one field exactly: no hundredths
           Case{9, 100, 11988, 4, 2, 4, 50},    // NTSC, two phases
           Case{-5, 1, 100, 6, 2, 0, 0},        // negative stamp counts as 0
           Case{3, 1, 1, 3, 1, 150, -1},        // seconds: 3 s of PAL fields
           Case{2, 1, 25, 3, 0, 4, -1},         // no factor: through seconds
       }) {
    SCOPED_TRACE(c.stamp);
    const CTimeCode tc = zok::TimeCodeFromTimeStamp(c.stamp, c.num, c.den, VrkTbx::VideoSystem(c.system), c.factor);
    EXPECT_EQ(tc.GetFieldCount(), c.fields);
    EXPECT_EQ(tc.GetVideoSystem(), VrkTbx::VideoSystem(c.system));
    // Having no hundredths differs from having zero of them: the negative stamp with factor 2
    // expects 0 hundredths, while a factor of 1 expects none.
    EXPECT_EQ(tc.HasHundredths(), c.hundredths >= 0);
    if (c.hundredths >= 0) {
      EXPECT_EQ(tc.GetHundredths(), c.hundredths);
    }
  }
  // The sample form reads the factor from the parameters.
  auto parameters = std::make_shared<zok::RawVideoParameters>();
  parameters->SetVideoSystem(VrkTbx::VS_PAL);
  parameters->SetNsslm(3);
  // Same stamp and base as the first row of the table, so the same 3 fields and 33 hundredths must
  // come out with the factor 3 set on the parameters.
  const auto sample = zok::CreateVideoSample(parameters, nullptr, zok::CreateBuffer(), zok::TimeLimits(10, 1, 150, 1));
  const CTimeCode tc = zok::TimeCodeOfSample(*sample);
  EXPECT_EQ(tc.GetFieldCount(), 3u);
  EXPECT_EQ(tc.GetHundredths(), 33);
}

}  // namespace

#include "vrkdatareader/targets/VideoTargetSample.h"

#include <gtest/gtest.h>

#include "imaging/frame/FourCC.h"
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
    ASSERT_EQ(target.GetFrame()->MemAlloc(64, 32, 2, fourcc::YUY2), 0);
    target.GetFrame()->progressive = c.progressive;
    target.GetInfos()->pictureStructure = c.structure;
    target.timeCode = CTimeCode(1, 2, 3, 4, false, VrkTbx::VS_PAL);
    target.GetFrame()->buffer[0] = 17;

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
  CVideoTarget target(nullptr);
  const auto sample = zok::ConvertVideoTargetToSample(target);
  ASSERT_NE(sample, nullptr);
  EXPECT_EQ(sample->GetData()->GetDataSize(), 0u);
  EXPECT_EQ(sample->GetParameters()->GetPictureStructure(), zok::picture_structure_Frame);
}

}  // namespace

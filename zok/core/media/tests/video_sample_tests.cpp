/*
 * Checks how video samples and GOP samples own, clear and copy their contents. A deep copy writes
 * into the objects the target already holds, so pointers taken earlier see the new values, and a
 * copy that fails must leave the target as it was. A GOP sample adds tables indexed by picture and
 * one buffer to which encoded pictures are appended. Buffers are shared with whoever created them,
 * so several tests inspect the result through a pointer taken beforehand.
 */
#include "zok/core/media/video_sample.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace zok;
using test::Bytes;
using test::ErrorText;
using test::MakeBuffer;
using test::MakeTrack;

// The time limits are fixed at start 10, duration 2 in 1/50 ticks; later tests expect these values
// when a sample must stay unchanged.
std::shared_ptr<IVideoSample> MakeVideoSample(std::shared_ptr<IBuffer> buffer, int32_t trackId = 0,
                                              VCodecFamily family = VCodecFamily_Mpeg2) {
    return CreateVideoSample(CreateVideoParameters(family), CreateChannelInfo(MakeTrack(trackId, 1), {}),
                             std::move(buffer), TimeLimits(10, 1, 50, 2));
}

// Reports the MPEG-2 family without being MPEG-2 parameters: copying it into
// MPEG-2 parameters fails after the base fields were taken.
class FakeMpeg2Parameters : public VideoParameters {
public:
    VCodecFamily GetVideoCodecFamily() const override { return VCodecFamily_Mpeg2; }
};

// Capacity alone does not count as data: 16 reserved bytes with none valid report false, just as a
// null buffer does.
TEST(VideoSample, HasDataNeedsABufferWithValidBytes) {
    EXPECT_FALSE(MakeVideoSample(nullptr)->HasData());
    EXPECT_FALSE(MakeVideoSample(MakeBuffer({}, 16))->HasData());
    auto sample = MakeVideoSample(MakeBuffer({1, 2, 3}));
    EXPECT_TRUE(sample->HasData());
    EXPECT_EQ(sample->GetContentType(), kContentVideo);
    EXPECT_EQ(sample->GetTrack()->GetTrackId(), 0);
}

// Clearing sets the valid size to 0 in the buffer the caller also holds. The memory stays reserved
// at 64 bytes and the time limits stay, so the sample can be refilled without a new allocation.
TEST(VideoSample, ClearEmptiesTheSharedBufferOnly) {
    auto buffer = MakeBuffer({1, 2, 3}, 64);
    auto sample = MakeVideoSample(buffer);
    sample->Clear();
    EXPECT_FALSE(sample->HasData());
    EXPECT_EQ(buffer->GetDataSize(), 0u);
    EXPECT_EQ(buffer->GetCapacity(), 64u);
    EXPECT_EQ(sample->GetTimeLimits().start, 10);
    EXPECT_EQ(sample->GetTimeLimits().duration, 2);
}

TEST(VideoSample, DeepCopyFillsThisSamplesOwnObjects) {
    auto target = MakeVideoSample(MakeBuffer({9}, 4));
    // These pointers are taken before the copy to tell "filled in place" from "replaced by the
    // source's objects".
    const auto ownBuffer = target->GetData();
    const auto ownParameters = target->GetParameters();
    const auto ownChannelInfo = target->GetChannelInfo();

    auto source = MakeVideoSample(MakeBuffer({1, 2, 3, 4, 5}, 300), 7);
    source->GetParameters()->SetVideoWidth(1920);
    // The cast is valid because both samples were made with the MPEG-2 family. The temporal
    // reference is a field of that derived type, so it proves that more than the base fields is
    // copied.
    std::static_pointer_cast<Mpeg2VideoParameters>(source->GetParameters())->SetTemporalReference(4);
    // GetTimeLimits returns a reference that can be assigned through, which changes the sample
    // itself.
    source->GetTimeLimits() = TimeLimits(99, 1, 25, 3);

    target->DeepCopyFrom(source);
    EXPECT_EQ(target->GetData(), ownBuffer);
    EXPECT_EQ(target->GetParameters(), ownParameters);
    EXPECT_EQ(target->GetChannelInfo(), ownChannelInfo);
    EXPECT_EQ(Bytes(*ownBuffer), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    // Capacity follows the source's 300, not the 5 valid bytes, and the target's 4 bytes had to be
    // replaced to hold it.
    EXPECT_EQ(ownBuffer->GetCapacity(), 300u);
    // Different memory means later writes to one sample do not show up in the other.
    EXPECT_NE(ownBuffer->GetInnerBuffer(), source->GetData()->GetInnerBuffer());
    EXPECT_EQ(ownParameters->GetVideoWidth(), 1920u);
    EXPECT_EQ(std::static_pointer_cast<Mpeg2VideoParameters>(ownParameters)->GetTemporalReference(), 4);
    EXPECT_EQ(ownChannelInfo->GetTrack()->GetTrackId(), 7);
    EXPECT_EQ(target->GetTimeLimits().start, 99);
    EXPECT_EQ(target->GetTimeLimits().timeScale.denominator, 25u);
    EXPECT_EQ(target->GetTimeLimits().duration, 3);
}

// Both buffer pointers must be checked before anything is copied. If the channel info went first,
// the target's track id would already be 5 when the error is raised.
TEST(VideoSample, DeepCopyWithoutBuffersFailsBeforeChangingAnything) {
    auto target = MakeVideoSample(MakeBuffer({9}));
    EXPECT_EQ(ErrorText([&] { target->DeepCopyFrom(MakeVideoSample(nullptr, 5)); }),
              "Failed to copy frame buffer from right frame (nullptr)\n");
    EXPECT_EQ(target->GetTrack()->GetTrackId(), 0);
    EXPECT_EQ(Bytes(*target->GetData()), std::vector<uint8_t>{9});

    auto unbuffered = MakeVideoSample(nullptr);
    EXPECT_EQ(ErrorText([&] { unbuffered->DeepCopyFrom(MakeVideoSample(MakeBuffer({1}), 5)); }),
              "Failed to copy frame buffer to left frame (nullptr)\n");
    EXPECT_EQ(unbuffered->GetTrack()->GetTrackId(), 0);
}

// A buffer object without memory is valid input, unlike a null buffer pointer. The target gives up
// its own memory and ends with capacity 0, while the rest of the copy still happens, as track id 3
// shows.
TEST(VideoSample, DeepCopyFromABufferWithoutMemoryGivesAnEmptyBuffer) {
    auto target = MakeVideoSample(MakeBuffer({9, 9}));
    target->DeepCopyFrom(MakeVideoSample(CreateBuffer(), 3));
    EXPECT_EQ(target->GetData()->GetCapacity(), 0u);
    EXPECT_EQ(target->GetData()->GetInnerBuffer(), nullptr);
    EXPECT_EQ(target->GetTrack()->GetTrackId(), 3);
}

// Copying straight into the target's parameters would leave width 1920 behind when the family
// check throws. The parameters therefore have to be completed elsewhere or restored, and buffer,
// track and time limits must not change before that step has succeeded.
TEST(VideoSample, FailedParameterCopyLeavesTheSampleAsItWas) {
    auto target = MakeVideoSample(MakeBuffer({9, 8, 7}));
    target->GetParameters()->SetVideoWidth(720);
    auto fake = std::make_shared<FakeMpeg2Parameters>();
    fake->SetVideoWidth(1920);
    auto source = CreateVideoSample(fake, CreateChannelInfo(MakeTrack(5, 1), {}), MakeBuffer({1}), TimeLimits());

    EXPECT_EQ(ErrorText([&] { target->DeepCopyFrom(source); }),
              "Mpeg2 codec family retrieved from non Mpeg2 parameters !!!");
    EXPECT_EQ(target->GetParameters()->GetVideoWidth(), 720u);
    EXPECT_EQ(target->GetTrack()->GetTrackId(), 0);
    EXPECT_EQ(Bytes(*target->GetData()), (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(target->GetTimeLimits().start, 10);
}

// Source and target buffers point to the same memory here. Releasing or resizing the target's
// memory before reading the source would destroy the bytes being copied; the expected result is
// the two bytes the view declares valid.
TEST(VideoSample, DeepCopyFromABufferSharingThisBuffersMemory) {
    auto target = MakeVideoSample(MakeBuffer({1, 2, 3, 4}));
    auto view = CreateBuffer();
    view->ShareFrom(*target->GetData());
    view->SetDataSize(2);
    target->DeepCopyFrom(MakeVideoSample(view));
    EXPECT_EQ(Bytes(*target->GetData()), (std::vector<uint8_t>{1, 2}));
}

class GOPSampleTest : public ::testing::Test {
protected:
    // The GOP starts with a buffer that has no memory, so adding a picture has to make room
    // itself. maxLength sets the length of the per-picture tables.
    std::shared_ptr<IGOPSample> MakeGOP(uint32_t maxLength) {
        return CreateGOP(CreateVideoParameters(VCodecFamily_Mpeg2), CreateChannelInfo(MakeTrack(0, 1), {}),
                         CreateBuffer(), TimeLimits(), maxLength);
    }
    // One fill value per picture lets a test tell from any byte which picture it belongs to.
    static std::shared_ptr<const IVideoSample> Picture(uint32_t size, uint8_t fill) {
        return MakeVideoSample(MakeBuffer(std::vector<uint8_t>(size, fill)));
    }
};

TEST_F(GOPSampleTest, PicturesGoBackToBackWithTheirTypesAndSizes) {
    auto gop = MakeGOP(15);
    EXPECT_EQ(gop->GetIPictureTemporalReference(), -1);
    gop->AddPicture(Picture(1000, 0xA1), 0, video_frame_type_I, gop_type_Closed, 2);
    gop->AddPicture(Picture(300, 0xB2), 1, video_frame_type_B, gop_type_Open, 0);
    gop->AddPicture(Picture(200, 0xC3), 2, video_frame_type_P, gop_type_Open, 5);

    // Pictures are appended without padding: 1000 bytes at offset 0, 300 at 1000 and 200 at 1300,
    // 1500 in total. The first and last byte of each are checked to catch an offset that is wrong
    // by one.
    const auto bytes = Bytes(*gop->GetData());
    ASSERT_EQ(bytes.size(), 1500u);
    EXPECT_EQ(bytes[0], 0xA1);
    EXPECT_EQ(bytes[999], 0xA1);
    EXPECT_EQ(bytes[1000], 0xB2);
    EXPECT_EQ(bytes[1299], 0xB2);
    EXPECT_EQ(bytes[1300], 0xC3);
    EXPECT_EQ(bytes[1499], 0xC3);
    EXPECT_EQ(gop->GetNumberOfPictures(), 3u);
    EXPECT_EQ(gop->GetGopType(), gop_type_Closed);
    EXPECT_EQ(gop->GetIPictureTemporalReference(), 2);
    const auto types = gop->GetPictureTypes();
    // The table has an entry for each of the 15 possible pictures from the start; unused ones read
    // NotSet.
    ASSERT_EQ(types.size(), 15u);
    EXPECT_EQ(types[0], video_frame_type_I);
    EXPECT_EQ(types[1], video_frame_type_B);
    EXPECT_EQ(types[2], video_frame_type_P);
    EXPECT_EQ(types[3], video_frame_type_NotSet);
    EXPECT_EQ(gop->GetPictureSizes()[0], 1000u);
    EXPECT_EQ(gop->GetPictureSizes()[1], 300u);
    EXPECT_EQ(gop->GetPictureSizes()[2], 200u);
    EXPECT_EQ(gop->GetContentType(), kContentVideo);
}

TEST_F(GOPSampleTest, RefusedPicturesChangeNothing) {
    auto gop = MakeGOP(2);
    gop->AddPicture(Picture(10, 1), 0, video_frame_type_I, gop_type_Closed, 0);
    // Indexes count from 0, so a maximum of 2 allows 0 and 1. The index is refused before any
    // bytes are appended.
    EXPECT_EQ(ErrorText([&] { gop->AddPicture(Picture(10, 2), 2, video_frame_type_P, gop_type_Open, 1); }),
              "picture index (2) exceeds max gop length (2)\n");
    EXPECT_EQ(ErrorText([&] { gop->AddPicture(Picture(0, 0), 1, video_frame_type_P, gop_type_Open, 1); }),
              "empty datasize for current video frame\n");
    // A null buffer gives the same error as an empty one, so it must be tested before its size is
    // read.
    EXPECT_EQ(ErrorText([&] { gop->AddPicture(MakeVideoSample(nullptr), 1, video_frame_type_P, gop_type_Open, 1); }),
              "empty datasize for current video frame\n");
    EXPECT_EQ(gop->GetData()->GetDataSize(), 10u);
    EXPECT_EQ(gop->GetNumberOfPictures(), 1u);
    EXPECT_EQ(gop->GetPictureSizes()[1], 0u);

    // With a maximum of 0 even the first index is out of range.
    EXPECT_EQ(ErrorText([&] { MakeGOP(0)->AddPicture(Picture(10, 1), 0, video_frame_type_I, gop_type_Closed, 0); }),
              "picture index (0) exceeds max gop length (0)\n");
}

TEST_F(GOPSampleTest, ClearKeepsCapacityAndMaximum) {
    auto gop = MakeGOP(4);
    gop->AddPicture(Picture(100, 1), 0, video_frame_type_I, gop_type_Open, 3);
    // Read back instead of written as a number, because the buffer may reserve more than the 100
    // bytes added.
    const uint32_t capacity = gop->GetData()->GetCapacity();
    gop->Clear();
    EXPECT_EQ(gop->GetNumberOfPictures(), 0u);
    EXPECT_EQ(gop->GetGopType(), gop_type_NotSet);
    EXPECT_EQ(gop->GetIPictureTemporalReference(), -1);
    EXPECT_EQ(gop->GetData()->GetDataSize(), 0u);
    EXPECT_EQ(gop->GetData()->GetCapacity(), capacity);
    // The tables are reset to zero but keep their four entries; emptying them would leave later
    // pictures without a slot.
    EXPECT_EQ(gop->GetPictureSizes(), std::vector<uint32_t>(4, 0));
    EXPECT_EQ(gop->GetMaxGopLength(), 4u);
}

TEST_F(GOPSampleTest, DeepCopyTakesTablesAndRefusesAnotherMaximum) {
    auto source = MakeGOP(3);
    // The picture goes to index 1 with index 0 unused. The sizes become {0, 5, 0} and the count is
    // 1, so it counts pictures added and not the highest index.
    source->AddPicture(Picture(5, 7), 1, video_frame_type_I, gop_type_Closed, 1);
    source->GetTimeLimits() = TimeLimits(8, 1, 25, 1);
    auto target = MakeGOP(3);
    target->DeepCopyFrom(source);
    EXPECT_EQ(Bytes(*target->GetData()), std::vector<uint8_t>(5, 7));
    EXPECT_EQ(target->GetPictureSizes(), (std::vector<uint32_t>{0, 5, 0}));
    EXPECT_EQ(target->GetPictureTypes()[1], video_frame_type_I);
    EXPECT_EQ(target->GetNumberOfPictures(), 1u);
    EXPECT_EQ(target->GetGopType(), gop_type_Closed);
    EXPECT_EQ(target->GetIPictureTemporalReference(), 1);
    EXPECT_EQ(target->GetTimeLimits().start, 8);

    // The tables have one entry per possible picture, so a source with maximum 3 does not fit a
    // target with 5. The copy throws and the target keeps its own five entries.
    auto other = MakeGOP(5);
    EXPECT_THROW(other->DeepCopyFrom(source), std::runtime_error);
    EXPECT_EQ(other->GetNumberOfPictures(), 0u);
    EXPECT_EQ(other->GetPictureSizes().size(), 5u);
}

}  // namespace

/*
 * Checks how audio samples are cleared and deep-copied, how the audio infos of one track are
 * looked up, and how the display duration counter turns pictures in coded order into a count of
 * shown pictures. Two helpers build the input: one makes audio samples with fixed time limits, the
 * other a list holding a single MPEG-2 picture. The counter tests feed such lists one after
 * another and compare the running count, so the order of the calls is part of each test.
 */
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/display_duration_counter.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace zok;
using test::Bytes;
using test::ErrorText;
using test::MakeBuffer;
using test::MakeTrack;

// The sample starts at 480 and lasts 1920 in units of 1/48000 second, that is 10 ms and 40 ms.
// Both are nonzero, so a test can tell kept limits from cleared ones.
std::shared_ptr<IAudioSample> MakeAudioSample(ACodecFamily family, std::shared_ptr<IBuffer> buffer,
                                              int32_t trackId = 0) {
    auto parameters = CreateAudioParameters(family);
    parameters->SetAudioSampleRate(48000);
    return CreateAudioSample(parameters, CreateChannelInfo(MakeTrack(trackId, 2), {}), std::move(buffer),
                             TimeLimits(480, 1, 48000, 1920));
}

TEST(AudioSample, ClearZeroesStartAndDurationButKeepsTheScale) {
    // The test keeps its own share of the buffer, which lets it see that Clear empties this very
    // object and leaves its capacity at 32.
    auto buffer = MakeBuffer({1, 2, 3, 4}, 32);
    auto sample = MakeAudioSample(ACodecFamily_PCM, buffer);
    EXPECT_EQ(sample->GetContentType(), kContentAudio);
    sample->Clear();
    EXPECT_EQ(buffer->GetDataSize(), 0u);
    EXPECT_EQ(buffer->GetCapacity(), 32u);
    EXPECT_EQ(sample->GetTimeLimits().start, 0);
    EXPECT_EQ(sample->GetTimeLimits().duration, 0);
    EXPECT_EQ(sample->GetTimeLimits().timeScale.denominator, 48000u);
}

TEST(AudioSample, DeepCopyIntoOwnObjects) {
    auto target = MakeAudioSample(ACodecFamily_PCM, MakeBuffer({0}));
    // Held to show that the copy writes into the target's existing parameter object: the pointer
    // must stay the same while its sample rate and bit depth change.
    const auto ownParameters = target->GetParameters();
    auto source = MakeAudioSample(ACodecFamily_PCM, MakeBuffer({1, 2, 3}, 100), 4);
    // Set to differ from the 48000 both samples start with; otherwise a copy that skipped the rate
    // would go unnoticed.
    source->GetParameters()->SetAudioSampleRate(44100);
    std::static_pointer_cast<PCMAudioParameters>(source->GetParameters())->SetBitsDepth(24);
    target->DeepCopyFrom(source);
    EXPECT_EQ(target->GetParameters(), ownParameters);
    EXPECT_EQ(ownParameters->GetAudioSampleRate(), 44100u);
    EXPECT_EQ(std::static_pointer_cast<PCMAudioParameters>(ownParameters)->GetBitsDepth(), 24);
    EXPECT_EQ(Bytes(*target->GetData()), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(target->GetData()->GetCapacity(), 100u);
    EXPECT_EQ(target->GetTrack()->GetTrackId(), 4);

    // A null buffer on either side is an error with its own message; the copy neither creates a
    // buffer for the target nor treats a missing source buffer as empty.
    EXPECT_EQ(ErrorText([&] { target->DeepCopyFrom(MakeAudioSample(ACodecFamily_PCM, nullptr)); }),
              "Failed to copy frame buffer from right frame (nullptr)\n");
    EXPECT_EQ(ErrorText([&] { MakeAudioSample(ACodecFamily_PCM, nullptr)->DeepCopyFrom(source); }),
              "Failed to copy frame buffer to left frame (nullptr)\n");
}

// Copying PCM parameters into AAC parameters throws. Buffer, track and start time must then still
// be the target's own, so DeepCopyFrom must not leave any of them changed when the parameter copy
// fails.
TEST(AudioSample, FailedParameterCopyLeavesTheSampleAsItWas) {
    auto target = MakeAudioSample(ACodecFamily_AAC, MakeBuffer({7, 7}));
    target->GetParameters()->SetAudioSampleRate(32000);
    auto source = MakeAudioSample(ACodecFamily_PCM, MakeBuffer({1}), 9);
    EXPECT_THROW(target->DeepCopyFrom(source), std::runtime_error);
    EXPECT_EQ(target->GetParameters()->GetAudioSampleRate(), 32000u);
    EXPECT_EQ(Bytes(*target->GetData()), (std::vector<uint8_t>{7, 7}));
    EXPECT_EQ(target->GetTrack()->GetTrackId(), 0);
    EXPECT_EQ(target->GetTimeLimits().start, 480);
}

TEST(AudioSample, InfosOfOneTrack) {
    auto container = CreateInfoContainer();
    auto track1 = MakeTrack(1, 4);
    auto a = CreateAudioInfo(CreateAudioParameters(ACodecFamily_PCM), CreateChannelInfo(track1, {2}));
    auto b = CreateAudioInfo(CreateAudioParameters(ACodecFamily_PCM), CreateChannelInfo(MakeTrack(2), {}));
    auto c = CreateAudioInfo(CreateAudioParameters(ACodecFamily_PCM), CreateChannelInfo(track1, {0}));
    container->AddInfo(a);
    container->AddInfo(b);
    container->AddInfo(c);
    const auto onTrack1 = GetAudioInfoListDefinedOnThisTrack(container, 1);
    ASSERT_EQ(onTrack1.size(), 2u);
    // The result is ordered by channel, not by insertion: c carries channel 0 and comes before a
    // with channel 2, although a was added first.
    EXPECT_EQ(onTrack1[0], c);
    EXPECT_EQ(onTrack1[1], a);
    EXPECT_TRUE(GetAudioInfoListDefinedOnThisTrack(container, 3).empty());
}

// Returns a list because the counter takes all samples of one picture together. With the default
// codec value 2 the counter goes by temporal reference; the tests pass 0 and 1 to get pictures it
// does not treat that way.
std::vector<std::shared_ptr<IVideoSample>> Mpeg2Picture(video_frame_type type, int16_t temporalReference,
                                                        int32_t codec = 2) {
    auto parameters = std::make_shared<Mpeg2VideoParameters>();
    parameters->SetVideoFrameType(type);
    parameters->SetTemporalReference(temporalReference);
    parameters->SetMpeg2Codec(static_cast<Mpeg2VideoParameters::Mpeg2Codec>(codec));
    return {CreateVideoSample(parameters, CreateChannelInfo(MakeTrack(0, 1), {}), MakeBuffer({1}), TimeLimits())};
}

TEST(DisplayDurationCounter, LongGopMpeg2CountsByTemporalReference) {
    const struct {
        video_frame_type type;
        int16_t reference;
        int32_t expected;
    } pictures[] = {
        {video_frame_type_I, 2, 0}, {video_frame_type_B, 0, 1}, {video_frame_type_B, 1, 3},
        {video_frame_type_P, 5, 3}, {video_frame_type_B, 3, 4}, {video_frame_type_B, 4, 6},
        {video_frame_type_I, 2, 6}, {video_frame_type_B, 0, 7}, {video_frame_type_B, 1, 9},
    };
    // The picture passed here only decides the kind of counter and is not counted itself: the nine
    // Count calls below end at 9.
    auto counter = CreateDisplayDurationCounter(Mpeg2Picture(video_frame_type_I, 2));
    for (const auto& p : pictures) {
        EXPECT_EQ(counter->Count(Mpeg2Picture(p.type, p.reference)), p.expected) << p.reference;
    }
    // Samples of another kind leave the count where it is.
    EXPECT_EQ(counter->Count({}), 9);
    EXPECT_EQ(counter->Count(Mpeg2Picture(video_frame_type_B, 2, 0)), 9);
    EXPECT_EQ(counter->CountAtEnd(), 9) << "complete GOPs: shown as counted";

    // Cut in coded order before the B 4 of the second GOP: the P 5 waits
    // for it while the stream goes on, and is shown at its end.
    const struct {
        video_frame_type type;
        int16_t reference;
    } cut[] = {{video_frame_type_I, 2}, {video_frame_type_B, 0}, {video_frame_type_B, 1}, {video_frame_type_I, 2},
               {video_frame_type_B, 0}, {video_frame_type_B, 1}, {video_frame_type_P, 5}, {video_frame_type_B, 3}};
    auto cutCounter = CreateDisplayDurationCounter(Mpeg2Picture(video_frame_type_I, 2));
    for (const auto& p : cut) cutCounter->Count(Mpeg2Picture(p.type, p.reference));
    // Eight pictures went in, but only seven are free to be shown. CountAtEnd adds the waiting P
    // 5, since its missing predecessor can no longer arrive.
    EXPECT_EQ(cutCounter->Count({}), 7);
    EXPECT_EQ(cutCounter->CountAtEnd(), 8);
}

TEST(DisplayDurationCounter, GenericCounterCountsCalls) {
    auto h264 = std::vector<std::shared_ptr<IVideoSample>>{CreateVideoSample(
        CreateVideoParameters(VCodecFamily_H264), CreateChannelInfo(MakeTrack(0, 1), {}), nullptr, TimeLimits())};
    // No sample at all, another codec family and an MPEG-2 picture with codec value 1 all lead to
    // the counter that adds one per call.
    const std::vector<std::shared_ptr<IVideoSample>> starts[] = {{}, h264, Mpeg2Picture(video_frame_type_I, 0, 1)};
    for (const auto& first : starts) {
        auto counter = CreateDisplayDurationCounter(first);
        // The kind is fixed at creation: a picture that another counter would order by temporal
        // reference adds one here, and so does an empty list.
        EXPECT_EQ(counter->Count(Mpeg2Picture(video_frame_type_I, 2)), 1);
        EXPECT_EQ(counter->Count({}), 2);
        EXPECT_EQ(counter->Count(h264), 3);
        EXPECT_EQ(counter->CountAtEnd(), 3);
    }
}

}  // namespace

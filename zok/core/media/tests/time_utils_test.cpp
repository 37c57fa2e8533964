/*
 * Checks the arithmetic on media time: the length of one field phase per video system, the common
 * part of several time ranges, shifting audio by seconds, and finding a picture's phase in super
 * slow motion. Times are integer ticks of a fractional time scale, so expected values are exact.
 * The scales tested first are the ones the phase tests at the end rely on, since a phase is
 * reported when a sample's scale equals the field phase scale of its system. Failures are observed
 * through ErrorText, which yields "<no error>" when the call returns normally.
 */
#include "zok/core/media/time_utils.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace zok;
using test::ErrorText;

// The rate multiplier nsslm scales the denominator and leaves the numerator alone. System 3 with
// nsslm 3 goes from 1/50 to 1/150, and system 4 from 1001/60000 to 1001/180000.
TEST(TimeUtils, FieldPhaseTimeScalePerVideoSystem) {
    struct Case {
        int system;
        uint32_t numerator;
        uint32_t denominator;  // for nsslm 1
    };
    const std::vector<Case> cases = {
        {0, 1, 50},       {1, 1001, 48000}, {2, 1, 48},       {3, 1, 50},       {4, 1001, 60000},
        {5, 1001, 60000}, {6, 1, 50},       {7, 1001, 60000}, {8, 1001, 60000}, {9, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("system " + std::to_string(c.system));
        for (uint32_t nsslm : {1u, 3u}) {
            const TimeScale scale = GetFieldPhaseTimeScale(VrkTbx::VideoSystem(c.system), nsslm);
            EXPECT_EQ(scale.numerator, c.numerator);
            EXPECT_EQ(scale.denominator, c.denominator * nsslm);
        }
    }
    // Zero would give a zero denominator, so it has to raise an error.
    EXPECT_NE(ErrorText([] { GetFieldPhaseTimeScale(VrkTbx::VS_NTSC, 0); }), "<no error>");
    // With a base denominator of 60000 the product would be 6,000,000,000, which does not fit in
    // uint32_t. The call must fail here, not return a wrapped scale.
    EXPECT_NE(ErrorText([] { GetFieldPhaseTimeScale(VrkTbx::VS_NTSC, 100000); }), "<no error>");
}

// The result starts at the latest start and ends at the earliest end. In "three" the ends are 100,
// 110 and 35 and the latest start is 10, so the duration is 35 - 10 = 25.
TEST(TimeUtils, IntersectionOfTimeLimits) {
    struct Case {
        const char* name;
        std::vector<TimeLimits> limits;
        int64_t start;
        int64_t duration;
        uint32_t numerator;
        uint32_t denominator;
    };
    // No input gives a zero range with scale 1/1. Ranges that do not meet give a negative
    // duration, the size of the gap: "apart" ends at 10 and starts at 20, hence -10. Scales are
    // compared by value, so 1/25 and 2/50 mix, and the result carries the scale of the first
    // entry. In "no wrap" the second range would end beyond int64_t; its end must not wrap to a
    // negative number, and one tick remains.
    const std::vector<Case> cases = {
        {"empty", {}, 0, 0, 1, 1},
        {"one", {TimeLimits(7, 1, 25, 9)}, 7, 9, 1, 25},
        {"overlap", {TimeLimits(0, 1, 48000, 100), TimeLimits(50, 1, 48000, 150)}, 50, 50, 1, 48000},
        {"apart", {TimeLimits(0, 1, 25, 10), TimeLimits(20, 1, 25, 10)}, 20, -10, 1, 25},
        {"same ratio", {TimeLimits(0, 1, 25, 10), TimeLimits(4, 2, 50, 10)}, 4, 6, 1, 25},
        {"three", {TimeLimits(0, 1, 50, 100), TimeLimits(10, 1, 50, 100), TimeLimits(-5, 1, 50, 40)}, 10, 25, 1, 50},
        {"no wrap",
         {TimeLimits(0, 1, 50, std::numeric_limits<int64_t>::max()),
          TimeLimits(std::numeric_limits<int64_t>::max() - 1, 1, 50, 10)},
         std::numeric_limits<int64_t>::max() - 1, 1, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TimeLimits result = ComputeIntersectionTimeLimits(c.limits);
        EXPECT_EQ(result.start, c.start);
        EXPECT_EQ(result.duration, c.duration);
        EXPECT_EQ(result.timeScale.numerator, c.numerator);
        EXPECT_EQ(result.timeScale.denominator, c.denominator);
    }
    // Ranges with different tick lengths are refused, not converted.
    EXPECT_EQ(ErrorText([] {
                  ComputeIntersectionTimeLimits({TimeLimits(0, 1, 25, 10), TimeLimits(0, 1, 50, 10)});
              }),
              "[[not the same time scale]] \n");
}

// The start is in ticks of 1/denominator seconds, so 48000 at 48000 means one second. The duration
// is 480 ticks in either scale.
std::shared_ptr<const IAudioSample> TimedAudio(int64_t start, uint32_t denominator) {
    auto parameters = std::make_shared<PCMAudioParameters>();
    return CreateAudioSample(parameters, CreateChannelInfo(test::MakeTrack(1), {}), test::MakeBuffer({1, 2, 3, 4}),
                             TimeLimits(start, 1, denominator, 480));
}

// The offset is in seconds and is converted to ticks of each sample's own scale. The result is a
// new container with new audio samples that point to the same data, parameters and channel info as
// the source; video is left out.
TEST(TimeUtils, TimeOffsetMovesAudioAndSharesItsObjects) {
    EXPECT_EQ(addTimeOffset(nullptr, 1.0), nullptr);
    auto container = CreateSampleContainer();
    auto early = TimedAudio(48000, 48000);
    auto other = TimedAudio(100, 25);
    container->AddSample(early);
    container->AddSample(other);
    container->AddSample(CreateVideoSample(CreateVideoParameters(VCodecFamily_DV),
                                           CreateChannelInfo(test::MakeTrack(2, 1, kContentVideo), {}),
                                           CreateBuffer(), TimeLimits(0, 1, 25, 1)));
    // At 48000 the offset is -24000 ticks, giving 24000. At 25 it is -12.5 ticks, cut to -12,
    // giving 88.
    const auto shifted = addTimeOffset(container, -0.5);
    ASSERT_TRUE(shifted);
    EXPECT_TRUE(shifted->GetVideoSampleList(nullptr, nullptr).empty());
    const auto samples = shifted->GetAllAudioSamples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0]->GetTimeLimits().start, 24000);
    EXPECT_EQ(samples[0]->GetTimeLimits().duration, 480);
    EXPECT_EQ(samples[0]->GetTimeLimits().timeScale.denominator, 48000u);
    EXPECT_EQ(samples[1]->GetTimeLimits().start, 100 - 12);  // -12.5 truncated toward zero
    EXPECT_EQ(samples[0]->GetData(), early->GetData());
    EXPECT_EQ(samples[0]->GetParameters(), early->GetParameters());
    EXPECT_EQ(samples[0]->GetChannelInfo(), early->GetChannelInfo());
    // The source sample keeps its start, so a container held elsewhere is not shifted by the call.
    EXPECT_EQ(early->GetTimeLimits().start, 48000);

    auto videoOnly = CreateSampleContainer();
    // With no audio to shift the result is an empty container, not null; null comes back for a
    // null input.
    const auto empty = addTimeOffset(videoOnly, 1.0);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->IsEmpty());

    // Adding 48000 ticks to a start 10 below the int64_t maximum would overflow, so it must raise
    // an error. NaN has no tick value and is refused too.
    auto huge = CreateSampleContainer();
    huge->AddSample(TimedAudio(std::numeric_limits<int64_t>::max() - 10, 48000));
    EXPECT_NE(ErrorText([&] { addTimeOffset(huge, 1.0); }), "<no error>");
    EXPECT_NE(ErrorText([&] { addTimeOffset(huge, std::numeric_limits<double>::quiet_NaN()); }), "<no error>");
}

// System and nsslm live in the parameters while start and scale live in the time limits; the phase
// calculation needs all four.
std::shared_ptr<const IVideoSample> Video(int system, uint32_t nsslm, int64_t start, TimeScale scale) {
    auto parameters = CreateVideoParameters(VCodecFamily_MJPEG);
    parameters->SetVideoSystem(VrkTbx::VideoSystem(system));
    parameters->SetNsslm(nsslm);
    return CreateVideoSample(parameters, CreateChannelInfo(test::MakeTrack(0, 1, kContentVideo), {}), CreateBuffer(),
                             TimeLimits(start, scale, 0));
}

TEST(TimeUtils, SuperSlowMotionPhasePerSystem) {
    struct Case {
        int system;
        uint32_t nsslm;
        int64_t start;
        TimeScale scale;
        uint32_t phase;
    };
    // When the scale matches, the phase is start modulo nsslm, brought into 0 to nsslm - 1. Start
    // 11 with nsslm 3 gives 2. For -7 the C++ remainder is -1, and adding 3 gives 2; the int64_t
    // minimum leaves -2 and so gives 1. A scale that is merely close, such as 1/144 for
    // 1001/144000, gives 0.
    const std::vector<Case> cases = {
        {3, 3, 7, TimeScale(1, 150), 1},
        {3, 3, 7, TimeScale(2, 300), 1},          // same value, other fraction
        {3, 3, 7, TimeScale(1, 25), 0},           // not a phase of a field
        {3, 1, 7, TimeScale(1, 50), 0},           // no super slow motion
        {6, 3, 8, TimeScale(1, 150), 2},
        {0, 2, 5, TimeScale(1, 100), 1},
        {9, 2, 5, TimeScale(1, 100), 1},
        {2, 3, 10, TimeScale(1, 144), 1},
        {1, 3, 10, TimeScale(1001, 144000), 1},
        {1, 3, 10, TimeScale(1, 144), 0},          // 24 instead of 23.976
        {4, 3, 11, TimeScale(1001, 180000), 2},
        {5, 3, 11, TimeScale(1001, 180000), 2},
        {7, 2, 11, TimeScale(1001, 120000), 1},
        {8, 2, 11, TimeScale(1001, 120000), 1},
        {5, 3, 11, TimeScale(1, 3), 0},            // nominal count, not a field phase
        {4, 3, 11, TimeScale(100, 17982), 0},      // 59.94 rounded
        {3, 3, -1, TimeScale(1, 150), 2},          // negative starts wrap forward
        {3, 3, -7, TimeScale(1, 150), 2},
        {8, 4, -4, TimeScale(1001, 240000), 0},
        {3, 3, std::numeric_limits<int64_t>::min(), TimeScale(1, 150), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("system " + std::to_string(c.system) + " start " + std::to_string(c.start) + " scale " +
                     std::to_string(c.scale.numerator) + "/" + std::to_string(c.scale.denominator));
        EXPECT_EQ(GetSslmNumber(Video(c.system, c.nsslm, c.start, c.scale)), c.phase);
    }
    auto ancillary = CreateAncillarySample(CreateAncillaryParameters(0x61, 0x01, MediaTypes::VANC_Field1, 9),
                                           CreateChannelInfo(test::MakeTrack(3, 1, kContentAncillary), {}),
                                           CreateBuffer(), TimeLimits(0x100000005LL, 1, 50, 1));
    // The explicit pointer type selects the ancillary overload. The start 2^32 + 5 comes back as
    // 5, its low 32 bits, with no phase calculation.
    EXPECT_EQ(GetSslmNumber(std::shared_ptr<const IAncillarySample>(ancillary)), 5u);
}

}  // namespace

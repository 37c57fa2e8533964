/*
 * Tests how InitOvxVideoSampleContainer and InitOvxAudioSampleContainer fill a container with
 * samples for a given scan mode, frame layout and requested picture structure. Video gets one
 * sample per picture structure, channel and phase, while audio gets one sample per picture
 * structure that carries all the channels together. Parameters and LayoutAudio build the input
 * with marker values that the tests look for again in each sample's own copy. Slots turns a video
 * container into a sorted list, so a test can compare a whole layout in one step. Most
 * expectations sit in case tables, and SCOPED_TRACE names the row that failed.
 */
#include "zok/core/media/server_frame_layout.h"

#include "zok/core/media/time_utils.h"
#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace zok;
using test::ErrorText;
using Channels = std::vector<int32_t>;

// The system is a plain int, so the case tables can list systems by number. Width 720 and
// decimation factor 2 play no part in the expected slots; they are there to show that settings
// reach the parameters of every sample.
std::shared_ptr<const IVideoParameters> Parameters(int system) {
    auto parameters = std::make_shared<MJPEGVideoParameters>();
    parameters->SetVideoSystem(VrkTbx::VideoSystem(system));
    parameters->SetVideoWidth(720);
    parameters->SetDecimationFactor(2);
    return parameters;
}

// (picture structure, channel, start) of every video sample, sorted: the
// container lists samples in track order, which leaves the phases of one
// channel in no particular order.
using Slot = std::tuple<int, int32_t, int64_t>;
// Tuples compare member by member, so the order is by picture structure, then channel, then start.
// The call at(0) throws for a sample without channels, so this helper only suits layouts where
// each video sample names one.
std::vector<Slot> Slots(const ISampleContainer& container) {
    std::vector<Slot> slots;
    for (const auto& sample : container.GetVideoSampleList(nullptr, nullptr)) {
        slots.emplace_back(sample->GetParameters()->GetPictureStructure(),
                            sample->GetChannelInfo()->GetChannels().at(0), sample->GetTimeLimits().start);
    }
    std::sort(slots.begin(), slots.end());
    return slots;
}

TEST(OvxFrameLayout, VideoSlotsChannelsAndPhases) {
    auto container = CreateSampleContainer();
    // Three phases and two channels on an interlaced picture give 2 fields x 2 channels x 3 phases
    // = 12 samples, which is the list below.
    ASSERT_TRUE(InitOvxVideoSampleContainer(container, scan_mode_Interlaced, 0, 3, 2, Parameters(3),
                                            picture_structure_NotSet));
    const std::vector<Slot> expected = {
        {1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {1, 1, 0}, {1, 1, 1}, {1, 1, 2},
        {2, 0, 0}, {2, 0, 1}, {2, 0, 2}, {2, 1, 0}, {2, 1, 1}, {2, 1, 2},
    };
    EXPECT_EQ(Slots(*container), expected);
    const auto samples = container->GetVideoSampleList(nullptr, nullptr);
    const auto track = samples.front()->GetTrack();
    EXPECT_EQ(track->GetTrackName(), "Video Track");
    EXPECT_EQ(track->GetTrackId(), 0);
    EXPECT_EQ(track->GetTrackType(), kContentVideo);
    EXPECT_EQ(track->GetNumChannels(), 2u);
    for (const auto& sample : samples) {
        // This compares pointers: all twelve samples must share one track object, not merely equal
        // tracks.
        EXPECT_EQ(sample->GetTrack(), track);
        auto parameters = std::dynamic_pointer_cast<const MJPEGVideoParameters>(sample->GetParameters());
        ASSERT_TRUE(parameters);
        EXPECT_EQ(parameters->GetNsslm(), 3u);
        EXPECT_EQ(parameters->GetVideoWidth(), 720u);
        EXPECT_EQ(parameters->GetDecimationFactor(), 2);
        EXPECT_EQ(sample->GetTimeLimits().timeScale.numerator, 1u);
        // One tick is one phase of a field. System 3 runs at 50 fields a second here, so 3 phases
        // give 50 x 3 = 150 ticks a second, and the start of a sample is simply its phase number
        // 0, 1 or 2.
        EXPECT_EQ(sample->GetTimeLimits().timeScale.denominator, 150u);
        EXPECT_EQ(sample->GetTimeLimits().duration, 0);
        EXPECT_FALSE(sample->HasData());
        // Phases read back through the phase helper.
        EXPECT_EQ(GetSslmNumber(sample), static_cast<uint32_t>(sample->GetTimeLimits().start));
    }
    // Every sample has parameters of its own.
    for (std::size_t i = 1; i < samples.size(); ++i) EXPECT_NE(samples[0]->GetParameters(), samples[i]->GetParameters());
}

TEST(OvxFrameLayout, VideoSlotSelection) {
    struct Case {
        scan_mode scan;
        uint8_t frameLayout;
        picture_structure structure;
        std::vector<int> kept;
    };
    // A progressive scan, or an interlaced one with layout 2, yields the single structure 3, even
    // if a progressive caller asks for the second field. Only interlaced with layout 0 splits into
    // fields 1 and 2: naming one field keeps that one, while asking for the frame keeps both.
    const std::vector<Case> cases = {
        {scan_mode_Progressive, 0, picture_structure_NotSet, {3}},
        {scan_mode_Interlaced, 2, picture_structure_NotSet, {3}},
        {scan_mode_Progressive, 0, picture_structure_SecondField, {3}},
        {scan_mode_Interlaced, 0, picture_structure_SecondField, {2}},
        {scan_mode_Interlaced, 0, picture_structure_FirstField, {1}},
        {scan_mode_Interlaced, 0, picture_structure_Frame, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scan " + std::to_string(c.scan) + " layout " + std::to_string(c.frameLayout) + " structure " +
                     std::to_string(c.structure));
        auto container = CreateSampleContainer();
        // One channel and one phase leave exactly one slot per picture structure, so the
        // structures alone describe the result.
        InitOvxVideoSampleContainer(container, c.scan, c.frameLayout, 1, 1, Parameters(3), c.structure);
        std::vector<int> kept;
        for (const auto& [structure, channel, start] : Slots(*container)) kept.push_back(structure);
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(OvxFrameLayout, VideoTimeScaleIsOnePhaseOfAFieldInEverySystem) {
    struct Case {
        int system;
        uint32_t numerator;
        uint32_t denominator;
    };
    // The denominators include the 2 phases passed below. System 4, at 60000/1001 fields a second,
    // gives 1001/60000 / 2 = 1001/120000, and system 2 gives 1/48 / 2 = 1/96. The scan is
    // progressive, yet the unit is still a phase of a field. System 0 gets the same scale as
    // system 3.
    for (const Case& c : std::vector<Case>{{3, 1, 100}, {6, 1, 100}, {4, 1001, 120000}, {7, 1001, 120000},
                                           {5, 1001, 120000}, {8, 1001, 120000}, {1, 1001, 96000}, {2, 1, 96},
                                           {0, 1, 100}}) {
        SCOPED_TRACE("system " + std::to_string(c.system));
        auto container = CreateSampleContainer();
        InitOvxVideoSampleContainer(container, scan_mode_Progressive, 0, 2, 1, Parameters(c.system),
                                    picture_structure_NotSet);
        const auto samples = container->GetVideoSampleList(nullptr, nullptr);
        ASSERT_EQ(samples.size(), 2u);
        for (const auto& sample : samples) {
            EXPECT_EQ(sample->GetTimeLimits().timeScale.numerator, c.numerator);
            EXPECT_EQ(sample->GetTimeLimits().timeScale.denominator, c.denominator);
        }
        // With a single channel the second sample is phase 1, so the phase helper has to find it
        // under every time scale in the table.
        EXPECT_EQ(GetSslmNumber(samples[1]), 1u);
    }
}

TEST(OvxFrameLayout, VideoWithoutChannelsOrPhasesAndKeepsWhatIsThere) {
    auto container = CreateSampleContainer();
    // No channels, or below no phases, is a valid request for nothing: the call returns true and
    // adds no sample.
    EXPECT_TRUE(InitOvxVideoSampleContainer(container, scan_mode_Interlaced, 0, 0, 2, Parameters(3),
                                            picture_structure_NotSet));
    EXPECT_TRUE(InitOvxVideoSampleContainer(container, scan_mode_Interlaced, 0, 2, 0, Parameters(3),
                                            picture_structure_NotSet));
    EXPECT_TRUE(container->IsEmpty());
    // Filling the same container twice adds to it. One sample per call makes two, where replacing
    // the content would leave one.
    InitOvxVideoSampleContainer(container, scan_mode_Progressive, 0, 1, 1, Parameters(3), picture_structure_NotSet);
    InitOvxVideoSampleContainer(container, scan_mode_Progressive, 0, 1, 1, Parameters(3), picture_structure_NotSet);
    EXPECT_EQ(container->GetVideoSampleList(nullptr, nullptr).size(), 2u);
}

// The codec goes into entry 0, the entry that the layout cases vary. A depth of 24 bits serves as
// a mark to recognise the copied parameters by.
std::shared_ptr<const OvxAudioParameters> LayoutAudio(uint32_t rate, int codec0) {
    auto parameters = std::make_shared<OvxAudioParameters>();
    parameters->SetAudioSampleRate(rate);
    parameters->SetOvxAudioCodec(0, OvxAudioParameters::OvxAudioCodec(codec0));
    parameters->SetBitsDepth(24);
    return parameters;
}

TEST(OvxFrameLayout, AudioSlots) {
    struct Case {
        scan_mode scan;
        uint32_t audioLayout;
        int codec0;
        picture_structure structure;
        std::size_t samples;
    };
    // Interlaced audio has one sample per field, or one if a field is named. Progressive audio
    // normally has one, but layout 2 with codec 1 gives two; the same layout with codec 3 stays at
    // one, so both values matter. Naming a field cuts the pair back to one.
    const std::vector<Case> cases = {
        {scan_mode_Interlaced, 0, 0, picture_structure_NotSet, 2},
        {scan_mode_Interlaced, 0, 0, picture_structure_SecondField, 1},
        {scan_mode_Interlaced, 0, 0, picture_structure_FirstField, 1},
        {scan_mode_Progressive, 0, 0, picture_structure_NotSet, 1},
        {scan_mode_Progressive, 2, 1, picture_structure_NotSet, 2},
        {scan_mode_Progressive, 2, 3, picture_structure_NotSet, 1},
        {scan_mode_Progressive, 2, 1, picture_structure_FirstField, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("scan " + std::to_string(c.scan) + " layout " + std::to_string(c.audioLayout) + " codec " +
                     std::to_string(c.codec0) + " structure " + std::to_string(c.structure));
        auto container = CreateSampleContainer();
        const auto parameters = LayoutAudio(48000, c.codec0);
        EXPECT_TRUE(InitOvxAudioSampleContainer(container, c.scan, 4, parameters, c.structure, c.audioLayout));
        const auto samples = container->GetAllAudioSamples();
        ASSERT_EQ(samples.size(), c.samples);
        for (const auto& sample : samples) {
            EXPECT_EQ(sample->GetChannelInfo()->GetChannels(), (Channels{0, 1, 2, 3}));
            EXPECT_EQ(sample->GetTrack()->GetTrackName(), "Audio Track");
            EXPECT_EQ(sample->GetTrack()->GetTrackType(), kContentAudio);
            EXPECT_EQ(sample->GetTrack()->GetNumChannels(), 4u);
            EXPECT_EQ(sample->GetTimeLimits().start, 0);
            EXPECT_EQ(sample->GetTimeLimits().timeScale.denominator, 48000u);
            auto copied = std::dynamic_pointer_cast<const OvxAudioParameters>(sample->GetParameters());
            ASSERT_TRUE(copied);
            // Pointers again: each sample must hold a new parameters object with equal content,
            // not the one passed in.
            EXPECT_NE(copied, parameters);
            EXPECT_EQ(copied->GetBitsDepth(), 24);
            EXPECT_EQ(copied->GetOvxAudioCodec(0), c.codec0);
        }
        if (samples.size() == 2) {
            EXPECT_NE(samples[0], samples[1]);
        }
    }
}

TEST(OvxFrameLayout, AudioWithoutChannelsAndWithoutRate) {
    auto container = CreateSampleContainer();
    // The rate is 0 here too, yet the call succeeds, because without channels the rate is not
    // turned into a time scale.
    EXPECT_TRUE(InitOvxAudioSampleContainer(container, scan_mode_Interlaced, 0, LayoutAudio(0, 0),
                                            picture_structure_NotSet, 0));
    EXPECT_TRUE(container->IsEmpty());
    // With two channels the scale of 1/rate is needed, and a rate of 0 fails as its denominator.
    // The check after this shows that the failed call left no sample behind.
    EXPECT_EQ(ErrorText([&] {
                  InitOvxAudioSampleContainer(container, scan_mode_Interlaced, 2, LayoutAudio(0, 0),
                                              picture_structure_NotSet, 0);
              }),
              "[denominator is 0] [ value1 (0) is not != value2 (0) ]\n");
    EXPECT_TRUE(container->IsEmpty());
}

}  // namespace

/*
 * Turns arrays of floats, one per channel, into lists of mono audio samples and back again, and
 * checks both directions. One builder wraps the caller's memory and the other copies it; most
 * cases run through both, since they must agree on everything except who holds the data. The way
 * back returns 0 or -1 and fills an output vector and two counts. The malformed lists are made by
 * replacing one property of a good list, so each rejection has a single cause.
 */
#include "zok/core/audio/audio_sample_list.h"

#include "zok/core/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using zok::test::ErrorText;

// Channel arrays with the value c * 1000 + i, so channel 2 ends at 3919 for 1920 samples. The
// pointers refer into data, so data must not grow afterwards, and a copied Arrays would still
// point at the first one's memory.
struct Arrays {
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
    Arrays(int channels, int samples) : data(channels) {
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < samples; ++i) data[c].push_back(static_cast<float>(c * 1000 + i));
            // Taken only once the channel is filled, because push_back may move the storage.
            pointers.push_back(data[c].data());
        }
    }
};

const float* FloatsOf(const zok::IAudioSample& s) {
    return reinterpret_cast<const float*>(s.GetData()->GetInnerBuffer());
}

TEST(AudioSampleList, BuildersMakeOneFloatSamplePerChannel) {
    // Both builders have the same signature, so one loop covers them.
    for (auto build : {&zok::CreateAudioSampleListCopyPointer, &zok::CreateAudioSampleListCopyData}) {
        Arrays a(3, 1920);
        // A start of 1.5 s at 48000 Hz becomes sample 72000.
        const auto list = build(a.pointers.data(), 1920, 3, 48000, 1.5);
        ASSERT_EQ(list.size(), 3u);
        for (int c = 0; c < 3; ++c) {
            const zok::IAudioSample& s = *list[c];
            const auto& t = s.GetTimeLimits();
            EXPECT_EQ(t.start, 72000);
            EXPECT_EQ(t.duration, 1920);
            EXPECT_EQ(t.timeScale.numerator, 1u);
            EXPECT_EQ(t.timeScale.denominator, 48000u);
            EXPECT_EQ(s.GetChannelInfo()->GetChannels(), (std::vector<int32_t>{c}));
            EXPECT_EQ(s.GetTrack(), list[0]->GetTrack());  // one shared track
            EXPECT_EQ(s.GetTrack()->GetTrackName(), "Audio");
            EXPECT_EQ(s.GetTrack()->GetTrackId(), -1);
            EXPECT_EQ(s.GetTrack()->GetNumChannels(), 3u);
            const auto* p = dynamic_cast<const zok::PCMAudioParameters*>(s.GetParameters().get());
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->GetPCMType(), zok::pcm_type_Float);
            EXPECT_EQ(p->GetBitsDepth(), 32);
            EXPECT_EQ(p->GetSampleSize(), 4);
            EXPECT_EQ(p->GetEndianness(), zok::endianness_Little);
            EXPECT_EQ(p->GetAudioSampleRate(), 48000u);
            EXPECT_EQ(p->GetAudioMuxType(), zok::audio_mux_type_Undefined);
            EXPECT_EQ(s.GetData()->GetDataSize(), 1920u * 4);
            EXPECT_EQ(std::memcmp(FloatsOf(s), a.data[c].data(), 1920 * 4), 0);
        }
        // With separate parameter objects, changing the layout of one channel leaves the others
        // alone.
        EXPECT_NE(list[0]->GetParameters(), list[1]->GetParameters());  // each has its own
    }
}

TEST(AudioSampleList, PointerListSharesTheArraysDataListCopiesThem) {
    Arrays a(2, 8);
    const auto shared = zok::CreateAudioSampleListCopyPointer(a.pointers.data(), 8, 2, 48000, 0.0);
    const auto copied = zok::CreateAudioSampleListCopyData(a.pointers.data(), 8, 2, 48000, 0.0);
    // Written after both lists exist: the pointer list must show -7, while the copy keeps 1 * 1000
    // + 5. The arrays therefore have to outlive a pointer list.
    a.data[1][5] = -7.0f;
    EXPECT_EQ(FloatsOf(*shared[1]), a.data[1].data());
    EXPECT_EQ(FloatsOf(*shared[1])[5], -7.0f);
    EXPECT_EQ(FloatsOf(*copied[1])[5], 1005.0f);
}

TEST(AudioSampleList, NullArrayGivesAnEmptyBufferOthersAreKept) {
    for (auto build : {&zok::CreateAudioSampleListCopyPointer, &zok::CreateAudioSampleListCopyData}) {
        Arrays a(2, 4);
        // The null channel keeps its place and its duration of 4 and just has no bytes, so list
        // positions still equal channel numbers. Code reading such a list cannot derive the data
        // size from the duration.
        a.pointers[0] = nullptr;
        const auto list = build(a.pointers.data(), 4, 2, 48000, 0.0);
        ASSERT_EQ(list.size(), 2u);
        EXPECT_EQ(list[0]->GetData()->GetDataSize(), 0u);
        EXPECT_EQ(list[0]->GetTimeLimits().duration, 4);
        EXPECT_EQ(list[1]->GetData()->GetDataSize(), 16u);
        EXPECT_EQ(FloatsOf(*list[1])[3], 1003.0f);
    }
}

TEST(AudioSampleList, CountsAndStartTimes) {
    Arrays a(1, 4);
    for (auto build : {&zok::CreateAudioSampleListCopyPointer, &zok::CreateAudioSampleListCopyData}) {
        // With no channels to build, the rate is never looked at, so a rate of 0 passes here but
        // raises an error below with one channel.
        EXPECT_TRUE(build(a.pointers.data(), 4, 0, 0, 0.0).empty());
        EXPECT_TRUE(build(a.pointers.data(), 4, -2, 48000, 0.0).empty());
        // The products are -0.48 and -48000.48 samples. Rounding down would give -1 and -48001
        // instead of the expected values.
        EXPECT_EQ(build(a.pointers.data(), 4, 1, 48000, -0.00001)[0]->GetTimeLimits().start, 0);
        EXPECT_EQ(build(a.pointers.data(), 4, 1, 48000, -1.00001)[0]->GetTimeLimits().start, -48000);
        EXPECT_EQ(ErrorText([&] { build(a.pointers.data(), 4, 1, 0, 0.0); }),
                  "[denominator is 0] [ value1 (0) is not != value2 (0) ]\n");
        // Refused before any buffer is attached or copied.
        EXPECT_EQ(ErrorText([&] { build(a.pointers.data(), -1, 1, 48000, 0.0); }),
                  "[invalid number of samples] [ value1 (-1) is not >= value2 (0) ]\n");
        // At four bytes a float, 0x40000000 samples need 2^32 bytes, one more than 32 bits can
        // count; the limit of 1073741823 gives 4294967292. The array holds four floats, so the
        // refusal must come before any read.
        EXPECT_EQ(ErrorText([&] { build(a.pointers.data(), 0x40000000, 1, 48000, 0.0); }),
                  "[invalid number of samples] [ value1 (1073741824) is not <= value2 (1073741823) ]\n");
        // 1e300 s times the rate is far outside the 64-bit range of a start time.
        EXPECT_EQ(ErrorText([&] { build(a.pointers.data(), 4, 1, 48000, 1e300); }),
                  "[invalid start time] [ Condition is not true ]\n");
    }
}

TEST(AudioSampleList, ReadingBackGivesTheArraysAndCounts) {
    Arrays a(3, 1920);
    // The bogus pointer and the counts of -1 are never used as input; they show that old contents
    // are replaced.
    std::vector<float*> out = {reinterpret_cast<float*>(1)};
    std::int64_t samples = -1;
    std::int32_t channels = -1;
    const auto shared = zok::CreateAudioSampleListCopyPointer(a.pointers.data(), 1920, 3, 48000, 0.0);
    EXPECT_EQ(zok::AudioSampleListToPfloatCopyPointer(shared, out, samples, channels), 0);
    EXPECT_EQ(samples, 1920);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(out, a.pointers);

    const auto copied = zok::CreateAudioSampleListCopyData(a.pointers.data(), 1920, 3, 48000, 0.0);
    EXPECT_EQ(zok::AudioSampleListToPfloatCopyPointer(copied, out, samples, channels), 0);
    ASSERT_EQ(out.size(), 3u);
    // The data list owns other memory, so only the values match: 2 * 1000 + 1919 is 3919.
    EXPECT_NE(out[2], a.pointers[2]);
    EXPECT_EQ(out[2][1919], 3919.0f);

    // An empty list is valid: it returns 0, clears the old pointers and sets both counts to 0.
    EXPECT_EQ(zok::AudioSampleListToPfloatCopyPointer({}, out, samples, channels), 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(channels, 0);
}

TEST(AudioSampleList, BadlyShapedListsGiveMinusOne) {
    // One float more than the lists use, so the duration of 1921 set below still lies within real
    // memory.
    Arrays a(2, 1921);
    // Each case starts from a fresh good list. The pointer builder is used so that the output can
    // be compared with a.pointers.
    auto make = [&] { return zok::CreateAudioSampleListCopyPointer(a.pointers.data(), 1920, 2, 48000, 0.0); };
    auto track = zok::CreateTrack("t", 1, zok::kContentAudio, 2, zok::CreateTrackCreatorIdentifier("test"));
    std::vector<float*> out;
    std::int64_t samples = 0;
    std::int32_t channels = 0;

    auto longer = make();
    // The first entry sets the expected count of 1920, and the second now disagrees. The output
    // was already sized to two null entries, which is why the failed one reads as nullptr.
    longer[1]->GetTimeLimits().duration = 1921;
    EXPECT_EQ(zok::AudioSampleListToPfloatCopyPointer(longer, out, samples, channels), -1);
    // Entries before the failure are set, counts are written.
    EXPECT_EQ(out, (std::vector<float*>{a.pointers[0], nullptr}));
    EXPECT_EQ(samples, 1920);
    EXPECT_EQ(channels, 2);

    auto integer = make();
    auto p16 = std::make_shared<zok::PCMAudioParameters>();
    p16->SetPCMType(zok::pcm_type_Integer);
    p16->SetBitsDepth(16);
    p16->SetEndianness(zok::endianness_Little);
    // Only the parameters are swapped; channels, data and times stay valid, so the integer format
    // alone causes the -1.
    integer[0] = zok::CreateAudioSample(p16, integer[0]->GetChannelInfo(), integer[0]->GetData(),
                                        integer[0]->GetTimeLimits());
    EXPECT_EQ(zok::AudioSampleListToPfloatCopyPointer(integer, out, samples, channels), -1);

    auto stereo = make();
    // One entry must stand for one channel, so a sample that names channels 0 and 1 is refused
    // even though its format is right.
    stereo[0] = zok::CreateAudioSample(stereo[0]->GetParameters(), zok::CreateChannelInfo(track, {0, 1}),
                                       stereo[0]->GetData(), stereo[0]->GetTimeLimits());
    EXPECT_EQ(zok::AudioSampleListToPfloatCopyPointer(stereo, out, samples, channels), -1);

    auto alaw = make();
    alaw[1] = zok::CreateAudioSample(std::make_shared<zok::ALawAudioParameters>(), alaw[1]->GetChannelInfo(),
                                     alaw[1]->GetData(), alaw[1]->GetTimeLimits());
    EXPECT_EQ(zok::AudioSampleListToPfloatCopyPointer(alaw, out, samples, channels), -1);

    auto dolby = make();
    // Unlike A-law in the same place, these parameters are accepted and give 0, so a stricter
    // format check would break this case.
    dolby[1] = zok::CreateAudioSample(std::make_shared<zok::DolbyEAudioParameters>(), dolby[1]->GetChannelInfo(),
                                      dolby[1]->GetData(), dolby[1]->GetTimeLimits());
    EXPECT_EQ(zok::AudioSampleListToPfloatCopyPointer(dolby, out, samples, channels), 0);
}

}  // namespace

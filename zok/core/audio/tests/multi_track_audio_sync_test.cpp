/*
 * Feeds the audio synchroniser pairs of samples from two mono tracks and checks which part it
 * delivers and which it keeps. PushSample takes one sample per track and finds the span they
 * share, PopSample hands that span out, and whatever lies beyond it stays pending and goes in
 * front of the next push. Configure has to come first, which SetUp does with both tracks. The last
 * two tests cover the helpers that cut the oldest samples from an audio sample or a float buffer,
 * including their refusals.
 */
#include "zok/core/audio/multi_track_audio_sync.h"

#include "zok/core/audio/tests/audio_fixtures.h"
#include "zok/core/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace zok::test;

class MultiTrackAudioSyncTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto defs = zok::CreateInfoContainer();
        defs->AddInfo(MonoInfo(a));
        defs->AddInfo(MonoInfo(b));
        sync.Configure(defs, defs);
    }
    // Pushes one sample for each track and fetches the result at once. Tests that look at the
    // state between the two steps call PushSample and PopSample themselves.
    std::shared_ptr<const zok::ISampleContainer> Push(std::int64_t startA, std::int64_t durA, std::int64_t startB,
                                                      std::int64_t durB) {
        sync.PushSample(ContainerOf({MonoSample(a, startA, durA), MonoSample(b, startB, durB)}));
        return sync.PopSample();
    }
    std::vector<std::shared_ptr<const zok::IAudioSample>> Delivered(
        const std::shared_ptr<const zok::ISampleContainer>& c) {
        return c->GetAudioSampleList(nullptr, nullptr);
    }

    std::shared_ptr<const zok::ITrack> a = AudioTrack(1);
    std::shared_ptr<const zok::ITrack> b = AudioTrack(2);
    zok::MultiTrackAudioSync sync;
};

TEST_F(MultiTrackAudioSyncTest, OffsetTracksAlignAndDeliverEverySampleOnce) {
    sync.PushSample(ContainerOf({MonoSample(a, 0, 1920), MonoSample(b, 10, 1920)}));
    // The tracks cover 0 to 1920 and 10 to 1930. The shared span runs from the later start to the
    // earlier end, 10 to 1920, which is 1910 samples.
    EXPECT_EQ(sync.GetCommonStart(), 10);
    EXPECT_EQ(sync.GetCommonDuration(), 1910);
    auto out = Delivered(sync.PopSample());
    ASSERT_EQ(out.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& t = out[i]->GetTimeLimits();
        EXPECT_EQ(t.start, 10);
        EXPECT_EQ(t.duration, 1910);
        EXPECT_EQ(t.timeScale.denominator, 48000u);
        // 1910 mono samples of four bytes each.
        EXPECT_EQ(out[i]->GetData()->GetDataSize(), 7640u);
        EXPECT_TRUE(HoldsItsSpan(*out[i], static_cast<int>(i) + 1));
    }
    ASSERT_EQ(sync.GetPendingSamples().size(), 2u);
    // A track that was used up keeps its entry with duration 0, so the list still has one element
    // per track.
    EXPECT_EQ(sync.GetPendingSamples()[0]->GetTimeLimits().duration, 0);
    EXPECT_EQ(sync.GetPendingSamples()[1]->GetTimeLimits().duration, 10);
    // Track b ran to 1930 and was delivered up to 1920, so its last 10 samples wait here.
    EXPECT_EQ(sync.GetPendingSamples()[1]->GetTimeLimits().start, 1920);

    // The kept samples come first in the next delivery: nothing lost, nothing twice.
    std::int64_t next = 1920;
    for (int step = 1; step < 5; ++step) {
        // In step 1 track b has 1920 to 1930 pending and gains 1930 to 3850, while track a brings
        // 1920 to 3840. The shared span is a full 1920 samples, and 10 samples of b are left over
        // again.
        out = Delivered(Push(1920 * step, 1920, 1920 * step + 10, 1920));
        ASSERT_EQ(out.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(out[i]->GetTimeLimits().start, next) << step;
            EXPECT_EQ(out[i]->GetTimeLimits().duration, 1920) << step;
            EXPECT_TRUE(HoldsItsSpan(*out[i], static_cast<int>(i) + 1)) << step;
        }
        next += 1920;
    }
}

TEST_F(MultiTrackAudioSyncTest, GapResyncsOverlapKeepsOnlyNewAudio) {
    // Both tracks end at 100 and nothing stays pending, so the next push is judged purely by how
    // it continues from there.
    Push(0, 100, 0, 100);
    // Track b repeats 20 samples it already gave, then goes on.
    auto out = Delivered(Push(100, 100, 80, 120));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1]->GetTimeLimits().start, 100);
    EXPECT_EQ(out[1]->GetTimeLimits().duration, 100);
    EXPECT_TRUE(HoldsItsSpan(*out[1], 2));
    // A real gap on both tracks starts over from the new audio.
    out = Delivered(Push(5000, 100, 5000, 100));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->GetTimeLimits().start, 5000);
    EXPECT_TRUE(HoldsItsSpan(*out[0], 1));
    EXPECT_TRUE(HoldsItsSpan(*out[1], 2));
}

TEST_F(MultiTrackAudioSyncTest, AudioBeforeZeroIsDropped) {
    // The tracks cover -30 to 70 and -10 to 90, so they share audio from -10. The part below zero
    // is cut as well, and 0 to 70 remains.
    auto out = Delivered(Push(-30, 100, -10, 100));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]->GetTimeLimits().start, 0);
    EXPECT_EQ(out[0]->GetTimeLimits().duration, 70);
    EXPECT_TRUE(HoldsItsSpan(*out[0], 1));
    EXPECT_TRUE(HoldsItsSpan(*out[1], 2));
}

TEST_F(MultiTrackAudioSyncTest, SyncIsNeededOnlyForDisagreementOrPendingAudio) {
    EXPECT_FALSE(sync.IsSyncNeeded(ContainerOf({MonoSample(a, 0, 1920), MonoSample(b, 0, 1920)})));
    // An empty container has nothing to disagree about, so the answer depends on pending audio
    // alone.
    EXPECT_FALSE(sync.IsSyncNeeded(zok::CreateSampleContainer()));
    // One sample of difference in length is enough, and so is one in the start position below.
    EXPECT_TRUE(sync.IsSyncNeeded(ContainerOf({MonoSample(a, 0, 1920), MonoSample(b, 0, 1919)})));
    EXPECT_TRUE(sync.IsSyncNeeded(ContainerOf({MonoSample(a, 0, 1920), MonoSample(b, 1, 1920)})));
    sync.PushSample(ContainerOf({MonoSample(a, 0, 1920), MonoSample(b, 10, 1920)}));
    EXPECT_TRUE(sync.IsSyncNeeded(zok::CreateSampleContainer()));  // aligned, not delivered
    sync.PopSample();
    // Track b still holds 10 samples that must precede whatever comes next.
    EXPECT_TRUE(sync.IsSyncNeeded(ContainerOf({MonoSample(a, 1920, 1920), MonoSample(b, 1920, 1920)})));
    // Reset discards the 10 pending samples, after which the very same question gets the opposite
    // answer.
    sync.Reset();
    EXPECT_FALSE(sync.IsSyncNeeded(ContainerOf({MonoSample(a, 1920, 1920), MonoSample(b, 1920, 1920)})));
}

TEST_F(MultiTrackAudioSyncTest, RefusedPushesLeaveThePendingAudio) {
    // Popping before any push gives an empty container and not null, since Delivered follows the
    // pointer.
    EXPECT_EQ(Delivered(sync.PopSample()).size(), 0u);  // nothing pushed yet
    EXPECT_EQ(sync.GetCommonStart(), 0);
    // Leaves samples 100 to 110 of track b pending. The three refused pushes that follow must not
    // change them, so the checks have to come before the pending audio is touched.
    Push(0, 100, 0, 110);
    EXPECT_EQ(ErrorText([&] { sync.PushSample(ContainerOf({MonoSample(a, 100, 100)})); }),
              "[multi audio sync failed] [ value1 (2) is not == value2 (1) ]\n");
    // Same track id as b but two channels, where the configuration has one. The values in the
    // message are therefore channel counts here, and sample counts in the case above.
    auto stereo = zok::CreateAudioSample(FloatPcm(), zok::CreateChannelInfo(AudioTrack(2, 2), {0, 1}),
                                         zok::CreateBuffer(), zok::TimeLimits(100, 1, 48000, 0));
    EXPECT_EQ(ErrorText([&] { sync.PushSample(ContainerOf({MonoSample(a, 100, 100), stereo})); }),
              "[multi audio sync failed] [ value1 (2) is not == value2 (1) ]\n");
    // The start and length would fit; only the rate of 44100 differs from the 48000 of the other
    // samples.
    auto other = MonoSample(b, 100, 100, 44100);
    EXPECT_EQ(ErrorText([&] { sync.PushSample(ContainerOf({MonoSample(a, 100, 100), other})); }),
              "[multi audio sync failed] [ Condition is not true ]\n");
    ASSERT_EQ(sync.GetPendingSamples().size(), 2u);
    EXPECT_EQ(sync.GetPendingSamples()[1]->GetTimeLimits().duration, 10);
    EXPECT_THROW(sync.IsSynchronous(), std::runtime_error);
    EXPECT_EQ(ErrorText([&] { sync.IsSynchronous(); }), "[Not implemented yet] \n");
    // Tracks that never overlap cannot be aligned.
    sync.Reset();
    EXPECT_EQ(ErrorText([&] { sync.PushSample(ContainerOf({MonoSample(a, 0, 100), MonoSample(b, 500, 100)})); }),
              "[multi audio sync failed] [ value1 (100) is not >= value2 (500) ]\n");
}

TEST(DropNOldestSamples, SampleMovesItsStartAndKeepsTheRest) {
    auto track = AudioTrack(3);
    auto s = MonoSample(track, 100, 50);
    // Dropping nothing returns the same sample object and makes no copy.
    EXPECT_EQ(zok::DropNOldestSamples(s, 0), s);
    auto dropped = zok::DropNOldestSamples(s, 10);
    EXPECT_EQ(dropped->GetTimeLimits().start, 110);
    EXPECT_EQ(dropped->GetTimeLimits().duration, 40);
    // The 40 samples left take four bytes each.
    EXPECT_EQ(dropped->GetData()->GetDataSize(), 160u);
    EXPECT_TRUE(HoldsItsSpan(*dropped, 3));
    EXPECT_TRUE(HoldsItsSpan(*s, 3));  // the original is untouched
    // The sample holds 50, so 51 is the first count that must be refused.
    EXPECT_EQ(ErrorText([&] { zok::DropNOldestSamples(s, 51); }),
              "[multi audio sync failed] [ value1 (50) is not >= value2 (51) ]\n");
    EXPECT_EQ(ErrorText([&] { zok::DropNOldestSamples(s, -1); }),
              "[multi audio sync failed] [ value1 (-1) is not >= value2 (0) ]\n");
    // Same data and limits as the valid sample, with other parameters, so the refusal can come
    // only from the format.
    auto alaw = zok::CreateAudioSample(std::make_shared<zok::ALawAudioParameters>(), s->GetChannelInfo(), s->GetData(),
                                       s->GetTimeLimits());
    EXPECT_EQ(ErrorText([&] { zok::DropNOldestSamples(alaw, 1); }), "[not pcm sample in audio syncer] [ Pointer is null ]\n");
}

TEST(DropNOldestSamples, FloatBuffers) {
    std::vector<std::uint8_t> bytes(100);
    // Each byte holds its own index, so the first byte of a result tells how much was cut in front
    // of it.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    auto buffer = zok::CreateBuffer(bytes.data(), 100);
    // Ten samples of three channels at four bytes are 120 bytes, more than the 100 in the buffer.
    EXPECT_EQ(ErrorText([&] { zok::DropNOldestSamplesInFloatBuffer(buffer, 10, 3); }),
              "[DropNOldestSamplesInFloatBuffer failed (bad datasize)] [ value1 (100) is not >= value2 (120) ]\n");
    // A count whose byte size wraps 32 bits must not pass.
    EXPECT_EQ(ErrorText([&] { zok::DropNOldestSamplesInFloatBuffer(buffer, 0x40000000, 4); }),
              "[DropNOldestSamplesInFloatBuffer failed (bad datasize)] [ value1 (100) is not >= value2 (17179869184) ]\n");
    // Cuts 5 * 3 * 4 = 60 bytes, so the result starts at byte 60 and has 40 left.
    auto rest = zok::DropNOldestSamplesInFloatBuffer(buffer, 5, 3);
    ASSERT_EQ(rest->GetDataSize(), 40u);
    EXPECT_EQ(std::vector<std::uint8_t>(rest->GetInnerBuffer(), rest->GetInnerBuffer() + 40),
              std::vector<std::uint8_t>(bytes.begin() + 60, bytes.end()));
    EXPECT_EQ(buffer->GetDataSize(), 100u);
    // Dropping exactly everything, 25 floats of one channel, is allowed and gives an empty buffer.
    EXPECT_EQ(zok::DropNOldestSamplesInFloatBuffer(buffer, 25, 1)->GetDataSize(), 0u);

    // This variant shrinks the buffer it is given, where the one above left it at 100 bytes, so it
    // has to come after the checks that need the full contents.
    zok::DropNOldestSamplesInSameFloatBuffer(buffer, 5, 3);
    ASSERT_EQ(buffer->GetDataSize(), 40u);
    EXPECT_EQ(buffer->GetInnerBuffer()[0], 60);
    EXPECT_EQ(ErrorText([&] { zok::DropNOldestSamplesInSameFloatBuffer(buffer, -2, 1); }),
              "[DropNOldestSamplesInFloatBuffer failed (bad datasize)] [ value1 (-2) is not >= value2 (0) ]\n");
}

}  // namespace

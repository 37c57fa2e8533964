/*
 * Runs the multi-track audio source on top of fake single-track sources and checks that their
 * separate streams come out as one aligned stream. FakeFactory hands out FakeTrackSource objects
 * that share one Medium, which holds the start offset of each track and the common end. The
 * fixture's Open fills that Medium and creates the source under test, and DefineOutput then
 * chooses the tracks, which has to happen before a fake is read or moved. ReadToEnd pulls steps
 * until null and checks that tracks agree and time runs on without a break. All times are sample
 * counts at 48000 per second, except the seeks, which use seconds.
 */
#include "zok/core/audio/multi_track_audio_source.h"

#include "zok/core/audio/tests/audio_fixtures.h"
#include "zok/core/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace {

using namespace zok::test;

// One block lasts 40 ms at this rate, so 25 blocks make exactly one second.
constexpr std::int64_t kBlock = 1920;
constexpr std::uint32_t kRate = 48000;

// A medium of mono tracks: each starts at its own offset, all end together.
struct Medium {
    std::map<std::int32_t, std::int64_t> offsets;  // track id -> first sample
    // Exclusive: the last sample of the medium is end - 1.
    std::int64_t end = 0;
    std::map<std::int32_t, std::shared_ptr<const zok::ITrack>> tracks;

    // Creates the track on first use and returns the same object from then on, so sources and
    // output descriptions refer to identical track pointers.
    std::shared_ptr<const zok::ITrack> Track(std::int32_t id) {
        auto& t = tracks[id];
        if (!t) t = AudioTrack(id);
        return t;
    }
};

// Reads one track of the medium in blocks aligned on its own offset.
class FakeTrackSource final : public zok::IMediaSource {
public:
    explicit FakeTrackSource(std::shared_ptr<Medium> medium) : m_medium(std::move(medium)) {}

    // Takes the track from the first audio info and ignores further ones, so a fake serves a
    // single track. An empty selection clears it, and Offset() must not be called after that.
    void DefineOutput(std::shared_ptr<const zok::IInfoContainer> output) override {
        m_selected = output;
        const auto infos = output->GetAudioInfoList();
        m_track = infos.empty() ? nullptr : infos.front()->GetTrack();
    }
    // The index moves on even when the end has been passed and null is returned, so a seek is
    // needed before reading again.
    std::shared_ptr<const zok::ISampleContainer> GetNextSample() override { return BlockAt(m_next++); }
    std::shared_ptr<const zok::ISampleContainer> GetPrevSample() override {
        // m_next names the block a forward read would return, so the block before the last one
        // delivered is at m_next - 1 after the decrement. After reading blocks 0 to 3 it goes from
        // 4 to 3 and block 2 is returned. With just one block read there is nothing earlier and
        // the result is null.
        m_next -= 1;
        return m_next >= 1 ? BlockAt(m_next - 1) : nullptr;
    }
    std::shared_ptr<zok::IInfoContainer> GetDefaultOutput() override {
        auto c = zok::CreateInfoContainer();
        // Lists all tracks of the medium, not just the one this source reads.
        for (const auto& [id, offset] : m_medium->offsets) c->AddInfo(MonoInfo(m_medium->Track(id)));
        return c;
    }
    std::shared_ptr<const zok::IInfoContainer> GetSelectedMedia() override { return m_selected; }
    void GotoStart() override { m_next = 0; }
    // Rounds up, which gives the index one past the last block. For a track starting at 1333 in a
    // medium ending at 77500, the 76167 samples make 40 blocks, the last of them short.
    void GotoEnd() override { m_next = (m_medium->end - Offset() + kBlock - 1) / kBlock; }
    zok::MediaTime GotoTime(const zok::MediaTime&) override { zok::ThrowMethodNotImplemented(); }
    void GotoTimeOffset(double& seconds) override {
        const auto target = static_cast<std::int64_t>(seconds * kRate);
        // Goes back to the start of the block holding the target. For 0.5 s and an offset of 10,
        // (24000 - 10) / 1920 is 12, so the position is 23050. A target before the track starts is
        // limited to block 0.
        m_next = std::max<std::int64_t>(0, (target - Offset()) / kBlock);
        // The argument is also the result: the caller gets the position really reached, which can
        // differ from the one requested.
        seconds = static_cast<double>(Offset() + m_next * kBlock) / kRate;
    }
    bool IsOpen() override { return true; }
    void Reset() override { ++resets; }
    zok::TimeLimits GetTimeLimits() override { return zok::TimeLimits(Offset(), 1, kRate, m_medium->end - Offset()); }
    void SetParameters(std::shared_ptr<const zok::IGenericParameters>) override {}
    std::shared_ptr<void> GetContext() override { return nullptr; }

    // Kept so that a test can compare pointers and see whether a sample was passed on or copied.
    // It becomes null once a read runs off either end through BlockAt.
    std::shared_ptr<const zok::ISampleContainer> lastDelivered;
    int resets = 0;

private:
    // Needs a track chosen through DefineOutput, since the pointer is followed without a check. A
    // track id that the medium does not know makes at() throw.
    std::int64_t Offset() const { return m_medium->offsets.at(m_track->GetTrackId()); }
    std::shared_ptr<const zok::ISampleContainer> BlockAt(std::int64_t k) {
        const std::int64_t start = Offset() + k * kBlock;
        if (k < 0 || start >= m_medium->end) return lastDelivered = nullptr;
        // The last block is cut at the end of the medium: with the end at 77500 and offset 0,
        // block 40 starts at 76800 and has 700 samples.
        return lastDelivered = ContainerOf({MonoSample(m_track, start, std::min(kBlock, m_medium->end - start))});
    }

    std::shared_ptr<Medium> m_medium;
    std::shared_ptr<const zok::IInfoContainer> m_selected;
    std::shared_ptr<const zok::ITrack> m_track;
    std::int64_t m_next = 0;
};

class FakeFactory final : public zok::IMediaSourceFactory {
public:
    explicit FakeFactory(std::shared_ptr<Medium> medium) : m_medium(std::move(medium)) {}
    std::shared_ptr<zok::IMediaSource> CreateMediaSource() override {
        ++created;
        return std::make_shared<FakeTrackSource>(m_medium);
    }
    // Lets tests see whether a track source was reused or newly made.
    int created = 0;

private:
    std::shared_ptr<Medium> m_medium;
};

class MultiTrackAudioSourceTest : public ::testing::Test {
protected:
    void Open(std::map<std::int32_t, std::int64_t> offsets, std::int64_t end) {
        // Changes the Medium in place, because the factory already holds a pointer to this object
        // and would not see a replacement.
        medium->offsets = std::move(offsets);
        medium->end = end;
        // The cast to the concrete class gives the tests access to GetTrackSources. The fatal
        // check below leaves only Open, not the test that called it.
        source = std::dynamic_pointer_cast<zok::MultiTrackAudioSource>(
            zok::CreateMultiTrackMediaSourceFactory(factory)->CreateMediaSource());
        ASSERT_NE(source, nullptr);
    }
    std::shared_ptr<zok::IInfoContainer> Output(const std::vector<std::int32_t>& ids) {
        auto c = zok::CreateInfoContainer();
        for (auto id : ids) c->AddInfo(MonoInfo(medium->Track(id)));
        return c;
    }
    std::vector<std::int32_t> SourceTracks() const {
        std::vector<std::int32_t> ids;
        for (const auto& s : source->GetTrackSources())
            ids.push_back(s->GetSelectedMedia()->GetAudioInfoList().front()->GetTrack()->GetTrackId());
        return ids;
    }
    // Reads to the end; every step's tracks must agree, and per track the
    // audio must run on without a hole or a repeat. Returns the span read.
    std::pair<std::int64_t, std::int64_t> ReadToEnd(std::size_t tracks) {
        // -1 marks that nothing has been delivered yet, which works because the media used here
        // start at zero or later. If no audio arrives, both returned values stay -1.
        std::int64_t first = -1, next = -1;
        while (auto step = source->GetNextSample()) {
            const auto samples = step->GetAudioSampleList(nullptr, nullptr);
            // A step without samples is not the end of the stream; null alone ends the loop.
            if (samples.empty()) continue;
            EXPECT_EQ(samples.size(), tracks);
            const auto& t = samples.front()->GetTimeLimits();
            if (first < 0) first = next = t.start;
            EXPECT_EQ(t.start, next) << "hole or repeat";
            for (const auto& s : samples) {
                EXPECT_EQ(s->GetTimeLimits().start, t.start);
                EXPECT_EQ(s->GetTimeLimits().duration, t.duration);
                EXPECT_TRUE(HoldsItsSpan(*s, s->GetTrack()->GetTrackId()));
            }
            next = t.start + t.duration;
        }
        return {first, next};
    }

    std::shared_ptr<Medium> medium = std::make_shared<Medium>();
    // Members are initialised in declaration order, so the medium has to be declared above the
    // factory that receives it.
    std::shared_ptr<FakeFactory> factory = std::make_shared<FakeFactory>(medium);
    std::shared_ptr<zok::MultiTrackAudioSource> source;
};

TEST_F(MultiTrackAudioSourceTest, OneSourcePerRequestedTrackInTrackOrder) {
    Open({{1, 0}, {3, 0}}, 10 * kBlock);
    EXPECT_EQ(factory->created, 1);  // the spare one
    // Holding the pointer keeps this source alive, so the address comparison further down cannot
    // match a new object at the same place.
    const auto spare = source->GetTrackSources().front();
    // The tracks are requested as 3, 1 and the sources are still expected in the order 1, 3.
    source->DefineOutput(Output({3, 1}));
    EXPECT_EQ(factory->created, 2);
    EXPECT_EQ(SourceTracks(), (std::vector<std::int32_t>{1, 3}));
    EXPECT_EQ(source->GetTrackSources().front(), spare);  // the spare one serves track 1
    const auto track3 = source->GetTrackSources().back();

    // Narrowing the output drops the source of track 1 and keeps the one already serving track 3.
    // Repeating the same output afterwards creates nothing either.
    source->DefineOutput(Output({3}));
    EXPECT_EQ(SourceTracks(), (std::vector<std::int32_t>{3}));
    EXPECT_EQ(source->GetTrackSources().front(), track3);
    source->DefineOutput(Output({3}));
    EXPECT_EQ(factory->created, 2);
    ASSERT_EQ(source->GetSelectedMedia()->GetAudioInfoList().size(), 1u);
}

TEST_F(MultiTrackAudioSourceTest, AgreeingTracksPassThroughUntouched) {
    Open({{1, 0}, {2, 0}}, 3 * kBlock);
    source->DefineOutput(Output({2, 1}));
    const auto step = source->GetNextSample();
    const auto samples = step->GetAudioSampleList(nullptr, nullptr);
    ASSERT_EQ(samples.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        auto* track = dynamic_cast<FakeTrackSource*>(source->GetTrackSources()[i].get());
        // Equal pointers show that the very sample object of the track source was passed on.
        EXPECT_EQ(samples[i], track->lastDelivered->GetAudioSampleList(nullptr, nullptr).front());  // no copy
    }
    // One step was already taken above, so the remaining span starts at the second block.
    EXPECT_EQ(ReadToEnd(2), (std::pair<std::int64_t, std::int64_t>{kBlock, 3 * kBlock}));
    EXPECT_EQ(source->GetNextSample(), nullptr);
}

TEST_F(MultiTrackAudioSourceTest, OffsetTracksDeliverEachSampleOnceForwardAndAfterSeeks) {
    const std::int64_t end = 40 * kBlock + 700;
    Open({{1, 0}, {2, 10}, {4, 1333}}, end);
    source->DefineOutput(Output({4, 1, 2}));
    // The first common sample is 1333, the latest of the three offsets. What tracks 1 and 2 hold
    // before it is not delivered.
    EXPECT_EQ(ReadToEnd(3), (std::pair<std::int64_t, std::int64_t>{1333, end}));

    double seconds = 1.0;
    source->GotoTimeOffset(seconds);
    // Sample 48000 is the start of block 25 on track 1, while track 2 falls back to 46090 and
    // track 4 to 47413. The latest is 48000, so the request is met exactly.
    EXPECT_DOUBLE_EQ(seconds, 1.0);  // the latest position any track reached
    EXPECT_EQ(ReadToEnd(3), (std::pair<std::int64_t, std::int64_t>{48000, end}));

    seconds = 0.5;  // inside a block of every track; track 2 reaches furthest
    source->GotoTimeOffset(seconds);
    // Track 1 lands on 23040, track 2 on 23050 and track 4 on 22453, and reading resumes from the
    // latest of these.
    EXPECT_DOUBLE_EQ(seconds, (10 + 12 * kBlock) / 48000.0);
    EXPECT_EQ(ReadToEnd(3), (std::pair<std::int64_t, std::int64_t>{10 + 12 * kBlock, end}));

    // The earlier reads must leave no trace, so the span has to equal that of the first run.
    source->GotoStart();
    EXPECT_EQ(ReadToEnd(3), (std::pair<std::int64_t, std::int64_t>{1333, end}));
}

TEST_F(MultiTrackAudioSourceTest, StepsBackAreAlignedToo) {
    Open({{1, 0}, {2, 10}}, 10 * kBlock);
    source->DefineOutput(Output({1, 2}));
    // The raw blocks of the two tracks start 10 samples apart at any index, so equal limits after
    // a step back show that the source aligned them.
    for (int i = 0; i < 4; ++i) source->GetNextSample();
    const auto back = source->GetPrevSample()->GetAudioSampleList(nullptr, nullptr);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0]->GetTimeLimits().start, back[1]->GetTimeLimits().start);
    EXPECT_EQ(back[0]->GetTimeLimits().duration, back[1]->GetTimeLimits().duration);
    for (const auto& s : back) EXPECT_TRUE(HoldsItsSpan(*s, s->GetTrack()->GetTrackId()));
}

TEST_F(MultiTrackAudioSourceTest, LimitsResetsAndQuestions) {
    Open({{1, 0}, {2, 10}}, 10 * kBlock);
    source->DefineOutput(Output({1, 2}));
    const zok::TimeLimits limits = source->GetTimeLimits();
    // The limits describe the part the tracks share: it starts at the later offset, 10, and ends
    // with the medium, which leaves 19190 samples.
    EXPECT_EQ(limits.start, 10);
    EXPECT_EQ(limits.duration, 10 * kBlock - 10);
    EXPECT_TRUE(source->IsOpen());
    // Each fake reports both tracks, yet the combined output must list two and not four.
    EXPECT_EQ(source->GetDefaultOutput()->GetAudioInfoList().size(), 2u);
    source->Reset();
    for (const auto& s : source->GetTrackSources()) EXPECT_EQ(dynamic_cast<FakeTrackSource&>(*s).resets, 1);
    source->SetParameters(zok::CreateGenericParameters());
    EXPECT_EQ(source->GetContext(), nullptr);
    EXPECT_EQ(ErrorText([&] { source->GotoTime(zok::MediaTime(0, zok::TimeScale(1, kRate))); }),
              "The method or operation is not implemented.");
}

TEST_F(MultiTrackAudioSourceTest, WithoutTrackSources) {
    Open({{1, 0}}, kBlock);
    // An empty output gives up even the source that was created in advance, so the calls below run
    // with none at all.
    source->DefineOutput(zok::CreateInfoContainer());
    EXPECT_TRUE(source->GetTrackSources().empty());
    EXPECT_FALSE(source->IsOpen());
    double seconds = 3.0;
    source->GotoTimeOffset(seconds);
    // With no track to position, the seek reports -1 through its argument and does not throw.
    EXPECT_EQ(seconds, -1.0);
    EXPECT_EQ(source->GetNextSample(), nullptr);
    // Error texts are compared character by character, with the closing line break, so rewording a
    // message means changing the test too.
    EXPECT_EQ(ErrorText([&] { source->GetDefaultOutput(); }), "[no audio source] [ Condition is not false ]\n");
    EXPECT_EQ(ErrorText([&] { source->GetPrevSample(); }),
              "[Mutlti audio sync failed !!] [ value1 (0) is not != value2 (0) ]\n");
    EXPECT_EQ(ErrorText([&] { source->DefineOutput(nullptr); }),
              "[multi audio source init failed] [ Pointer is null ]\n");
    EXPECT_EQ(ErrorText([] { zok::CreateMultiTrackAudioSource(nullptr); }),
              "[multi audio source init failed] [ Pointer is null ]\n");
}

}  // namespace

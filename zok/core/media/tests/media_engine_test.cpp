#include "zok/core/media/media_engine.h"

#include "zok/core/media/tests/media_test_support.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zok;
using test::ErrorText;

std::shared_ptr<PCMAudioParameters> Pcm() {
    auto parameters = std::make_shared<PCMAudioParameters>();
    parameters->SetAudioSampleRate(48000);
    return parameters;
}

// Delivers one audio sample per container on its own track, `count` times.
class CountingSource final : public test::StillMediaSource {
public:
    CountingSource(int32_t trackId, int count) : track(test::MakeTrack(trackId, 1)), m_left(count) {}

    std::shared_ptr<const ISampleContainer> GetNextSample() override {
        ++reads;
        if (failAt == reads) throw std::runtime_error("source broke");
        if (m_left == 0) return nullptr;
        --m_left;
        auto container = CreateSampleContainer();
        container->AddSample(CreateAudioSample(Pcm(), CreateChannelInfo(track, {}), CreateBuffer(),
                                               TimeLimits(reads - 1, 1, 48000, 1)));
        return container;
    }
    std::shared_ptr<IInfoContainer> Accepting() const {
        auto infos = CreateInfoContainer();
        infos->AddInfo(CreateAudioInfo(Pcm(), CreateChannelInfo(track, {})));
        return infos;
    }

    void DefineOutput(std::shared_ptr<const IInfoContainer>) override {}
    std::shared_ptr<const ISampleContainer> GetPrevSample() override { return nullptr; }
    std::shared_ptr<IInfoContainer> GetDefaultOutput() override { return Accepting(); }
    std::shared_ptr<const IInfoContainer> GetSelectedMedia() override { return Accepting(); }

    std::shared_ptr<const ITrack> track;
    int reads = 0;
    int failAt = 0;

private:
    int m_left;
};

class RecordingSink final : public IMediaSink {
public:
    explicit RecordingSink(std::shared_ptr<const IInfoContainer> accepted) : m_accepted(std::move(accepted)) {}

    void PushSample(std::shared_ptr<const ISampleContainer> samples) override {
        ++pushes;
        if (failAt == pushes) throw std::logic_error("sink full");
        if (!samples) {
            ++emptyPushes;
            return;
        }
        for (const auto& sample : samples->GetAllAudioSamples()) tracks.push_back(sample->GetTrack()->GetTrackId());
    }
    void Flush() override {}
    void Reset() override {}
    std::shared_ptr<const IInfoContainer> GetAcceptedMedia() override { return m_accepted; }

    int pushes = 0;
    int emptyPushes = 0;
    int failAt = 0;
    std::vector<int32_t> tracks;  // of every sample received, in order

private:
    std::shared_ptr<const IInfoContainer> m_accepted;
};

struct Rig {
    std::shared_ptr<CountingSource> first = std::make_shared<CountingSource>(1, 2);
    std::shared_ptr<CountingSource> second = std::make_shared<CountingSource>(2, 3);
    std::shared_ptr<RecordingSink> firstSink = std::make_shared<RecordingSink>(first->Accepting());
    std::shared_ptr<RecordingSink> secondSink = std::make_shared<RecordingSink>(second->Accepting());
    std::shared_ptr<IMediaEngine> engine = CreateSimpleMediaEngine();

    Rig() {
        engine->AddSource(first);
        engine->AddSource(second);
        engine->AddSink(firstSink);
        engine->AddSink(secondSink);
    }
};

// Each sink gets its own source's media, pass after pass, until both ran
// dry; a sink whose source is at its end still gets a push of nothing.
TEST(SimpleMediaEngine, PumpsTwoSourcesIntoTwoSinksUntilDry) {
    Rig rig;
    EXPECT_FALSE(rig.engine->IsStopped());
    rig.engine->Run();
    EXPECT_TRUE(rig.engine->IsStopped());
    EXPECT_EQ(rig.firstSink->tracks, (std::vector<int32_t>{1, 1}));
    EXPECT_EQ(rig.secondSink->tracks, (std::vector<int32_t>{2, 2, 2}));
    EXPECT_EQ(rig.firstSink->pushes, 3);
    EXPECT_EQ(rig.firstSink->emptyPushes, 1);
    EXPECT_EQ(rig.secondSink->pushes, 3);
    // The fourth pass found both at their end.
    EXPECT_EQ(rig.first->reads, 4);
    EXPECT_EQ(rig.second->reads, 4);

    // Stopped: no further pass until the stop is cleared.
    rig.engine->Run();
    EXPECT_EQ(rig.first->reads, 4);
    rig.engine->ClearStop();
    rig.engine->Run();
    EXPECT_EQ(rig.first->reads, 5);
}

// A failure stops the engine and leaves Run with the original exception,
// also on a later Run, until the stop is cleared.
TEST(SimpleMediaEngine, ReportsAThrowingSinkOrSource) {
    Rig rig;
    rig.secondSink->failAt = 2;
    EXPECT_THROW(rig.engine->Run(), std::logic_error);
    EXPECT_TRUE(rig.engine->IsStopped());
    try {
        rig.engine->Run();
        ADD_FAILURE() << "a stopped engine with a failure returned normally";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "sink full");
    }
    EXPECT_EQ(rig.first->reads, 2);
    rig.engine->ClearStop();
    rig.engine->Run();
    EXPECT_EQ(rig.secondSink->tracks, (std::vector<int32_t>{2, 2}));  // the failed push lost nothing else

    Rig broken;
    broken.second->failAt = 1;
    EXPECT_EQ(ErrorText([&] { broken.engine->Run(); }), "source broke");
    EXPECT_TRUE(broken.engine->IsStopped());
    EXPECT_EQ(broken.firstSink->pushes, 0);
}

TEST(SimpleMediaEngine, SourcesSinksAndStop) {
    auto engine = CreateSimpleMediaEngine();
    engine->Run();  // nothing to pump
    EXPECT_TRUE(engine->IsStopped());

    Rig rig;
    rig.engine->RemoveSink(rig.firstSink);
    rig.engine->AddSource(rig.first);  // now listed twice
    rig.engine->RemoveSource(rig.first);
    rig.engine->Stop();
    rig.engine->Run();
    EXPECT_EQ(rig.second->reads, 0);
    rig.engine->ClearStop();
    rig.engine->Run();
    EXPECT_EQ(rig.first->reads, 0);
    EXPECT_EQ(rig.second->reads, 4);
    EXPECT_EQ(rig.firstSink->pushes, 0);
    EXPECT_EQ(rig.secondSink->pushes, 3);

    // Without sinks the sources are read to their end all the same.
    rig.engine->Clear();
    EXPECT_FALSE(rig.engine->IsStopped());
    auto third = std::make_shared<CountingSource>(3, 2);
    rig.engine->AddSource(third);
    rig.engine->Run();
    EXPECT_EQ(third->reads, 3);
    EXPECT_EQ(rig.second->reads, 4);
}

}  // namespace

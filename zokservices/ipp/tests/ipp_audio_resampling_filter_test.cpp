/*
 * Drives the filter made by zok::CreateIPPAudioResampling through its public calls and checks
 * sample counts, time stamps, signal quality and error texts. The helpers build one-channel float
 * input, configure a filter for a pair of rates and copy what a pull returns into plain values.
 * Each test pushes containers and then pulls until nothing comes, with Flush or Reset where the
 * end or restart of a stream matters. The filter holds back output until it has enough look-ahead,
 * so several tests need a second push before the first pull gives anything.
 */
#include "zokservices/ipp/IPPAudioResamplingFilter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zokservices/ipp/IppExports.h"

namespace {

using zok::test::ErrorText;

// The size of 4 bytes matches the factor 4 that Floats and Pull use between byte counts and float
// counts.
std::shared_ptr<zok::PCMAudioParameters> FloatParams(std::uint32_t rate) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetAudioSampleRate(rate);
    p->SetPCMType(zok::pcm_type_Float);
    p->SetSampleSize(4);
    return p;
}

// Input and output differ in track (1 and 7) and channel index (0 and 3), so a test can tell
// whether an output sample carries the configured output channel or merely the one that came in.
struct Infos {
    std::shared_ptr<zok::IInfoContainer> input = zok::CreateInfoContainer();
    std::shared_ptr<zok::IInfoContainer> output = zok::CreateInfoContainer();
    Infos(std::uint32_t inRate, std::uint32_t outRate) {
        input->AddInfo(zok::CreateAudioInfo(FloatParams(inRate), zok::CreateChannelInfo(zok::test::MakeTrack(1, 1), {0})));
        output->AddInfo(zok::CreateAudioInfo(FloatParams(outRate), zok::CreateChannelInfo(zok::test::MakeTrack(7, 1), {3})));
    }
};

// Keeps the order the filter needs: Initialize, then Configure, and only then samples.
std::shared_ptr<zok::IMediaFilter> Configured(std::uint32_t inRate, std::uint32_t outRate) {
    auto filter = zok::CreateIPPAudioResampling();
    filter->Initialize();
    Infos infos(inRate, outRate);
    filter->Configure(infos.input, infos.output);
    return filter;
}

// The time unit is one sample at the given rate, so start and duration are plain sample counts. An
// empty vector gives an empty buffer and a duration of 0, which Refusals uses as bad input.
std::shared_ptr<const zok::ISampleContainer> Floats(const std::vector<float>& v, std::int64_t start,
                                                    std::uint32_t rate) {
    auto buffer = v.empty() ? zok::CreateBuffer()
                            : zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(v.data()),
                                                static_cast<std::uint32_t>(v.size() * 4));
    auto container = zok::CreateSampleContainer();
    container->AddSample(zok::CreateAudioSample(FloatParams(rate), zok::CreateChannelInfo(zok::test::MakeTrack(1, 1), {0}),
                                                buffer, zok::TimeLimits(start, 1, rate, static_cast<std::int64_t>(v.size()))));
    return container;
}

// Holds copies, so the values stay valid after the filter's container is gone and a later pull
// cannot change them.
struct Pulled {
    zok::TimeLimits limits;
    std::vector<float> data;
    std::vector<std::int32_t> channels;
    std::uint32_t rate = 0;
};

// The one sample of a pulled container, or nothing.
bool Pull(zok::IMediaFilter& filter, Pulled& out) {
    // The container is local and is let go on return, so the filter is free to reuse that output
    // on the next pull. Tests that want to keep an output call PopSample themselves.
    const auto container = filter.PopSample();
    if (!container) return false;
    const auto samples = container->GetAllAudioSamples();
    EXPECT_EQ(samples.size(), 1u);
    const auto& s = samples.front();
    out.limits = s->GetTimeLimits();
    // The buffer size is in bytes: 7056 bytes make 1764 floats.
    out.data.resize(s->GetData()->GetDataSize() / 4);
    std::memcpy(out.data.data(), s->GetData()->GetInnerBuffer(), out.data.size() * 4);
    out.channels = s->GetChannelInfo()->GetChannels();
    out.rate = s->GetParameters()->GetAudioSampleRate();
    return true;
}

// The index first is counted from phase zero, so blocks made with consecutive values of first join
// without a jump. The phase is computed in double and narrowed to float only at the end; 1000 Hz
// at 48000 Hz repeats after 48 samples.
std::vector<float> Sine(double frequency, std::uint32_t rate, std::int64_t first, std::size_t count) {
    std::vector<float> v(count);
    for (std::size_t i = 0; i < count; ++i)
        v[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(first + std::int64_t(i)) / rate));
    return v;
}

// Chunks are as long as the first sample on the output rate, stamped on the
// output rate from its start, contiguous, and the signal is the exact sine at
// the output rate times the gain: no phase jump from one pull to the next.
TEST(IPPAudioResampling, ChunksAndSineAcrossPulls) {
    // The chunk is the push length on the output rate: 1920 * 44100 / 48000 = 1764, and 1280 *
    // 48000 / 32000 = 1920.
    struct Case {
        std::uint32_t inRate, outRate, pushLength, chunk;
    };
    for (const Case c : {Case{48000, 44100, 1920, 1764}, Case{44100, 48000, 1764, 1920}, Case{32000, 48000, 1280, 1920}}) {
        SCOPED_TRACE(std::to_string(c.inRate) + " -> " + std::to_string(c.outRate));
        auto filter = Configured(c.inRate, c.outRate);
        // A start other than zero shows that the time base is converted too: 96000 at 48000 Hz
        // must come out as 88200 at 44100 Hz.
        const std::int64_t firstStart = 2 * c.inRate;  // 2 s
        std::vector<float> got;
        std::int64_t expectedStart = 2 * c.outRate;
        int pulls = 0;
        // Counts pulls, not pushes, because the look-ahead keeps the output behind the input. The
        // counter pushed serves both as the sine's phase and as the offset of the time stamp.
        for (std::int64_t pushed = 0; pulls < 100; pushed += c.pushLength) {
            filter->PushSample(Floats(Sine(1000.0, c.inRate, pushed, c.pushLength), firstStart + pushed, c.inRate));
            Pulled p;
            while (Pull(*filter, p)) {
                ASSERT_EQ(p.data.size(), c.chunk);
                EXPECT_EQ(p.limits.start, expectedStart);
                EXPECT_EQ(p.limits.duration, c.chunk);
                EXPECT_EQ(p.limits.timeScale.numerator, 1u);
                EXPECT_EQ(p.limits.timeScale.denominator, c.outRate);
                EXPECT_EQ(p.rate, c.outRate);
                // Channel 3 comes from the output info; the pushed samples carry channel 0.
                EXPECT_EQ(p.channels, std::vector<std::int32_t>{3});
                expectedStart += c.chunk;
                got.insert(got.end(), p.data.begin(), p.data.end());
                ++pulls;
            }
        }
        // The sine starts abruptly after silence: leave out where that rings.
        constexpr std::size_t kSkip = 200;
        // Both sums run over the same samples, so their ratio is the signal-to-noise ratio without
        // dividing by a count.
        double signal = 0.0, noise = 0.0;
        for (std::size_t k = kSkip; k < got.size(); ++k) {
            // Output sample k lies k / outRate seconds after the first input sample, where the
            // sine has phase zero. A delay left in the filter would show up here as noise.
            const double exact = 0.98 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(k) / c.outRate);
            signal += exact * exact;
            noise += (exact - got[k]) * (exact - got[k]);
        }
        // 60 dB means that the error energy is below one millionth of the signal energy.
        EXPECT_GT(10.0 * std::log10(signal / noise), 60.0);
    }
}

// Nothing comes out while at most 130 input samples (history and look-ahead)
// are buffered; the 131st gives the first output sample, at the input start.
TEST(IPPAudioResampling, NullUpToTwiceTheHistory) {
    // Equal rates make one output sample stand for one input sample, so the count at which output
    // begins can be read directly.
    auto filter = Configured(48000, 48000);
    for (int i = 0; i < 65; ++i) {
        // Each push holds a single sample, which also makes the chunk length 1.
        filter->PushSample(Floats({0.5f}, 1000 + i, 48000));
        EXPECT_EQ(filter->PopSample(), nullptr) << "after " << i + 1 << " samples";
    }
    // The 66th push: 65 history zeros and 66 samples make 131.
    filter->PushSample(Floats({0.5f}, 1065, 48000));
    Pulled p;
    ASSERT_TRUE(Pull(*filter, p));
    EXPECT_EQ(p.limits.start, 1000);
    ASSERT_EQ(p.data.size(), 1u);
    // The window's leading half sees the zeros in front, which weigh little.
    EXPECT_NEAR(p.data[0], 0.98f * 0.5f, 0.03f);
}

// After Flush the rest comes in one shorter sample: all input converted, even
// a stream shorter than the look-ahead.
TEST(IPPAudioResampling, EndOfStreamDeliversTheTail) {
    struct Case {
        std::size_t total, pushLength;
        std::size_t expectedOutput;  // ceil(total * 441 / 480)
    };
    // The totals cover a stream with a short last push, one push shorter than a usual chunk, an
    // exact chunk, and a stream of 50 samples that is shorter than the 65 of look-ahead. For 10000
    // samples the exact length is 9187.5, rounded up to 9188.
    for (const Case c : {Case{10000, 1920, 9188}, Case{100, 100, 92}, Case{1920, 1920, 1764}, Case{50, 10, 46}}) {
        SCOPED_TRACE(c.total);
        auto filter = Configured(48000, 44100);
        std::size_t out = 0;
        std::int64_t nextStart = 0;
        Pulled p;
        // Each piece must begin where the one before ended, so a gap or overlap between the
        // regular chunks and the tail is caught.
        const auto take = [&] {
            EXPECT_EQ(p.limits.start, nextStart);
            EXPECT_EQ(static_cast<std::size_t>(p.limits.duration), p.data.size());
            nextStart += p.limits.duration;
            out += p.data.size();
        };
        for (std::size_t pushed = 0; pushed < c.total; pushed += c.pushLength) {
            filter->PushSample(Floats(std::vector<float>(std::min(c.pushLength, c.total - pushed), 0.25f),
                                      static_cast<std::int64_t>(pushed), 48000));
            while (Pull(*filter, p)) take();
        }
        // Without Flush the samples held for the look-ahead would stay inside; the very next pull
        // must deliver them.
        filter->Flush();
        ASSERT_TRUE(Pull(*filter, p));
        take();
        EXPECT_LE(p.data.size(), 1764u);
        EXPECT_EQ(out, c.expectedOutput);
        // The tail is delivered once, and afterwards nothing is buffered, which is what
        // IsSynchronous reports.
        EXPECT_EQ(filter->PopSample(), nullptr);
        EXPECT_TRUE(filter->IsSynchronous());
    }
}

TEST(IPPAudioResampling, ResetRestartsTheTimeBase) {
    auto filter = Configured(48000, 44100);
    EXPECT_FALSE(filter->IsSynchronous());  // history zeros are buffered from Configure on
    // Three pushes of 1920 are more than the first chunk needs, so input is still buffered when
    // Reset is called.
    for (int i = 0; i < 3; ++i) filter->PushSample(Floats(std::vector<float>(1920, 0.1f), 1920 * i, 48000));
    Pulled p;
    ASSERT_TRUE(Pull(*filter, p));
    EXPECT_EQ(p.limits.start, 0);

    filter->Reset();
    // Unlike the state right after Configure, no history is buffered here; it comes back with the
    // next push.
    EXPECT_TRUE(filter->IsSynchronous());
    EXPECT_EQ(filter->PopSample(), nullptr);
    // A new first sample: new start and new chunk length.
    filter->PushSample(Floats(std::vector<float>(960, 0.1f), 480000, 48000));
    EXPECT_FALSE(filter->IsSynchronous());
    // One push of 960 lacks the look-ahead for a whole chunk, so the second one is needed before
    // the pull.
    filter->PushSample(Floats(std::vector<float>(960, 0.1f), 480960, 48000));
    ASSERT_TRUE(Pull(*filter, p));
    // 480000 samples at 48000 Hz are 10 s, hence 441000, and 960 samples become 882. Values kept
    // from the old stream would give a chunk of 1764.
    EXPECT_EQ(p.limits.start, 441000);
    EXPECT_EQ(p.data.size(), 882u);
}

// Time scales of other units than one sample convert the same way.
TEST(IPPAudioResampling, StartAndChunkFromAnySecondsScale) {
    auto filter = zok::CreateIPPAudioResampling();
    filter->Initialize();
    Infos infos(48000, 44100);
    filter->Configure(infos.input, infos.output);
    const std::vector<float> silence(4800);
    // The two pushes follow each other without a gap, 100 ms apart; the second supplies the
    // look-ahead.
    for (std::int64_t start : {1500, 1600}) {
        auto buffer = zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(silence.data()), 4800 * 4);
        auto container = zok::CreateSampleContainer();
        // 1.5 s start, 0.1 s duration, in milliseconds.
        container->AddSample(zok::CreateAudioSample(FloatParams(48000),
                                                    zok::CreateChannelInfo(zok::test::MakeTrack(1, 1), {0}), buffer,
                                                    zok::TimeLimits(start, 1, 1000, 100)));
        filter->PushSample(container);
    }
    Pulled p;
    ASSERT_TRUE(Pull(*filter, p));
    // 1.5 s * 44100 = 66150 and 0.1 s * 44100 = 4410. Reading the millisecond values as sample
    // counts would give far smaller numbers.
    EXPECT_EQ(p.limits.start, 66150);
    EXPECT_EQ(p.data.size(), 4410u);
}

TEST(IPPAudioResampling, Refusals) {
    // Uses a new filter for each pair of parameters, so one refused configuration cannot affect
    // the next.
    const auto configure = [](std::shared_ptr<const zok::IAudioParameters> inParams,
                              std::shared_ptr<const zok::IAudioParameters> outParams) {
        auto filter = zok::CreateIPPAudioResampling();
        filter->Initialize();
        auto in = zok::CreateInfoContainer();
        auto out = zok::CreateInfoContainer();
        in->AddInfo(zok::CreateAudioInfo(inParams, zok::CreateChannelInfo(zok::test::MakeTrack(1, 1), {0})));
        out->AddInfo(zok::CreateAudioInfo(outParams, zok::CreateChannelInfo(zok::test::MakeTrack(1, 1), {0})));
        return ErrorText([&] { filter->Configure(in, out); });
    };
    // Output parameters that are not PCM are refused with the null pointer text.
    EXPECT_EQ(configure(FloatParams(48000), std::make_shared<zok::MpegAudioParameters>()),
              "[pcm decoder not correctly initialized] [ Pointer is null ]\n");
    // A result of 0 from rfind with position 0 means that the text starts with this prefix; the
    // values that follow are left open.
    EXPECT_EQ(configure(FloatParams(0), FloatParams(44100)).rfind("[ippsResamplePolyphaseFixedGetSize_32f failed] [ value1 (", 0), 0u);
    EXPECT_EQ(configure(FloatParams(48000), FloatParams(0)).rfind("[ippsResamplePolyphaseFixedGetSize_32f failed]", 0), 0u);

    auto filter = Configured(48000, 44100);
    EXPECT_EQ(ErrorText([&] { filter->PushSample(zok::CreateSampleContainer()); }),
              "[no audio sample to resample] [ Condition is not false ]\n");
    const std::string noDuration = ErrorText([&] { filter->PushSample(Floats({}, 0, 48000)); });
    EXPECT_NE(noDuration.find("has no duration"), std::string::npos) << noDuration;
    // Nothing was taken in: the stream starts normally afterwards.
    filter->PushSample(Floats(std::vector<float>(1920), 48000, 48000));
    filter->PushSample(Floats(std::vector<float>(1920), 49920, 48000));
    Pulled p;
    ASSERT_TRUE(Pull(*filter, p));
    // 48000 samples are 1 s, so the start is 44100. Had the refused sample with start 0 been taken
    // in, the time base would begin at 0.
    EXPECT_EQ(p.limits.start, 44100);

    // The proxy refuses work before Configure.
    auto fresh = zok::CreateIPPAudioResampling();
    fresh->Initialize();
    // Checks only that some error is raised, not its text.
    EXPECT_NE(ErrorText([&] { fresh->PopSample(); }), "<no error>");
}

}  // namespace

namespace {

// An output the caller still holds keeps its samples and times while later
// pulls go on (released ones are reused, which the sine test covers).
TEST(IPPAudioResampling, AHeldOutputIsNeverOverwritten) {
    auto filter = Configured(48000, 44100);
    std::shared_ptr<const zok::ISampleContainer> held;
    std::vector<float> heldData;
    zok::TimeLimits heldLimits;
    int later = 0;
    // Runs until three more outputs have come while the first is still held, so the filter has had
    // several chances to reuse it.
    for (std::int64_t pushed = 0; later < 3; pushed += 1920) {
        filter->PushSample(Floats(Sine(1000.0, 48000, pushed, 1920), pushed, 48000));
        while (auto c = filter->PopSample()) {
            if (!held) {
                held = c;
                const auto s = held->GetAllAudioSamples().front();
                heldLimits = s->GetTimeLimits();
                const auto* f = reinterpret_cast<const float*>(s->GetData()->GetInnerBuffer());
                // A deep copy is needed: comparing the held buffer with itself would prove
                // nothing.
                heldData.assign(f, f + s->GetData()->GetDataSize() / 4);
                continue;
            }
            // A different container alone is not enough, as it could share the held one's buffer;
            // the comparison after the loop covers that.
            EXPECT_NE(c, held);
            ++later;
        }
    }
    const auto s = held->GetAllAudioSamples().front();
    EXPECT_EQ(s->GetTimeLimits().start, heldLimits.start);
    EXPECT_EQ(s->GetTimeLimits().duration, heldLimits.duration);
    const auto* f = reinterpret_cast<const float*>(s->GetData()->GetInnerBuffer());
    EXPECT_TRUE(std::vector<float>(f, f + s->GetData()->GetDataSize() / 4) == heldData);
}

}  // namespace

namespace {

// A released output is reused, also for a tail after Flush longer than the
// chunk it was made for; every input sample's output arrives.
TEST(IPPAudioResampling, ReusedOutputTakesALongerTail) {
    auto filter = Configured(48000, 44100);
    std::size_t total = 0;
    Pulled p;
    std::size_t before = 0;
    for (int k = 0; k < 5; ++k) {
        filter->PushSample(Floats(Sine(1000.0, 48000, k * 1920, 1920), k * 1920, 48000));
        // Pulled after the first two pushes only: the rest stays for the tail.
        while (k < 2 && Pull(*filter, p)) total += p.data.size();
        if (k == 1) before = total;
    }
    // The second push completes the first chunk, so 1764 samples are out and the other three
    // pushes pile up.
    ASSERT_EQ(before, 1764u);
    filter->Flush();
    std::size_t tail = 0;
    // Adds up whatever number of pulls the rest takes and keeps the longest one.
    while (Pull(*filter, p)) {
        total += p.data.size();
        tail = std::max(tail, p.data.size());
    }
    EXPECT_GT(tail, 1764u);
    // 5 * 1920 = 9600 input samples make 8820 output samples; a difference of one is allowed for
    // rounding at the end.
    EXPECT_NEAR(double(total), 5 * 1764.0, 1.0);
}

}  // namespace

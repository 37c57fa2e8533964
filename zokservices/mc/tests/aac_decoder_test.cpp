/*
 * Drives the AAC decoder filter one push and one pull at a time and compares its float output with
 * a reference decode of the same stream. The fixture makes a stereo and a 5.1 stream once for the
 * whole suite; small helpers build the filter's settings, wrap frame bytes as input samples and
 * pick channels out of the output. Two rules run through the tests: the first frame after a start
 * or a Reset gives no output, and output times count on from the start of that dropped frame. The
 * rest covers channel selection, cut and refused input, and outputs the caller keeps.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/track.h"
#include "zokservices/mc/McExports.h"
#include "zokservices/mc/tests/aac_fixtures.h"

namespace {

using zok::test::ErrorText;

using aactest::Track;

// Input: one AAC info of CHANNELS channels at RATE; output: one float info
// per listed decoded channel (asked at another rate, which the filter replaces).
struct Infos {
    std::shared_ptr<zok::IInfoContainer> input = zok::CreateInfoContainer();
    std::shared_ptr<zok::IInfoContainer> output = zok::CreateInfoContainer();
    Infos(unsigned channels, unsigned rate, const std::vector<int>& outputs) {
        auto aac = std::make_shared<zok::AACAudioParameters>();
        aac->SetAudioSampleRate(rate);
        input->AddInfo(zok::CreateAudioInfo(aac, zok::CreateChannelInfo(Track(channels), {})));
        auto pcm = std::make_shared<zok::PCMAudioParameters>();
        // 8000 differs from both streams' rates, so CheckDecode's test of the output rate fails if
        // the filter merely hands back what was asked.
        pcm->SetAudioSampleRate(8000);
        pcm->SetPCMType(zok::pcm_type_Float);
        pcm->SetSampleSize(4);
        // The eight-channel track leaves room for an output index whatever the input count is. An
        // index may be listed more than once.
        for (int c : outputs) output->AddInfo(zok::CreateAudioInfo(pcm, zok::CreateChannelInfo(Track(8), {c})));
    }
};

// Wraps BYTES as one input sample. The duration says 1024 even when the bytes hold several frames,
// and the track says two channels even for the 5.1 stream, so tests using this helper cannot rely
// on either to describe the bytes. Null params mean AAC.
std::shared_ptr<zok::ISampleContainer> Sample(const std::string& bytes, std::int64_t start, unsigned rate,
                                              std::shared_ptr<zok::IAudioParameters> params = nullptr) {
    if (!params) params = std::make_shared<zok::AACAudioParameters>();
    auto buffer = zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    auto container = zok::CreateSampleContainer();
    container->AddSample(zok::CreateAudioSample(params, zok::CreateChannelInfo(Track(2), {}), buffer,
                                                zok::TimeLimits(start, 1, rate, 1024)));
    return container;
}

// The output sample carrying decoded channel c (the container keeps its own order).
std::shared_ptr<const zok::IAudioSample> ByChannel(const zok::ISampleContainer::AudioSamples& samples, int c) {
    // The whole channel list must equal {c}, so a sample that carries c among others does not
    // match. With duplicates the first one wins.
    for (const auto& s : samples)
        if (s->GetChannelInfo()->GetChannels() == std::vector<int32_t>{c}) return s;
    // ADD_FAILURE does not leave the function, so callers get a null pointer. Floats turns that
    // into an empty vector; CheckDecode asserts on it first.
    ADD_FAILURE() << "no output of channel " << c;
    return nullptr;
}

std::vector<float> Floats(const std::shared_ptr<const zok::IAudioSample>& s) {
    if (!s) return {};
    const auto* f = reinterpret_cast<const float*>(s->GetData()->GetInnerBuffer());
    // The length is taken from the sample's duration, one float per tick, and not from the size of
    // its buffer.
    return std::vector<float>(f, f + s->GetTimeLimits().duration);
}

// Channel c of frames [first, first + count) of ffmpeg's decode.
std::vector<float> Reference(const aactest::Stream& s, std::size_t first, std::size_t count, unsigned c) {
    // The reference is interleaved. For stereo with first 1, count 1 and c 1, k runs from 1024 to
    // 2047 and the indices from 2049 to 4095 in steps of two. Past the end of the reference the
    // result is just shorter.
    std::vector<float> out;
    for (std::size_t k = first * 1024; k < (first + count) * 1024 && k * s.channels + c < s.reference.size(); ++k)
        out.push_back(s.reference[k * s.channels + c]);
    return out;
}

std::shared_ptr<zok::IMediaFilter> Filter(const Infos& infos) {
    auto filter = zok::CreateAudioDecoderMCAAC();
    filter->Initialize();
    filter->Configure(infos.input, infos.output);
    return filter;
}

class Fixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Both Make calls take the folder, so it is made before the streams and deleted after
        // them.
        dir = new qvn::testsupport::TempDir("qvn-aacdec-");
        stereo = new aactest::Stream(aactest::Make(*dir, "stereo",
            "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*1000*t)|0.4*sin(2*PI*1500*t):s=48000:d=1'", 2, 48000));
        // Each channel has its own frequency, so channels that come out swapped fail the
        // comparison. The fourth tone is the lowest because that place in 5.1 is the low-frequency
        // channel.
        surround = new aactest::Stream(aactest::Make(*dir, "surround",
            "-f lavfi -i 'aevalsrc=0.5*sin(2*PI*440*t)|0.4*sin(2*PI*550*t)|0.3*sin(2*PI*660*t)|"
            "0.2*sin(2*PI*110*t)|0.4*sin(2*PI*880*t)|0.3*sin(2*PI*990*t):s=44100:c=5.1:d=1'", 6, 44100));
    }
    static void TearDownTestSuite() {
        delete stereo;
        delete surround;
        delete dir;
    }
    static qvn::testsupport::TempDir* dir;
    static aactest::Stream* stereo;
    static aactest::Stream* surround;
};
qvn::testsupport::TempDir* Fixtures::dir = nullptr;
aactest::Stream* Fixtures::stereo = nullptr;
aactest::Stream* Fixtures::surround = nullptr;

// Decodes every frame (ADTS or raw) and checks the times and the audio
// against ffmpeg's decode from the second frame on.
void CheckDecode(const aactest::Stream& s, bool raw) {
    // The ASSERT macros below return from this function only; the caller's loop goes on with the
    // next stream or form.
    SCOPED_TRACE(std::to_string(s.channels) + " channels at " + std::to_string(s.rate) + (raw ? " raw" : " ADTS"));
    ASSERT_GT(s.frames.size(), 10u);
    std::vector<int> outputs;
    for (unsigned c = 0; c < s.channels; ++c) outputs.push_back(int(c));
    Infos infos(s.channels, s.rate, outputs);
    auto filter = Filter(infos);
    std::vector<std::vector<float>> got(s.channels);
    // A start other than 0 shows that output times come from the input and are not counted from
    // zero.
    const std::int64_t start = 5000;
    std::int64_t expectedStart = start;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        filter->PushSample(Sample(raw ? s.Raw(i) : s.Frame(i), start + std::int64_t(i) * 1024, s.rate));
        auto out = filter->PopSample();
        if (i == 0) {
            // The first unit only primes the decoder. The second pull then carries the first
            // unit's start: unit 1 goes in at 6024 and its audio comes out marked 5000.
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        const auto samples = out->GetAllAudioSamples();
        ASSERT_EQ(samples.size(), s.channels);
        for (unsigned c = 0; c < s.channels; ++c) {
            const auto sample = ByChannel(samples, int(c));
            ASSERT_NE(sample, nullptr);
            const auto& limits = sample->GetTimeLimits();
            EXPECT_EQ(limits.start, expectedStart);
            EXPECT_EQ(limits.duration, 1024);
            EXPECT_EQ(limits.timeScale.denominator, s.rate);
            EXPECT_EQ(sample->GetParameters()->GetAudioSampleRate(), s.rate);
            const auto f = Floats(sample);
            got[c].insert(got[c].end(), f.begin(), f.end());
        }
        expectedStart += 1024;
    }
    for (unsigned c = 0; c < s.channels; ++c) {
        std::vector<float> want;
        // Skips the reference's first 1024 samples of each channel, the part that matches the
        // dropped frame. In stereo, channel 1 begins at index 2049.
        for (std::size_t i = 1024 * s.channels + c; i < s.reference.size(); i += s.channels) want.push_back(s.reference[i]);
        ASSERT_GE(want.size(), got[c].size()) << "channel " << c;
        // The reference may run longer than the output but not shorter; its tail is cut so that
        // both sides have one length.
        want.resize(got[c].size());
        EXPECT_GE(aactest::Snr(want, got[c]), 60.0) << "channel " << c;
    }
    filter->Close();
}

TEST_F(Fixtures, DecodesAdtsAndRawLikeFfmpegAfterTheFirstFrame) {
    // Two streams, each in both forms: four full decodes, each with a filter of its own.
    for (const aactest::Stream* s : {stereo, surround})
        for (bool raw : {false, true}) CheckDecode(*s, raw);
}

TEST_F(Fixtures, SeveralFramesInOneSampleComeOutTogether) {
    Infos infos(2, 48000, {0, 1});
    auto filter = Filter(infos);
    filter->PushSample(Sample(stereo->Frame(0), 0, 48000));
    EXPECT_EQ(filter->PopSample(), nullptr);
    // Three frames in one push must give a single output of 3072 samples per channel. Its start is
    // 0, that of the dropped frame, although this push says 1024.
    filter->PushSample(Sample(stereo->Frame(1) + stereo->Frame(2) + stereo->Frame(3), 1024, 48000));
    auto out = filter->PopSample();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetAllAudioSamples().size(), 2u);
    EXPECT_EQ(out->GetAllAudioSamples()[0]->GetTimeLimits().duration, 3 * 1024);
    EXPECT_EQ(out->GetAllAudioSamples()[0]->GetTimeLimits().start, 0);
}

TEST_F(Fixtures, OutputsPickDecodedChannelsAndStopAtTheInputCount) {
    struct Case {
        std::vector<int> outputs;
        std::size_t delivered;
    };
    // One output carrying channel 1; five outputs for a stereo stream give
    // two (the first two in the container's order, which keeps no order
    // within a track).
    const std::vector<Case> cases = {{{1}, 1}, {{0, 1, 0, 1, 0}, 2}};
    for (const auto& c : cases) {
        Infos infos(2, 48000, c.outputs);
        auto filter = Filter(infos);
        filter->PushSample(Sample(stereo->Frame(0), 0, 48000));
        // Pulls the empty result of the first frame, so that the next pull is the one with audio.
        filter->PopSample();
        filter->PushSample(Sample(stereo->Frame(1), 1024, 48000));
        auto out = filter->PopSample();
        ASSERT_NE(out, nullptr);
        const auto samples = out->GetAllAudioSamples();
        ASSERT_EQ(samples.size(), c.delivered);
        for (const auto& sample : samples) {
            const int ch = sample->GetChannelInfo()->GetChannels().at(0);
            if (c.outputs.size() == 1) {
                EXPECT_EQ(ch, 1);
            }
            // Each delivered sample is held against the reference of the channel it names, not of
            // its place in the list. The audio of the second push is frame 1 of the reference.
            EXPECT_GE(aactest::Snr(Reference(*stereo, 1, 1, unsigned(ch)), Floats(sample)), 60.0) << ch;
        }
    }
}

TEST_F(Fixtures, ChannelsBeyondTheConfiguredCountAreDropped) {
    // A 5.1 stream decoded by a filter set up for two channels.
    Infos infos(2, 44100, {0, 1});
    auto filter = Filter(infos);
    for (std::size_t i = 0; i < 3; ++i) {
        filter->PushSample(Sample(surround->Frame(i), std::int64_t(i) * 1024, 44100));
        auto out = filter->PopSample();
        if (i == 0) continue;
        ASSERT_NE(out, nullptr);
        const auto samples = out->GetAllAudioSamples();
        ASSERT_EQ(samples.size(), 2u);
        for (int c : {0, 1})
            EXPECT_GE(aactest::Snr(Reference(*surround, i, 1, c), Floats(ByChannel(samples, c))), 60.0)
                << "frame " << i << " channel " << c;
    }
}

TEST_F(Fixtures, ResetDropsTheNextFrameAgainAndTakesItsStart) {
    Infos infos(2, 48000, {0, 1});
    auto filter = Filter(infos);
    filter->PushSample(Sample(stereo->Frame(0), 0, 48000));
    EXPECT_EQ(filter->PopSample(), nullptr);
    filter->PushSample(Sample(stereo->Frame(1), 1024, 48000));
    EXPECT_NE(filter->PopSample(), nullptr);
    filter->Reset();
    // After the Reset, frame 5 is dropped as frame 0 was, yet its start of 90000 becomes the new
    // time base. Without the Reset the next output would have started at 1024.
    filter->PushSample(Sample(stereo->Frame(5), 90000, 48000));
    EXPECT_EQ(filter->PopSample(), nullptr);
    filter->PushSample(Sample(stereo->Frame(6), 91024, 48000));
    auto out = filter->PopSample();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetAllAudioSamples()[0]->GetTimeLimits().start, 90000);
}

TEST_F(Fixtures, ACutFrameGivesEmptyOutputAndKeepsTheStart) {
    Infos infos(2, 48000, {0, 1});
    auto filter = Filter(infos);
    filter->PushSample(Sample(stereo->Frame(0), 0, 48000));
    EXPECT_EQ(filter->PopSample(), nullptr);
    // Half a frame keeps its header but lacks the rest of its data.
    const std::string cut = stereo->Frame(1).substr(0, stereo->Frame(1).size() / 2);
    filter->PushSample(Sample(cut, 1024, 48000));
    auto out = filter->PopSample();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetAllAudioSamples().size(), 2u);
    // A frame that cannot be decoded gives one sample per output with no audio in it, not a null
    // pointer and not an exception.
    EXPECT_EQ(out->GetAllAudioSamples()[0]->GetTimeLimits().duration, 0);
    EXPECT_EQ(out->GetAllAudioSamples()[0]->GetTimeLimits().start, 0);
    filter->PushSample(Sample(stereo->Frame(2), 2048, 48000));
    out = filter->PopSample();
    ASSERT_NE(out, nullptr);
    // The output clock moves on by the audio handed out. The cut frame added none, so this frame
    // starts at 0 although its input says 2048.
    EXPECT_EQ(out->GetAllAudioSamples()[0]->GetTimeLimits().start, 0);
    EXPECT_EQ(out->GetAllAudioSamples()[0]->GetTimeLimits().duration, 1024);
}

TEST_F(Fixtures, RefusalsKeepTheSamplePending) {
    Infos infos(2, 48000, {0, 1});
    auto filter = Filter(infos);
    EXPECT_EQ(ErrorText([&] { filter->PushSample(zok::CreateSampleContainer()); }),
              "[] [ value1 (0) is not == value2 (1) ]\n");
    auto two = zok::CreateSampleContainer();
    // Puts two single-sample containers into one; the error text shows the count found and the
    // count wanted.
    for (auto& s : Sample(stereo->Frame(0), 0, 48000)->GetAllAudioSamples()) two->AddSample(s);
    for (auto& s : Sample(stereo->Frame(1), 0, 48000)->GetAllAudioSamples()) two->AddSample(s);
    EXPECT_EQ(ErrorText([&] { filter->PushSample(two); }), "[] [ value1 (2) is not == value2 (1) ]\n");

    // Another codec family is refused but kept: the pull then fails on it.
    auto pcm = std::make_shared<zok::PCMAudioParameters>();
    EXPECT_NE(ErrorText([&] { filter->PushSample(Sample(stereo->Frame(0), 0, 48000, pcm)); }).find("[not AAC audio data]"),
              std::string::npos);
    EXPECT_NE(ErrorText([&] { filter->PopSample(); }).find("[wrong parameters in AAC decoder input sample]"),
              std::string::npos);

    // In an ADTS stream, bytes without a sync word are refused on every
    // pull, until replaced.
    filter->PushSample(Sample(stereo->Frame(0), 0, 48000));
    EXPECT_EQ(filter->PopSample(), nullptr);
    // No byte here is 0xFF, with which an ADTS sync word begins, so a search through all 300 bytes
    // finds nothing.
    filter->PushSample(Sample(std::string(300, '\x12'), 1024, 48000));
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(ErrorText([&] { filter->PopSample(); }).find("[Could not find aac audio frame]"), std::string::npos);
    filter->PushSample(Sample(stereo->Frame(1), 1024, 48000));
    // Audio comes out at once: the refused bytes did not make the filter drop a first frame again.
    EXPECT_NE(filter->PopSample(), nullptr);
    EXPECT_EQ(filter->PopSample(), nullptr) << "nothing pending after a decoded sample";
}

}  // namespace

namespace {

// An output the caller still holds keeps its times while later frames are
// decoded (released ones are handed out again, which CheckDecode covers).
TEST_F(Fixtures, AHeldOutputKeepsItsTimes) {
    Infos infos(2, 48000, {0, 1});
    auto filter = Filter(infos);
    std::shared_ptr<const zok::ISampleContainer> held;
    for (std::size_t i = 0; i < 6; ++i) {
        filter->PushSample(Sample(stereo->Frame(i), std::int64_t(i) * 1024, 48000));
        auto out = filter->PopSample();
        // The pull at i 1 is the first with audio and starts at 0. Had its object been used again,
        // its start would show a later frame's time, such as 1024 for the next one.
        if (i == 1) held = out;
        if (i > 1) {
            EXPECT_NE(out, held);
        }
    }
    ASSERT_NE(held, nullptr);
    for (const auto& s : held->GetAllAudioSamples()) EXPECT_EQ(s->GetTimeLimits().start, 0);
}

}  // namespace

/*
 * Checks the factories that turn an input and an output container into a chain of configured media
 * filters, and the one that picks an audio analyser for a codec family. Helpers build the
 * containers. Some tests run the real filters, others inject a fake decoder through
 * AudioChainCreators so that the test decides which streams were decoded. The checks look at the
 * chain's length, the containers its filters hold and, for refusals, the whole error text. A
 * fake's produced streams must be set before CreateMediaFilter runs, because the chain is built
 * from them during that call.
 */
#include "zokservices/factory/MediaFilterFactories.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "zok/core/audio/audio_data_analyser.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/video_info.h"
#include "zok/core/params/video_parameters.h"
#include "zokservices/factory/FactoryExports.h"
#include "zokservices/factory/aac/AudioAnalyserAAC.h"
#include "zokservices/factory/tests/factory_test_support.h"

namespace {

using factorytest::FloatOutputs;
using factorytest::FloatPcm;
using zok::test::ErrorText;

// The audio containers here are all built on this one track, so their streams differ only in
// channel list and parameters.
const std::shared_ptr<const zok::ITrack> kTrack = zok::test::MakeTrack(3, 2);

// Parameters of the given family at the given rate. The rate is set whatever the family; the other
// fields are filled in only where the cast to a concrete parameter type succeeds, so a family
// matching neither cast keeps its defaults.
std::shared_ptr<zok::IAudioParameters> Family(zok::ACodecFamily family, std::uint32_t rate) {
    auto p = zok::CreateAudioParameters(family);
    p->SetAudioSampleRate(rate);
    if (auto pcm = std::dynamic_pointer_cast<zok::PCMAudioParameters>(p)) {
        pcm->SetPCMType(zok::pcm_type_Integer);
        // 24 bits fill exactly 3 bytes, so the depth and the sample size on the next line have to
        // change together.
        pcm->SetBitsDepth(24);
        pcm->SetSampleSize(3);
        pcm->SetEndianness(zok::endianness_Little);
        pcm->SetAudioMuxType(zok::audio_mux_type_Multi);
    }
    if (auto aac = std::dynamic_pointer_cast<zok::AACAudioParameters>(p)) aac->SetNumberOfChannelsPerPacket(2);
    return p;
}

// One audio stream per entry, each with an empty channel list. An empty vector gives an empty
// container, and the same pointer passed twice counts as two streams, which the refusal cases rely
// on. The encoder tests also use it to build output containers.
std::shared_ptr<zok::IInfoContainer> Inputs(std::vector<std::shared_ptr<zok::IAudioParameters>> params) {
    auto c = zok::CreateInfoContainer();
    for (auto& p : params) c->AddInfo(zok::CreateAudioInfo(p, zok::CreateChannelInfo(kTrack, {})));
    return c;
}

// A decoder that reports the streams it was built with and records its calls.
class FakeDecoder final : public zok::IMediaFilter {
public:
    // The streams the decoder claims to deliver, whatever Configure asked for. It starts as an
    // empty container, not null, so a test can add to it directly.
    std::shared_ptr<zok::IInfoContainer> produced = zok::CreateInfoContainer();
    std::vector<std::string> calls;
    // Both stay null until Configure; they keep the caller's own pointers so that a test can check
    // identity, not just equal content.
    std::shared_ptr<const zok::IInfoContainer> input, output;

    void PushSample(std::shared_ptr<const zok::ISampleContainer>) override {}
    std::shared_ptr<const zok::ISampleContainer> PopSample() override { return nullptr; }
    void Initialize() override { calls.push_back("Initialize"); }
    void Configure(std::shared_ptr<const zok::IInfoContainer> in, std::shared_ptr<const zok::IInfoContainer> out) override {
        calls.push_back("Configure");
        input = std::move(in);
        output = std::move(out);
    }
    std::shared_ptr<const zok::IInfoContainer> GetInputMedia() const override { return input; }
    // Answers produced and not the output given to Configure. That gap lets a test have 44100
    // decoded where 48000 was asked, which is what calls for a resampler.
    std::shared_ptr<const zok::IInfoContainer> GetOutputMedia() const override { return produced; }
    void Reset() override {}
    bool IsSynchronous() const override { return true; }
    void Flush() override {}
    void Close() override {}
};

// Creators for a chain with a fake decoder and a counted, real resampler. The object must outlive
// every use of its creators, because the resampler lambda writes to resamplers through this.
struct Injected {
    std::shared_ptr<FakeDecoder> decoder = std::make_shared<FakeDecoder>();
    int resamplers = 0;
    zok::AudioChainCreators Creators() {
        zok::AudioChainCreators c;
        // The family is ignored and the same decoder comes back each time, so a test can inspect
        // it through the decoder member after the chain is built.
        c.decoder = [d = decoder](zok::ACodecFamily) { return d; };
        // The default creator has to be copied before the next statement replaces it, as the
        // counting lambda still calls it to get a working filter.
        auto real = c.resampler;
        c.resampler = [this, real] {
            ++resamplers;
            return real();
        };
        return c;
    }
};

TEST(AudioDecoderFactory, ChainsTheDecoderThenOneResamplerPerStreamOfAnotherRate) {
    // PCM at the rate asked: the decoder alone.
    auto factory = zok::CreateAudioDecoderFactory();
    auto pcm = factory->CreateMediaFilter(Inputs({Family(zok::ACodecFamily_PCM, 48000)}), FloatOutputs(kTrack, {0, 1}, 48000));
    ASSERT_EQ(pcm.size(), 1u);
    // Two streams but one filter: the chain's length counts filters, not streams.
    EXPECT_EQ(pcm[0]->GetOutputMedia()->GetAudioInfoList().size(), 2u);

    // AAC at 44.1 kHz asked as one 48 kHz channel: the decoder, then a
    // resampler from the decoder's stream to the stream asked for.
    const auto wanted = FloatOutputs(kTrack, {1}, 48000);
    auto aac = factory->CreateMediaFilter(Inputs({Family(zok::ACodecFamily_AAC, 44100)}), wanted);
    ASSERT_EQ(aac.size(), 2u);
    const auto decoded = aac[0]->GetOutputMedia()->GetAudioInfoList();
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_EQ(decoded[0]->GetParameters()->GetAudioSampleRate(), 44100u);
    const auto from = aac[1]->GetInputMedia()->GetAudioInfoList();
    const auto to = aac[1]->GetOutputMedia()->GetAudioInfoList();
    ASSERT_EQ(from.size(), 1u);
    ASSERT_EQ(to.size(), 1u);
    // These compare pointers: the resampler is wired to the very stream objects of the decoder and
    // of the caller, so a copy with equal values would fail here.
    EXPECT_EQ(from[0], decoded[0]);
    EXPECT_EQ(to[0], wanted->GetAudioInfoList()[0]);

    // Two decoded streams at (48000, 44100) asked at 48000 each: one
    // resampler, for the second; the decoder saw the caller's containers.
    Injected two;
    // Stream 0 already has the rate asked for and stream 1 does not, so just stream 1 needs
    // converting.
    two.decoder->produced = FloatOutputs(kTrack, {0}, 48000);
    two.decoder->produced->AddInfo(zok::CreateAudioInfo(FloatPcm(44100), zok::CreateChannelInfo(kTrack, {1})));
    const auto in = Inputs({Family(zok::ACodecFamily_AAC, 48000)});
    const auto out = FloatOutputs(kTrack, {0, 1}, 48000);
    auto chain = zok::AudioDecoderFactory(two.Creators()).CreateMediaFilter(in, out);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0], two.decoder);
    // Exact comparison of the list: Initialize has to come before Configure, and each runs once.
    EXPECT_EQ(two.decoder->calls, (std::vector<std::string>{"Initialize", "Configure"}));
    EXPECT_EQ(two.decoder->input, in);
    EXPECT_EQ(two.decoder->output, out);
    EXPECT_EQ(two.resamplers, 1);
    // Streams are paired by position: decoded stream 1 feeds requested stream 1, although the
    // resampler is filter 1 of the chain only because stream 0 needed none.
    EXPECT_EQ(chain[1]->GetInputMedia()->GetAudioInfoList()[0], two.decoder->produced->GetAudioInfoList()[1]);
    EXPECT_EQ(chain[1]->GetOutputMedia()->GetAudioInfoList()[0], out->GetAudioInfoList()[1]);
}

TEST(AudioDecoderFactory, Refusals) {
    auto factory = zok::CreateAudioDecoderFactory();
    const auto pcm = Family(zok::ACodecFamily_PCM, 48000);
    const auto out = FloatOutputs(kTrack, {0}, 48000);
    // The expected text is the complete message, final newline included. In the count checks
    // value1 is the number of streams found and value2 the number required, so two inputs read
    // "value1 (2)" against "value2 (1)".
    struct Case {
        const char* name;
        std::shared_ptr<zok::IInfoContainer> input;
        std::string text;
    } cases[] = {
        {"no input", Inputs({}), "[bad audio input] [ value1 (0) is not == value2 (1) ]\n"},
        {"two inputs", Inputs({pcm, pcm}), "[bad audio input] [ value1 (2) is not == value2 (1) ]\n"},
        {"MP3", Inputs({Family(zok::ACodecFamily_MP3, 48000)}), "[Unsupported codec family] \n"},
        {"undefined", Inputs({Family(zok::ACodecFamily_Undefined, 48000)}), "[Unsupported codec family] \n"},
        {"Dolby E", Inputs({Family(zok::ACodecFamily_DolbyE, 48000)}), "[Unsupported codec family] \n"},
    };
    for (const auto& c : cases) {
        // Adds the case's name to a failure, since all cases share the one expectation below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorText([&] { factory->CreateMediaFilter(c.input, out); }), c.text);
    }

    // Two decoded streams against one requested: decoded count first.
    Injected two;
    two.decoder->produced = FloatOutputs(kTrack, {0, 1}, 48000);
    EXPECT_EQ(ErrorText([&] { zok::AudioDecoderFactory(two.Creators()).CreateMediaFilter(Inputs({pcm}), out); }),
              "[error in CreateMediaFilter Audio] [ value1 (2) is not == value2 (1) ]\n");

    // Only the first decoded stream is checked for PCM.
    Injected coded;
    // A single stream, like the single one requested, gets past the count check, so the codec
    // check is the one that refuses.
    coded.decoder->produced = zok::CreateInfoContainer();
    coded.decoder->produced->AddInfo(zok::CreateAudioInfo(Family(zok::ACodecFamily_AAC, 48000), zok::CreateChannelInfo(kTrack, {0})));
    EXPECT_EQ(ErrorText([&] { zok::AudioDecoderFactory(coded.Creators()).CreateMediaFilter(Inputs({pcm}), out); }),
              "[bad audio output codec (must be pcm)] [ value1 (6) is not == value2 (2) ]\n");
    Injected second;
    second.decoder->produced = FloatOutputs(kTrack, {0}, 48000);
    second.decoder->produced->AddInfo(zok::CreateAudioInfo(Family(zok::ACodecFamily_AAC, 48000), zok::CreateChannelInfo(kTrack, {1})));
    // The AAC stream sits in second place and is let through. Both streams are at 48000 as
    // requested, so no resampler joins and the chain holds the decoder alone.
    EXPECT_EQ(zok::AudioDecoderFactory(second.Creators()).CreateMediaFilter(Inputs({pcm}), FloatOutputs(kTrack, {0, 1}, 48000)).size(), 1u);

    // A resampler creator that gives nothing.
    Injected none;
    // 44100 against the 48000 requested forces a resampler to be asked for; with equal rates the
    // creator below would not matter.
    none.decoder->produced = FloatOutputs(kTrack, {0}, 44100);
    auto creators = none.Creators();
    creators.resampler = [] { return std::shared_ptr<zok::IMediaFilter>(); };
    EXPECT_EQ(ErrorText([&] { zok::AudioDecoderFactory(creators).CreateMediaFilter(Inputs({pcm}), out); }),
              "[audio resampler not created] [ Pointer is null ]\n");
}

// A container with count video streams, none when count is 0. The streams share one parameter
// object, while each gets a track of its own.
std::shared_ptr<zok::IInfoContainer> Video(zok::VCodecFamily family, int count = 1) {
    auto c = zok::CreateInfoContainer();
    auto p = zok::CreateVideoParameters(family);
    p->SetVideoSystem(VrkTbx::VS_PAL);
    for (int i = 0; i < count; ++i)
        c->AddInfo(zok::CreateVideoInfo(p, zok::CreateChannelInfo(zok::test::MakeTrack(1, 1, zok::kContentVideo), {0})));
    return c;
}

// Both factories answer with a single filter, already configured. The video decoder factory is
// tested on the number and family of its inputs, the audio encoder factory on those of its
// outputs.
TEST(VideoAndEncoderFactories, OneConfiguredFilterOrTheRefusal) {
    auto video = zok::CreateVideoDecoderFactory();
    auto raw = zok::CreateInfoContainer();
    raw->AddInfo(zok::CreateVideoInfo(std::make_shared<zok::RawVideoParameters>(),
                                      zok::CreateChannelInfo(zok::test::MakeTrack(1, 1, zok::kContentVideo), {0})));
    const auto h264 = Video(zok::VCodecFamily_H264);
    auto decoders = video->CreateMediaFilter(h264, raw);
    ASSERT_EQ(decoders.size(), 1u);
    EXPECT_EQ(decoders[0]->GetInputMedia()->GetVideoInfoList().size(), 1u);
    // The output stays valid in these refusals, so the input alone causes them: first the wrong
    // number of streams, then a family that is not supported.
    EXPECT_EQ(ErrorText([&] { video->CreateMediaFilter(Video(zok::VCodecFamily_H264, 0), raw); }),
              "[bad video input] [ value1 (0) is not == value2 (1) ]\n");
    EXPECT_EQ(ErrorText([&] { video->CreateMediaFilter(Video(zok::VCodecFamily_H264, 2), raw); }),
              "[bad video input] [ value1 (2) is not == value2 (1) ]\n");
    EXPECT_EQ(ErrorText([&] { video->CreateMediaFilter(Video(zok::VCodecFamily_Mpeg2), raw); }),
              "[Unsupported codec family] \n");

    auto encoder = zok::CreateAudioEncoderFactory();
    auto aacOut = zok::CreateInfoContainer();
    aacOut->AddInfo(zok::CreateAudioInfo(Family(zok::ACodecFamily_AAC, 48000), zok::CreateChannelInfo(kTrack, {0, 1})));
    const auto pcmIn = Inputs({Family(zok::ACodecFamily_PCM, 48000)});
    auto encoders = encoder->CreateMediaFilter(pcmIn, aacOut);
    ASSERT_EQ(encoders.size(), 1u);
    // The filter reports the AAC stream it was asked for, which shows that it was configured and
    // not merely created.
    EXPECT_EQ(encoders[0]->GetOutputMedia()->GetAudioInfoList().at(0)->GetParameters()->GetAudioCodecFamily(),
              zok::ACodecFamily_AAC);
    const auto mpegOut = Inputs({Family(zok::ACodecFamily_Mpeg, 48000)});
    // Inputs builds the requested output here. The PCM source is the same one that succeeded
    // above, so the refusal comes from the output family.
    EXPECT_EQ(ErrorText([&] { encoder->CreateMediaFilter(pcmIn, Inputs({Family(zok::ACodecFamily_PCM, 48000)})); }),
              "[Unsupported codec family] \n");
    EXPECT_EQ(ErrorText([&] { encoder->CreateMediaFilter(pcmIn, Inputs({Family(zok::ACodecFamily_MP3, 48000)})); }),
              "[Unsupported codec family] \n");
    EXPECT_EQ(ErrorText([&] { encoder->CreateMediaFilter(pcmIn, Inputs({})); }),
              "[bad audio output] [ value1 (0) is not == value2 (1) ]\n");
}

// A family without an analyser yields a null pointer, not an error as in the filter factories, so
// callers have to test the result.
TEST(AudioDataAnalyserFactory, AnalyserByFamilyOrNone) {
    auto factory = zok::CreateAudioDataAnalyserFactory();
    struct Case {
        zok::ACodecFamily family;
        // Receives null when there is no analyser. A dynamic_cast of null is null again, so a
        // missing analyser fails its row instead of crashing the test.
        std::function<bool(const zok::IAudioDataAnalyser*)> is;
    } cases[] = {
        {zok::ACodecFamily_PCM, [](auto* a) { return dynamic_cast<const zok::AudioDataAnalyserPCM*>(a) != nullptr; }},
        {zok::ACodecFamily_ALaw, [](auto* a) { return dynamic_cast<const zok::AudioDataAnalyserALaw*>(a) != nullptr; }},
        // zokAudioDecoderMpeg's class is not visible outside its library.
        {zok::ACodecFamily_Mpeg, [](auto* a) { return a != nullptr; }},
        {zok::ACodecFamily_AAC, [](auto* a) { return dynamic_cast<const zok::AudioAnalyserAAC*>(a) != nullptr; }},
        {zok::ACodecFamily_Undefined, [](auto* a) { return a == nullptr; }},
        {zok::ACodecFamily_MP3, [](auto* a) { return a == nullptr; }},
        {zok::ACodecFamily_DolbyE, [](auto* a) { return a == nullptr; }},
        {static_cast<zok::ACodecFamily>(8), [](auto* a) { return a == nullptr; }},
    };
    // The temporary that owns the analyser lives until the end of the full expression, so the raw
    // pointer is valid while the predicate runs. The family's number is printed when a row fails.
    for (const auto& c : cases) EXPECT_TRUE(c.is(factory->CreateAnalyser(c.family).get())) << int(c.family);
}

}  // namespace

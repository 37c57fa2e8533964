/*
 * Drives the PCM decoder, the A-law decoder and the resampling filter through the common media
 * filter calls: Initialize, Configure, PushSample, PopSample, Reset and Close. The helpers build
 * input and output infos, pushed samples and predictable 16-bit frames, so that expected floats
 * can be worked out by hand. Refusals are compared with the full error text, which fixes both the
 * check that fires and the values it saw. The A-law tests also use ffmpeg as a reference, so they
 * need it to run.
 */
#include "zok/core/audio/audio_decoder_alaw.h"
#include "zok/core/audio/audio_decoder_pcm.h"
#include "zok/core/audio/audio_resampling_filter.h"

#include "zok/core/audio/tests/audio_fixtures.h"
#include "zok/core/audio/tests/audio_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zok::test;

// Sets the fields that CreateDecoderPcmToFloat looks at; together they select the interleaved
// little-endian 16-bit converter. Tests copy the result and change one or two fields to reach
// other branches.
std::shared_ptr<zok::PCMAudioParameters> S16Interleaved(std::uint32_t rate = 48000) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetPCMType(zok::pcm_type_Integer);
    p->SetBitsDepth(16);
    p->SetSampleSize(2);
    p->SetEndianness(zok::endianness_Little);
    p->SetAudioMuxType(zok::audio_mux_type_Multi);
    p->SetAudioSampleRate(rate);
    return p;
}

std::shared_ptr<zok::IAudioParameters> ALaw(std::uint32_t rate = 8000) {
    auto p = std::make_shared<zok::ALawAudioParameters>();
    p->SetAudioSampleRate(rate);
    return p;
}

// One shared object for the helpers below. The first decoder test compares the track of each
// output sample with this very pointer.
const std::shared_ptr<const zok::ITrack> kTrack = AudioTrack(5, 8);

// Adds one info per channel list, so two lists make two inputs while one list with two entries
// makes a single two-channel input.
std::shared_ptr<zok::IInfoContainer> Infos(std::shared_ptr<const zok::IAudioParameters> parameters,
                                           const std::vector<std::vector<std::int32_t>>& channelLists,
                                           const std::shared_ptr<const zok::ITrack>& track = kTrack) {
    auto c = zok::CreateInfoContainer();
    for (const auto& channels : channelLists) c->AddInfo(zok::CreateAudioInfo(parameters, zok::CreateChannelInfo(track, channels)));
    return c;
}

// One float output info per listed channel.
std::shared_ptr<zok::IInfoContainer> FloatOutputs(const std::vector<std::int32_t>& channels, std::uint32_t rate = 48000) {
    auto c = zok::CreateInfoContainer();
    for (auto ch : channels) c->AddInfo(zok::CreateAudioInfo(FloatPcm(rate), zok::CreateChannelInfo(kTrack, {ch})));
    return c;
}

// Wraps the bytes as a single sample on kTrack. Duration is passed on unchecked against the bytes,
// which lets tests push samples that are too short or have a negative duration.
std::shared_ptr<zok::ISampleContainer> Pushed(std::shared_ptr<zok::IAudioParameters> parameters,
                                              std::vector<std::int32_t> channels, const std::vector<std::uint8_t>& bytes,
                                              std::int64_t start, std::int64_t duration) {
    // With no bytes the sample gets a fresh buffer without data instead of a copy of nothing.
    auto buffer = bytes.empty() ? zok::CreateBuffer() : zok::CreateBuffer(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    auto c = zok::CreateSampleContainer();
    c->AddSample(zok::CreateAudioSample(std::move(parameters), zok::CreateChannelInfo(kTrack, channels), buffer,
                                        zok::TimeLimits(start, 1, 48000, duration)));
    return c;
}

// Interleaved 16-bit little-endian frames: channel c of frame k is 100 * c + k.
std::vector<std::uint8_t> S16Frames(std::uint32_t channels, std::uint32_t frames, int base = 0) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t k = 0; k < frames; ++k)
        for (std::uint32_t c = 0; c < channels; ++c) {
            // The base is added to each value, which lets a test tell two pushes apart: with base
            // 2000, channel 1 of frame 0 is 2100, stored as 0x34 0x08.
            const auto v = static_cast<std::uint16_t>(base + 100 * static_cast<int>(c) + static_cast<int>(k));
            bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    return bytes;
}

// Configure is valid only after Initialize, and pushes only after Configure.
std::shared_ptr<zok::IMediaFilter> ReadyPcm(std::shared_ptr<const zok::IInfoContainer> in,
                                            std::shared_ptr<const zok::IInfoContainer> out) {
    auto filter = zok::CreateAudioDecoderPCM();
    filter->Initialize();
    filter->Configure(std::move(in), std::move(out));
    return filter;
}

TEST(AudioDecoderPCM, SelectedChannelsComeOutAsFloatSamplesAtTheInputRate) {
    // The input carries track channels 4 to 7, and the outputs ask for 6, 4 and 6 again: out of
    // order and with a duplicate, but no more outputs than input channels.
    auto filter = ReadyPcm(Infos(S16Interleaved(44100), {{4, 5, 6, 7}}), FloatOutputs({6, 4, 6}));
    EXPECT_TRUE(filter->IsSynchronous());
    const auto outputs = filter->GetOutputMedia()->GetAudioInfoList();
    ASSERT_EQ(outputs.size(), 3u);
    EXPECT_EQ(outputs[0]->GetParameters()->GetAudioSampleRate(), 44100u);  // not the requested 48000
    EXPECT_EQ(filter->GetInputMedia()->GetAudioInfoList().size(), 1u);

    // S16Frames counts its channels from 0, so its channel 0 is track channel 4 here.
    filter->PushSample(Pushed(S16Interleaved(44100), {4, 5, 6, 7}, S16Frames(4, 10), 1000, 10));
    const auto out = filter->PopSample()->GetAudioSampleList(nullptr, nullptr);
    ASSERT_EQ(out.size(), 3u);  // in track order: channel 4, then the two of channel 6
    EXPECT_EQ(out[0]->GetChannelInfo()->GetChannels(), (std::vector<std::int32_t>{4}));
    for (const auto& s : out) {
        const std::int32_t ch = s->GetChannelInfo()->GetChannels().front();
        const std::vector<float> values = FloatsOf(*s);
        ASSERT_EQ(values.size(), 10u);
        // Subtracting 4 turns the track channel into the column of the test data: channel 6 at
        // frame 3 is 203 / 32768. Small integers over a power of two are exact in float, so plain
        // equality holds.
        for (int k = 0; k < 10; ++k) EXPECT_EQ(values[k], (100 * (ch - 4) + k) / 32768.0f) << ch << " " << k;
        EXPECT_EQ(s->GetTimeLimits().start, 1000);
        EXPECT_EQ(s->GetTimeLimits().duration, 10);
        const auto* p = dynamic_cast<const zok::PCMAudioParameters*>(s->GetParameters().get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetPCMType(), zok::pcm_type_Float);
        EXPECT_EQ(s->GetTrack(), kTrack);
    }
    EXPECT_EQ(out[1]->GetData(), out[2]->GetData());  // the same decode buffer

    EXPECT_EQ(filter->PopSample(), nullptr);  // one pull per push
}

TEST(AudioDecoderPCM, OnlyTheLastOfTwoPushesIsDecodedAndRefusedPushesAreNotKept) {
    auto filter = ReadyPcm(Infos(S16Interleaved(), {{0, 1}}), FloatOutputs({1}));
    // A configured filter with nothing pushed answers null, not an error.
    EXPECT_EQ(filter->PopSample(), nullptr);
    // The two pushes differ in base and start time, so the later checks can tell which one was
    // decoded.
    filter->PushSample(Pushed(S16Interleaved(), {0, 1}, S16Frames(2, 4, 1000), 0, 4));
    filter->PushSample(Pushed(S16Interleaved(), {0, 1}, S16Frames(2, 4, 2000), 4, 4));

    auto twoSamples = Pushed(S16Interleaved(), {0, 1}, S16Frames(2, 4), 0, 4);
    twoSamples->AddSample(zok::CreateAudioSample(S16Interleaved(), zok::CreateChannelInfo(AudioTrack(9, 2), {0, 1}),
                                                 zok::CreateBuffer(), zok::TimeLimits()));
    const std::string state = "[Wrong state";
    struct Row {
        std::shared_ptr<const zok::ISampleContainer> samples;
        std::string text;
    };
    // The type codes in the texts are 7 for A-law and 2 for PCM. In the size row, 3 frames * 2
    // channels * 2 bytes give 12 bytes, while a duration of 4 needs 16.
    const Row rows[] = {
        {twoSamples, "[] [ value1 (2) is not == value2 (1) ]\n"},
        {zok::CreateSampleContainer(), "[] [ value1 (0) is not == value2 (1) ]\n"},
        {Pushed(ALaw(), {0, 1}, S16Frames(2, 4), 0, 4), "[not audio pcm data] [ value1 (7) is not == value2 (2) ]\n"},
        {Pushed(S16Interleaved(), {0}, S16Frames(1, 4), 0, 4),
         "[channel count of the pushed sample] [ value1 (1) is not == value2 (2) ]\n"},
        {Pushed(S16Interleaved(), {0, 1}, S16Frames(2, 3), 0, 4),
         "[data size of the pushed sample] [ value1 (12) is not >= value2 (16) ]\n"},
        {Pushed(S16Interleaved(), {0, 1}, {}, 0, -1),
         "[duration of the pushed sample] [ value1 (-1) is not >= value2 (0) ]\n"},
    };
    // These pushes are refused while the second good sample is still waiting, so a refusal that
    // cleared or replaced it would show up in the pop below.
    for (const Row& r : rows) EXPECT_EQ(ErrorText([&] { filter->PushSample(r.samples); }), r.text);

    const auto out = filter->PopSample()->GetAudioSampleList(nullptr, nullptr);
    ASSERT_EQ(out.size(), 1u);
    // Start 4 and the value 2000 + 100 * 1 + 0 both belong to the second push.
    EXPECT_EQ(out[0]->GetTimeLimits().start, 4);
    EXPECT_EQ(FloatsOf(*out[0])[0], 2100 / 32768.0f);
}

TEST(AudioDecoderPCM, ConfigurationIsChecked) {
    auto twoInputs = Infos(S16Interleaved(), {{0}, {1}});
    auto pcm16 = std::make_shared<zok::PCMAudioParameters>(*S16Interleaved());
    // A sample size of 4 passes the output size check, so the check for float type is the one that
    // fires. The plain 16-bit copy above stops at the size check.
    auto int32 = std::make_shared<zok::PCMAudioParameters>(*S16Interleaved());
    int32->SetSampleSize(4);
    // Stereo pairs with three channels leave a remainder of 1. The text is that of the converter's
    // own check, and it is expected at Configure, before any data arrives.
    auto pairs = std::make_shared<zok::PCMAudioParameters>(*S16Interleaved());
    pairs->SetAudioMuxType(zok::audio_mux_type_Stereo);
    // Planar big-endian 16-bit has an empty slot in the converter table, so Pick throws.
    auto be16planar = std::make_shared<zok::PCMAudioParameters>(*S16Interleaved());
    be16planar->SetEndianness(zok::endianness_Big);
    be16planar->SetAudioMuxType(zok::audio_mux_type_None);
    // A track without channels and an empty list give an input that selects nothing.
    auto noChannels = zok::CreateInfoContainer();
    noChannels->AddInfo(zok::CreateAudioInfo(S16Interleaved(), zok::CreateChannelInfo(AudioTrack(3, 0), {})));
    struct Row {
        std::shared_ptr<const zok::IInfoContainer> in, out;
        std::string text;
    };
    // Each row breaks one rule, and its text shows which check comes first. Three outputs for two
    // input channels are refused although channels 0 and 1 both exist, so duplicates count towards
    // the limit.
    const Row rows[] = {
        {twoInputs, FloatOutputs({0}), "[Bad target content in audio pcm decoder] [ value1 (2) is not == value2 (1) ]\n"},
        {zok::CreateInfoContainer(), FloatOutputs({0}),
         "[Bad target content in audio pcm decoder] [ value1 (0) is not == value2 (1) ]\n"},
        {Infos(S16Interleaved(), {{0, 1}}), Infos(FloatPcm(), {{0, 1}}),
         "[bad config nchannels] [ value1 (2) is not == value2 (1) ]\n"},
        {Infos(S16Interleaved(), {{0, 1}}), Infos(pcm16, {{0}}), "[bad config sample size] [ value1 (2) is not == value2 (4) ]\n"},
        {Infos(S16Interleaved(), {{0, 1}}), Infos(int32, {{0}}),
         "[bad config pcm type is not float] [ value1 (1) is not == value2 (2) ]\n"},
        {Infos(S16Interleaved(), {{0, 1}}), Infos(ALaw(48000), {{0}}), "[bad config] [ Pointer is null ]\n"},
        {Infos(S16Interleaved(), {{0, 1}}), FloatOutputs({0, 1, 0}),
         "[can not output more channels than we have in input] [ value1 (3) is not <= value2 (2) ]\n"},
        {noChannels, FloatOutputs({0}), "[no channels selected] [ value1 (0) is not > value2 (0) ]\n"},
        {Infos(S16Interleaved(), {{0, 1}}), FloatOutputs({3}), "[output channel is not carried by the input] [ Condition is not true ]\n"},
        {Infos(pairs, {{0, 1, 2}}), FloatOutputs({0}), "[invalid number of input channels ] [ value1 (1) is not == value2 (0) ]\n"},
        {Infos(S16Interleaved(), {{0, 1}}), zok::CreateInfoContainer(), "[pcm decoder not correctly initialized] [ Pointer is null ]\n"},
        {Infos(be16planar, {{0, 1}}), FloatOutputs({0}), "[unsupported pcm format] \n"},
        {Infos(ALaw(), {{0, 1}}), FloatOutputs({0}), "[not pcm encoded] [ Pointer is null ]\n"},
    };
    for (const Row& r : rows) {
        auto filter = zok::CreateAudioDecoderPCM();
        filter->Initialize();
        EXPECT_EQ(ErrorText([&] { filter->Configure(r.in, r.out); }), r.text);
        // A failed configuration leaves the filter waiting for another one.
        filter->Configure(Infos(S16Interleaved(), {{0, 1}}), FloatOutputs({1}));
        filter->PushSample(Pushed(S16Interleaved(), {0, 1}, S16Frames(2, 2), 0, 2));
        // Frame 1 of channel 1 is 100 + 1.
        EXPECT_EQ(FloatsOf(*filter->PopSample()->GetAudioSampleList(nullptr, nullptr).at(0))[1], 101 / 32768.0f);
    }
}

// The same state rules are run against the three filters. As the texts show, the states are
// numbered 0 before Initialize, 1 after it, 2 once configured and 3 after Close.
TEST(AudioDecoders, LifeCycleIsEnforced) {
    const std::function<std::shared_ptr<zok::IMediaFilter>()> makers[] = {
        zok::CreateAudioDecoderPCM, zok::CreateAudioDecoderALaw, zok::CreateAudioResamplingFilter};
    for (const auto& make : makers) {
        auto filter = make();
        EXPECT_EQ(ErrorText([&] { filter->PopSample(); }),
                  "[Wrong state in MediaFilter. Expected ReadyForService] [ value1 (0) is not == value2 (2) ]\n");
        // The arguments are null too, but the text is about the state: that check has to come
        // before the arguments are looked at.
        EXPECT_EQ(ErrorText([&] { filter->Configure(nullptr, nullptr); }),
                  "[Wrong state in MediaFilter. Expected Initialized] [ value1 (0) is not == value2 (1) ]\n");
        filter->Initialize();
        EXPECT_EQ(ErrorText([&] { filter->Initialize(); }),
                  "[Wrong state in MediaFilter. Expected Uninitialized] [ value1 (1) is not == value2 (0) ]\n");
        // Any error will do here. The Reset below then reports state 1, so the failed Configure
        // did not move the filter on.
        EXPECT_NE(ErrorText([&] { filter->Configure(nullptr, nullptr); }), "<no error>");
        EXPECT_EQ(ErrorText([&] { filter->Reset(); }),
                  "[Wrong state in MediaFilter. Expected ReadyForService] [ value1 (1) is not == value2 (2) ]\n");
        // Closing is allowed from state 1, without a successful Configure; only the second Close
        // is refused.
        filter->Close();
        EXPECT_EQ(ErrorText([&] { filter->Close(); }),
                  "[Wrong state in MediaFilter. Cannot call Close() twice] [ value1 (3) is not != value2 (3) ]\n");
    }
}

// --- A-law ------------------------------------------------------------------

std::shared_ptr<zok::IMediaFilter> ReadyALaw(std::uint32_t channels, std::uint32_t outputRate = 48000) {
    std::vector<std::int32_t> all;
    for (std::uint32_t c = 0; c < channels; ++c) all.push_back(static_cast<std::int32_t>(c));
    auto filter = zok::CreateAudioDecoderALaw();
    filter->Initialize();
    filter->Configure(Infos(ALaw(), {all}), FloatOutputs(all, outputRate));
    return filter;
}

// Keeps the order of the container. The index equals the channel number here because ReadyALaw
// asks for each channel once, in ascending order.
std::vector<std::vector<float>> ByChannel(const std::shared_ptr<const zok::ISampleContainer>& c) {
    std::vector<std::vector<float>> out;
    for (const auto& s : c->GetAudioSampleList(nullptr, nullptr)) out.push_back(FloatsOf(*s));
    return out;
}

TEST(AudioDecoderALaw, ExpansionMatchesFfmpegForEveryCode) {
    TempDir dir;
    // One byte for each possible code, so the decoded file is a full expansion table: 256 codes
    // become 512 bytes of 16-bit samples.
    std::vector<std::uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[i] = static_cast<std::uint8_t>(i);
    WriteBytes(dir.FileString("all.alaw"), codes);
    ASSERT_TRUE(Ffmpeg("-f alaw -ar 8000 -ac 1 -i " + dir.FileString("all.alaw") + " -f s16le " + dir.FileString("all.s16")));
    const auto linear = ReadBytes(dir.FileString("all.s16"));
    ASSERT_EQ(linear.size(), 512u);
    for (int i = 0; i < 256; ++i) {
        // The reference file is little-endian, so the low byte comes first, as in the Int16LE
        // reader.
        const auto expected = static_cast<std::int16_t>(linear[2 * i] | (linear[2 * i + 1] << 8));
        EXPECT_EQ(zok::detail::ExpandALaw(static_cast<std::uint8_t>(i)), expected) << "code " << i;
    }
    // A-law codes are stored with alternate bits inverted (XOR 0x55), and a set top bit means
    // positive. 0xD5 becomes 0x80, the smallest positive step, and 0xAA becomes 0xFF, the largest.
    // There is no code for zero, so the quietest values are 8 and -8.
    EXPECT_EQ(zok::detail::ExpandALaw(0xD5), 8);
    EXPECT_EQ(zok::detail::ExpandALaw(0x55), -8);
    EXPECT_EQ(zok::detail::ExpandALaw(0xAA), 32256);
    EXPECT_EQ(zok::detail::ExpandALaw(0x2A), -32256);
}

TEST(AudioDecoderALaw, DecodesFfmpegToneWithSixfoldInterpolation) {
    TempDir dir;
    // 0.2 seconds at 8000 Hz are 1600 stereo frames, and the 48 kHz output has six times as many.
    ASSERT_TRUE(Ffmpeg("-f lavfi -i sine=frequency=440:sample_rate=8000:duration=0.2 -af volume=7 -ac 2 -c:a pcm_alaw -f alaw " +
                       dir.FileString("tone.alaw")));
    // The reference is decoded from the A-law file, not from the tone, so it holds the same
    // quantised values that the filter sees.
    ASSERT_TRUE(Ffmpeg("-f alaw -ar 8000 -ac 2 -i " + dir.FileString("tone.alaw") + " -f s16le " + dir.FileString("tone.s16")));
    const auto alaw = ReadBytes(dir.FileString("tone.alaw"));
    const auto linear = ReadBytes(dir.FileString("tone.s16"));
    // One byte per channel, two channels per frame; the 16-bit reference therefore has twice as
    // many bytes.
    const std::int64_t frames = static_cast<std::int64_t>(alaw.size() / 2);
    ASSERT_EQ(linear.size(), alaw.size() * 2);

    auto filter = ReadyALaw(2);
    filter->PushSample(Pushed(ALaw(), {0, 1}, alaw, 100, frames));
    const auto result = filter->PopSample();
    const auto samples = result->GetAudioSampleList(nullptr, nullptr);
    ASSERT_EQ(samples.size(), 2u);
    // Start and duration are both multiplied by six: 100 becomes 600.
    EXPECT_EQ(samples[0]->GetTimeLimits().start, 600);
    EXPECT_EQ(samples[0]->GetTimeLimits().duration, 6 * frames);
    EXPECT_EQ(samples[0]->GetTimeLimits().timeScale.denominator, 48000u);
    const auto out = ByChannel(result);
    std::size_t mismatches = 0;
    for (int ch = 0; ch < 2; ++ch) {
        // Interpolation starts from silence, so the first six outputs climb from 0 towards the
        // first sample.
        double last = 0.0;
        for (std::int64_t k = 0; k < frames; ++k) {
            // A stereo frame of the reference is 4 bytes, and channel 1 begins 2 bytes in.
            const auto code = static_cast<std::int16_t>(linear[4 * k + 2 * ch] | (linear[4 * k + 2 * ch + 1] << 8));
            const double x = code / 32768.0;
            // Output j lies j/6 of the way from the previous sample to the current one, so j = 0
            // repeats the previous sample and the current one appears only with the next group.
            // The sum is done in double and rounded once to float; the comparison is exact, so a
            // different order of operations in the decoder may break it.
            for (int j = 0; j < 6; ++j)
                if (out[ch][6 * k + j] != static_cast<float>(last + (j * (x - last)) / 6)) ++mismatches;
            last = x;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST(AudioDecoderALaw, InterpolationCarriesOverAndRestartsAfterReset) {
    auto filter = ReadyALaw(2);
    // Pair frame: channel 0 byte, channel 1 byte.
    filter->PushSample(Pushed(ALaw(), {0, 1}, {0xAA, 0xD5}, 0, 1));
    auto first = ByChannel(filter->PopSample());
    // The expanded value of 0xAA, which is 0.984375 as a float.
    const float x = 32256 / 32768.0f;
    // The first group rises from 0: at j = 3 it is half of x, 0.4921875.
    for (int j = 0; j < 6; ++j) EXPECT_EQ(first[0][j], static_cast<float>(j * static_cast<double>(x) / 6)) << j;
    filter->PushSample(Pushed(ALaw(), {0, 1}, {0x2A, 0xD5}, 1, 1));
    auto second = ByChannel(filter->PopSample());
    // The group opens with the last value of the previous push, so the filter must keep one sample
    // per channel between pushes.
    EXPECT_EQ(second[0][0], x);
    // 0x2A is the negative of 0xAA, so the step is -2x and the midpoint is x - x = 0.
    EXPECT_EQ(second[0][3], static_cast<float>(x + (3 * (-2.0 * x)) / 6));
    // Channel 1 had 8 in both pushes, so its line is flat. A history mixed up between channels
    // would show here.
    EXPECT_EQ(second[1][5], 8 / 32768.0f);
    // Reset drops the kept samples but not the configuration: the next push works without another
    // Configure and starts from 0 again.
    filter->Reset();
    filter->PushSample(Pushed(ALaw(), {0, 1}, {0xAA, 0xD5}, 2, 1));
    EXPECT_EQ(ByChannel(filter->PopSample())[0], first[0]);
}

TEST(AudioDecoderALaw, RatesChannelsAndOutputsAreCheckedAtThePull) {
    // 44100 / 8000 is 5 in whole numbers, and the filter needs 6. Configure accepts the rate; the
    // error appears only at the pull.
    auto at44k = ReadyALaw(2, 44100);
    at44k->PushSample(Pushed(ALaw(), {0, 1}, {0xD5, 0xD5}, 0, 1));
    const std::string ratio = "[bad sampling frequency in xd audio proxy (should be A-Law 8 khz)] ";
    EXPECT_EQ(ErrorText([&] { at44k->PopSample(); }), ratio + "[ value1 (5) is not == value2 (6) ]\n");
    // A failed pull does not use up the sample, so a second pull meets the same error instead of
    // returning null.
    EXPECT_EQ(ErrorText([&] { at44k->PopSample(); }), ratio + "[ value1 (5) is not == value2 (6) ]\n");  // still pending

    // The ratio is cut to a whole number: 55999 / 8000 gives 6, so this rate is accepted.
    auto at55999 = ReadyALaw(2, 55999);
    at55999->PushSample(Pushed(ALaw(), {0, 1}, {0xD5, 0xD5}, 0, 1));
    EXPECT_NE(at55999->PopSample(), nullptr);

    auto noRate = ReadyALaw(2);
    // Configure saw 8000 Hz and only the pushed sample says 0, so the ratio comes from the
    // sample's own parameters. A rate of 0 is reported as ratio 0 and must not reach a division.
    noRate->PushSample(Pushed(ALaw(0), {0, 1}, {0xD5, 0xD5}, 0, 1));
    EXPECT_EQ(ErrorText([&] { noRate->PopSample(); }), ratio + "[ value1 (0) is not == value2 (6) ]\n");

    auto three = ReadyALaw(3);
    // One byte for each of three channels is enough data; the odd channel count is refused, and
    // again only at the pull.
    three->PushSample(Pushed(ALaw(), {0, 1, 2}, {1, 2, 3}, 0, 1));
    EXPECT_EQ(ErrorText([&] { three->PopSample(); }),
              "[invalid number of input channels ] [ value1 (1) is not == value2 (0) ]\n");

    auto int16 = zok::CreateAudioDecoderALaw();
    int16->Initialize();
    auto p16 = S16Interleaved(48000);
    // A 16-bit output gets through Configure here, whereas the PCM decoder refuses it at that
    // point.
    int16->Configure(Infos(ALaw(), {{0, 1}}), Infos(p16, {{0}}));
    int16->PushSample(Pushed(ALaw(), {0, 1}, {0xD5, 0xD5}, 0, 1));
    EXPECT_EQ(ErrorText([&] { int16->PopSample(); }), "[bad config sample size] [ value1 (2) is not == value2 (4) ]\n");

    auto filter = ReadyALaw(2);
    EXPECT_EQ(ErrorText([&] { filter->PushSample(Pushed(S16Interleaved(), {0, 1}, {0, 0, 0, 0}, 0, 1)); }),
              "[not audio ALaw data] [ value1 (2) is not == value2 (7) ]\n");
    // One frame of two channels needs 2 bytes.
    EXPECT_EQ(ErrorText([&] { filter->PushSample(Pushed(ALaw(), {0, 1}, {0xD5}, 0, 1)); }),
              "[data size of the pushed sample] [ value1 (1) is not >= value2 (2) ]\n");
    // Neither refused push was kept, so there is nothing to pull.
    EXPECT_EQ(filter->PopSample(), nullptr);

    auto twoChannelOutput = zok::CreateAudioDecoderALaw();
    twoChannelOutput->Initialize();
    // Unlike rate and sample size, the rule of one channel per output is enforced as early as
    // Configure.
    EXPECT_EQ(ErrorText([&] { twoChannelOutput->Configure(Infos(ALaw(), {{0, 1}}), Infos(FloatPcm(), {{0, 1}})); }),
              "[output config error, should be one buffer per channel] [ value1 (2) is not == value2 (1) ]\n");
}

// --- Resampling end point ---------------------------------------------------

TEST(AudioResamplingFilter, AcceptsPcmAndDeliversNothing) {
    auto filter = zok::CreateAudioResamplingFilter();
    filter->Initialize();
    EXPECT_EQ(ErrorText([&] { filter->Configure(Infos(S16Interleaved(), {{0, 1}}), Infos(FloatPcm(), {{0, 1}})); }),
              "[output config error, should be one buffer per channel] [ value1 (2) is not == value2 (1) ]\n");
    EXPECT_EQ(ErrorText([&] { filter->Configure(Infos(S16Interleaved(), {{0, 1}}), Infos(ALaw(), {{0}})); }),
              "[pcm decoder not correctly initialized] [ Pointer is null ]\n");
    // This succeeds after two refusals, so a failed Configure leaves the filter ready for another
    // attempt.
    filter->Configure(Infos(S16Interleaved(), {{0, 1}}), FloatOutputs({0, 1}));
    filter->PushSample(Pushed(S16Interleaved(), {0, 1}, S16Frames(2, 4), 0, 4));
    const auto out = filter->PopSample();
    // After a push the pull gives a container with no samples in it, which is not the null that
    // the decoders return when nothing is waiting.
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->GetAudioSampleList(nullptr, nullptr).empty());
    EXPECT_TRUE(filter->IsSynchronous());
    auto two = Pushed(S16Interleaved(), {0, 1}, S16Frames(2, 4), 0, 4);
    two->AddSample(zok::CreateAudioSample(S16Interleaved(), zok::CreateChannelInfo(AudioTrack(9, 2), {0, 1}),
                                          zok::CreateBuffer(), zok::TimeLimits()));
    // The container must hold exactly one sample, even though the filter never delivers its
    // content.
    EXPECT_EQ(ErrorText([&] { filter->PushSample(two); }), "[] [ value1 (2) is not == value2 (1) ]\n");
    EXPECT_EQ(ErrorText([&] { filter->PushSample(Pushed(ALaw(), {0, 1}, {1, 2}, 0, 1)); }),
              "[not audio PCM data] [ value1 (7) is not == value2 (2) ]\n");
    filter->Reset();
    // The output infos outlive Reset, one for each configured channel.
    EXPECT_EQ(filter->GetOutputMedia()->GetAudioInfoList().size(), 2u);
}

}  // namespace

/*
 * Tests the MPEG audio decoder filter and analyser through their factory functions, using a Layer
 * II stream and its reference PCM made once for the suite. A filter test initialises and
 * configures a filter, pushes containers of encoded frames and pops float samples, which are
 * checked for timing, channel choice and closeness to the reference. The numbers rest on three
 * facts: a frame holds 1152 samples, it takes 576 bytes at 192 kbit/s and 48 kHz, and the filter
 * drops the first 480 decoded samples.
 */
#include "zokservices/mpegaudio/AudioDecoderMpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zokservices/mpegaudio/MpegAudioExports.h"
#include "zokservices/mpegaudio/tests/mp2_fixtures.h"

namespace {

using zok::test::ErrorText;

std::shared_ptr<const zok::ITrack> Track(int id, unsigned channels) {
    return zok::CreateTrack("t", id, zok::kContentAudio, channels, zok::CreateTrackCreatorIdentifier(""));
}

// Sets only the fields these tests need. A zero channel or byte count is passed on unchanged,
// which the refusal tests rely on.
std::shared_ptr<zok::MpegAudioParameters> MpegParams(unsigned perPacket, unsigned bytesPerPacket) {
    auto p = std::make_shared<zok::MpegAudioParameters>();
    p->SetNumberOfChannelsPerPacket(perPacket);
    p->SetNumberOfBytesPerPacket(bytesPerPacket);
    p->SetAudioSampleRate(48000);
    return p;
}

// Input: one info per track; output: one float info per listed decoded channel.
// Containers list infos of one track id by the track's address: each output
// has its own id, so the outputs keep their listed order in every run.
struct Infos {
    std::shared_ptr<zok::IInfoContainer> input = zok::CreateInfoContainer();
    std::shared_ptr<zok::IInfoContainer> output = zok::CreateInfoContainer();
    // The tracks get ids from 0 and the same parameters. Decoded channels are numbered across
    // tracks, so with two stereo tracks an entry of 3 in outputs means the second channel of the
    // second track.
    Infos(unsigned tracks, unsigned perPacket, unsigned bytesPerPacket, const std::vector<int>& outputs) {
        // The track falls back to 2 channels when perPacket is 0, so that the zero stands in the
        // MPEG parameters alone.
        for (unsigned t = 0; t < tracks; ++t)
            input->AddInfo(zok::CreateAudioInfo(MpegParams(perPacket, bytesPerPacket),
                                                zok::CreateChannelInfo(Track(int(t), perPacket ? perPacket : 2), {})));
        auto pcm = std::make_shared<zok::PCMAudioParameters>();
        pcm->SetAudioSampleRate(48000);
        pcm->SetPCMType(zok::pcm_type_Float);
        pcm->SetSampleSize(4);
        for (std::size_t o = 0; o < outputs.size(); ++o)
            output->AddInfo(zok::CreateAudioInfo(pcm, zok::CreateChannelInfo(Track(int(o), 1), {outputs[o]})));
    }
};

// Start and duration count in units of 1/48000 s, that is, in samples. For several tracks the
// caller joins their bytes in track order into this one sample.
std::shared_ptr<zok::ISampleContainer> MpegSample(const std::string& bytes, std::int64_t start, std::int64_t duration,
                                                  std::shared_ptr<zok::IAudioParameters> params) {
    auto buffer = zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
    auto container = zok::CreateSampleContainer();
    container->AddSample(zok::CreateAudioSample(params, zok::CreateChannelInfo(Track(0, 2), {}), buffer,
                                                zok::TimeLimits(start, 1, 48000, duration)));
    return container;
}

// Each entry of frames is a byte offset and a length. The range runs to the end of the last frame
// asked for, so count must be at least 1 and first + count no more than the number of frames.
std::string Frames(const mp2test::Stream& s, std::size_t first, std::size_t count) {
    const auto begin = s.frames[first].first;
    const auto end = s.frames[first + count - 1].first + s.frames[first + count - 1].second;
    return s.bytes.substr(begin, end - begin);
}

std::vector<float> Floats(const zok::IAudioSample& sample) {
    const auto data = sample.GetData();
    std::vector<float> v(data->GetDataSize() / 4);
    // Copies the bytes rather than casting the pointer, so the buffer needs no float alignment.
    std::memcpy(v.data(), data->GetInnerBuffer(), v.size() * 4);
    return v;
}

class MpegDecoderFilter : public ::testing::Test {
protected:
    // The encoding is done once for the suite, since the tests only read the stream. The directory
    // has to exist before Make writes into it.
    static void SetUpTestSuite() {
        dir = new qvn::testsupport::TempDir;
        stream = new mp2test::Stream(mp2test::Make(*dir, "s48", mp2test::Tone(48000, 2), "-c:a mp2 -b:a 192k", 2));
    }
    static void TearDownTestSuite() {
        delete stream;
        delete dir;
    }
    static inline qvn::testsupport::TempDir* dir = nullptr;
    static inline mp2test::Stream* stream = nullptr;
};

// Follows 31 frames through the filter: 31 * 1152 - 480 = 35232 samples, delivered as 30 whole
// frames and, after Flush, the remaining 672.
TEST_F(MpegDecoderFilter, DropsTheDelayThenDeliversWholeFramesAndTheRemainder) {
    auto filter = zok::CreateAudioDecoderMpeg();
    filter->Initialize();
    Infos setup(1, 2, 576, {0, 1});
    filter->Configure(setup.input, setup.output);
    const auto params = MpegParams(2, 576);

    // The first pull only fills the delay.
    filter->PushSample(MpegSample(Frames(*stream, 0, 1), 1000, 1152, params));
    // A null pointer means more input is needed. Of the 1152 samples decoded, 672 are left after
    // the delay, too few for a whole frame.
    EXPECT_EQ(filter->PopSample(), nullptr);

    std::vector<float> decoded[2];
    // Output times begin at the first input's start; the dropped delay does not move them.
    std::int64_t expectedStart = 1000;
    const std::size_t perPush = 3;
    std::size_t frame = 1;
    // Ten pushes of three frames, starting at frames 1, 4 and so on to 28. Each finds 672 samples
    // held, and 672 + 3456 = 4128 gives three whole frames with 672 held again.
    for (; frame + perPush <= 31; frame += perPush) {
        filter->PushSample(MpegSample(Frames(*stream, frame, perPush), 1000 + 1152 * std::int64_t(frame), 1152 * perPush, params));
        auto out = filter->PopSample();
        ASSERT_NE(out, nullptr);
        const auto samples = out->GetAllAudioSamples();
        ASSERT_EQ(samples.size(), 2u);
        for (unsigned c = 0; c < 2; ++c) {
            const auto& limits = samples[c]->GetTimeLimits();
            EXPECT_EQ(limits.start, expectedStart);
            EXPECT_EQ(limits.timeScale.denominator, 48000u);
            EXPECT_EQ(limits.duration % 1152, 0);
            EXPECT_EQ(samples[c]->GetChannelInfo()->GetChannels(), std::vector<int>{int(c)});
            const auto v = Floats(*samples[c]);
            EXPECT_EQ(std::int64_t(v.size()), limits.duration);
            decoded[c].insert(decoded[c].end(), v.begin(), v.end());
        }
        // The next block must start exactly where this one ended, so a gap or overlap shows up as
        // a wrong start.
        expectedStart += samples[0]->GetTimeLimits().duration;
    }
    // 31 frames decoded, 480 dropped: 30 whole frames out, 672 held back.
    ASSERT_EQ(decoded[0].size(), 30u * 1152);
    // Flush marks the end of input, which lets the filter give out a block shorter than a frame.
    filter->Flush();
    auto rest = filter->PopSample();
    ASSERT_NE(rest, nullptr);
    ASSERT_EQ(rest->GetAllAudioSamples().size(), 2u);
    EXPECT_EQ(rest->GetAllAudioSamples()[0]->GetTimeLimits().duration, 672);
    EXPECT_EQ(rest->GetAllAudioSamples()[0]->GetTimeLimits().start, expectedStart);
    for (unsigned c = 0; c < 2; ++c) {
        const auto v = Floats(*rest->GetAllAudioSamples()[c]);
        decoded[c].insert(decoded[c].end(), v.begin(), v.end());
    }
    // Once drained, the filter returns a container without samples instead of null, which tells
    // the end of the stream from a need for more input.
    auto empty = filter->PopSample();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->GetAllAudioSamples().empty());

    // Output sample n is decoded sample n + 480.
    double worst = 0;
    for (unsigned c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < decoded[c].size(); ++i)
            worst = std::max(worst, std::fabs(double(decoded[c][i]) - stream->reference[(i + 480) * 2 + c]));
    // The bound leaves room for rounding differences between two decoders, while a shift by one
    // sample or swapped channels would exceed it.
    EXPECT_LT(worst, 1e-4);
}

TEST_F(MpegDecoderFilter, OutputsPickTheirDecodedChannelAndTracksTheirDecoder) {
    // Two stereo tracks (the same frames twice): decoded channels 0..3; the
    // outputs take 3 and 0.
    auto filter = zok::CreateAudioDecoderMpeg();
    filter->Initialize();
    Infos setup(2, 2, 576, {3, 0});
    filter->Configure(setup.input, setup.output);
    const std::string frames = Frames(*stream, 0, 2);
    // The sample holds both frames of track 0, then both of track 1, so the filter has to split
    // the bytes evenly between the tracks.
    filter->PushSample(MpegSample(frames + frames, 0, 2304, MpegParams(2, 576)));
    // The first pull gives nothing even though 2304 - 480 = 1824 samples, more than a frame, are
    // left.
    EXPECT_EQ(filter->PopSample(), nullptr);
    filter->PushSample(MpegSample(Frames(*stream, 2, 1) + Frames(*stream, 2, 1), 2304, 1152, MpegParams(2, 576)));
    auto out = filter->PopSample();
    ASSERT_NE(out, nullptr);
    const auto samples = out->GetAllAudioSamples();
    ASSERT_EQ(samples.size(), 2u);
    const auto a = Floats(*samples[0]);
    const auto b = Floats(*samples[1]);
    // The 1824 samples held plus 1152 new ones make 2976, which is two whole frames with 672 held
    // back.
    ASSERT_EQ(a.size(), 2304u);
    EXPECT_EQ(samples[0]->GetChannelInfo()->GetChannels(), std::vector<int>{3});
    // The reference is interleaved stereo. Channel 3 is the right side of track 1 and channel 0
    // the left side of track 0; both tracks carry the same frames, so one reference serves both.
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_NEAR(a[i], stream->reference[(i + 480) * 2 + 1], 1e-4) << i;
        ASSERT_NEAR(b[i], stream->reference[(i + 480) * 2], 1e-4) << i;
    }
}

TEST_F(MpegDecoderFilter, ATrackWhoseFramesAreRefusedStaysInStepAsSilence) {
    // Track 1's part of each sample is not Layer II: its channels get silence
    // as long as track 0's, with the same time limits.
    auto filter = zok::CreateAudioDecoderMpeg();
    filter->Initialize();
    // Decoded channel 0 belongs to the good track and channel 2 is the first one of the refused
    // track.
    Infos infos(2, 2, 576, {0, 2});
    filter->Configure(infos.input, infos.output);
    // Two frames' worth of bytes, 2 * 576, so the even split still falls on the track boundary.
    // The repeated 0x55 contains no run of set bits that could pass for a sync word.
    const std::string garbage(1152, '\x55');
    filter->PushSample(MpegSample(Frames(*stream, 0, 2) + garbage, 0, 2304, MpegParams(2, 576)));
    EXPECT_EQ(filter->PopSample(), nullptr);
    filter->PushSample(MpegSample(Frames(*stream, 2, 2) + garbage, 2304, 2304, MpegParams(2, 576)));
    auto out = filter->PopSample();
    ASSERT_NE(out, nullptr);
    const auto samples = out->GetAllAudioSamples();
    ASSERT_EQ(samples.size(), 2u);
    // Four frames less the delay leave 4 * 1152 - 480 = 4128 samples, hence three whole frames.
    EXPECT_EQ(samples[0]->GetTimeLimits().duration, 3456);
    EXPECT_EQ(samples[1]->GetTimeLimits().duration, 3456);
    EXPECT_EQ(samples[1]->GetTimeLimits().start, samples[0]->GetTimeLimits().start);
    const auto decoded = Floats(*samples[0]);
    const auto silent = Floats(*samples[1]);
    EXPECT_TRUE(std::any_of(decoded.begin(), decoded.end(), [](float v) { return v != 0.0f; }));
    // Compared with exactly zero, because the samples must be true silence and not merely quiet
    // leftovers.
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](float v) { return v == 0.0f; }));
}

// Covers a stream too short to fill a single output frame: its samples come out only after Flush.
TEST_F(MpegDecoderFilter, EndOfStreamDeliversWhatIsHeld) {
    auto filter = zok::CreateAudioDecoderMpeg();
    filter->Initialize();
    Infos setup(1, 2, 576, {0});
    filter->Configure(setup.input, setup.output);
    filter->PushSample(MpegSample(Frames(*stream, 0, 1), 0, 1152, MpegParams(2, 576)));
    EXPECT_EQ(filter->PopSample(), nullptr);  // 672 left after the delay
    filter->Flush();
    auto out = filter->PopSample();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->GetAllAudioSamples().size(), 1u);
    EXPECT_EQ(out->GetAllAudioSamples()[0]->GetTimeLimits().duration, 672);
    EXPECT_TRUE(filter->PopSample()->GetAllAudioSamples().empty());
    // Reset starts over: the delay is dropped again.
    filter->Reset();
    // Pushed without another Initialize or Configure, so the configuration has to survive Reset.
    // Null from the next pull shows that the end-of-stream state is gone and the delay applies
    // anew.
    filter->PushSample(MpegSample(Frames(*stream, 0, 1), 0, 1152, MpegParams(2, 576)));
    EXPECT_EQ(filter->PopSample(), nullptr);
}

// Compares complete error texts, so a changed message, operand order or check fails here. It also
// pins down which call reports each error: Configure, PushSample or PopSample.
TEST_F(MpegDecoderFilter, Refusals) {
    const auto configured = [](unsigned tracks, unsigned perPacket, unsigned bytes, std::vector<int> outputs) {
        auto f = zok::CreateAudioDecoderMpeg();
        f->Initialize();
        Infos setup(tracks, perPacket, bytes, outputs);
        f->Configure(setup.input, setup.output);
        return f;
    };
    const std::string frame = Frames(*stream, 0, 1);
    {
        // One filter serves all four cases of this block, so it must accept new input after each
        // refusal.
        auto f = configured(1, 2, 576, {0});
        auto two = MpegSample(frame, 0, 1152, MpegParams(2, 576));
        two->AddSample(MpegSample(frame, 0, 1152, MpegParams(2, 576))->GetAllAudioSamples()[0]);
        EXPECT_EQ(ErrorText([&] { f->PushSample(two); }), "[] [ value1 (2) is not == value2 (1) ]\n");
        // The wrong kind of parameters is refused at the push itself, before any data is taken.
        auto pcm = MpegSample(frame, 0, 1152, std::make_shared<zok::PCMAudioParameters>());
        EXPECT_EQ(ErrorText([&] { f->PushSample(pcm); }), "[not mpeg audio data] [ value1 (2) is not == value2 (4) ]\n");
        // Parameters of the right kind with bad values pass the push; they are examined only when
        // PopSample decodes.
        f->PushSample(MpegSample(frame, 0, 1152, MpegParams(2, 0)));
        EXPECT_EQ(ErrorText([&] { f->PopSample(); }),
                  "[mpeg audio analyser failed (bad header)] [ value1 (0) is not > value2 (0) ]\n");
        f->PushSample(MpegSample(frame, 0, 1152, MpegParams(3, 576)));
        EXPECT_EQ(ErrorText([&] { f->PopSample(); }),
                  "[more than 2 channels encoded frame in mpeg1 audio is not valid] [ value1 (3) is not <= value2 (2) ]\n");
    }
    {
        // Four mono tracks configured, a stereo frame arrives.
        auto f = configured(4, 1, 576, {0});
        // Four frames of equal size give each mono track one complete stereo frame, so the channel
        // count is the only thing wrong.
        f->PushSample(MpegSample(frame + frame + frame + frame, 0, 1152, MpegParams(1, 576)));
        EXPECT_EQ(ErrorText([&] { f->PopSample(); }), "[bad mpeg audio nCHannels size] [ value1 (2) is not == value2 (1) ]\n");
    }
    {
        auto f = zok::CreateAudioDecoderMpeg();
        f->Initialize();
        // Zero channels per packet already fail in Configure, with the same text that zero bytes
        // per packet gives in PopSample.
        Infos setup(1, 0, 576, {0});
        EXPECT_EQ(ErrorText([&] { f->Configure(setup.input, setup.output); }),
                  "[mpeg audio analyser failed (bad header)] [ value1 (0) is not > value2 (0) ]\n");
        auto g = zok::CreateAudioDecoderMpeg();
        g->Initialize();
        // One stereo track decodes channels 0 and 1, so 2 is the smallest number out of range.
        Infos beyond(1, 2, 576, {2});
        EXPECT_EQ(ErrorText([&] { g->Configure(beyond.input, beyond.output); }),
                  "[mpeg decoder output channel not decoded] [ value1 (2) is not < value2 (2) ]\n");
        auto h = zok::CreateAudioDecoderMpeg();
        h->Initialize();
        Infos noOutput(1, 2, 576, {});
        EXPECT_EQ(ErrorText([&] { h->Configure(noOutput.input, noOutput.output); }),
                  "[mpeg decoder not correctly initialized] [ Pointer is null ]\n");
    }
}

// Checks the analyser's description of a frame, its sample count for a buffer, and how it answers
// empty, foreign and malformed input.
TEST_F(MpegDecoderFilter, AnalyserDescribesAndCountsFrames) {
    auto analyser = zok::CreateAudioAnalyserMpeg();
    const std::string three = Frames(*stream, 0, 3);
    // The size is three frames of 576 bytes, which is why 3 * 1152 = 3456 samples are expected
    // further down.
    auto buffer = zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(three.data()), 1728);
    auto params = std::dynamic_pointer_cast<zok::MpegAudioParameters>(analyser->GetAudioParameters(buffer));
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->GetNumberOfChannelsPerPacket(), 2u);
    EXPECT_EQ(params->GetNumberOfSamplesPerPacket(), 1152u);
    EXPECT_EQ(params->GetBitRate(), 192000u);
    EXPECT_EQ(params->GetBitRatePerChannel(), 96000u);
    EXPECT_EQ(params->GetAudioSampleRate(), 48000u);
    EXPECT_EQ(params->GetNumberOfBytesPerPacket(), 576u);
    EXPECT_EQ(analyser->GetNumberOfSamples(buffer, params, zok::CreateChannelInfo(Track(0, 2), {})), 3456u);
    // Nothing to count.
    EXPECT_EQ(analyser->GetNumberOfSamples(zok::CreateBuffer(), params, zok::CreateChannelInfo(Track(0, 2), {})), 0u);
    // Parameters of another format count as zero samples and are not an error.
    EXPECT_EQ(analyser->GetNumberOfSamples(buffer, std::make_shared<zok::PCMAudioParameters>(),
                                           zok::CreateChannelInfo(Track(0, 2), {})),
              0u);
    // Refused headers never reach a division.
    const std::string junk(600, '\x55');
    // As long as a whole frame and more, so the refusal comes from the content and not from a lack
    // of bytes.
    auto bad = zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(junk.data()), 600);
    EXPECT_EQ(ErrorText([&] { analyser->GetAudioParameters(bad); }),
              "[mpeg audio analyser failed (bad header)] [ value1 (1) is not == value2 (0) ]\n");
    EXPECT_EQ(ErrorText([&] { analyser->GetNumberOfSamples(bad, params, zok::CreateChannelInfo(Track(0, 2), {})); }),
              "[mpeg audio analyser failed (bad header)] [ value1 (1) is not == value2 (0) ]\n");
    // An empty buffer is an error here, as there is no header to describe, while
    // GetNumberOfSamples answers 0 for it.
    EXPECT_EQ(ErrorText([&] { analyser->GetAudioParameters(zok::CreateBuffer()); }),
              "[mpeg audio analyser failed (buffer is empty)] [ value1 (0) is not > value2 (0) ]\n");
}

}  // namespace

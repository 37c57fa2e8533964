/*
 * Feeds sine tones as float PCM to the AAC encoder filter and checks the ADTS frames it gives
 * back. Chunk makes input at any place in the tone and with any time stamp, and PullAll empties
 * the filter after a push or a Flush, collecting bytes and times side by side. Flush brings out
 * what the encoder still holds and ends the time base; the next push starts a new one. One test
 * decodes the result again and compares it with the tone, while others run two encoders on the
 * same input and expect equal bytes. The rest covers refusals, closing on threads and the choice
 * of bit rate index.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/tests/media_test_support.h"
#include "zok/core/media/track.h"
#include "zok/core/parsers/aac_parser.h"
#include "zokservices/mc/AudioEncoderMCAAC.h"
#include "zokservices/mc/McExports.h"
#include "zokservices/mc/tests/aac_fixtures.h"

namespace {

using zok::test::ErrorText;

constexpr double kPi = 3.14159265358979323846;

using aactest::Track;

struct EncoderInfos {
    std::shared_ptr<zok::IInfoContainer> input = zok::CreateInfoContainer();
    std::shared_ptr<zok::IInfoContainer> output = zok::CreateInfoContainer();
    // RATE sets only the output side; the input stays at 48000. The Refusals test uses this to ask
    // for an output rate the encoder does not take.
    EncoderInfos(unsigned channels, std::uint32_t bitRate, std::uint32_t bits = 16, std::uint32_t rate = 48000) {
        auto pcm = std::make_shared<zok::PCMAudioParameters>();
        pcm->SetAudioSampleRate(48000);
        pcm->SetPCMType(zok::pcm_type_Float);
        pcm->SetSampleSize(4);
        // The input is one info per channel, each with its own index, while the output is a single
        // info whose packets carry all the channels.
        for (unsigned c = 0; c < channels; ++c)
            input->AddInfo(zok::CreateAudioInfo(pcm, zok::CreateChannelInfo(Track(channels), {int(c)})));
        auto aac = std::make_shared<zok::AACAudioParameters>();
        aac->SetNumberOfChannelsPerPacket(channels);
        aac->SetBitRate(bitRate);
        aac->SetBitsPerSample(bits);
        aac->SetAudioSampleRate(rate);
        output->AddInfo(zok::CreateAudioInfo(aac, zok::CreateChannelInfo(Track(channels), {})));
    }
};

// The tone of channel c at sample index i.
float Tone(unsigned c, std::int64_t i) {
    // Half of full scale. Channel 0 has 1000 Hz, which repeats every 48 samples, and the others
    // 1500 Hz, so swapped stereo channels are noticed.
    return static_cast<float>(0.5 * std::sin(2 * kPi * (c == 0 ? 1000.0 : 1500.0) * double(i) / 48000.0));
}

// FIRST is the place in the tone and START the time stamp. They are separate so that a test can
// give the same audio another time base.
std::shared_ptr<zok::ISampleContainer> Chunk(unsigned channels, std::int64_t first, std::int64_t count, std::int64_t start) {
    auto container = zok::CreateSampleContainer();
    auto pcm = std::make_shared<zok::PCMAudioParameters>();
    pcm->SetAudioSampleRate(48000);
    for (unsigned c = 0; c < channels; ++c) {
        std::vector<float> f(static_cast<std::size_t>(count));
        for (std::int64_t i = 0; i < count; ++i) f[std::size_t(i)] = Tone(c, first + i);
        auto buffer = zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(f.data()), std::uint32_t(f.size() * 4));
        container->AddSample(zok::CreateAudioSample(pcm, zok::CreateChannelInfo(Track(channels), {int(c)}), buffer,
                                                    zok::TimeLimits(start, 1, 48000, count)));
    }
    return container;
}

std::shared_ptr<zok::IMediaFilter> Encoder(const EncoderInfos& infos) {
    auto filter = zok::CreateAudioEncoderMCAAC();
    filter->Initialize();
    filter->Configure(infos.input, infos.output);
    return filter;
}

// Pulls until a pull comes back empty; appends the frames and checks each.
void PullAll(zok::IMediaFilter& filter, std::string& stream, std::vector<zok::TimeLimits>& times) {
    for (;;) {
        auto out = filter.PopSample();
        ASSERT_NE(out, nullptr) << "a pull never returns null";
        // An empty container, not a null pointer, is the encoder's way to say that no frame is
        // ready.
        const auto samples = out->GetAllAudioSamples();
        if (samples.empty()) return;
        ASSERT_EQ(samples.size(), 1u);
        const auto data = samples[0]->GetData();
        zok::AACParser parser(data->GetInnerBuffer(), data->GetDataSize());
        parser.Parse();
        ASSERT_TRUE(parser.IsValid());
        EXPECT_EQ(parser.GetFrameLength(), data->GetDataSize()) << "one whole frame per sample";
        EXPECT_EQ(samples[0]->GetParameters()->GetAudioCodecFamily(), zok::ACodecFamily_AAC);
        stream.append(reinterpret_cast<const char*>(data->GetInnerBuffer()), data->GetDataSize());
        // One entry per frame, in step with the bytes in STREAM, so the size of TIMES counts the
        // frames. Both go on growing over several calls.
        times.push_back(samples[0]->GetTimeLimits());
    }
}

TEST(AacBitRateIndex, PicksTheNearestTableRate) {
    // Index 6 is the answer for 2000 and 2999 as well as for rates above 1024000, while 0 and
    // negative rates give 0. Between entries the nearer one wins: 100000 gives 17, and 104000
    // already gives 18.
    const std::vector<std::pair<std::int64_t, std::uint32_t>> cases = {
        {128000, 19}, {100000, 17}, {104000, 18}, {0, 0}, {-5, 0}, {2000, 6}, {2000000, 6}, {6000, 1},
        {1024000, 31}, {1024001, 6}, {2999, 6}, {3000, 1},  // 3 is the midpoint of 0 and 6: the upper entry
    };
    for (const auto& [rate, index] : cases) EXPECT_EQ(zok::AacBitRateIndex(rate), index) << rate;
}

struct ToneCase {
    unsigned channels;
    std::uint32_t bits;
    std::int64_t chunk;
};

TEST(AacEncoder, EncodesAToneFfmpegDecodesBack) {
    // The chunks are shorter than, equal to and longer than a frame of 1024 samples, so the
    // encoder has to join samples across pushes as well as split one push into several frames.
    const std::vector<ToneCase> cases = {{2, 16, 1000}, {1, 24, 1024}, {2, 24, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits, chunks of " +
                     std::to_string(c.chunk));
        EncoderInfos infos(c.channels, 128000, c.bits);
        auto filter = Encoder(infos);
        {
            // A pull before any push is allowed and comes back empty.
            auto out = filter->PopSample();
            ASSERT_NE(out, nullptr);
            EXPECT_TRUE(out->GetAllAudioSamples().empty());
        }
        std::string stream;
        std::vector<zok::TimeLimits> times;
        const std::int64_t total = 48000;
        const std::int64_t start = 777;
        for (std::int64_t at = 0; at < total; at += c.chunk) {
            // The last chunk is cut to what is left: with chunks of 1024 it holds 48000 - 46 *
            // 1024 = 896 samples.
            filter->PushSample(Chunk(c.channels, at, std::min(c.chunk, total - at), start + at));
            PullAll(*filter, stream, times);
        }
        // Without the Flush, samples short of a full frame would stay in the encoder. The frames
        // it brings out still have to be pulled.
        filter->Flush();
        PullAll(*filter, stream, times);
        filter->Close();
        // The division rounds down to 46. That many frames make 47104 samples a channel, which
        // covers the last one read from the decoded tone below, at 46975.
        ASSERT_GE(times.size(), std::size_t(total / 1024));
        for (std::size_t i = 0; i < times.size(); ++i) {
            // Times follow the frames and not the pushes: frame 2 starts at 777 + 2048 = 2825
            // whatever the chunk length.
            EXPECT_EQ(times[i].start, start + std::int64_t(i) * 1024) << i;
            EXPECT_EQ(times[i].duration, 1024);
        }

        qvn::testsupport::TempDir dir("qvn-aacenc-");
        const std::string file = dir.FileString("tone.aac");
        qvn::testsupport::WriteFile(file, stream);
        const auto probe = qvn::testsupport::RunShell("ffprobe -v error -show_entries format=format_name:stream=codec_name,channels,sample_rate,profile -of compact '" + file + "'");
        ASSERT_TRUE(probe.Ok()) << probe.err;
        EXPECT_NE(probe.out.find("format_name=aac"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("codec_name=aac"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("profile=LC"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("sample_rate=48000"), std::string::npos) << probe.out;
        EXPECT_NE(probe.out.find("channels=" + std::to_string(c.channels)), std::string::npos) << probe.out;

        const auto decoded = aactest::DecodeToFloat(dir, file, "tone");
        // Past the encoder's 1024 samples of delay, every channel is the tone.
        for (unsigned ch = 0; ch < c.channels; ++ch) {
            std::vector<float> want, got;
            // Leaves out 2048 samples at both ends, where the tone starts and stops and the coding
            // is less exact.
            for (std::int64_t i = 2048; i < total - 2048; ++i) {
                want.push_back(Tone(ch, i));
                // The decoded audio is interleaved and 1024 samples late. For i 2048 in stereo,
                // channel 1 is read at 3072 * 2 + 1 = 6145.
                got.push_back(decoded[std::size_t((i + 1024) * c.channels + ch)]);
            }
            // The bound is far below the decoder tests' 60: this compares lossy coding with the
            // original tone, not two decodes of the same bytes.
            EXPECT_GE(aactest::Snr(want, got), 20.0) << "channel " << ch;
        }
    }
}

TEST(AacEncoder, FlushRestartsTheTimeBase) {
    EncoderInfos infos(2, 128000);
    auto filter = Encoder(infos);
    std::string stream;
    std::vector<zok::TimeLimits> times;
    filter->PushSample(Chunk(2, 0, 4096, 100));
    PullAll(*filter, stream, times);
    filter->Flush();
    PullAll(*filter, stream, times);
    // The index of the first frame made after the Flush, used to look up its time below.
    const std::size_t before = times.size();
    ASSERT_GT(before, 0u);
    // The same tone again with a start far from the last one. Had the old time base gone on, the
    // next frame would start only a few thousand past 100.
    filter->PushSample(Chunk(2, 0, 4096, 500000));
    PullAll(*filter, stream, times);
    filter->Flush();
    PullAll(*filter, stream, times);
    ASSERT_GT(times.size(), before);
    EXPECT_EQ(times.front().start, 100);
    EXPECT_EQ(times[before].start, 500000);
    // With n frames after the Flush the last one starts n - 1 frames past 500000, so no gap or
    // repeat is left in the second run either.
    EXPECT_EQ(times.back().start, 500000 + std::int64_t(times.size() - before - 1) * 1024);
}

TEST(AacEncoder, Refusals) {
    {
        // The output must be AAC.
        EncoderInfos infos(2, 128000);
        auto pcmOut = zok::CreateInfoContainer();
        pcmOut->AddInfo(zok::CreateAudioInfo(std::make_shared<zok::PCMAudioParameters>(), zok::CreateChannelInfo(Track(2), {})));
        auto filter = zok::CreateAudioEncoderMCAAC();
        filter->Initialize();
        // Settings are judged in Configure, not in Initialize or at the first push. A wrong output
        // type gives the null pointer text, refused values the condition text.
        EXPECT_EQ(ErrorText([&] { filter->Configure(infos.input, pcmOut); }),
                  "[AudioEncoderMCAAC not correctly initialized] [ Pointer is null ]\n");
    }
    {
        // Settings the encoder refuses: three channels, a rate that is not AAC's.
        for (const auto& [channels, rate] : std::vector<std::pair<unsigned, std::uint32_t>>{{3, 48000}, {2, 12345}}) {
            EncoderInfos infos(channels, 128000, 16, rate);
            auto filter = zok::CreateAudioEncoderMCAAC();
            filter->Initialize();
            EXPECT_EQ(ErrorText([&] { filter->Configure(infos.input, infos.output); }),
                      "[AudioEncoderMCAAC not correctly initialized] [ Condition is not true ]\n")
                << channels << " " << rate;
        }
    }
    EncoderInfos infos(2, 128000);
    auto filter = Encoder(infos);
    EXPECT_EQ(ErrorText([&] { filter->PushSample(zok::CreateSampleContainer()); }),
              "[AudioEncoderMCAAC not correctly initialized] [ Condition is not true ]\n");
    // One channel for a stereo encoder.
    EXPECT_EQ(ErrorText([&] { filter->PushSample(Chunk(1, 0, 1024, 0)); }),
              "[AudioEncoderMCAAC not correctly initialized] [ Condition is not true ]\n");
    // Still usable afterwards.
    std::string stream;
    std::vector<zok::TimeLimits> times;
    // The refused pushes must leave nothing behind. 4096 samples are enough for at least one frame
    // without a Flush.
    filter->PushSample(Chunk(2, 0, 4096, 0));
    PullAll(*filter, stream, times);
    EXPECT_FALSE(times.empty());
}

TEST(AacEncoder, FiltersCloseOnSeveralThreads) {
    std::vector<std::shared_ptr<zok::IMediaFilter>> filters;
    for (int i = 0; i < 4; ++i) {
        EncoderInfos infos(2, 96000);
        filters.push_back(Encoder(infos));
        // 3000 samples are two whole frames and 952 samples over, and nothing is pulled, so each
        // Close meets both finished frames and a partial one.
        filters.back()->PushSample(Chunk(2, 0, 3000, 0));
    }
    std::vector<std::thread> threads;
    // The capture copies the shared pointer, so each thread holds its filter for as long as it
    // runs.
    for (auto& f : filters) threads.emplace_back([f] { f->Close(); });
    // All threads are joined first; the pushes below must meet filters that are already closed.
    for (auto& t : threads) t.join();
    // Closed filters refuse further work (the proxy's state check).
    for (auto& f : filters) EXPECT_FALSE(ErrorText([&] { f->PushSample(Chunk(2, 0, 1024, 0)); }).empty());
}

}  // namespace

// Frames are used again only once the caller lets go of them: frames kept
// (more of them than are ever reused) keep their bytes and times, equal to
// what an encoder whose frames are dropped at once hands out.
TEST(AacEncoder, KeptFramesAreNotReused) {
    EncoderInfos infos(2, 128000);
    auto keeping = Encoder(infos);
    auto dropping = Encoder(infos);
    std::vector<std::shared_ptr<const zok::ISampleContainer>> kept;
    std::string stream;
    std::vector<zok::TimeLimits> times;
    for (std::int64_t at = 0; at < 48000; at += 1000) {
        keeping->PushSample(Chunk(2, at, 1000, at));
        dropping->PushSample(Chunk(2, at, 1000, at));
        // The loop reads each result without a null test, relying on the rule PullAll checks: a
        // pull with nothing to give returns an empty container.
        for (auto out = keeping->PopSample(); !out->GetAllAudioSamples().empty(); out = keeping->PopSample())
            kept.push_back(out);
        // PullAll copies the bytes and lets go of each container at once, so this encoder is free
        // to use its frames again.
        PullAll(*dropping, stream, times);
    }
    ASSERT_GT(kept.size(), 40u);
    ASSERT_EQ(kept.size(), times.size());
    std::string keptStream;
    // The kept frames are read only now, after all the encoding. A frame whose memory had been
    // used again would show later bytes or a later start here.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const auto sample = kept[i]->GetAllAudioSamples().at(0);
        EXPECT_EQ(sample->GetTimeLimits().start, times[i].start) << i;
        keptStream.append(reinterpret_cast<const char*>(sample->GetData()->GetInnerBuffer()), sample->GetData()->GetDataSize());
    }
    EXPECT_EQ(keptStream, stream);
}

// Frames pulled more slowly than they are made come out in order, none lost
// or repeated, as many as an encoder pulled to the end after every push gives.
TEST(AacEncoder, FramesPulledLateComeOutInOrder) {
    EncoderInfos infos(2, 128000);
    auto late = Encoder(infos);
    auto prompt = Encoder(infos);
    std::string lateStream;
    std::vector<zok::TimeLimits> lateTimes;
    std::string stream;
    std::vector<zok::TimeLimits> times;
    auto pullOne = [&] {
        // The list shares ownership of its samples, so they outlive the container, which is
        // released at the end of this statement.
        const auto out = late->PopSample()->GetAllAudioSamples();
        if (out.empty()) return false;
        lateStream.append(reinterpret_cast<const char*>(out[0]->GetData()->GetInnerBuffer()), out[0]->GetData()->GetDataSize());
        lateTimes.push_back(out[0]->GetTimeLimits());
        return true;
    };
    // About three frames a push, one pulled: the backlog grows to dozens.
    for (std::int64_t at = 0; at < 96000; at += 3000) {
        late->PushSample(Chunk(2, at, 3000, at));
        prompt->PushSample(Chunk(2, at, 3000, at));
        // The result is ignored: early on, a push may not yield a frame yet.
        pullOne();
        PullAll(*prompt, stream, times);
    }
    // Draws off the backlog. 96000 samples are about 93 frames and the 32 pushes took one each at
    // most, so some 60 are still waiting. Neither encoder is flushed, so both stop at the same
    // frame.
    while (pullOne()) {
    }
    ASSERT_GT(times.size(), 80u);
    // The sizes must agree before the loop below uses one index for both lists.
    ASSERT_EQ(lateTimes.size(), times.size());
    for (std::size_t i = 0; i < times.size(); ++i) EXPECT_EQ(lateTimes[i].start, times[i].start) << i;
    EXPECT_EQ(lateStream, stream);
}

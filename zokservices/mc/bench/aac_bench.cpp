// The AAC filters on a whole stream against ffmpeg doing the same to nowhere
// (start-up included): decoding an ADTS file frame by frame through the
// decoder filter against "ffmpeg -i FILE -f null -", and encoding the float
// source through the encoder filter (128 kbit/s, pulled after every push)
// against "ffmpeg -i SOURCE -c:a aac -b:a 128k -f null -". Counter "ratio" is
// our time / ffmpeg's. The stream (48 kHz stereo, QVN_BENCH_SECONDS seconds,
// 120 when unset) is made once per run in $TMPDIR.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/buffer.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zokservices/mc/AudioDecoderMCAAC.h"
#include "zokservices/mc/AudioEncoderMCAAC.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ends inside an open single quote; the user appends the path and the closing quote.
const std::string kRawInput = "-f f32le -ar 48000 -ac 2 -i '";

// The test stream in three forms: files for ffmpeg, ADTS bytes with an index for the decoder, and
// one float array per channel for the encoder. dir stands first because the paths are built from
// it, and it is destroyed last.
struct Files {
    qvn::testsupport::TempDir dir{"qvn-aac-bench-"};
    std::string raw = dir.FileString("source.f32");
    std::string aac = dir.FileString("long.aac");
    std::string bytes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> frames;
    std::vector<float> left, right;
    Files() {
        const char* env = std::getenv("QVN_BENCH_SECONDS");
        const std::string seconds = env ? env : "120";
        // The left channel is a 440 Hz tone and the right one noise between -0.15 and 0.15. The
        // AAC file is made from this raw file, so the second command runs only if the first
        // succeeded; without both there is nothing to measure.
        if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)|0.3*(random(0)-0.5):s=48000:d=" +
                                        seconds + "\" -f f32le -c:a pcm_f32le '" + raw + "'")
                 .Ok() ||
            !qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y " + kRawInput + raw + "' -c:a aac -b:a 128k -f adts '" + aac + "'").Ok())
            std::abort();
        bytes = qvn::testsupport::ReadFile(aac);
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
        // Records offset and length of each frame before any timing, so finding the frames does
        // not count as decoding. A length under 7 would stall or misplace the walk, and a frame
        // cut off at the end is left out.
        for (std::uint32_t pos = 0; pos + 7 <= bytes.size();) {
            const std::uint32_t n = (std::uint32_t{p[pos + 3]} & 3) << 11 | std::uint32_t{p[pos + 4]} << 3 | p[pos + 5] >> 5;
            if (n < 7 || pos + n > bytes.size()) break;
            frames.emplace_back(pos, n);
            pos += n;
        }
        const std::string pcm = qvn::testsupport::ReadFile(raw);
        // A stereo frame is two 4-byte floats, 8 bytes. 120 seconds give 5760000 frames.
        const std::size_t count = pcm.size() / 8;
        left.resize(count);
        right.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            // Splits the interleaved pairs: frame 3 has its left value at byte 24 and its right
            // one at byte 28. Copying bytes avoids reading floats through a char pointer.
            std::memcpy(&left[i], pcm.data() + i * 8, 4);
            std::memcpy(&right[i], pcm.data() + 4 + i * 8, 4);
        }
    }
};

// Built on the first call and shared by both benchmarks, which call it before they start their
// clocks.
Files& Data() {
    static Files f;
    return f;
}

std::shared_ptr<const zok::ITrack> Track(unsigned channels) {
    return zok::CreateTrack("t", 0, zok::kContentAudio, channels, zok::CreateTrackCreatorIdentifier(""));
}

// Wall time of the whole command, process start included. A failed run aborts, since its short
// time would otherwise count as a fast result.
double Ffmpeg(const std::string& args) {
    const auto start = Clock::now();
    if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error " + args).Ok()) std::abort();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_AacDecodeVsFfmpeg(benchmark::State& state) {
    Files& f = Data();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        auto input = zok::CreateInfoContainer();
        auto aac = std::make_shared<zok::AACAudioParameters>();
        aac->SetAudioSampleRate(48000);
        input->AddInfo(zok::CreateAudioInfo(aac, zok::CreateChannelInfo(Track(2), {})));
        auto output = zok::CreateInfoContainer();
        auto pcm = std::make_shared<zok::PCMAudioParameters>();
        pcm->SetPCMType(zok::pcm_type_Float);
        pcm->SetSampleSize(4);
        // Two infos of one channel each ask the decoder for separate left and right outputs.
        for (int c : {0, 1}) output->AddInfo(zok::CreateAudioInfo(pcm, zok::CreateChannelInfo(Track(2), {c})));
        zok::AudioDecoderMCAAC filter;
        filter.Initialize();
        filter.Configure(input, output);
        auto buffer = zok::CreateBuffer();
        // The length field has 13 bits, so 8191 is the maximum. Reserving once keeps growth of
        // this buffer out of the measured loop.
        buffer->Reserve(8192);  // the longest ADTS frame
        // Creating and configuring the filter is not part of our time, whereas ffmpeg's contains
        // its own start-up.
        const auto start = Clock::now();
        std::int64_t at = 0;
        for (const auto& [offset, length] : f.frames) {
            buffer->SetData(reinterpret_cast<const std::uint8_t*>(f.bytes.data()) + offset, length);
            auto container = zok::CreateSampleContainer();
            container->AddSample(zok::CreateAudioSample(aac, zok::CreateChannelInfo(Track(2), {}), buffer, zok::TimeLimits(at, 1, 48000, 1024)));
            at += 1024;
            filter.PushSample(container);
            // Keeps the compiler from treating the pulled sample as unused.
            benchmark::DoNotOptimize(filter.PopSample());
        }
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        // Runs inside the benchmark loop, so the library's own reported time contains ffmpeg and
        // the set-up as well; the counters are the figures to read.
        ref += Ffmpeg("-i '" + f.aac + "' -f null -");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = ref / static_cast<double>(state.iterations());
    // Both totals cover the same iterations, so no division is needed. 0.6 s against 1.2 s gives
    // 0.5; below 1 the filter is faster.
    state.counters["ratio"] = ours / ref;
}

void BM_AacEncodeVsFfmpeg(benchmark::State& state) {
    Files& f = Data();
    double ours = 0, ref = 0;
    // 40 ms at 48 kHz. It is no multiple of 1024, so a push brings 1.875 frames of input and the
    // number of frames ready after it varies.
    constexpr std::size_t kChunk = 1920;
    for (auto _ : state) {
        auto input = zok::CreateInfoContainer();
        auto pcm = std::make_shared<zok::PCMAudioParameters>();
        pcm->SetAudioSampleRate(48000);
        for (int c : {0, 1}) input->AddInfo(zok::CreateAudioInfo(pcm, zok::CreateChannelInfo(Track(2), {c})));
        auto output = zok::CreateInfoContainer();
        auto aac = std::make_shared<zok::AACAudioParameters>();
        aac->SetNumberOfChannelsPerPacket(2);
        aac->SetBitRate(128000);
        aac->SetAudioSampleRate(48000);
        output->AddInfo(zok::CreateAudioInfo(aac, zok::CreateChannelInfo(Track(2), {})));
        zok::AudioEncoderMCAAC filter;
        filter.Initialize();
        filter.Configure(input, output);
        const auto start = Clock::now();
        // A rest shorter than a chunk is left out; 120 seconds divide evenly into 3000 pushes.
        for (std::size_t at = 0; at + kChunk <= f.left.size(); at += kChunk) {
            auto container = zok::CreateSampleContainer();
            for (int c : {0, 1}) {
                const float* src = (c == 0 ? f.left.data() : f.right.data()) + at;
                // The duration, kChunk, is what PushSample takes as the sample count; it matches
                // the 7680 bytes of each channel's buffer.
                container->AddSample(zok::CreateAudioSample(pcm, zok::CreateChannelInfo(Track(2), {c}),
                                                            zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(src), kChunk * 4),
                                                            zok::TimeLimits(std::int64_t(at), 1, 48000, kChunk)));
            }
            filter.PushSample(container);
            // An empty container marks the point where no whole frame is left, so the queue is
            // drained before the next push.
            while (!filter.PopSample()->GetAllAudioSamples().empty()) {
            }
        }
        // Inside the timed part, so finishing the encoder counts towards our time.
        filter.Close();
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        ref += Ffmpeg(kRawInput + f.raw + "' -c:a aac -b:a 128k -f null -");
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = ref / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / ref;
}

// A fixed count stops the library from repeating runs to find one; each iteration already handles
// the entire stream and starts ffmpeg once.
BENCHMARK(BM_AacDecodeVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AacEncodeVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// The PCM converters against libswresample doing the same sample-format
// conversion (same rate, same layout) on the same data, both timed in the
// same iteration. Counter "ratio" is our time / libswresample's time.
// 24-bit PCM is compared with libswresample's nearest format, S32.

#include "zok/core/audio/float_to_pcm.h"
#include "zok/core/audio/pcm_to_float.h"

#include "zok/core/audio/tests/audio_fixtures.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFrames = 48000;  // one second per channel
constexpr int kRepeats = 20;    // conversions per timed run, to rise above the clock
// A run lasts milliseconds and its ratio moves by some hundredths with the
// state of the caches around it: each benchmark reports the median (and the
// spread) of several runs.
constexpr int kRuns = 9;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

SwrContext* MakeSwr(int channels, AVSampleFormat in, AVSampleFormat out) {
    AVChannelLayout layout;
    av_channel_layout_default(&layout, channels);
    SwrContext* swr = nullptr;
    if (swr_alloc_set_opts2(&swr, &layout, out, 48000, &layout, in, 48000, 0, nullptr) < 0 || swr_init(swr) < 0)
        std::abort();
    av_channel_layout_uninit(&layout);
    return swr;
}

void Report(benchmark::State& state, double ours, double ref) {
    state.counters["ours_ms"] = 1000.0 * ours / static_cast<double>(state.iterations() * kRepeats);
    state.counters["ref_ms"] = 1000.0 * ref / static_cast<double>(state.iterations() * kRepeats);
    state.counters["ratio"] = ours / ref;
}

// Planar float to interleaved integer PCM; `bits` 16 (S16) or 24 (packed in
// 3 bytes, against S32).
void BM_FloatToPcmVsSwr(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    const int size = bits == 16 ? 2 : 3;
    auto converter = zok::CreateDecoderFloatToInt(
        zok::test::Pcm(zok::pcm_type_Integer, bits, size, zok::endianness_Little, zok::audio_mux_type_Multi));
    SwrContext* swr = MakeSwr(channels, AV_SAMPLE_FMT_FLTP, bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32);
    std::vector<std::vector<float>> in(static_cast<std::size_t>(channels), std::vector<float>(kFrames));
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < kFrames; ++k) in[c][k] = static_cast<float>(1.1 * std::sin(0.001 * k * (c + 1)));
    std::vector<const float*> pointers;
    std::vector<const std::uint8_t*> bytes;
    for (const auto& c : in) {
        pointers.push_back(c.data());
        bytes.push_back(reinterpret_cast<const std::uint8_t*>(c.data()));
    }
    std::vector<std::uint8_t> ours(static_cast<std::size_t>(channels) * kFrames * size);
    std::vector<std::uint8_t> ref(static_cast<std::size_t>(channels) * kFrames * (bits == 16 ? 2 : 4));
    std::uint8_t* ref_out = ref.data();
    double t_ours = 0, t_ref = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            converter->Convert(pointers.data(), static_cast<std::uint32_t>(channels), kFrames, ours.data());
            benchmark::ClobberMemory();
        }
        t_ours += Seconds(start);
        start = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            if (swr_convert(swr, &ref_out, kFrames, bytes.data(), kFrames) != kFrames)
                std::abort();
            benchmark::ClobberMemory();
        }
        t_ref += Seconds(start);
    }
    swr_free(&swr);
    Report(state, t_ours, t_ref);
}
BENCHMARK(BM_FloatToPcmVsSwr)
    ->ArgNames({"channels", "bits"})
    ->Args({2, 16})
    ->Args({8, 16})
    ->Args({2, 24})
    ->Args({8, 24})
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Interleaved integer PCM to planar float.
void BM_PcmToFloatVsSwr(benchmark::State& state) {
    const int channels = static_cast<int>(state.range(0));
    const int bits = static_cast<int>(state.range(1));
    const int size = bits == 16 ? 2 : 3;
    auto converter = zok::CreateDecoderPcmToFloat(
        zok::test::Pcm(zok::pcm_type_Integer, bits, size, zok::endianness_Little, zok::audio_mux_type_Multi));
    SwrContext* swr = MakeSwr(channels, bits == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32, AV_SAMPLE_FMT_FLTP);
    std::vector<std::uint8_t> in(static_cast<std::size_t>(channels) * kFrames * size);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 37 + (i >> 9));
    std::vector<std::vector<float>> ours(static_cast<std::size_t>(channels), std::vector<float>(kFrames));
    std::vector<std::vector<float>> ref(ours);
    std::vector<float*> ours_p(static_cast<std::size_t>(channels));
    std::vector<std::uint8_t*> ref_p;
    for (int c = 0; c < channels; ++c) ref_p.push_back(reinterpret_cast<std::uint8_t*>(ref[c].data()));
    // libswresample reads 24-bit codes in 4 bytes; same frame count, its own layout.
    std::vector<std::uint8_t> ref_in(static_cast<std::size_t>(channels) * kFrames * (size == 2 ? 2 : 4), 0);
    for (std::size_t i = 0; i < ref_in.size(); ++i) ref_in[i] = static_cast<std::uint8_t>(i * 37 + (i >> 9));
    const std::uint8_t* src = ref_in.data();
    double t_ours = 0, t_ref = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            for (int c = 0; c < channels; ++c) ours_p[c] = ours[c].data();  // the converter advances them
            converter->Convert(in.data(), static_cast<std::uint32_t>(channels), kFrames, ours_p.data());
            benchmark::ClobberMemory();
        }
        t_ours += Seconds(start);
        start = Clock::now();
        for (int r = 0; r < kRepeats; ++r) {
            if (swr_convert(swr, ref_p.data(), kFrames, &src, kFrames) != kFrames)
                std::abort();
            benchmark::ClobberMemory();
        }
        t_ref += Seconds(start);
    }
    swr_free(&swr);
    Report(state, t_ours, t_ref);
}
BENCHMARK(BM_PcmToFloatVsSwr)
    ->ArgNames({"channels", "bits"})
    ->Args({2, 16})
    ->Args({8, 16})
    ->Args({2, 24})
    ->Args({8, 24})
    ->Repetitions(kRuns)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

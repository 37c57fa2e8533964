// The resampling filter converting 48 kHz to 44.1 kHz in pushes of 1920
// samples, against libswresample converting the same floats with a filter as
// long (128 taps, Kaiser window of beta 9, cut-off 0.95). Counter "ratio" is
// our time / libswresample's. QVN_BENCH_SECONDS seconds of audio (60 when
// unset).

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "zok/core/media/audio_info.h"
#include "zok/core/media/audio_sample.h"
#include "zok/core/media/channel_info.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/core/media/track.h"
#include "zokservices/ipp/IPPAudioResamplingFilter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIn = 48000, kOut = 44100, kPush = 1920;

std::vector<float> Input() {
    const char* env = std::getenv("QVN_BENCH_SECONDS");
    const int seconds = env ? std::atoi(env) : 60;
    std::vector<float> v(static_cast<std::size_t>(seconds) * kIn);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(0.5 * std::sin(0.1309 * static_cast<double>(i)));
    return v;
}

std::shared_ptr<zok::PCMAudioParameters> Params(std::uint32_t rate) {
    auto p = std::make_shared<zok::PCMAudioParameters>();
    p->SetAudioSampleRate(rate);
    p->SetPCMType(zok::pcm_type_Float);
    p->SetSampleSize(4);
    return p;
}

double Ours(const std::vector<float>& input) {
    const auto track = zok::CreateTrack("a", 1, zok::kContentAudio, 1, zok::CreateTrackCreatorIdentifier("bench"));
    auto in = zok::CreateInfoContainer();
    in->AddInfo(zok::CreateAudioInfo(Params(kIn), zok::CreateChannelInfo(track, {0})));
    auto out = zok::CreateInfoContainer();
    out->AddInfo(zok::CreateAudioInfo(Params(kOut), zok::CreateChannelInfo(track, {0})));
    zok::IPPAudioResamplingFilter filter;
    filter.Initialize();
    filter.Configure(in, out);
    // The pushed samples are made beforehand: only the filter is timed.
    std::vector<std::shared_ptr<const zok::ISampleContainer>> pushes;
    for (std::size_t at = 0; at + kPush <= input.size(); at += kPush) {
        auto c = zok::CreateSampleContainer();
        c->AddSample(zok::CreateAudioSample(Params(kIn), zok::CreateChannelInfo(track, {0}),
                                            zok::CreateBuffer(reinterpret_cast<const std::uint8_t*>(input.data() + at), kPush * 4),
                                            zok::TimeLimits(static_cast<std::int64_t>(at), 1, kIn, kPush)));
        pushes.push_back(std::move(c));
    }
    const auto start = Clock::now();
    for (const auto& c : pushes) {
        filter.PushSample(c);
        while (auto pulled = filter.PopSample()) benchmark::DoNotOptimize(pulled);
    }
    filter.Flush();
    while (auto pulled = filter.PopSample()) benchmark::DoNotOptimize(pulled);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Swr(const std::vector<float>& input) {
    SwrContext* swr = swr_alloc();
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_opt_set_chlayout(swr, "in_chlayout", &mono, 0);
    av_opt_set_chlayout(swr, "out_chlayout", &mono, 0);
    av_opt_set_int(swr, "in_sample_rate", kIn, 0);
    av_opt_set_int(swr, "out_sample_rate", kOut, 0);
    av_opt_set_sample_fmt(swr, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
    av_opt_set_sample_fmt(swr, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
    av_opt_set_int(swr, "filter_size", 128, 0);
    av_opt_set_int(swr, "filter_type", SWR_FILTER_TYPE_KAISER, 0);
    av_opt_set_int(swr, "kaiser_beta", 9, 0);
    av_opt_set_double(swr, "cutoff", 0.95, 0);
    if (swr_init(swr) < 0) std::abort();
    std::vector<float> out(kPush * 2);
    const auto start = Clock::now();
    for (std::size_t at = 0; at + kPush <= input.size(); at += kPush) {
        const auto* src = reinterpret_cast<const std::uint8_t*>(input.data() + at);
        auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
        benchmark::DoNotOptimize(swr_convert(swr, &dst, static_cast<int>(out.size()), &src, kPush));
    }
    auto* dst = reinterpret_cast<std::uint8_t*>(out.data());
    benchmark::DoNotOptimize(swr_convert(swr, &dst, static_cast<int>(out.size()), nullptr, 0));
    const double t = std::chrono::duration<double>(Clock::now() - start).count();
    swr_free(&swr);
    return t;
}

void BM_ResampleVsSwresample(benchmark::State& state) {
    static const std::vector<float> input = Input();
    double ours = 0, ref = 0;
    for (auto _ : state) {
        ours += Ours(input);
        ref += Swr(input);
    }
    state.counters["ratio"] = ref > 0 ? ours / ref : 0.0;
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["swr_s"] = ref / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ResampleVsSwresample)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// A 1080p 4:2:0 picture of noise to packed YUYV, on one thread: our chroma
// filter (BM_PackYuyvFrom420) against the same conversion through
// libswscale's bicubic scaler (BM_SwscaleYuyvFrom420), which gives the
// same bytes. Counter "pictures_per_s".

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "platform/codec/Yuv420ToYuyv.h"

namespace {

constexpr int kW = 1920;
constexpr int kH = 1080;

// data points into this object's own planes, so a copy of a Picture would still read the planes of
// the original.
struct Picture {
    std::vector<uint8_t> planes[3];
    const uint8_t* data[3];
    int strides[3] = {kW, kW / 2, kW / 2};
    std::vector<uint8_t> out = std::vector<uint8_t>(static_cast<size_t>(2 * kW) * kH + 64);
    Picture() {
        // The fixed seed makes both benchmarks convert the same noise.
        std::mt19937 rng(7);
        for (int p = 0; p < 3; ++p) {
            planes[p].resize(static_cast<size_t>(strides[p]) * (p == 0 ? kH : kH / 2) + 64);
            for (auto& b : planes[p]) b = static_cast<uint8_t>(rng());
            data[p] = planes[p].data();
        }
    }
};

void Report(benchmark::State& state) {
    // One iteration converts one picture, and kIsRate divides their number by the measured time.
    state.counters["pictures_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PackYuyvFrom420(benchmark::State& state) {
    Picture p;
    qvn::platform::codec::Yuv420ToYuyv converter;
    // Prepare runs libswscale for its comparison, so it stays outside the timed loop; without a
    // match the two timings would not be of equal work.
    if (!converter.Prepare(kW, kH)) {
        state.SkipWithError("libswscale makes other bytes on this machine");
        return;
    }
    for (auto _ : state) {
        converter.ConvertLines(p.data, p.strides, p.out.data(), 2 * kW, 0, kH);
        // Nothing reads the output, so this keeps the compiler from treating the conversion as
        // dead work.
        benchmark::DoNotOptimize(p.out.data());
    }
    Report(state);
}

void BM_SwscaleYuyvFrom420(benchmark::State& state) {
    Picture p;
    // Input and output have the same size, so only the chroma is resampled, from 540 lines to
    // 1080.
    SwsContext* sws =
        sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_YUYV422, SWS_BICUBIC, nullptr, nullptr, nullptr);
    uint8_t* dst[4] = {p.out.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {2 * kW, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(sws, p.data, p.strides, 0, kH, dst, dstStride);
        benchmark::DoNotOptimize(p.out.data());
    }
    sws_freeContext(sws);
    Report(state);
}

BENCHMARK(BM_PackYuyvFrom420)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwscaleYuyvFrom420)->Unit(benchmark::kMillisecond);

}  // namespace

// Throughput of the PCM/float converters, against memcpy of the same packed
// bytes as the baseline. Items are samples (all channels), bytes the packed
// PCM side.

#include "zok/core/audio/float_to_pcm.h"
#include "zok/core/audio/pcm_to_float.h"

#include "zok/core/audio/tests/audio_fixtures.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Every converter run handles 8 * 48000 = 384000 samples per iteration, which keeps the item rates
// comparable between formats.
constexpr std::uint32_t kChannels = 8;
constexpr std::uint64_t kFrames = 48000;  // one second

using zok::test::Pcm;

// Call this after the timing loop, when state.iterations() holds the number of passes actually
// run; the totals are that number times the work of one pass.
void Count(benchmark::State& state, std::size_t pcmBytes) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kChannels * kFrames));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * pcmBytes));
}

void MemcpyBaseline(benchmark::State& state) {
    // The argument is the sample size in bytes: 2 gives 768000 bytes per pass, 3 gives 1152000 and
    // 4 gives 1536000.
    const std::size_t bytes = kChannels * kFrames * static_cast<std::size_t>(state.range(0));
    std::vector<std::uint8_t> in(bytes, 0x5A), out(bytes);
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), bytes);
        // Together these two calls make the compiler treat the copied bytes as used; without them
        // it could drop the copy.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    Count(state, bytes);
}
BENCHMARK(MemcpyBaseline)->Arg(2)->Arg(3)->Arg(4);

void PcmToFloat(benchmark::State& state, int bits, int size, zok::endianness e, zok::audio_mux_type mux,
                zok::pcm_type type) {
    auto converter = zok::CreateDecoderPcmToFloat(Pcm(type, bits, size, e, mux));
    const std::size_t bytes = kChannels * kFrames * static_cast<std::size_t>(size);
    std::vector<std::uint8_t> in(bytes);
    // Varied bytes instead of a constant: 0, 37, 74 and so on, wrapping at 256, so index 7 holds
    // 259 - 256 = 3.
    for (std::size_t i = 0; i < bytes; ++i) in[i] = static_cast<std::uint8_t>(i * 37);
    // The pattern read as floats could contain NaN or subnormal values, which can distort timing;
    // all-zero bytes are plain 0.0.
    if (type == zok::pcm_type_Float) std::memset(in.data(), 0, bytes);
    std::vector<std::vector<float>> out(kChannels, std::vector<float>(kFrames));
    std::vector<float*> pointers(kChannels);
    for (auto _ : state) {
        // Refilled on each pass, so no call depends on what the previous one left in the array.
        // Eight pointer stores are negligible beside 384000 samples.
        for (std::uint32_t c = 0; c < kChannels; ++c) pointers[c] = out[c].data();
        converter->Convert(in.data(), kChannels, kFrames, pointers.data());
        benchmark::ClobberMemory();
    }
    Count(state, bytes);
}
BENCHMARK_CAPTURE(PcmToFloat, s16le_interleaved, 16, 2, zok::endianness_Little, zok::audio_mux_type_Multi,
                  zok::pcm_type_Integer);
BENCHMARK_CAPTURE(PcmToFloat, s16le_planar, 16, 2, zok::endianness_Little, zok::audio_mux_type_None,
                  zok::pcm_type_Integer);
BENCHMARK_CAPTURE(PcmToFloat, s16be_interleaved, 16, 2, zok::endianness_Big, zok::audio_mux_type_Multi,
                  zok::pcm_type_Integer);
BENCHMARK_CAPTURE(PcmToFloat, s24le_interleaved, 24, 3, zok::endianness_Little, zok::audio_mux_type_Multi,
                  zok::pcm_type_Integer);
BENCHMARK_CAPTURE(PcmToFloat, s24be_pairs, 24, 3, zok::endianness_Big, zok::audio_mux_type_Stereo,
                  zok::pcm_type_Integer);
BENCHMARK_CAPTURE(PcmToFloat, f32le_interleaved, 32, 4, zok::endianness_Little, zok::audio_mux_type_Multi,
                  zok::pcm_type_Float);

// The captured arguments come in the order mux, endianness, bits, size, unlike PcmToFloat, which
// takes bits and size first.
void FloatToPcm(benchmark::State& state, int mux, int e, int bits, int size) {
    auto p = Pcm(zok::pcm_type_Integer, bits, size, static_cast<zok::endianness>(e),
                 static_cast<zok::audio_mux_type>(mux));
    auto converter = zok::CreateDecoderFloatToInt(p);
    std::vector<std::vector<float>> in(kChannels, std::vector<float>(kFrames));
    // Each channel gets a sine of its own frequency within -1 to 1, computed before timing starts.
    for (std::uint32_t c = 0; c < kChannels; ++c)
        for (std::uint64_t k = 0; k < kFrames; ++k) in[c][k] = static_cast<float>(std::sin(0.001 * k * (c + 1)));
    // Filled once, as the vectors in in are not resized afterwards and their addresses stay valid.
    std::vector<const float*> pointers;
    for (const auto& c : in) pointers.push_back(c.data());
    const std::size_t bytes = kChannels * kFrames * static_cast<std::size_t>(size);
    std::vector<std::uint8_t> out(bytes);
    for (auto _ : state) {
        converter->Convert(pointers.data(), kChannels, kFrames, out.data());
        benchmark::ClobberMemory();
    }
    Count(state, bytes);
}
BENCHMARK_CAPTURE(FloatToPcm, s16le_interleaved, 2, 1, 16, 2);
BENCHMARK_CAPTURE(FloatToPcm, s16be_planar, 1, 2, 16, 2);
BENCHMARK_CAPTURE(FloatToPcm, s24le_interleaved, 2, 1, 24, 3);
// Here 24-bit samples occupy 4 bytes each, so the byte rate counts 1536000 bytes per pass, padding
// included.
BENCHMARK_CAPTURE(FloatToPcm, s24be_in_4_pairs, 3, 2, 24, 4);

}  // namespace

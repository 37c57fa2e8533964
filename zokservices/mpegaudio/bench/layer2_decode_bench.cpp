// Layer II decoding of a whole stream, frame by frame as the decoder filter
// does it, against ffmpeg decoding the same file to nowhere ("ffmpeg -i FILE
// -f null -", start-up included). Counter "ratio" is our time / ffmpeg's.
// The stream (48 kHz stereo, 192 kbit/s, QVN_BENCH_SECONDS seconds, 600 when
// unset) is made once per run in $TMPDIR.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "zokservices/mpegaudio/M2ADecoder.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stream {
    qvn::testsupport::TempDir dir{"qvn-mp2-bench-"};
    std::string path = dir.FileString("long.mp2");
    std::string bytes;
    Stream() {
        const char* env = std::getenv("QVN_BENCH_SECONDS");
        const std::string seconds = env ? env : "600";
        if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y -f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)|0.3*(random(0)-0.5):s=48000:d=" +
                                        seconds + "\" -c:a mp2 -b:a 192k -f mp2 '" + path + "'")
                 .Ok())
            std::abort();
        bytes = qvn::testsupport::ReadFile(path);
    }
};

Stream& File() {
    static Stream s;
    return s;
}

void BM_Layer2DecodeVsFfmpeg(benchmark::State& state) {
    const std::string& bytes = File().bytes;
    std::vector<float> left(1152), right(1152);
    float* outputs[2] = {left.data(), right.data()};
    double ours = 0, ref = 0;
    long frames = 0;
    for (auto _ : state) {
        zok::CM2ADecoder decoder;
        const auto start = Clock::now();
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
        std::uint32_t pos = 0;
        const auto size = static_cast<std::uint32_t>(bytes.size());
        while (pos + 4 <= size) {
            std::uint32_t samples = 0;
            if (decoder.DecodeAudioFrame(data + pos, size - pos, outputs, 1152 * 4, samples) != 0) break;
            benchmark::DoNotOptimize(left[7]);
            pos += decoder.GetSyncOffset() + decoder.GetFrameLength();
            ++frames;
        }
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        const auto ffStart = Clock::now();
        if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -i '" + File().path + "' -f null -").Ok()) std::abort();
        ref += std::chrono::duration<double>(Clock::now() - ffStart).count();
    }
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = ref / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / ref;
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Layer2DecodeVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// The MP4 AAC source over a whole file against ffmpeg decoding the same
// file to 16-bit PCM ("ffmpeg -i FILE -f s16le -", start-up included).
// Counter "ratio" is our time / ffmpeg's. The file (48 kHz stereo AAC with
// a 25 Hz picture track, QVN_BENCH_SECONDS seconds, 600 when unset) is made
// once per run in $TMPDIR.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "testsupport/testsupport.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zokservices/mc/McExports.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Mp4File {
    qvn::testsupport::TempDir dir{"qvn-mp4-bench-"};
    std::string path = dir.FileString("long.mp4");
    Mp4File() {
        const char* env = std::getenv("QVN_BENCH_SECONDS");
        const std::string seconds = env ? env : "600";
        if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:s=64x36:r=25:d=" + seconds +
                                        " -f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*1000*t):s=48000:d=" + seconds +
                                        "\" -c:v libx264 -preset ultrafast -c:a aac -b:a 192k '" + path + "'")
                 .Ok())
            std::abort();
    }
};

void BM_Mp4AacSourceVsFfmpeg(benchmark::State& state) {
    static Mp4File f;
    double ours = 0, ref = 0;
    std::int64_t samples = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto source = zok::CreateSourceMCMP4AAC(f.path, "", nullptr);
        auto request = zok::CreateInfoContainer();
        request->AddInfo(source->GetDefaultOutput()->GetAudioInfoList().at(0));
        source->DefineOutput(request);
        samples = 0;
        for (;;) {
            try {
                benchmark::DoNotOptimize(source->GetNextSample());
            } catch (const std::runtime_error&) {
                break;  // "no samples read": the end
            }
            ++samples;
        }
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        const auto t = Clock::now();
        if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -i '" + f.path + "' -map 0:a:0 -f s16le - > /dev/null").Ok())
            std::abort();
        ref += std::chrono::duration<double>(Clock::now() - t).count();
    }
    state.counters["chunks"] = static_cast<double>(samples);
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = ref / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / ref;
}

BENCHMARK(BM_Mp4AacSourceVsFfmpeg)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// A long multichannel file read to its end through CreateFileMediaSource,
// against ffmpeg copying the same audio to nowhere ("ffmpeg -i FILE -map 0:a
// -c copy -f null -"). Counter "ratio" is our time / ffmpeg's time (ffmpeg's
// start-up included); "allocs_per_read" counts operator new calls inside
// GetNextSample after the first read.
//
// The fixtures are made once per run in $TMPDIR: a WAV and an MXF OP1a file
// (MPEG-2 picture, 8 mono 24-bit tracks) of QVN_BENCH_SECONDS seconds (600
// when unset), 8 channels at 48 kHz.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>

#include "testsupport/testsupport.h"
#include "zok/core/audio/audio_data_analyser.h"
#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zok/readers/FileMediaSourceExports.h"

namespace {
// The switch is raised only around GetNextSample, but while it is up the count takes in operator
// new calls from every thread, because the operators below replace the global ones for the whole
// program.
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

// A zero size becomes one byte because malloc(0) may return null, which would otherwise be taken
// for exhausted memory and thrown as bad_alloc.
void* Allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Memory comes from malloc, so each delete form has to end in free; the sized forms ignore the
// size. Changing the allocator on one side only would corrupt the heap.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

// Codec families other than PCM get a null analyser, which is enough for the pcm_s24le fixtures.
class PcmAnalysers : public zok::IAudioDataAnalyserFactory {
public:
    std::shared_ptr<zok::IAudioDataAnalyser> CreateAnalyser(zok::ACodecFamily family) override {
        return family == zok::ACodecFamily_PCM ? zok::CreateAudioDataAnalyserPCM() : nullptr;
    }
};

struct Fixtures {
    // The directory has to be declared before the two paths: members are initialised in
    // declaration order and both paths are built from it.
    qvn::testsupport::TempDir dir{"qvn-readers-bench-"};
    std::string wav = dir.FileString("long.wav");
    std::string mxf = dir.FileString("long.mxf");
    Fixtures() {
        const char* env = std::getenv("QVN_BENCH_SECONDS");
        const std::string seconds = env ? env : "600";
        std::string tones, maps;
        for (int i = 0; i < 8; ++i) {
            // The tones are 100 Hz apart, from 300 Hz for i = 0 to 1000 Hz for i = 7. In the MXF
            // command input 0 is the picture, so tone i is input i + 1, hence the maps 1 to 8.
            tones += " -f lavfi -i sine=f=" + std::to_string(300 + 100 * i) + ":r=48000:d=" + seconds;
            maps += " -map " + std::to_string(i + 1);
        }
        const std::string ff = "ffmpeg -nostdin -v error -y ";
        if (!qvn::testsupport::RunShell(ff + tones.substr(0) + " -filter_complex amerge=inputs=8 -c:a pcm_s24le '" + wav + "'").Ok() ||
            !qvn::testsupport::RunShell(ff + "-f lavfi -i testsrc=size=720x576:rate=25:d=" + seconds + tones +
                                        " -map 0" + maps + " -c:v mpeg2video -b:v 1M -g 12 -c:a pcm_s24le -f mxf '" + mxf + "'")
                 .Ok())
            std::abort();
    }
};

Fixtures& Files() {
    // Built on the first call and shared by both benchmarks. That call is evaluated as an argument
    // of ReadAll, so making the files stays outside the timed loop.
    static Fixtures f;
    return f;
}

double FfmpegCopySeconds(const std::string& path) {
    const auto start = Clock::now();
    if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -c copy -f null -").Ok()) std::abort();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void ReadAll(benchmark::State& state, const std::string& path) {
    const auto analysers = std::make_shared<PcmAnalysers>();
    double ours = 0, ref = 0;
    long reads = 0, allocations = 0, bytes = 0;
    for (auto _ : state) {
        // Our time covers type detection, opening, output definition and every read, to match a
        // whole ffmpeg run.
        const auto start = Clock::now();
        const std::int32_t type = zok::GetFileType(path, 0);
        auto source = zok::CreateFileMediaSource(path, zok::kContentAudio, type, 0, "", analysers, nullptr);
        auto config = zok::CreateInfoContainer();
        // Only the first default audio info is requested; at() throws if the list is empty.
        config->AddInfo(source->GetDefaultOutput()->GetAudioInfoList().at(0));
        source->DefineOutput(config);
        bool first = true;
        for (;;) {
            // The total is saved before the call so that the call which finds the end can be taken
            // back out of it.
            const long before = g_allocations.load();
            g_counting = !first;
            auto sample = source->GetNextSample();
            g_counting = false;
            // The end of the data (logged) is not a steady read.
            if (!sample) {
                g_allocations = before;
                break;
            }
            // The first sample is left out here just as its allocations are left uncounted: 1000
            // samples in a pass give 999 reads.
            if (!first) ++reads;
            first = false;
            bytes += sample->GetAllAudioSamples().at(0)->GetData()->GetDataSize();
        }
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        // This runs inside the benchmark loop, so the library's own time per iteration includes
        // ffmpeg; ours_s holds our part alone.
        ref += FfmpegCopySeconds(path);
    }
    // Reading and clearing in one step lets the next benchmark start from zero.
    allocations = g_allocations.exchange(0);
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = ref / static_cast<double>(state.iterations());
    // A ratio of the sums over all passes: 6 s of ours against 3 s of ffmpeg's gives 2.0, and
    // above 1 means we are slower.
    state.counters["ratio"] = ours / ref;
    state.counters["allocs_per_read"] = reads ? static_cast<double>(allocations) / static_cast<double>(reads) : 0.0;
    state.SetBytesProcessed(bytes);
}

void BM_Wav8Channels24Bit(benchmark::State& state) { ReadAll(state, Files().wav); }
void BM_Op1a8Channels24Bit(benchmark::State& state) { ReadAll(state, Files().mxf); }

BENCHMARK(BM_Wav8Channels24Bit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Op1a8Channels24Bit)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

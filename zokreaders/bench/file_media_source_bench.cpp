// A long multichannel file read to its end through CreateFileMediaSource,
// against ffmpeg copying the same audio to nowhere ("ffmpeg -i FILE -map 0:a
// -c copy -f null -"). Counter "ratio" is our time / ffmpeg's time (ffmpeg's
// start-up included); "allocs_per_read" counts operator new calls inside
// GetNextSample after the first read.
//
// The fixtures are made once per run in $TMPDIR: a WAV and an MXF OP1a file
// (MPEG-2 picture, 8 mono 24-bit tracks) of QVN_BENCH_SECONDS seconds (600
// when unset), 8 channels at 48 kHz; for the MPEG stream source a transport
// stream of three MP2 streams of that length, read for its third stream
// against "ffmpeg -i FILE -map 0:a:2 -c copy -f null -". The OP1a file is
// also read as a copy just made (its walk not kept from an earlier open).

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "testsupport/testsupport.h"
#include "zok/core/audio/audio_data_analyser.h"
#include "zok/core/audio/audio_data_analyser_factory.h"
#include "zok/core/media/info_container.h"
#include "zok/core/media/sample_container.h"
#include "zokreaders/FileMediaSourceExports.h"
#include "zokservices/mpegaudio/MpegAudioExports.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* Allocate(std::size_t size) {
    if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;

class PcmAnalysers : public zok::IAudioDataAnalyserFactory {
public:
    std::shared_ptr<zok::IAudioDataAnalyser> CreateAnalyser(zok::ACodecFamily family) override {
        return family == zok::ACodecFamily_PCM ? zok::CreateAudioDataAnalyserPCM() : nullptr;
    }
};

// MPEG audio streams: the MPEG analyser; the AAC one asked first describes none.
class MpegAnalysers : public zok::IAudioDataAnalyserFactory {
public:
    std::shared_ptr<zok::IAudioDataAnalyser> CreateAnalyser(zok::ACodecFamily family) override {
        if (family == zok::ACodecFamily_Mpeg) return zok::CreateAudioAnalyserMpeg();
        return std::make_shared<Nothing>();
    }

private:
    class Nothing : public zok::IAudioDataAnalyser {
    public:
        std::shared_ptr<zok::IAudioParameters> GetAudioParameters(std::shared_ptr<zok::IBuffer>) const override {
            return nullptr;
        }
        std::uint32_t GetNumberOfSamples(std::shared_ptr<zok::IBuffer>, std::shared_ptr<const zok::IAudioParameters>,
                                         std::shared_ptr<const zok::IChannelInfo>) const override {
            return 0;
        }
    };
};

std::string BenchSeconds() {
    const char* env = std::getenv("QVN_BENCH_SECONDS");
    return env ? env : "600";
}

struct Fixtures {
    qvn::testsupport::TempDir dir{"qvn-readers-bench-"};
    std::string wav = dir.FileString("long.wav");
    std::string mxf = dir.FileString("long.mxf");
    Fixtures() {
        const std::string seconds = BenchSeconds();
        std::string tones, maps;
        for (int i = 0; i < 8; ++i) {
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
    static Fixtures f;
    return f;
}

struct StreamFixture {
    qvn::testsupport::TempDir dir{"qvn-readers-bench-ts-"};
    std::string ts = dir.FileString("three.ts");
    StreamFixture() {
        const std::string d = BenchSeconds();
        if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=" + d + " -f lavfi -i sine=f=660:d=" + d +
                                        " -f lavfi -i sine=f=880:d=" + d + " -map 0 -map 1 -map 2 -ar 48000 -ac 2 -c:a mp2 "
                                        "-b:a 192k -f mpegts '" + ts + "'")
                 .Ok())
            std::abort();
    }
};

StreamFixture& Stream() {
    static StreamFixture f;
    return f;
}

double FfmpegCopySeconds(const std::string& path, const std::string& map = "0:a") {
    const auto start = Clock::now();
    if (!qvn::testsupport::RunShell("ffmpeg -nostdin -v error -i '" + path + "' -map " + map + " -c copy -f null -").Ok())
        std::abort();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// FRESH: each pass reads a copy just made of PATH (a file that has just
// arrived, whose walk no earlier open kept), made before the clock starts.
void ReadAll(benchmark::State& state, const std::string& given, std::size_t track = 0,
             std::shared_ptr<zok::IAudioDataAnalyserFactory> analysers = std::make_shared<PcmAnalysers>(),
             const std::string& map = "0:a", bool fresh = false) {
    double ours = 0, ref = 0;
    long reads = 0, allocations = 0, bytes = 0;
    const std::string copy = given + ".fresh.mxf";
    for (auto _ : state) {
        state.PauseTiming();
        if (fresh) {
            std::filesystem::remove(copy);
            std::filesystem::copy_file(given, copy);
        }
        const std::string& path = fresh ? copy : given;
        state.ResumeTiming();
        const auto start = Clock::now();
        const std::int32_t type = zok::GetFileType(path, 0);
        auto source = zok::CreateFileMediaSource(path, zok::kContentAudio, type, 0, "", analysers, nullptr);
        auto config = zok::CreateInfoContainer();
        config->AddInfo(source->GetDefaultOutput()->GetAudioInfoList().at(track));
        source->DefineOutput(config);
        bool first = true;
        for (;;) {
            const long before = g_allocations.load();
            g_counting = !first;
            auto sample = source->GetNextSample();
            g_counting = false;
            // The end of the data (logged) is not a steady read.
            if (!sample) {
                g_allocations = before;
                break;
            }
            if (!first) ++reads;
            first = false;
            bytes += sample->GetAllAudioSamples().at(0)->GetData()->GetDataSize();
        }
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        ref += FfmpegCopySeconds(path, map);
    }
    allocations = g_allocations.exchange(0);
    state.counters["ours_s"] = ours / static_cast<double>(state.iterations());
    state.counters["ffmpeg_s"] = ref / static_cast<double>(state.iterations());
    state.counters["ratio"] = ours / ref;
    state.counters["allocs_per_read"] = reads ? static_cast<double>(allocations) / static_cast<double>(reads) : 0.0;
    state.SetBytesProcessed(bytes);
}

void BM_Wav8Channels24Bit(benchmark::State& state) { ReadAll(state, Files().wav); }
void BM_Op1a8Channels24Bit(benchmark::State& state) { ReadAll(state, Files().mxf); }
void BM_Op1a8Channels24BitJustArrived(benchmark::State& state) {
    ReadAll(state, Files().mxf, 0, std::make_shared<PcmAnalysers>(), "0:a", true);
}

void BM_TransportStreamThirdStream(benchmark::State& state) {
    ReadAll(state, Stream().ts, 2, std::make_shared<MpegAnalysers>(), "0:a:2");
}

BENCHMARK(BM_TransportStreamThirdStream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Wav8Channels24Bit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Op1a8Channels24Bit)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Op1a8Channels24BitJustArrived)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

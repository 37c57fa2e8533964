// DNxHD frames decoded by the engine against ffmpeg decoding the same frames
// to nothing ("ffmpeg -threads N -f dnxhd -i FILE -f null -"), with the same
// number of workers as ffmpeg has threads. Counter "ratio": engine time over
// ffmpeg's (target: at most 1.1); ffmpeg's time is its own "-benchmark" real
// time, which leaves out the start of the process ("ratio_process" takes the
// whole run instead).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/dnxhd/DNxHDEngine.h"
#include "platform/win32/Processor.h"
#include "codecs/dnxhd/bench/FfmpegRatio.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = qvn::testsupport;

constexpr int kFrames = 25;

struct Clip {
  int id;
  const char* make;  // ffmpeg encoder arguments
};
const Clip kClips[] = {
    {1237, "-s 1920x1080 -c:v dnxhd -b:v 120M -pix_fmt yuv422p"},
    {1242, "-s 1920x1080 -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p"},
    {1252, "-s 1280x720 -c:v dnxhd -b:v 60M -pix_fmt yuv422p"},
    {1235, "-s 1920x1080 -c:v dnxhd -b:v 185M -pix_fmt yuv422p10le"},
};

struct Fixture {
  ts::TempDir dir{"qvn-dnxhd-bench-"};
  std::map<int, std::string> files;
  const std::string& File(const Clip& c) {
    auto it = files.find(c.id);
    if (it != files.end()) return it->second;
    const std::string path = dir.FileString(std::to_string(c.id) + ".dnxhd");
    ts::Ffmpeg("-f lavfi -i testsrc2=rate=25 -frames:v " + std::to_string(kFrames) + " " + c.make +
               " -f rawvideo " + path);
    return files.emplace(c.id, path).first->second;
  }
};

Fixture& TheFixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_Decode(benchmark::State& state) {
  const Clip& clip = kClips[state.range(0)];
  const uint32_t fourCC = state.range(1) == 0 ? 0x56555959u /* YYUV */ : 0x32595559u /* YUY2 */;
  const int workers = static_cast<int>(state.range(2));
  const std::string path = TheFixture().File(clip);
  const std::string bytes = ts::ReadFile(path);
  const size_t frameSize = bytes.size() / kFrames;
  std::unique_ptr<uint8_t, decltype(&std::free)> frames(static_cast<uint8_t*>(std::aligned_alloc(16, bytes.size())),
                                                        &std::free);
  std::memcpy(frames.get(), bytes.data(), bytes.size());

  DNxHDEngineSeams seams;
  seams.facts = [workers] {
    DNxHDProcessorFacts f = DNxHDReadProcessorFacts();
    f.affinityKnown = true;
    f.systemMask = (uint64_t{1} << workers) - 1;
    f.edx &= ~(1u << 28);
    return f;
  };
  DNxHDEngine_SetSeams(&seams);
  DNxHDEngineHandle engine = DNxHDEngine_Create();
  DNxHDEngine_SetSeams(nullptr);
  const size_t outBytes = DNxHDEngine_OutputBytes(static_cast<uint32_t>(clip.id), fourCC, 3);
  std::unique_ptr<uint8_t, decltype(&std::free)> out(static_cast<uint8_t*>(std::aligned_alloc(16, outBytes)),
                                                     &std::free);
  double engineSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const int r = DNxHDEngine_DecodeFrameSized(engine, frames.get() + i * frameSize, frameSize, out.get(), outBytes,
                                                 fourCC, 3);
      if (r != 0) state.SkipWithError(("decode failed: " + std::to_string(r)).c_str());
    }
    engineSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  DNxHDEngine_Free(engine);
  if (!dnxhd_bench::SetRatioAgainstFfmpeg(state, workers, "-f dnxhd -i " + path + " -f null -", engineSeconds)) return;
  state.SetLabel(std::to_string(clip.id) + (fourCC == 0x56555959u ? " YYUV" : " YUY2") + " x" +
                 std::to_string(workers));
}

BENCHMARK(BM_Decode)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The engine with the worker count it takes from the machine itself (often 16)
// against "ffmpeg -threads N", N the processors this process may use; each
// iteration decodes the clip with the engine and then runs ffmpeg once, so load
// falls on both alike. Run it pinned, e.g. taskset -c 2,3. Counter "ratio":
// engine time over ffmpeg's "-benchmark" real time.
void BM_DecodeMachineWorkers(benchmark::State& state) {
  const Clip& clip = kClips[state.range(0)];
  const uint32_t fourCC = state.range(1) == 0 ? 0x56555959u /* YYUV */ : 0x32595559u /* YUY2 */;
  const int threads = static_cast<int>(qvn::platform::ProcessorCount());
  const std::string path = TheFixture().File(clip);
  const std::string bytes = ts::ReadFile(path);
  const size_t frameSize = bytes.size() / kFrames;
  std::unique_ptr<uint8_t, decltype(&std::free)> frames(static_cast<uint8_t*>(std::aligned_alloc(16, bytes.size())),
                                                        &std::free);
  std::memcpy(frames.get(), bytes.data(), bytes.size());
  DNxHDEngineHandle engine = DNxHDEngine_Create();
  const size_t outBytes = DNxHDEngine_OutputBytes(static_cast<uint32_t>(clip.id), fourCC, 3);
  std::unique_ptr<uint8_t, decltype(&std::free)> out(static_cast<uint8_t*>(std::aligned_alloc(16, outBytes)),
                                                     &std::free);
  const std::string ffmpeg = "ffmpeg -nostdin -loglevel info -benchmark -threads " + std::to_string(threads) +
                             " -f dnxhd -i " + path + " -f null - 2>&1";
  double engineSeconds = 0, ffmpegSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const int r = DNxHDEngine_DecodeFrameSized(engine, frames.get() + i * frameSize, frameSize, out.get(), outBytes,
                                                 fourCC, 3);
      if (r != 0) state.SkipWithError(("decode failed: " + std::to_string(r)).c_str());
    }
    engineSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    const ts::CommandResult r = ts::RunShell(ffmpeg);
    const size_t at = r.out.find("rtime=");
    if (!r.Ok() || at == std::string::npos) {
      state.SkipWithError(("ffmpeg failed: " + r.out).c_str());
      break;
    }
    ffmpegSeconds += std::strtod(r.out.c_str() + at + 6, nullptr);
  }
  const int workers = DNxHDEngine_WorkerCount(engine);
  DNxHDEngine_Free(engine);
  state.counters["ratio"] = ffmpegSeconds > 0 ? engineSeconds / ffmpegSeconds : 0;
  state.counters["workers"] = workers;
  state.SetLabel(std::to_string(clip.id) + (fourCC == 0x56555959u ? " YYUV" : " YUY2") + " " +
                 std::to_string(workers) + " workers, ffmpeg -threads " + std::to_string(threads));
}

BENCHMARK(BM_DecodeMachineWorkers)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

}  // namespace

// The whole road of a local block-file copy: a DNxHD 1080i OP1a file (ffmpeg,
// 25 frames, two 24-bit channels) read by its format handler, handed through
// the frame target to the writer the factory builds for block files, against
// cp of the OP1a file. The counter "ratio_to_cp" is the road's time per clip
// over cp's.

#include "platform/registry/registry.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/block/tests/Op1aRoad.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

constexpr int kFrames = 25;

struct Fixture {
  qvn::testsupport::ScopedRoot root{"qvn-op1abench-"};
  qvn::testsupport::TempDir dir;
  std::string source;
  std::size_t bytes = 0;
  double cpSeconds = 0;

  Fixture() : source(dir.File("src.mxf").string()) {
    const qvn::platform::Registry registry;
    auto key = registry.CreateKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Common");
    if (!key || !key->SetDword("Global Serial Number", 120020)) throw std::runtime_error("registry");
    const auto r = qvn::testsupport::RunShell(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 -f lavfi -i sine=r=48000:f=440 "
        "-f lavfi -i sine=r=48000:f=1000 -t " + std::to_string(kFrames / 25) +
        " -map 0 -map 1 -map 2 -c:v dnxhd -b:v 120M -pix_fmt yuv422p -flags +ildct -c:a pcm_s24le -f mxf " +
        source);
    if (!r.Ok()) throw std::runtime_error("ffmpeg failed: " + r.err);
    bytes = qvn::testsupport::ReadFile(source).size();
    const int runs = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) qvn::testsupport::RunCommand({"cp", source, dir.File("copy.mxf").string()});
    cpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void BM_Op1aThroughFrameTargetToBlockFile(benchmark::State& state) {
  auto& f = Shared();
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int frames = blockfile::CopyToBlockFile(f.source, f.dir.File("out.mxf").string(), 2 * kFrames);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (frames != kFrames) {
      state.SkipWithError(("the road wrote " + std::to_string(frames) + " frames").c_str());
      return;
    }
  }
  state.counters["ratio_to_cp"] = seconds / static_cast<double>(state.iterations()) / f.cpSeconds;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(f.bytes));
}
BENCHMARK(BM_Op1aThroughFrameTargetToBlockFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

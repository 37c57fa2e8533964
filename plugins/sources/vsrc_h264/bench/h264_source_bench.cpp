// A 1080i H.264 elementary stream through vsrc_h264, played forward field by
// field by a host loop, against ffmpeg decoding the same file to nothing
// ("ffmpeg -i FILE -f null -") in the same run. Counters: the time ratio
// (target 1.25 at most) and the GotoTC latency's median and 95th percentile.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vrkdatareader/targets/VideoSource.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = qvn::testsupport;

// Has to match the clip made in Fixture: 4 seconds at 25 frames per second.
constexpr int kFrames = 100;

// Raises with the command and its error output, so a failed encode or decode stops the benchmark
// instead of giving a false time.
void Run(const std::string& line) {
  const ts::CommandResult r = ts::RunShell(line);
  if (!r.Ok()) throw std::runtime_error(line + ": " + r.err);
}

// Loads the plugin and encodes the test clip. The members are initialised before the constructor
// body runs and in declared order, so dir must stay ahead of file, whose path is made from it.
struct Fixture {
  Fixture() {
    module = dlopen(QVN_VSRC_H264, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error(dlerror());
    create = reinterpret_cast<CreateVideoSourceFn>(dlsym(module, kCreateVideoSourceExport));
    if (create == nullptr) throw std::runtime_error("no CreateVideoSource");
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 -c:v libx264 -preset fast "
        "-pix_fmt yuv420p -b:v 20M -bf 2 -g 24 -flags +ildct+ilme -x264-params interlaced=1:tff=1 -f h264 " + file);
  }
  ts::TempDir dir{"qvn-h264-bench-"};
  std::string file = dir.FileString("hd.h264");
  void* module = nullptr;
  CreateVideoSourceFn create = nullptr;
};

// Built at the first call and kept afterwards, so the encode runs once and outside the timed
// sections.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// A null target is taken to mean the field is not ready yet. 50000 waits of 200 microseconds give
// up after 10 seconds at the earliest.
CVideoTarget* LockWhenThere(IVideoSource& s, const CTimeCode& tc) {
  for (int i = 0; i < 50000; ++i) {
    if (CVideoTarget* t = s.LockVideoTarget(&tc, 0)) return t;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return nullptr;
}

double Play(IVideoSource& s) {
  const auto start = Clock::now();
  CTimeCode tc;
  if (s.GotoStart(&tc) != 0) throw std::runtime_error("GotoStart failed");
  // Steps by field, two to a frame, so 200 locks cover the clip. Earlier targets are released on
  // the way.
  for (int field = 0; field < 2 * kFrames; ++field) {
    if (LockWhenThere(s, tc) == nullptr) throw std::runtime_error("field missing");
    s.UnlockVideoTargetsBefore(&tc);
    tc.AddFields(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double FfmpegNull(const std::string& file) {
  // The time includes starting the process, and decoding is held to one thread.
  const auto start = Clock::now();
  Run("ffmpeg -nostdin -v error -threads 1 -i '" + file + "' -f null -");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_H264ElementaryStream1080i(benchmark::State& state) {
  Fixture& f = Shared();
  IVideoSource* s = f.create(nullptr, "");
  if (s == nullptr || !s->Open(f.file.c_str(), "")) {
    state.SkipWithError("open failed");
    return;
  }
  double ours = 0, theirs = 0;
  std::vector<double> seeks;
  for (auto _ : state) {
    ours += Play(*s);
    theirs += FfmpegNull(f.file);
    for (int k = 0; k < 20; ++k) {
      // Steps of 37 modulo 100 give 20 different frames in mixed order: 0, 37, 74, then 111 wraps
      // to 11, which is field 22.
      CTimeCode want(2u * static_cast<uint32_t>((k * 37) % kFrames), VrkTbx::VS_PAL);
      const auto t0 = Clock::now();
      s->GotoTC(&want, nullptr);
      seeks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  }
  std::sort(seeks.begin(), seeks.end());
  state.counters["ratio_vs_ffmpeg"] = theirs > 0 ? ours / theirs : 0;
  state.counters["gototc_p50_ms"] = seeks.empty() ? 0 : seeks[seeks.size() / 2];
  // Two iterations of 20 seeks give 40 sorted values, so the median is at index 20 and this one at
  // 38.
  state.counters["gototc_p95_ms"] = seeks.empty() ? 0 : seeks[seeks.size() * 95 / 100];
  s->Close();
  s->SelfDelete();
}
BENCHMARK(BM_H264ElementaryStream1080i)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

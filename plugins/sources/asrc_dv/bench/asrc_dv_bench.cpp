// An 8-channel 10-minute WAV read through asrc_dv by a host loop (one PAL
// frame of samples a step, the buffer released behind), against ffmpeg
// decoding the same file to 32-bit PCM in the same run. Counter: the time
// ratio (target 1.25 at most). The file is made in a temporary folder and
// removed with it.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <log4cxx/basicconfigurator.h>
#include <cstdlib>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "vrkdatareader/targets/AudioSource.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = qvn::testsupport;

// 600 s at 48000 Hz in steps of 1920 samples makes 15000 steps of 40 ms each.
constexpr int kSeconds = 600;
constexpr unsigned kStep = 1920;

void Run(const std::string& line) {
  const ts::CommandResult r = ts::RunShell(line);
  if (!r.Ok()) throw std::runtime_error(line + ": " + r.err);
}

struct Fixture {
  Fixture() {
    if (std::getenv("QVN_BENCH_LOG") != nullptr) log4cxx::BasicConfigurator::configure();
    module = dlopen(QVN_ASRC_DV, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error(dlerror());
    create = reinterpret_cast<CreateAudioSourceFn>(dlsym(module, kCreateAudioSourceExport));
    if (create == nullptr) throw std::runtime_error("no CreateAudioSource");
    std::string inputs, merge;
    // Eight inputs from 200 to 900 Hz, one tone per channel; the labels [0:a] to [7:a] feed amerge
    // in that order.
    for (int c = 0; c < 8; ++c) {
      inputs += "-f lavfi -i sine=f=" + std::to_string(200 + 100 * c) + ":r=48000:d=" + std::to_string(kSeconds) + " ";
      merge += "[" + std::to_string(c) + ":a]";
    }
    Run("ffmpeg -nostdin -v error -y " + inputs + "-filter_complex '" + merge + "amerge=inputs=8' -c:a pcm_s16le " +
        file);
  }
  // Declared before the file name, which is built from it. Both are initialised before the
  // constructor body runs, so the ffmpeg line there can already use them.
  ts::TempDir dir{"qvn-asrcdv-bench-"};
  std::string file = dir.FileString("eight.wav");
  void* module = nullptr;
  CreateAudioSourceFn create = nullptr;
};

Fixture& Shared() {
  // Built on the first call and kept until the process exits, when the temporary folder goes too.
  static Fixture fixture;
  return fixture;
}

double Read(IAudioSource& s) {
  const auto start = Clock::now();
  double first = 0;
  if (s.GotoStart(&first) != 0) throw std::runtime_error("GotoStart failed");
  CAudioTarget target;
  const uint64_t steps = uint64_t(kSeconds) * 48000 / kStep;
  for (uint64_t k = 0; k < steps; ++k) {
    // Worked out from the step number rather than summed, so rounding does not build up: step 25
    // is first + 1.0.
    const double at = first + double(k * kStep) / 48000;
    int tries = 0;
    while (!s.LockAudio(&target, at, kStep, true, 0)) {
      // The count starts again at each step: 200000 sleeps of 50 microseconds allow at least 10
      // seconds for a block before the run fails.
      if (++tries > 200000) throw std::runtime_error("samples missing at " + std::to_string(at));
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    s.UnlockAudio(at);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The time includes starting the ffmpeg process and its shell. Output goes to /dev/null, so no
// disk writes are counted.
double Ffmpeg32(const std::string& file) {
  const auto start = Clock::now();
  Run("ffmpeg -nostdin -v error -threads 1 -i '" + file + "' -f s32le -c:a pcm_s32le -y /dev/null");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_EightChannelWav(benchmark::State& state) {
  Fixture& f = Shared();
  IAudioSource* s = f.create(nullptr, "");
  if (s == nullptr) {
    state.SkipWithError("no source");
    return;
  }
  s->SetDirection(0);
  s->SetPriority(2);
  if (!s->Open(f.file.c_str(), "")) {
    // Once created, the source is released through SelfDelete, on this early return as well as at
    // the end.
    s->SelfDelete();
    state.SkipWithError("open failed");
    return;
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    ours = Read(*s);
    theirs = Ffmpeg32(f.file);
    // Only our own read is reported as the benchmark's time; ffmpeg's goes into the counters.
    state.SetIterationTime(ours);
  }
  s->SelfDelete();
  state.counters["ffmpeg_s"] = theirs;
  state.counters["time_ratio"] = theirs > 0 ? ours / theirs : 0;
}
// Manual time makes the library use the value given to SetIterationTime. With one iteration, the
// counters describe that single pass.
BENCHMARK(BM_EightChannelWav)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

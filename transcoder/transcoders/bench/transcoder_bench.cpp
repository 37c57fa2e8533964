// Four CPU-bound encoder modules fed one frame: pushed in parallel by the
// transcoder, against the same four pushed one after the other. On four
// processors or more the parallel time should be at most 0.4 of the other.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "transcoder/transcoders/Transcoder.h"
#include "transcoder/transcoders/tests/FakeModules.h"
#include "vrkdatareader/targets/AudioTarget.h"

namespace {

using qvn::transcoders::testing::CallLog;
using qvn::transcoders::testing::FakeBehaviour;
using qvn::transcoders::testing::FakeModuleFactory;

// Roughly what encoding a picture costs: a few milliseconds of arithmetic.
void Burn() {
  volatile std::uint64_t x = 1;
  for (int i = 0; i < 2000000; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
  benchmark::DoNotOptimize(x);
}

constexpr int kModules = 4;

void BM_FourModulesParallel(benchmark::State& state) {
  CallLog log;
  FakeModuleFactory factory(log);
  CTranscoder transcoder(factory.Maker());
  for (int i = 0; i < kModules; ++i) {
    factory.Queue("m" + std::to_string(i), FakeBehaviour().Work(Burn));
    transcoder.CreateModule("m.so", "bench", nullptr, 0);
  }
  CAudioTarget audio;
  audio.Allocate(2, 1920);
  for (auto _ : state) benchmark::DoNotOptimize(transcoder.PushFrame(nullptr, &audio));
}
BENCHMARK(BM_FourModulesParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline: the same modules, each through a transcoder of its own (a single
// module is pushed on the caller's thread), one after the other.
void BM_FourModulesInTurn(benchmark::State& state) {
  CallLog log;
  FakeModuleFactory factory(log);
  std::vector<std::unique_ptr<CTranscoder>> transcoders;
  for (int i = 0; i < kModules; ++i) {
    transcoders.push_back(std::make_unique<CTranscoder>(factory.Maker()));
    factory.Queue("m" + std::to_string(i), FakeBehaviour().Work(Burn));
    transcoders.back()->CreateModule("m.so", "bench", nullptr, 0);
  }
  CAudioTarget audio;
  audio.Allocate(2, 1920);
  for (auto _ : state)
    for (auto& t : transcoders) benchmark::DoNotOptimize(t->PushFrame(nullptr, &audio));
}
BENCHMARK(BM_FourModulesInTurn)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

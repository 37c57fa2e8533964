#pragma once

// Benchmarks of the effects at 1080 against the kit's plain reference: each
// reports "vs_reference", its time per call over the reference's (the
// convention asks at most 1.0 on one thread, 0.5 on a pool of 4 processors
// or more).

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <functional>

namespace fxtesting {

// Seconds per call of `work`, over `calls` calls.
inline double SecondsPerCall(const std::function<void()>& work, int calls) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / calls;
}

// Runs `effect` for the benchmark's iterations and sets "vs_reference".
inline void TimeAgainstReference(benchmark::State& state, const std::function<void()>& effect,
                                 const std::function<void()>& reference) {
  const double referenceSeconds = SecondsPerCall(reference, 3);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) effect();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (state.iterations() > 0)
    state.counters["vs_reference"] = seconds / static_cast<double>(state.iterations()) / referenceSeconds;
}

// For an effect that changes its input, such as the audio effects working in
// place: each iteration runs `reference` (which may restore what the effect
// changed) and then `effect`, each timed on its own, so neither's time holds
// the other. Sets "vs_reference", the ratio of their totals, "vs_reference_cpu",
// the ratio of the process's processor time (the pool's workers included), and
// the iteration's manual time to the effect's (register with UseManualTime).
inline void TimeInTurnAgainstReference(benchmark::State& state, const std::function<void()>& effect,
                                       const std::function<void()>& reference) {
  using Clock = std::chrono::steady_clock;
  const auto cpuNow = [] {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  double effectSeconds = 0.0, referenceSeconds = 0.0, effectCpu = 0.0, referenceCpu = 0.0;
  for (auto _ : state) {
    const double cpuStart = cpuNow();
    const auto start = Clock::now();
    reference();
    const auto middle = Clock::now();
    const double cpuMiddle = cpuNow();
    effect();
    const auto end = Clock::now();
    const double cpuEnd = cpuNow();
    const double seconds = std::chrono::duration<double>(end - middle).count();
    referenceSeconds += std::chrono::duration<double>(middle - start).count();
    effectSeconds += seconds;
    referenceCpu += cpuMiddle - cpuStart;
    effectCpu += cpuEnd - cpuMiddle;
    state.SetIterationTime(seconds);
  }
  if (referenceSeconds > 0.0) state.counters["vs_reference"] = effectSeconds / referenceSeconds;
  if (referenceCpu > 0.0) state.counters["vs_reference_cpu"] = effectCpu / referenceCpu;
}

}  // namespace fxtesting

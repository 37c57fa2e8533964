#pragma once

// Benchmarks of the effects at 1080 against the kit's plain reference: each
// reports "vs_reference", its time per call over the reference's (the
// convention asks at most 1.0 on one thread, 0.5 on a pool of 4 processors
// or more).

#include <benchmark/benchmark.h>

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

}  // namespace fxtesting

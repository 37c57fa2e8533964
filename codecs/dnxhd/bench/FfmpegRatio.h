#pragma once

// Times one ffmpeg run ("-benchmark" real time and the whole process) and sets
// the counters "ratio" and "ratio_process" of a benchmark from our own time.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "testsupport/testsupport.h"

namespace dnxhd_bench {

// args: what follows "ffmpeg -nostdin -loglevel info -benchmark -threads N".
// False (and the benchmark skipped with ffmpeg's output) when ffmpeg fails.
inline bool SetRatioAgainstFfmpeg(benchmark::State& state, int threads, const std::string& args, double ourSeconds) {
  using Clock = std::chrono::steady_clock;
  const auto t0 = Clock::now();
  const qvn::testsupport::CommandResult r = qvn::testsupport::RunShell(
      "ffmpeg -nostdin -loglevel info -benchmark -threads " + std::to_string(threads) + " " + args + " 2>&1");
  const double processSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
  const size_t at = r.out.find("rtime=");
  if (!r.Ok() || at == std::string::npos) {
    state.SkipWithError(("ffmpeg failed: " + r.out).c_str());
    return false;
  }
  const double ffmpegSeconds = std::strtod(r.out.c_str() + at + 6, nullptr);
  const double perIteration = ourSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = perIteration / ffmpegSeconds;
  state.counters["ratio_process"] = perIteration / processSeconds;
  return true;
}

}  // namespace dnxhd_bench

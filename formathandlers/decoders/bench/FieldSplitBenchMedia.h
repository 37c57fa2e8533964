#pragma once

// Clips for the decoder benchmarks, made once with ffmpeg, and ffmpeg's own
// decode speed on the same clip, in turn with ours, for the ratio each reports.

#include <benchmark/benchmark.h>

#include "formathandlers/decoders/VideoDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace qvn::decoders::bench {

inline constexpr int kFrames = 60;
// Pairs of runs (ours, then ffmpeg's) per clip and thread count.
inline constexpr int kIterations = 7;

struct BenchClip {
  std::string container;            // path of the clip ffmpeg decodes
  std::vector<std::string> frames;  // the same frames as our decoders get them
};

inline qvn::testsupport::TempDir& BenchDir() {
  // Removed when the bench exits: each run makes over 100 MB of clips.
  static qvn::testsupport::TempDir dir("qvn-intra-bench-");
  return dir;
}

inline bool RunFfmpeg(const std::string& args) {
  const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y " + args);
  if (!r.Ok()) std::fprintf(stderr, "ffmpeg %s failed: %s\n", args.c_str(), r.err.c_str());
  return r.Ok();
}

// One ffmpeg decode of a clip with a thread count, from its own figures
// (-benchmark: the run after the input is opened, without the start of the
// process): wall-clock seconds and processor seconds (user and system, every
// thread); zeros when it fails.
struct FfmpegRun {
  double seconds = 0;
  double cpuSeconds = 0;
};

inline double Figure(const std::string& out, const char* name) {
  const auto at = out.find(name);
  return at == std::string::npos ? 0 : std::atof(out.c_str() + at + std::strlen(name));
}

inline FfmpegRun RunFfmpegDecode(const std::string& container, int threads) {
  const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -benchmark -threads " + std::to_string(threads) + " -i " +
                                            container + " -f null - 2>&1");
  if (!r.Ok() || r.out.find("rtime=") == std::string::npos) {
    std::fprintf(stderr, "ffmpeg could not decode %s: %s\n", container.c_str(), r.out.c_str());
    return {};
  }
  return {Figure(r.out, "rtime="), Figure(r.out, "utime=") + Figure(r.out, "stime=")};
}

inline double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Each iteration times PASS (one decode of the whole clip of `frames`
// frames; false on a failure) and then one ffmpeg run of the same clip with
// the same thread count, so that the drifting load of a shared machine falls
// on both sides of each pair. Reports the medians of our frames per second,
// of ffmpeg's and of the pairs' ratios (ratio_to_ffmpeg, the target is at
// least 0.95; time_ratio, the same pairs as our time over ffmpeg's), and of the pairs' processor time ratios (cpu_ratio: ffmpeg's
// processor seconds over ours for the clip, which a loaded machine disturbs
// less than the wall clock).
template <class Pass>
void TimeAgainstFfmpeg(benchmark::State& state, const std::string& container, int threads, int frames, Pass&& pass) {
  std::vector<double> ours;
  std::vector<double> theirs;
  std::vector<double> ratios;
  std::vector<double> cpuRatios;
  for (auto _ : state) {
    const double cpu = ProcessCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!pass()) {
      state.SkipWithError("a frame failed to decode");
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = ProcessCpuSeconds() - cpu;
    state.PauseTiming();
    const FfmpegRun ffmpeg = RunFfmpegDecode(container, threads);
    state.ResumeTiming();
    if (ffmpeg.seconds <= 0) {
      state.SkipWithError("ffmpeg could not decode the clip");
      return;
    }
    ours.push_back(frames / seconds);
    theirs.push_back(frames / ffmpeg.seconds);
    ratios.push_back(ours.back() / theirs.back());
    if (cpuSeconds > 0) cpuRatios.push_back(ffmpeg.cpuSeconds / cpuSeconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * frames);
  state.counters["fps"] = Median(ours);
  state.counters["ffmpeg_fps"] = Median(theirs);
  state.counters["ratio_to_ffmpeg"] = Median(ratios);
  // The same pairs as our time over ffmpeg's.
  std::vector<double> timeRatios;
  for (double r : ratios) timeRatios.push_back(1 / r);
  state.counters["time_ratio"] = Median(timeRatios);
  state.counters["cpu_ratio"] = Median(cpuRatios);
}

// DECODER over every frame of CLIP against ffmpeg at THREADS.
inline void DecodeClipTimed(benchmark::State& state, IVideoDecoder& decoder, const BenchClip& clip, int threads) {
  TimeAgainstFfmpeg(state, clip.container, threads, static_cast<int>(clip.frames.size()), [&] {
    for (const std::string& f : clip.frames) {
      if (decoder.Decode(reinterpret_cast<const uint8_t*>(f.data()), static_cast<uint32_t>(f.size()), CTimeCode()) != 0)
        return false;
    }
    return true;
  });
}

inline std::vector<std::string> SplitEvery(const std::string& stream, size_t frameSize) {
  std::vector<std::string> frames;
  for (size_t at = 0; at + frameSize <= stream.size(); at += frameSize) frames.push_back(stream.substr(at, frameSize));
  return frames;
}

}  // namespace qvn::decoders::bench

#pragma once

// Clips for the intra-frame decoder benchmarks, made once with ffmpeg, and
// ffmpeg's own decode speed on the same clip for the ratio each reports.

#include <benchmark/benchmark.h>

#include "formathandlers/decoders/VideoDecoder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace qvn::decoders::bench {

inline constexpr int kFrames = 60;
// ffmpeg runs per clip and thread count, and our iterations of a clip.
inline constexpr int kFfmpegRuns = 5;
inline constexpr int kIterations = 5;

struct BenchClip {
  std::string container;            // path of the clip ffmpeg decodes
  std::vector<std::string> frames;  // the same frames as our decoders get them
};

inline qvn::testsupport::TempDir& BenchDir() {
  static auto* dir = new qvn::testsupport::TempDir("qvn-intra-bench-");
  return *dir;
}

inline bool RunFfmpeg(const std::string& args) {
  const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y " + args);
  if (!r.Ok()) std::fprintf(stderr, "ffmpeg %s failed: %s\n", args.c_str(), r.err.c_str());
  return r.Ok();
}

// ffmpeg's decode rate (frames per second) of a clip with a thread count,
// from its own processing time (-benchmark: the run after the input is
// opened, without the start of the process), its quickest run, measured once
// per clip and count.
inline double FfmpegFps(const std::string& container, int threads) {
  static std::map<std::string, double> cache;
  const std::string key = container + "#" + std::to_string(threads);
  if (auto it = cache.find(key); it != cache.end()) return it->second;
  double best = 0;
  for (int run = 0; run < kFfmpegRuns; ++run) {
    const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -benchmark -threads " + std::to_string(threads) +
                                              " -i " + container + " -f null - 2>&1");
    const auto at = r.out.find("rtime=");
    if (!r.Ok() || at == std::string::npos) {
      std::fprintf(stderr, "ffmpeg could not decode %s: %s\n", container.c_str(), r.out.c_str());
      return 0;
    }
    const double seconds = std::atof(r.out.c_str() + at + 6);
    if (seconds > 0) best = std::max(best, kFrames / seconds);
  }
  cache[key] = best;
  return best;
}

// Wall-clock seconds spent decoding the clip, per iteration.
class DecodeClock {
 public:
  void Start() { m_start = std::chrono::steady_clock::now(); }
  void Stop() {
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    m_seconds += s;
    m_best = m_best == 0 ? s : std::min(m_best, s);
  }
  double Seconds() const { return m_seconds; }
  // The quickest iteration: on a shared machine the one least disturbed, as
  // ffmpeg's figure is its quickest run.
  double Best() const { return m_best; }

 private:
  std::chrono::steady_clock::time_point m_start;
  double m_seconds = 0;
  double m_best = 0;
};

// Frames per second through our wrapper (quickest iteration), ffmpeg's
// (quickest run), and their ratio (the target is at least 0.95).
inline void ReportRates(benchmark::State& state, const DecodeClock& clock, const std::string& container,
                        int threads) {
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
  const double ours = clock.Best() > 0 ? kFrames / clock.Best() : 0;
  const double ffmpeg = FfmpegFps(container, threads);
  state.counters["fps"] = ours;
  state.counters["ffmpeg_fps"] = ffmpeg;
  state.counters["ratio_to_ffmpeg"] = ffmpeg > 0 ? ours / ffmpeg : 0;
}

// Times DECODER over every frame of CLIP per iteration and reports the
// rates at THREADS; a frame that does not decode ends the run with an error.
inline void DecodeClipTimed(benchmark::State& state, IVideoDecoder& decoder, const BenchClip& clip, int threads) {
  DecodeClock clock;
  for (auto _ : state) {
    clock.Start();
    for (const std::string& f : clip.frames) {
      if (decoder.Decode(reinterpret_cast<const uint8_t*>(f.data()), static_cast<uint32_t>(f.size()), CTimeCode()) !=
          0) {
        state.SkipWithError("decode failed");
        return;
      }
    }
    clock.Stop();
  }
  ReportRates(state, clock, clip.container, threads);
}

inline std::vector<std::string> SplitEvery(const std::string& stream, size_t frameSize) {
  std::vector<std::string> frames;
  for (size_t at = 0; at + frameSize <= stream.size(); at += frameSize) frames.push_back(stream.substr(at, frameSize));
  return frames;
}

}  // namespace qvn::decoders::bench

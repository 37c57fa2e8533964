#pragma once

// The inputs the encoder plug-ins' benchmarks share: stereo tones in frames
// of 25 fps, their interleaved float file for the ffmpeg program, and one
// run of that program.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace VrkEncoder::bench {

inline constexpr int kSamplesPerFrame = 1920;

struct StereoTones {
  int frames;
  std::vector<float> left, right;
  explicit StereoTones(int count) : frames(count), left(std::size_t(count) * kSamplesPerFrame), right(left.size()) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = 0.4f * std::sin(0.0573f * static_cast<float>(i));
      right[i] = 0.3f * std::sin(0.0861f * static_cast<float>(i));
    }
  }
  // The two channel pointers of frame F.
  void Frame(int f, float* out[2]) const {
    out[0] = const_cast<float*>(left.data()) + std::size_t(kSamplesPerFrame) * f;
    out[1] = const_cast<float*>(right.data()) + std::size_t(kSamplesPerFrame) * f;
  }
  // Interleaved 32-bit float samples ("-f f32le -ar 48000 -ac 2") at PATH.
  void WriteF32(const std::string& path) const {
    std::vector<float> interleaved;
    interleaved.reserve(left.size() * 2);
    for (std::size_t i = 0; i < left.size(); ++i) interleaved.insert(interleaved.end(), {left[i], right[i]});
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(interleaved.data()),
                                                static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  }
};

// One ffmpeg run ("-v error -y" first); a failure ends the benchmark.
inline void RunFfmpeg(benchmark::State& state, std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-y"});
  if (!qvn::testsupport::RunCommand(args).Ok()) state.SkipWithError("ffmpeg failed");
}

}  // namespace VrkEncoder::bench

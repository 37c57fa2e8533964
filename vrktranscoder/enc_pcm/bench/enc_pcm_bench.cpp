// 24-bit WAV of 60 s of stereo 48 kHz audio in 25 fps frames: the PCM encoder
// against the ffmpeg program converting the same float samples to pcm_s24le.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrktranscoder/enc_pcm/PCMEncoder.h"

namespace {

// 1500 frames of 1920 samples give 2880000 samples per channel, which is 60 s at 48 kHz.
constexpr int kFrames = 1500, kSamples = 1920;

struct Input {
  std::vector<float> left, right;
  Input() : left(std::size_t{kFrames} * kSamples), right(left.size()) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = 0.5f * std::sin(0.0573f * static_cast<float>(i));
      // The right channel is the left one inverted, so the two differ at every nonzero sample.
      right[i] = -left[i];
    }
  }
};

const Input& Samples() {
  static const Input input;
  return input;
}

}  // namespace

static void BM_EncPcmWave24(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-pcmbench-");
  const std::string target = dir.FileString("out.wav");
  const Input& in = Samples();
  for (auto _ : state) {
    // A new encoder is built, configured and closed in each pass, so setup and file completion are
    // part of the result.
    VrkEncoder::CVrkPCMEncoder e;
    e.Config(target.c_str(), "<VrkEncoderCfg><FType>Wave</FType><AudioBits>24</AudioBits></VrkEncoderCfg>");
    for (int f = 0; f < kFrames; ++f) {
      float* audio[] = {const_cast<float*>(in.left.data()) + std::size_t{kSamples} * f,
                        const_cast<float*>(in.right.data()) + std::size_t{kSamples} * f};
      e.AddFrame(nullptr, -1, -1, 0, 0, audio, kSamples, 2);
    }
    e.Close(0);
  }
}
BENCHMARK(BM_EncPcmWave24)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FfmpegWave24(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-pcmbench-");
  const Input& in = Samples();
  std::vector<float> interleaved;
  interleaved.reserve(in.left.size() * 2);
  // The raw input is declared to ffmpeg as two-channel f32le, which means left and right samples
  // must alternate.
  for (std::size_t i = 0; i < in.left.size(); ++i) interleaved.insert(interleaved.end(), {in.left[i], in.right[i]});
  const std::string raw = dir.FileString("in.f32");
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(interleaved.data()),
                                              static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  const std::string out = dir.FileString("out.wav");
  for (auto _ : state) {
    // Every pass writes the same output path, so -y is needed to let ffmpeg overwrite the result
    // of the pass before. Process start-up is timed as well.
    const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "2",
                                                 "-i", raw, "-c:a", "pcm_s24le", out});
    if (!r.Ok()) state.SkipWithError("ffmpeg failed");
  }
}
// Wall time is used because the conversion happens in a child process, outside this process's CPU
// time.
BENCHMARK(BM_FfmpegWave24)->Unit(benchmark::kMillisecond)->UseRealTime();

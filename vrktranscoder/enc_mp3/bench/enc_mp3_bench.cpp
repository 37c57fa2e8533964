// 20 s of stereo 48 kHz audio in 25 fps frames to CBR 192 kbit/s MP3: the MP3
// encoder against the ffmpeg program with libmp3lame on the same samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrktranscoder/enc_mp3/MP3Encoder.h"

namespace {

// 500 frames of 1920 samples give 960000 samples per channel, which is 20 s at 48 kHz; 1920 is
// 48000 / 25, one frame of sound.
constexpr int kFrames = 500, kSamples = 1920;

struct Input {
  std::vector<float> left, right;
  // right takes its length from left, which works only because left is declared first and so is
  // built first.
  Input() : left(std::size_t{kFrames} * kSamples), right(left.size()) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      left[i] = 0.4f * std::sin(0.0573f * static_cast<float>(i));
      right[i] = 0.3f * std::sin(0.0861f * static_cast<float>(i));
    }
  }
};

// The signal is computed on the first call and then shared by both benchmarks, which call this
// ahead of their timed loops.
const Input& Samples() {
  static const Input input;
  return input;
}

}  // namespace

static void BM_EncMp3Cbr192(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-mp3bench-");
  const std::string target = dir.FileString("out.mp3");
  const Input& in = Samples();
  for (auto _ : state) {
    VrkEncoder::CMP3Encoder e;
    e.Config(target.c_str(), "<VrkEncoderCfg><Stereo>1</Stereo><ARate>192</ARate></VrkEncoderCfg>");
    for (int f = 0; f < kFrames; ++f) {
      // Frame f starts at sample 1920 * f, so frame 2 starts at 3840. The const_cast only bridges
      // to the float** parameter of AddFrame.
      float* audio[] = {const_cast<float*>(in.left.data()) + std::size_t{kSamples} * f,
                        const_cast<float*>(in.right.data()) + std::size_t{kSamples} * f};
      e.AddFrame(nullptr, -1, -1, 0, 0, audio, kSamples, 2);
    }
    // Closing inside the loop counts the end of the encode in the measured time.
    e.Close(0);
  }
}
BENCHMARK(BM_EncMp3Cbr192)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FfmpegMp3Cbr192(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-mp3bench-");
  const Input& in = Samples();
  std::vector<float> interleaved;
  interleaved.reserve(in.left.size() * 2);
  for (std::size_t i = 0; i < in.left.size(); ++i) interleaved.insert(interleaved.end(), {in.left[i], in.right[i]});
  const std::string raw = dir.FileString("in.f32");
  // The temporary stream is destroyed at the end of this statement, so the file is flushed and
  // closed before ffmpeg opens it.
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(interleaved.data()),
                                              static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  const std::string out = dir.FileString("out.mp3");
  for (auto _ : state) {
    const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "2",
                                                 "-i", raw, "-c:a", "libmp3lame", "-b:a", "192k", "-joint_stereo", "1",
                                                 out});
    if (!r.Ok()) state.SkipWithError("ffmpeg failed");
  }
}
// The encoding runs in a child process whose CPU time is not this process's, so wall time is the
// figure to compare.
BENCHMARK(BM_FfmpegMp3Cbr192)->Unit(benchmark::kMillisecond)->UseRealTime();

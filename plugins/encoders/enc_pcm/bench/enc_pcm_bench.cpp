// 24-bit WAV of 60 s of stereo 48 kHz audio in 25 fps frames: the PCM encoder
// against the ffmpeg program converting the same float samples to pcm_s24le.

#include <benchmark/benchmark.h>

#include "plugins/encoders/enc_pcm/PCMEncoder.h"
#include "vrktranscoder/encoder/bench/EncoderBenchInput.h"

namespace eb = VrkEncoder::bench;

namespace {
// Built on the first call and then shared by both benchmarks; 1500 frames at 25 per second make
// the 60 seconds.
const eb::StereoTones& Input() {
  static const eb::StereoTones tones(1500);
  return tones;
}
}  // namespace

static void BM_EncPcmWave24(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-pcmbench-");
  const std::string target = dir.FileString("out.wav");
  const auto& in = Input();
  for (auto _ : state) {
    // A new encoder per iteration, so that creating, filling and closing the file are all part of
    // the time.
    VrkEncoder::CVrkPCMEncoder e;
    e.Config(target.c_str(), "<VrkEncoderCfg><FType>Wave</FType><AudioBits>24</AudioBits></VrkEncoderCfg>");
    for (int f = 0; f < in.frames; ++f) {
      float* audio[2];
      in.Frame(f, audio);
      e.AddFrame(nullptr, -1, -1, 0, 0, audio, eb::kSamplesPerFrame, 2);
    }
    e.Close(0);
  }
}
BENCHMARK(BM_EncPcmWave24)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FfmpegWave24(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-pcmbench-");
  const std::string raw = dir.FileString("in.f32"), out = dir.FileString("out.wav");
  // Written before the loop, which keeps the making of the input file out of the measurement.
  Input().WriteF32(raw);
  for (auto _ : state)
    eb::RunFfmpeg(state, {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", raw, "-c:a", "pcm_s24le", out});
}
// Wall-clock time is needed here, as the conversion runs in the ffmpeg program and not in this
// process.
BENCHMARK(BM_FfmpegWave24)->Unit(benchmark::kMillisecond)->UseRealTime();

// 20 s of stereo 48 kHz audio in 25 fps frames to CBR 192 kbit/s MP3: the MP3
// encoder against the ffmpeg program with libmp3lame on the same samples.

#include <benchmark/benchmark.h>

#include "plugins/encoders/enc_mp3/MP3Encoder.h"
#include "vrktranscoder/encoder/bench/EncoderBenchInput.h"

namespace eb = VrkEncoder::bench;

namespace {
const eb::StereoTones& Input() {
  // Built once, on the first call. Both benchmarks make that call before their loop, so the
  // synthesis is not timed.
  static const eb::StereoTones tones(500);
  return tones;
}
}  // namespace

static void BM_EncMp3Cbr192(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-mp3bench-");
  const std::string target = dir.FileString("out.mp3");
  const auto& in = Input();
  for (auto _ : state) {
    // A new encoder each round, so creating, configuring and closing it are part of the time.
    VrkEncoder::CMP3Encoder e;
    e.Config(target.c_str(), "<VrkEncoderCfg><Stereo>1</Stereo><ARate>192</ARate></VrkEncoderCfg>");
    for (int f = 0; f < in.frames; ++f) {
      float* audio[2];
      in.Frame(f, audio);
      e.AddFrame(nullptr, -1, -1, 0, 0, audio, eb::kSamplesPerFrame, 2);
    }
    e.Close(0);
  }
}
BENCHMARK(BM_EncMp3Cbr192)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FfmpegMp3Cbr192(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-mp3bench-");
  const std::string raw = dir.FileString("in.f32"), out = dir.FileString("out.mp3");
  // Written before the loop, so that only ffmpeg's reading of the samples is timed, not their
  // making.
  Input().WriteF32(raw);
  for (auto _ : state)
    eb::RunFfmpeg(state, {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", raw, "-c:a", "libmp3lame", "-b:a", "192k",
                          "-joint_stereo", "1", out});
}
// Wall-clock time is what compares here: ffmpeg works in a process of its own, outside this one's
// CPU time.
BENCHMARK(BM_FfmpegMp3Cbr192)->Unit(benchmark::kMillisecond)->UseRealTime();

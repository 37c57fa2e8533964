// 20 s of stereo 48 kHz audio in 25 fps frames to AAC at 128 kbit/s: the AAC
// encoder writing a file against the ffmpeg program's aac encoder on the
// same samples.

#include <benchmark/benchmark.h>

#include "plugins/encoders/enc_aac/AACEncoder.h"
#include "vrktranscoder/encoder/bench/EncoderBenchInput.h"
#include "zok/core/audio/audio_sample_list.h"

namespace eb = VrkEncoder::bench;

namespace {
// The tones are built once, at the first call, and shared by both benchmarks. 500 frames at 25 fps
// make the 20 s. Both callers fetch them before their timed loop, so generating them is not
// measured.
const eb::StereoTones& Input() {
  static const eb::StereoTones tones(500);
  return tones;
}
}  // namespace

static void BM_EncAac128(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-aacbench-");
  const std::string target = dir.FileString("out.aac");
  const auto& in = Input();
  for (auto _ : state) {
    // A new encoder in each iteration, so opening the file and creating the filter are part of the
    // measured time.
    VrkEncoder::CAACEncoder e;
    e.Config(target.c_str(), "<VrkEncoderCfg><ARate>128</ARate></VrkEncoderCfg>");
    for (int f = 0; f < in.frames; ++f) {
      float* audio[2];
      in.Frame(f, audio);
      auto frame = zok::CreateSampleContainer();
      const auto list = zok::CreateAudioSampleListCopyPointer(audio, eb::kSamplesPerFrame, 2, 48000, 0.0);
      frame->AddSampleList(zok::ISampleContainer::AudioSamples(list.begin(), list.end()));
      e.PushFrame(frame);
    }
    // Flushes the last packets and closes the file, which belongs to the work measured.
    e.Close(0);
  }
}
BENCHMARK(BM_EncAac128)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FfmpegAac128(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-aacbench-");
  const std::string raw = dir.FileString("in.f32"), out = dir.FileString("out.aac");
  // The raw input is written before the loop, so the timing covers just the ffmpeg runs.
  Input().WriteF32(raw);
  for (auto _ : state)
    eb::RunFfmpeg(state, {"-f", "f32le", "-ar", "48000", "-ac", "2", "-i", raw, "-c:a", "aac", "-b:a", "128k", out});
}
// Wall-clock time is what makes the two comparable, as ffmpeg's work happens in another process.
BENCHMARK(BM_FfmpegAac128)->Unit(benchmark::kMillisecond)->UseRealTime();

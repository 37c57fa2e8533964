// 20 s of stereo 48 kHz audio in 25 fps frames to AAC at 128 kbit/s: the AAC
// encoder writing a file against the ffmpeg program's aac encoder on the
// same samples.

#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrktranscoder/enc_aac/AACEncoder.h"
#include "zok/core/audio/audio_sample_list.h"

namespace {

// 48000 / 25 gives 1920 samples per channel and frame, and 500 frames make the 20 s.
constexpr int kFrames = 500, kSamples = 1920;

struct Input {
  std::vector<float> left, right;
  // The right channel takes its size from the left, which works because left is declared first and
  // so initialised first.
  Input() : left(std::size_t{kFrames} * kSamples), right(left.size()) {
    for (std::size_t i = 0; i < left.size(); ++i) {
      // Steps of 0.0573 and 0.0861 radians per sample are tones of about 438 and 658 Hz at 48 kHz,
      // so the two channels differ.
      left[i] = 0.4f * std::sin(0.0573f * static_cast<float>(i));
      right[i] = 0.3f * std::sin(0.0861f * static_cast<float>(i));
    }
  }
};

// Built on the first call and then shared. Both benchmarks call it before their timed loop, so
// generating the samples is not measured.
const Input& Samples() {
  static const Input input;
  return input;
}

}  // namespace

static void BM_EncAac128(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-aacbench-");
  const std::string target = dir.FileString("out.aac");
  const Input& in = Samples();
  for (auto _ : state) {
    VrkEncoder::CAACEncoder e;
    e.Config(target.c_str(), "<VrkEncoderCfg><ARate>128</ARate></VrkEncoderCfg>");
    for (int f = 0; f < kFrames; ++f) {
      float* audio[] = {const_cast<float*>(in.left.data()) + std::size_t{kSamples} * f,
                        const_cast<float*>(in.right.data()) + std::size_t{kSamples} * f};
      auto frame = zok::CreateSampleContainer();
      const auto list = zok::CreateAudioSampleListCopyPointer(audio, kSamples, 2, 48000, 0.0);
      frame->AddSampleList(zok::ISampleContainer::AudioSamples(list.begin(), list.end()));
      e.PushFrame(frame);
    }
    // Inside the loop, so finishing the file is part of the measured time.
    e.Close(0);
  }
}
BENCHMARK(BM_EncAac128)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FfmpegAac128(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-aacbench-");
  const Input& in = Samples();
  std::vector<float> interleaved;
  interleaved.reserve(in.left.size() * 2);
  // The raw stereo input for ffmpeg has to alternate left and right samples.
  for (std::size_t i = 0; i < in.left.size(); ++i) interleaved.insert(interleaved.end(), {in.left[i], in.right[i]});
  const std::string raw = dir.FileString("in.f32");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // ffmpeg reads it.
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(interleaved.data()),
                                              static_cast<std::streamsize>(interleaved.size() * sizeof(float)));
  const std::string out = dir.FileString("out.aac");
  for (auto _ : state) {
    // The -y lets later iterations overwrite the same output file. Starting the process and
    // reading the input are timed too.
    const auto r = qvn::testsupport::RunCommand({"ffmpeg", "-v", "error", "-y", "-f", "f32le", "-ar", "48000", "-ac", "2",
                                                 "-i", raw, "-c:a", "aac", "-b:a", "128k", out});
    if (!r.Ok()) state.SkipWithError("ffmpeg failed");
  }
}
// Real time, because the encoding happens in a child process whose CPU time is not this thread's.
BENCHMARK(BM_FfmpegAac128)->Unit(benchmark::kMillisecond)->UseRealTime();

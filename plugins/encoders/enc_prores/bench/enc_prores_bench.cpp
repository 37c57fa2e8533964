// 50 frames of 1080 UYVY with stereo audio to ProRes 422 HQ and 24-bit PCM in
// a QuickTime movie: the ProRes encoder against the ffmpeg program
// (prores_ks, profile HQ, pcm_s24le) on the same pictures and samples.

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

#include "plugins/encoders/enc_prores/ProResEncoder.h"
#include "vrktranscoder/encoder/bench/EncoderBenchInput.h"

namespace eb = VrkEncoder::bench;

namespace {

constexpr int kFrames = 50, kW = 1920, kH = 1080;
constexpr std::uint32_t kUYVY = 0x59565955u;

struct Input {
  std::vector<std::uint8_t> pictures;
  eb::StereoTones audio{kFrames};
  Input() : pictures(std::size_t{kFrames} * kW * kH * 2) {
    for (int f = 0; f < kFrames; ++f)
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          std::uint8_t* p = &pictures[((std::size_t(f) * kH + y) * kW + x) * 2];
          p[0] = static_cast<std::uint8_t>(x % 2 ? 150 + (y % 50) : 100 + (x % 40));
          p[1] = static_cast<std::uint8_t>(16 + (x / 4 + y / 3 + f * 5) % 219);
        }
  }
};

const Input& Samples() {
  static const Input input;
  return input;
}

}  // namespace

static void BM_EncProResHQ(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-proresbench-");
  const std::string target = dir.FileString("out.mov");
  const Input& in = Samples();
  for (auto _ : state) {
    VrkEncoder::CProResEncoder e;
    e.Config(target.c_str(), "<VrkEncoderCfg><FType>QT</FType><VType>PRORES_422HQ</VType><TargetRes>HD1080i</TargetRes>"
                             "<Stereo>1</Stereo></VrkEncoderCfg>");
    e.Init(3, 0, kFrames * 2, 3, 2);
    for (int f = 0; f < kFrames; ++f) {
      float* audio[2];
      in.audio.Frame(f, audio);
      e.AddFrame(const_cast<std::uint8_t*>(in.pictures.data()) + std::size_t{kW} * kH * 2 * f, kW, kH, 2, kUYVY, audio,
                 eb::kSamplesPerFrame, 2);
    }
    e.Close(0);
  }
}
BENCHMARK(BM_EncProResHQ)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_FfmpegProResHQ(benchmark::State& state) {
  qvn::testsupport::TempDir dir("qvn-proresbench-");
  const Input& in = Samples();
  const std::string video = dir.FileString("in.uyvy"), audio = dir.FileString("in.f32");
  std::ofstream(video, std::ios::binary).write(reinterpret_cast<const char*>(in.pictures.data()),
                                                static_cast<std::streamsize>(in.pictures.size()));
  in.audio.WriteF32(audio);
  const std::string out = dir.FileString("out.mov");
  for (auto _ : state)
    eb::RunFfmpeg(state,
        {"-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "1920x1080", "-r", "25", "-i", video,
         "-f", "f32le", "-ar", "48000", "-ac", "2", "-i", audio, "-c:v", "prores_ks", "-profile:v", "3", "-flags",
         "+ildct", "-c:a", "pcm_s24le", out});
}
BENCHMARK(BM_FfmpegProResHQ)->Unit(benchmark::kMillisecond)->UseRealTime();

// 250 frames of 576i MPEG-4 Visual with stereo AAC in an MP4 file:
// the plug-in's encoder class (conversion, kit encoders,
// multiplexer, data writer) against the ffmpeg program with the same codecs
// and settings on the same raw frames. The target: the encoder's time at most
// 1.1 times ffmpeg's.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_mp4/MP4Encoder.h"

namespace {

// 1920 samples are one picture's share of 48000 Hz sound at 25 frames/s; 250 pictures make 10
// seconds.
constexpr int kFrames = 250, kW = 720, kH = 576, kSamples = 1920;
constexpr std::uint32_t kUYVY = 0x59565955u;

// Holds the same input twice: in memory for the encoder class and as raw files for ffmpeg, so that
// both code identical pictures and sound.
struct Frames {
  std::vector<std::vector<std::uint8_t>> pictures;  // a few distinct pictures, repeated
  std::vector<float> left, right;
  std::string rawVideo, rawAudio;
  qvn::testsupport::TempDir dir{"qvn-mp4-bench-"};
  Frames() {
    for (int k = 0; k < 5; ++k) {
      std::vector<std::uint8_t> p(std::size_t(kW) * kH * 2);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          p[(std::size_t(y) * kW + x) * 2] = static_cast<std::uint8_t>(x % 2 ? 150 : 110);
          // UYVY puts chroma in the even byte and luma in the odd one. The luma ramp stays within
          // 16 to 215 and shifts by 9 from picture to picture, which gives the coder motion to
          // work on.
          p[(std::size_t(y) * kW + x) * 2 + 1] = static_cast<std::uint8_t>(16 + (x + y + 9 * k) % 200);
        }
      pictures.push_back(std::move(p));
    }
    left.resize(kSamples), right.resize(kSamples);
    for (int i = 0; i < kSamples; ++i) left[std::size_t(i)] = right[std::size_t(i)] = 0.3f * std::sin(i * 0.05f);
    rawVideo = dir.FileString("frames.uyvy");
    rawAudio = dir.FileString("audio.s16");
    std::ofstream v(rawVideo, std::ios::binary), a(rawAudio, std::ios::binary);
    for (int f = 0; f < kFrames; ++f) {
      const auto& p = pictures[std::size_t(f % 5)];
      v.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
      for (int i = 0; i < kSamples; ++i) {
        // The peak of 0.3 becomes about 9830. The sample is written twice because left and right
        // are equal and the file interleaves them.
        const auto s = static_cast<std::int16_t>(left[std::size_t(i)] * 32767);
        a.write(reinterpret_cast<const char*>(&s), 2);
        a.write(reinterpret_cast<const char*>(&s), 2);
      }
    }
  }
};

// Built on the first call, which both benchmarks make ahead of their timed loop, so preparing the
// input is not measured.
Frames& Shared() {
  static Frames f;
  return f;
}

}  // namespace

static void BM_EncMp4576i(benchmark::State& state) {
  Frames& f = Shared();
  const std::string target = f.dir.FileString("plugin.mp4");
  for (auto _ : state) {
    // Construction, configuration and Close lie inside the timed loop, since the ffmpeg run also
    // covers its whole start and the finishing of its file.
    VrkEncoder::CVrkMP4Encoder e;
    e.Config(target.c_str(),
             "<VrkEncoderCfg><VRate>4000000</VRate><Stereo>1</Stereo><ARate>128000</ARate>"
             "</VrkEncoderCfg>");
    e.Init(3, 0, kFrames * 2, 3, 2);
    float* audio[] = {f.left.data(), f.right.data()};
    for (int i = 0; i < kFrames; ++i)
      if (e.AddFrame(f.pictures[std::size_t(i % 5)].data(), kW, kH, 2, kUYVY, audio, kSamples, 2) != 0)
        state.SkipWithError("encoding failed");
    if (e.Close(0) != 0) state.SkipWithError("close failed");
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
// One pass already codes 250 pictures. Real time is used because the ffmpeg work runs in another
// process, whose processor time would not show here.
BENCHMARK(BM_EncMp4576i)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_FfmpegMp4576i(benchmark::State& state) {
  Frames& f = Shared();
  const std::string target = f.dir.FileString("ffmpeg.mp4");
  for (auto _ : state) {
    // No B pictures, 4 Mbit/s video and 128 kbit/s AAC, to match the settings given to the encoder
    // class; reading the raw files is part of the measured time.
    const auto r = qvn::testsupport::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "720x576", "-r", "25", "-i",
         f.rawVideo, "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", f.rawAudio, "-c:v", "mpeg4", "-pix_fmt",
         "yuv420p", "-b:v", "4M", "-g", "12", "-bf", "0", "-flags", "+ildct+ilme", "-threads", "2", "-c:a", "aac",
         "-b:a", "128k", "-f", "mp4", target});
    if (!r.Ok()) state.SkipWithError(r.err.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_FfmpegMp4576i)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

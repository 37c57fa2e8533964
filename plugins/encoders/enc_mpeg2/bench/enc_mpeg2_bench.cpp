// 250 frames of 1080i 4:2:2 MPEG-2 at 50 Mbit/s with stereo Layer II in a
// transport stream: the plug-in's encoder class (conversion, kit encoders,
// multiplexer, data writer) against the ffmpeg program with the same codecs
// and settings on the same raw frames (scene cuts left to the GOP, as the kit
// does). The target: the encoder's time at most
// 1.1 times ffmpeg's through a plain file (argument 0, which writes as ffmpeg does);
// through the data writers (argument 1) the output goes by direct I/O.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "plugins/encoders/enc_mpeg2/MPEG2Encoder.h"

namespace {

constexpr int kFrames = 250, kW = 1920, kH = 1080, kSamples = 1920;
constexpr std::uint32_t kUYVY = 0x59565955u;

struct Frames {
  std::vector<std::vector<std::uint8_t>> pictures;  // a few distinct pictures, repeated
  std::vector<float> left, right;
  std::string rawVideo, rawAudio;
  qvn::testsupport::TempDir dir{"qvn-mpeg2-bench-"};
  Frames() {
    for (int k = 0; k < 5; ++k) {
      std::vector<std::uint8_t> p(std::size_t(kW) * kH * 2);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
          p[(std::size_t(y) * kW + x) * 2] = static_cast<std::uint8_t>(x % 2 ? 150 : 110);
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
        const auto s = static_cast<std::int16_t>(left[std::size_t(i)] * 32767);
        a.write(reinterpret_cast<const char*>(&s), 2);
        a.write(reinterpret_cast<const char*>(&s), 2);
      }
    }
  }
};

Frames& Shared() {
  static Frames f;
  return f;
}

}  // namespace

static void BM_EncMpeg2Ts1080i(benchmark::State& state) {
  qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR);
  Frames& f = Shared();
  const std::string target = f.dir.FileString("plugin.ts");
  for (auto _ : state) {
    VrkEncoder::CMPEG2Encoder e;
    const std::string cfg =
        std::string("<VrkEncoderCfg><FType>TS</FType><VRate>50000000</VRate><Chroma>4:2:2</Chroma><GopN>15</GopN>"
                    "<GopM>3</GopM><ARate>192000</ARate><VrkWriter>") +
        (state.range(0) ? "1" : "0") + "</VrkWriter></VrkEncoderCfg>";
    e.Config(target.c_str(), cfg.c_str());
    e.Init(3, 0, kFrames * 2, 3, 2);
    float* audio[] = {f.left.data(), f.right.data()};
    for (int i = 0; i < kFrames; ++i)
      if (e.AddFrameLocked(f.pictures[std::size_t(i % 5)].data(), kW, kH, 2, kUYVY, audio, kSamples, 2) != 0)
        state.SkipWithError("encoding failed");
    if (e.Close(0) != 0) state.SkipWithError("close failed");
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
// Argument: 1 through the data writers, 0 through a plain file.
BENCHMARK(BM_EncMpeg2Ts1080i)->Arg(1)->Arg(0)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_FfmpegMpeg2Ts1080i(benchmark::State& state) {
  Frames& f = Shared();
  const std::string target = f.dir.FileString("ffmpeg.ts");
  for (auto _ : state) {
    const auto r = qvn::testsupport::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "1920x1080", "-r", "25", "-i",
         f.rawVideo, "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", f.rawAudio, "-c:v", "mpeg2video", "-pix_fmt",
         "yuv422p", "-b:v", "50M", "-g", "15", "-bf", "2", "-sc_threshold", "1000000000",
         "-flags", "+ildct+ilme", "-threads", "2", "-c:a", "mp2",
         "-b:a", "192k", "-f", "mpegts", target});
    if (!r.Ok()) state.SkipWithError(r.err.c_str());
  }
  state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_FfmpegMpeg2Ts1080i)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// 250 frames of 1080i 4:2:2 MPEG-2 at 50 Mbit/s with stereo Layer II in a
// transport stream: the plug-in's encoder class (conversion, kit encoders,
// multiplexer, data writer) against the ffmpeg program with the same codecs
// and settings on the same raw frames (scene cuts left to the GOP, as the kit
// does). The target: the encoder's time at most
// 1.1 times ffmpeg's through a plain file (argument 0, which writes as ffmpeg does);
// through the data writers (argument 1) the output goes by direct I/O.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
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

// 100 frames of a moving, noisy 1080i picture (made by ffmpeg at bench time),
// where the motion search does real work: the plug-in's encoder against the
// ffmpeg program with the same GOP, B pictures, rate and interlace flags, both
// in a transport stream with the same audio. Reported: CPU seconds of each
// (user + system, all threads), their ratio, and the PSNR and size of each
// output against the source. Goal: at most 1.05 times ffmpeg's CPU at equal
// PSNR. Run it pinned to two processors (taskset -c X,Y).
namespace {

constexpr int kMovingFrames = 100;

struct Moving {
  qvn::testsupport::TempDir dir{"qvn-mpeg2-moving-"};
  std::string raw = dir.FileString("moving.uyvy"), audio = dir.FileString("moving.s16");
  std::vector<float> left, right;
  bool ok = false;
  // The source another run made: only the audio is made again.
  explicit Moving(std::string made) : raw(std::move(made)) { Tone(); }
  Moving() {
    const auto r = qvn::testsupport::RunCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=s=1920x1080:r=25,scroll=horizontal=0.01:vertical=0.005,noise=alls=8:allf=t+u,format=uyvy422",
         "-frames:v", std::to_string(kMovingFrames), "-f", "rawvideo", raw});
    Tone();
    std::ofstream a(audio, std::ios::binary);
    for (int f = 0; f < kMovingFrames; ++f)
      for (int i = 0; i < kSamples; ++i) {
        const auto s = static_cast<std::int16_t>(left[std::size_t(i)] * 32767);
        a.write(reinterpret_cast<const char*>(&s), 2);
        a.write(reinterpret_cast<const char*>(&s), 2);
      }
    ok = r.Ok();
  }
  void Tone() {
    left.resize(kSamples), right.resize(kSamples);
    for (int i = 0; i < kSamples; ++i) left[std::size_t(i)] = right[std::size_t(i)] = 0.3f * std::sin(i * 0.05f);
  }
};

Moving& SharedMoving() {
  static Moving m;
  return m;
}

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double CpuOf(int who) {
  rusage u{};
  getrusage(who, &u);
  return Seconds(u.ru_utime) + Seconds(u.ru_stime);
}

// Luma PSNR of a coded file against the source, and its size.
std::string Quality(const Moving& m, const std::string& coded) {
  // Both from their first picture: the coded file starts a frame late.
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "info", "-i", coded, "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "1920x1080", "-r", "25",
       "-i", m.raw, "-lavfi", "[0:v]setpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS[b];[a][b]psnr", "-f", "null", "-"});
  const auto at = r.err.find("PSNR y:");
  char text[160];
  std::snprintf(text, sizeof text, "%s %.2f MB", at == std::string::npos ? "no PSNR" : r.err.substr(at, 16).c_str(),
                double(std::filesystem::file_size(coded)) / 1e6);
  return text;
}

void EncodeMoving(Moving& m, const std::string& target, benchmark::State& state) {
  VrkEncoder::CMPEG2Encoder e;
  e.Config(target.c_str(),
           "<VrkEncoderCfg><FType>TS</FType><VRate>50000000</VRate><Chroma>4:2:2</Chroma><GopN>15</GopN>"
           "<GopM>3</GopM><ARate>192000</ARate><VrkWriter>0</VrkWriter></VrkEncoderCfg>");
  e.Init(3, 0, kMovingFrames * 2, 3, 2);
  std::ifstream in(m.raw, std::ios::binary);
  std::vector<std::uint8_t> picture(std::size_t(kW) * kH * 2);
  float* audio[] = {m.left.data(), m.right.data()};
  for (int i = 0; i < kMovingFrames; ++i) {
    in.read(reinterpret_cast<char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
    if (!in || e.AddFrameLocked(picture.data(), kW, kH, 2, kUYVY, audio, kSamples, 2) != 0)
      return state.SkipWithError("encoding failed");
  }
  if (e.Close(0) != 0) state.SkipWithError("close failed");
}

bool FfmpegMoving(const Moving& m, const std::string& target, benchmark::State& state) {
  const auto r = qvn::testsupport::RunCommand(
      {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "1920x1080", "-r", "25", "-i",
       m.raw, "-f", "s16le", "-ar", "48000", "-ac", "2", "-i", m.audio, "-c:v", "mpeg2video", "-pix_fmt", "yuv422p",
       "-b:v", "50M", "-g", "15", "-bf", "2", "-sc_threshold", "1000000000", "-flags", "+ildct+ilme", "-threads", "2",
       "-c:a", "mp2", "-b:a", "192k", "-f", "mpegts", target});
  if (!r.Ok()) state.SkipWithError(r.err.c_str());
  return r.Ok();
}

}  // namespace

// One encode of the source named by QVN_MPEG2_MOVING (raw UYVY) into the
// file named by QVN_MPEG2_MOVING_OUT, for the run in a fresh process below;
// there only.
static void BM_EncMpeg2MovingOnce(benchmark::State& state) {
  qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR);
  Moving m(std::getenv("QVN_MPEG2_MOVING"));
  for (auto _ : state) EncodeMoving(m, std::getenv("QVN_MPEG2_MOVING_OUT"), state);
}
static const bool kOnceRegistered = [] {
  if (std::getenv("QVN_MPEG2_MOVING") && std::getenv("QVN_MPEG2_MOVING_OUT"))
    benchmark::RegisterBenchmark("BM_EncMpeg2MovingOnce", BM_EncMpeg2MovingOnce)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

// Rounds interleaved (ours, ffmpeg, ours, ...); the counters are medians.
// Argument 0: the encoder in this process; 1: in a fresh process (this
// program again, as a job's encoder process or the ffmpeg program starts),
// its CPU counted with its start, as ffmpeg's is.
static void BM_EncMpeg2MovingVsFfmpeg(benchmark::State& state) {
  qvn::platform::plugin::SetPluginFolder(QVN_PLUGIN_DIR);
  Moving& m = SharedMoving();
  if (!m.ok) return state.SkipWithError("no ffmpeg to make the source");
  const std::string ours = m.dir.FileString("plugin.ts"), theirs = m.dir.FileString("ffmpeg.ts");
  const bool fresh = state.range(0) != 0;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<double> ourCpu, theirCpu, ratio;
  for (auto _ : state) {
    const double a = fresh ? CpuOf(RUSAGE_CHILDREN) : CpuOf(RUSAGE_SELF);
    if (fresh) {
      const auto r = qvn::testsupport::RunCommand(
          {"env", "QVN_MPEG2_MOVING=" + m.raw, "QVN_MPEG2_MOVING_OUT=" + ours, self,
           "--benchmark_filter=BM_EncMpeg2MovingOnce/"});
      const bool ran = r.out.find("BM_EncMpeg2MovingOnce") != std::string::npos;
      if (!r.Ok() || !ran || r.out.find("ERROR") != std::string::npos)
        return state.SkipWithError("the fresh encode failed");
    } else {
      EncodeMoving(m, ours, state);
    }
    const double b = fresh ? CpuOf(RUSAGE_CHILDREN) : CpuOf(RUSAGE_SELF), c = CpuOf(RUSAGE_CHILDREN);
    if (!FfmpegMoving(m, theirs, state)) return;
    const double d = CpuOf(RUSAGE_CHILDREN);
    ourCpu.push_back(b - a), theirCpu.push_back(d - c), ratio.push_back((b - a) / (d - c));
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  state.counters["ours_cpu_s"] = median(ourCpu);
  state.counters["ffmpeg_cpu_s"] = median(theirCpu);
  state.counters["cpu_ratio"] = median(ratio);
  state.SetLabel("ours " + Quality(m, ours) + ", ffmpeg " + Quality(m, theirs));
}
BENCHMARK(BM_EncMpeg2MovingVsFfmpeg)->Arg(0)->Arg(1)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

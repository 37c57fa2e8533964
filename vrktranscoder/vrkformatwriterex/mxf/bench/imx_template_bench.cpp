// IMX D-10 files of N frames written from memory by the template writer
// (eight 16-bit channels) against ffmpeg's stream copy of the same essence
// into D-10 MXF (whose muxer takes only pictures of the exact D-10 size, so
// the source is made at that size). The time is ours; the counter "ratio" is ffmpeg's time over
// ours (target: at least 1.0).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/mxf/IMXMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"

namespace {

namespace ts = qvn::testsupport;
// Two seconds at 25 frames per second, the rate of both the source and the audio step of 1920
// samples.
constexpr int kFrames = 50;

// Both statics last until the process ends, so the source made once stays readable for each
// iteration, while ours.mxf and ffmpeg.mxf are overwritten in place.
const std::filesystem::path& Dir() {
  static ts::TempDir dir;
  static const std::filesystem::path p = dir.Path();
  return p;
}

bool Run(const std::string& line) { return ts::RunShell(line).Ok(); }

struct Source {
  std::filesystem::path es;
  std::vector<mxftest::Frame> frames;
};

// The static is filled on the first call, which the benchmark makes before its timing loop. At 50
// Mbit/s and 25 frames a second a picture gets 2,000,000 bits, or 250,000 bytes; the buffer size
// is that same figure and -g 1 makes every picture intra, which holds them all to one size.
const Source& Imx50() {
  static const Source s = [] {
    Source r;
    r.es = Dir() / "src.m2v";
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -frames:v " + std::to_string(kFrames) +
        " " + ts::Mpeg2CbrVideo() +
        "-pix_fmt yuv422p -intra_vlc 1 -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
        "-rc_init_occupancy 2000000 -qmin 1 -qmax 3 -dc 10 -ps 1 -non_linear_quant 1 -flags +ildct+ilme+low_delay "
        "-top 1 -f mpeg2video '" + r.es.string() + "'");
    r.frames = mxftest::SplitMpeg2(mxftest::ReadAll(r.es));
    return r;
  }();
  return s;
}

// Returns seconds, or -1 when a call fails. The clock starts after the sound buffers are made, and
// the inner block ends before it is read, so the writer's construction, closing and destruction
// all count.
double WriteOurs(const Source& src) {
  const auto out = Dir() / "ours.mxf";
  std::vector<float> tone(1920, 0.25f);
  // Eight channels share one buffer, which holds a frame's worth of sound: 48000 / 25 = 1920
  // samples.
  std::vector<float*> ptrs(8, tone.data());
  const auto start = std::chrono::steady_clock::now();
  {
    CIMXMXFWriter w(16, nullptr, QVN_IMX_TEMPLATES_BUILD_DIR, 64000);
    if (w.Open(out.string()) != 0) return -1;
    WriterInit init;
    init.videoSystem = 3;
    init.bitRate = 50000000;
    init.width = 720;
    init.height = 608;
    init.audioChannels = 8;
    init.length = static_cast<uint32_t>(src.frames.size() * 2);
    if (w.Initialize(init) != 0) return -1;
    for (const auto& f : src.frames)
      if (w.WriteVideoFrame(f.data(), static_cast<uint32_t>(f.size()), ptrs.data(), 1920, 8) != 0) return -1;
    w.CloseWriter();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time covers the shell, ffmpeg's start and its reading of the source from disk. The sine has
// no end of its own; -shortest stops it with the video.
double WriteFfmpeg(const Source& src) {
  const auto out = Dir() / "ffmpeg.mxf";
  const std::string line = "ffmpeg -nostdin -v error -y -i '" + src.es.string() +
                           "' -f lavfi -i sine=frequency=997:sample_rate=48000 -ac 8 -shortest -map 0:v -map 1:a "
                           "-c:v copy -c:a pcm_s16le -f mxf_d10 '" + out.string() + "'";
  const auto start = std::chrono::steady_clock::now();
  if (!Run(line)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ImxTemplateWriter50Mbps8Channels(benchmark::State& state) {
  const Source& src = Imx50();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double a = WriteOurs(src);
    const double b = WriteFfmpeg(src);
    if (a < 0 || b < 0) {
      state.SkipWithError("a write failed");
      return;
    }
    state.SetIterationTime(a);
    // Summed over the iterations, so the ratio compares total times and a single slow run weighs
    // only by its length.
    ours += a;
    theirs += b;
  }
  state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.frames.size()));
}

// Without UseManualTime the value given to SetIterationTime would not be the one reported, and
// ffmpeg's run would count as ours.
BENCHMARK(BM_ImxTemplateWriter50Mbps8Channels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

// OP1a files of N frames written from memory (DNxHD 1080p; XDCAM HD with
// eight 24-bit channels) against ffmpeg's stream copy of the same essence
// into MXF. The time is ours; the counter "ratio" is ffmpeg's time over ours
// (target: at least 1.0).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "testsupport/testsupport.h"
#include "vrktranscoder/vrkformatwriterex/mxf/OP1AMXFWriter.h"
#include "vrktranscoder/vrkformatwriterex/mxf/tests/MxfTestFixtures.h"

namespace {

namespace ts = qvn::testsupport;
// Also sets the length of the XDCAM HD sound: 50 / 25.0 = 2 seconds.
constexpr int kFrames = 50;

// An empty audio path marks a source without sound; WriteFfmpeg goes by it to choose its inputs
// and maps.
struct Source {
  std::filesystem::path es;
  std::filesystem::path audio;  // s24le, 8 channels (XDCAM HD only)
  std::vector<mxftest::Frame> frames;
};

// One folder serves both benchmarks, so the source names must differ, while the two output files
// are simply overwritten by the next run.
const std::filesystem::path& Dir() {
  static ts::TempDir dir;
  static const std::filesystem::path p = dir.Path();
  return p;
}

bool Run(const std::string& line) { return ts::RunShell(line).Ok(); }

// Encoded once, on the first call. The audio path stays empty, which matches the 0 channels this
// source is benchmarked with.
const Source& Dnxhd() {
  static const Source s = [] {
    Source r;
    r.es = Dir() / "src.dnxhd";
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
        " -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f dnxhd '" + r.es.string() + "'");
    r.frames = mxftest::SplitDnxhd(mxftest::ReadAll(r.es), false);
    return r;
  }();
  return s;
}

// The sound is made here as raw samples, so that ffmpeg's timed run only reads it and does not
// have to generate it. Two seconds of 48 kHz, 8 channels and 3 bytes a sample come to 2,304,000
// bytes, the same length as the video, so no -shortest is needed.
const Source& Xdcam() {
  static const Source s = [] {
    Source r;
    r.es = Dir() / "src.m2v";
    r.audio = Dir() / "src.s24";
    Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
        " " + ts::Mpeg2CbrVideo() + "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 3000000 -g 12 -bf 2 "
        "-flags +ildct+ilme -f mpeg2video '" + r.es.string() + "'");
    Run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=997:sample_rate=48000 -ac 8 -t " +
        std::to_string(kFrames / 25.0) + " -f s24le '" + r.audio.string() + "'");
    r.frames = mxftest::SplitMpeg2(mxftest::ReadAll(r.es));
    return r;
  }();
  return s;
}

// Returns seconds, or -1 when Initialize or a frame fails. With 0 channels the pointer list is
// empty, and each frame is passed a null list and 0 samples instead.
double WriteOurs(int codec, const Source& src, int channels) {
  const auto out = Dir() / "ours.mxf";
  std::vector<float> tone(1920, 0.25f);
  std::vector<float*> ptrs(static_cast<size_t>(channels), tone.data());
  const auto start = std::chrono::steady_clock::now();
  {
    COP1AMXFWriter w(qvn::media::OvxVideoCodecOf(codec), {"AudioBits", 24, std::nullopt}, nullptr, 0);
    w.Open(out.string());
    WriterInit init;
    init.videoSystem = 3;
    init.audioChannels = channels;
    // Follows the sources: codec 5 is paired with the progressive DNxHD pictures, while the XDCAM
    // HD source is encoded with the interlaced flags.
    init.progressive = codec == 5;
    init.length = static_cast<uint32_t>(src.frames.size() * 2);
    if (w.Initialize(init) != 0) return -1;
    for (const auto& f : src.frames)
      if (w.WriteVideoFrame(f.data(), static_cast<uint32_t>(f.size()), channels ? ptrs.data() : nullptr,
                            channels ? 1920 : 0, static_cast<uint32_t>(channels)) != 0)
        return -1;
    w.CloseWriter();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// With sound, channelsplit turns the 8-channel input into eight mono streams, each mapped to its
// own track. Without it there is no -map at all and ffmpeg takes the single video stream.
double WriteFfmpeg(const Source& src) {
  const auto out = Dir() / "ffmpeg.mxf";
  std::string line = "ffmpeg -nostdin -v error -y -i '" + src.es.string() + "'";
  if (!src.audio.empty()) {
    line += " -f s24le -ar 48000 -ac 8 -i '" + src.audio.string() +
            "' -filter_complex '[1:a]channelsplit=channel_layout=7.1[a0][a1][a2][a3][a4][a5][a6][a7]' -map 0:v";
    // The labels a0 to a7 must be the ones the filter above names; an unknown label makes ffmpeg
    // fail and the benchmark stop with an error.
    for (int i = 0; i < 8; ++i) line += " -map '[a" + std::to_string(i) + "]'";
    line += " -c:a pcm_s24le";
  }
  line += " -c:v copy -f mxf '" + out.string() + "'";
  const auto start = std::chrono::steady_clock::now();
  if (!Run(line)) return -1;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// CODEC and CHANNELS must describe SRC: they steer only our writer, while ffmpeg's side goes by
// the files in SRC. A mismatch would time two different jobs against each other.
void Compare(benchmark::State& state, int codec, const Source& src, int channels) {
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const double a = WriteOurs(codec, src, channels);
    const double b = WriteFfmpeg(src);
    // Either side's -1 ends the benchmark, so a failed run never enters the sums.
    if (a < 0 || b < 0) {
      state.SkipWithError("a write failed");
      return;
    }
    state.SetIterationTime(a);
    ours += a;
    theirs += b;
  }
  state.counters["ratio"] = ours > 0 ? theirs / ours : 0;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(src.frames.size()));
}

// The source is an argument, so its encoding is finished before Compare starts any timing.
void BM_Op1aDnxhd1080(benchmark::State& state) { Compare(state, 5, Dnxhd(), 0); }
void BM_Op1aXdcamHd8Channels(benchmark::State& state) { Compare(state, 31, Xdcam(), 8); }

BENCHMARK(BM_Op1aDnxhd1080)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Op1aXdcamHd8Channels)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

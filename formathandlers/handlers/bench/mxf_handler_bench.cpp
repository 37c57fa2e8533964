// ReadNextSamples over a 10 s D-10 file (IMX 50, 4 AES3 channels), beside
// ffmpeg copying every stream of the same file to nowhere; the counter
// "vs_ffmpeg" is our time per pass over ffmpeg's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "formathandlers/handlers/FormatHandlerSampleReader.h"
#include "formathandlers/handlers/mxf/FormatMXFHandler.h"
#include "testsupport/testsupport.h"

using qvn::media::MediaFile;

namespace {

// Makes the file on the first call and returns the same path afterwards. The folder is declared
// before the path because the file is created in it, and being static it lasts until the process
// ends.
const std::string& D10File() {
  static qvn::testsupport::TempDir dir;
  static const std::string path = [] {
    const std::string p = dir.FileString("ten_seconds.mxf");
    // Minimum, maximum and target rate are equal for a constant bit rate, and the buffer is one
    // frame: 50,000,000 bits / 25 = 2,000,000. Ten seconds make 250 frames.
    const auto r = qvn::testsupport::RunShell(
        "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000 -t 10 " +
        qvn::testsupport::Mpeg2CbrVideo() + "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
        "-rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 "
        "-flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10 '" + p + "'");
    if (!r.Ok()) throw std::runtime_error("ffmpeg could not make the D-10 file: " + r.err);
    return p;
  }();
  return path;
}

// Measured once and kept, so that repeated runs of the benchmark compare with the same figure.
double FfmpegCopySeconds() {
  static const double seconds = [] {
    const auto start = std::chrono::steady_clock::now();
    const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -v error -i '" + D10File() + "' -map 0 -c copy -f null -");
    if (!r.Ok()) throw std::runtime_error("ffmpeg copy failed: " + r.err);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }();
  return seconds;
}

void BM_ReadNextSamplesD10(benchmark::State& state) {
  // The file must exist before FfmpegCopySeconds starts its clock, or making it would count as
  // copying time.
  const std::string& path = D10File();
  const double ffmpeg = FfmpegCopySeconds();
  double total = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A new handler per pass puts opening and describing into the measured time, as ffmpeg's run
    // includes them too.
    CFormatMXFHandler h(MediaFile::kImx, 3);
    if (h.OpenSrc(path.c_str()) != 0) state.SkipWithError("open failed");
    VrkMXFInfoEx info;
    if (h.InitVrkDataEx(&info, nullptr, 0, 0, nullptr) != 0) state.SkipWithError("init failed");
    unsigned field = 0;
    // The loop has no end test: ReadNextSamples ends it by throwing a ReadStatus.
    try {
      while (true) {
        benchmark::DoNotOptimize(h.ReadNextSamples(info, CTimeCode(field, VrkTbx::VS_PAL)));
        // The timecode counts fields, two per frame, so the fourth frame is asked for at field 6.
        field += 2;
        ++frames;
      }
    } catch (FormatHandlerSampleReader::ReadStatus) {
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  // Mean seconds per pass over ffmpeg's: 2 s in 4 passes is 0.5 s, and against 0.25 s gives 2.
  // Below 1 is faster than ffmpeg.
  state.counters["vs_ffmpeg"] = (total / static_cast<double>(state.iterations())) / ffmpeg;
}
BENCHMARK(BM_ReadNextSamplesD10)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopyD10(benchmark::State& state) {
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + D10File() + "' -map 0 -c copy -f null -";
  for (auto _ : state) {
    if (!qvn::testsupport::RunShell(cmd).Ok()) state.SkipWithError("ffmpeg failed");
  }
}
// Wall time is used because the work happens in a child process, whose CPU time is not this
// thread's.
BENCHMARK(BM_FfmpegCopyD10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

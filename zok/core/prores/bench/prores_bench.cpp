// 'apch' 1080i through the library at one worker per processor, against the
// ffmpeg command line on the same frames: encoding UYVY rows
// (ffmpeg -f rawvideo -pix_fmt uyvy422 ... -c:v prores_ks -profile:v 3) and
// decoding ffmpeg's frames (ffmpeg -i ... -f null -). Each iteration times
// ours, then one ffmpeg run (its own -benchmark figure, without the start of
// the process); time_ratio is the median of our seconds over ffmpeg's (the
// target is at most 1.2), cpu_ratio the same for processor seconds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "zok/core/prores/ProRes.h"

namespace {

// The ffmpeg commands below spell the picture size and rate out as text, so a new width or height
// here has to be changed there too; only the frame count is passed on from its constant.
constexpr int kWidth = 1920, kHeight = 1080, kFrames = 25;
constexpr uint32_t kApch = 0x61706368;

qvn::testsupport::TempDir& Dir() {
  // Removed when the bench exits: each run makes over 100 MB of clips.
  static qvn::testsupport::TempDir dir("qvn-prores-bench-");
  return dir;
}

bool Ffmpeg(const std::string& args) {
  const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -v error -y " + args);
  if (!r.Ok()) std::fprintf(stderr, "ffmpeg %s failed: %s\n", args.c_str(), r.err.c_str());
  return r.Ok();
}

// Reads the number right after NAME: atof stops at the first character that is not part of it, so
// "rtime=0.412s" gives 0.412. A missing name gives 0, which AgainstFfmpeg takes for a failed run
// when it is the real time.
double Figure(const std::string& out, const char* name) {
  const auto at = out.find(name);
  return at == std::string::npos ? 0 : std::atof(out.c_str() + at + std::strlen(name));
}

struct Run {
  double seconds = 0;
  double cpuSeconds = 0;
};

// ffmpeg prints its -benchmark line on stderr, hence the 2>&1: Figure searches only the captured
// stdout. There is no "-v error" here because it would hide that line. A failed run returns zeros.
Run TimedFfmpeg(const std::string& args) {
  const auto r = qvn::testsupport::RunShell("ffmpeg -nostdin -benchmark " + args + " -f null - 2>&1");
  if (!r.Ok()) return {};
  return {Figure(r.out, "rtime="), Figure(r.out, "utime=") + Figure(r.out, "stime=")};
}

// Covers the whole process, so the workers' time counts as well as the caller's, like ffmpeg's
// utime plus stime.
double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Takes a copy because it sorts. An even count averages the middle two: 1.0, 1.1, 1.3, 2.0 gives
// 1.2.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The clip is made on the first call only; the benchmark asks for it before its timed loop, so
// making it is not measured.
const std::string& RawPath() {
  static const std::string path = [] {
    const std::string p = Dir().FileString("src.uyvy");
    Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
           " -f rawvideo -pix_fmt uyvy422 " + p);
    return p;
  }();
  return path;
}

const std::string& MovPath() {
  static const std::string path = [] {
    const std::string p = Dir().FileString("hq.mov");
    Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kFrames) +
           " -vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le " + p);
    return p;
  }();
  return path;
}

template <class Pass>
void AgainstFfmpeg(benchmark::State& state, const std::string& ffmpegArgs, Pass&& pass) {
  std::vector<double> ratios, cpuRatios;
  for (auto _ : state) {
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    if (!pass()) {
      state.SkipWithError("a frame failed");
      return;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuSeconds = CpuSeconds() - cpu;
    // Keeps ffmpeg's run out of the time the benchmark reports for us.
    state.PauseTiming();
    const Run theirs = TimedFfmpeg(ffmpegArgs);
    state.ResumeTiming();
    // Zero stands for a failed run or a missing figure, and is the divisor below.
    if (theirs.seconds <= 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    ratios.push_back(seconds / theirs.seconds);
    if (theirs.cpuSeconds > 0) cpuRatios.push_back(cpuSeconds / theirs.cpuSeconds);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
  state.counters["time_ratio"] = Median(ratios);
  state.counters["cpu_ratio"] = Median(cpuRatios);
}

void BM_EncodeApch1080i(benchmark::State& state) {
  std::string raw = qvn::testsupport::ReadFile(RawPath());
  const size_t frameBytes = size_t{kWidth} * 2 * kHeight;
  // Opened once, outside the loop, so that starting the worker threads is not timed.
  WPREncoderHandle e = WPROpenEncoder(0, nullptr);
  int bufferSize = 0;
  WPRGetCompressedFrameSize(kApch, kWidth, kHeight, &bufferSize, nullptr);
  std::vector<uint8_t> out(bufferSize);
  // The 1 is top field first, matching setfield=tff in the ffmpeg command.
  const WPRCodecInfo info{kApch, 1};
  AgainstFfmpeg(state,
                "-f rawvideo -pix_fmt uyvy422 -s 1920x1080 -r 25 -i " + RawPath() +
                    " -vf setfield=tff -flags +ildct -c:v prores_ks -profile:v 3",
                [&] {
                  for (int i = 0; i < kFrames; ++i) {
                    WPRFrameDescription src;
                    src.buffer = reinterpret_cast<uint8_t*>(raw.data()) + i * frameBytes;
                    src.rowBytes = 2 * kWidth;
                    src.fourCC = 0x32767579;
                    src.width = kWidth;
                    src.height = kHeight;
                    int size = 0;
                    if (WPREncodeFrame(e, &info, &src, out.data(), bufferSize, &size) != 0) return false;
                  }
                  return true;
                });
  WPRCloseEncoder(e);
}
// Real time, because the coding runs on worker threads while the calling thread waits: its own
// processor time would say little.
BENCHMARK(BM_EncodeApch1080i)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeApch1080i(benchmark::State& state) {
  // ffmpeg's frames as the library gets them.
  const std::string rawFrames = Dir().FileString("hq.prores");
  Ffmpeg("-i " + MovPath() + " -c:v copy -f rawvideo " + rawFrames);
  const std::string s = qvn::testsupport::ReadFile(rawFrames);
  std::vector<std::string> frames;
  // Walks the frames by the big-endian size in their first four bytes. A size of 0 would never
  // advance, and one below 8 cannot cover the size and tag, so either ends the walk, as does a
  // frame that runs past the end of the file.
  for (size_t at = 0; at + 8 <= s.size();) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    const size_t n = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | p[3];
    if (n < 8 || at + n > s.size()) break;
    frames.push_back(s.substr(at, n));
    at += n;
  }
  WPRDecoderHandle d = WPROpenDecoder(0, nullptr);
  std::vector<uint8_t> picture(size_t{kWidth} * 2 * kHeight);
  WPRFrameDescription dest;
  dest.buffer = picture.data();
  dest.rowBytes = 2 * kWidth;
  dest.fourCC = 0x32767579;
  dest.width = kWidth;
  dest.height = kHeight;
  AgainstFfmpeg(state, "-i " + MovPath(), [&] {
    // A clip that was not made or split in full shows up here as a wrong count.
    if (frames.size() != static_cast<size_t>(kFrames)) return false;
    for (const std::string& f : frames)
      if (WPRDecodeFrame(d, f.data(), static_cast<int>(f.size()), &dest, 0) < 0) return false;
    return true;
  });
  WPRCloseDecoder(d);
}
BENCHMARK(BM_DecodeApch1080i)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// A 1080i MPEG-2 transport stream through vsrc_mpeg and an XDCAM HD 4:2:2 MXF
// through vsrc_xdcamhd, played forward field by field by a host loop, against
// ffmpeg decoding the same file to nothing ("ffmpeg -i FILE -f null -") in the
// same process's run. Counters: the time ratio (target 1.25 at most) and the
// GotoTC latency's median and 95th percentile.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vrkdatareader/targets/VideoSource.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = qvn::testsupport;

// Times two source plugins on four seconds of generated 1080i video, 100 frames at 25 a second.
// The shared fixture loads both plugins and encodes one clip for each before the first
// measurement. Every iteration then plays the clip through, has ffmpeg decode the same clip and
// makes 20 timecode jumps; the summed times and the sorted jump times become the counters.
constexpr int kFrames = 100;

struct Plugin {
  explicit Plugin(const char* path) {
    module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) throw std::runtime_error(dlerror());
    create = reinterpret_cast<CreateVideoSourceFn>(dlsym(module, kCreateVideoSourceExport));
    if (create == nullptr) throw std::runtime_error("no CreateVideoSource");
  }
  void* module = nullptr;
  CreateVideoSourceFn create = nullptr;
};

struct Fixture {
  // The members are built before this body runs, so a plugin that cannot be loaded throws before
  // either clip is encoded.
  Fixture() : mpeg(QVN_VSRC_MPEG), xdcam(QVN_VSRC_XDCAMHD) {
    const std::string src = "-f lavfi -i testsrc2=size=1920x1080:rate=25:duration=4 ";
    const std::string interlaced = "-g 12 -bf 2 -flags +ildct+ilme -top 1 -timecode 10:00:00:00 ";
    Run("ffmpeg -nostdin -v error -y " + src + "-c:v mpeg2video -b:v 25M " + interlaced + "-f mpegts " + File("hd.ts"));
    Run("ffmpeg -nostdin -v error -y " + src + ts::Mpeg2CbrVideo() +
        "-pix_fmt yuv422p -b:v 50M -maxrate 50M -minrate 50M "
        "-bufsize 17825792 " + interlaced + "-f mxf " + File("xdcam.mxf"));
  }
  static void Run(const std::string& line) {
    const ts::CommandResult r = ts::RunShell(line);
    if (!r.Ok()) throw std::runtime_error(line + ": " + r.err);
  }
  std::string File(const std::string& name) const { return dir.FileString(name); }
  ts::TempDir dir{"qvn-mpeg-bench-"};
  Plugin mpeg;
  Plugin xdcam;
};

// Built on the first call and reused by both benchmarks, so the clips are encoded once.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Polls, since the field may not be decoded yet. With 200 microseconds between 20000 tries it
// gives up with null after at least 4 seconds; a target it finds comes back still locked, and Play
// releases it.
CVideoTarget* LockWhenThere(IVideoSource& s, const CTimeCode& tc) {
  for (int i = 0; i < 20000; ++i) {
    if (CVideoTarget* t = s.LockVideoTarget(&tc, 0)) return t;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return nullptr;
}

// Seconds to play every field from the start.
double Play(IVideoSource& s) {
  const auto start = Clock::now();
  CTimeCode tc;
  if (s.GotoStart(&tc) != 0) throw std::runtime_error("GotoStart failed");
  // Two fields a frame make 200 steps; tc starts where GotoStart put it and moves on one field
  // each time.
  for (int field = 0; field < 2 * kFrames; ++field) {
    if (LockWhenThere(s, tc) == nullptr) throw std::runtime_error("field missing");
    s.UnlockVideoTargetsBefore(&tc);
    tc.AddFields(1);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double FfmpegNull(const std::string& file) {
  const auto start = Clock::now();
  // Decoding is held to one thread; the measured time also covers starting the process.
  Fixture::Run("ffmpeg -nostdin -v error -threads 1 -i '" + file + "' -f null -");
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void PlayForward(benchmark::State& state, bool xdcam) {
  Fixture& f = Shared();
  const std::string file = f.File(xdcam ? "xdcam.mxf" : "hd.ts");
  IVideoSource* s = (xdcam ? f.xdcam : f.mpeg).create(nullptr, "");
  if (s == nullptr || !s->Open(file.c_str(), "")) {
    state.SkipWithError("open failed");
    return;
  }
  double ours = 0, theirs = 0;
  std::vector<double> seeks;
  for (auto _ : state) {
    ours += Play(*s);
    theirs += FfmpegNull(file);
    CTimeCode in, out;
    s->GetTcIn(&in, &out, nullptr);
    for (int k = 0; k < 20; ++k) {
      // 37 and 100 share no factor, so the 20 targets are different frames in jumping order: 0,
      // 37, 74, 11, 48. The count is in fields, hence the factor 2: k = 3 gives frame 11, 22
      // fields past the in point.
      CTimeCode want(in.GetFieldCount() + 2u * static_cast<uint32_t>((k * 37) % kFrames), in.GetVideoSystem());
      const auto t0 = Clock::now();
      s->GotoTC(&want, nullptr);
      seeks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
  }
  std::sort(seeks.begin(), seeks.end());
  state.counters["ratio_vs_ffmpeg"] = theirs > 0 ? ours / theirs : 0;
  // Two iterations leave 40 sorted times: the median is index 20, the 95th percentile index 40 *
  // 95 / 100 = 38.
  state.counters["gototc_p50_ms"] = seeks.empty() ? 0 : seeks[seeks.size() / 2];
  state.counters["gototc_p95_ms"] = seeks.empty() ? 0 : seeks[seeks.size() * 95 / 100];
  s->Close();
  s->SelfDelete();
}

void BM_MpegTransportStream1080i(benchmark::State& state) { PlayForward(state, false); }
void BM_XDCamHDMxf(benchmark::State& state) { PlayForward(state, true); }
BENCHMARK(BM_MpegTransportStream1080i)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_XDCamHDMxf)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

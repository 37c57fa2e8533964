// Forward play of intra-frame clips through their source plug-ins (loaded as
// a host loads them, the buffering thread decoding ahead, the host locking
// every target in order) against ffmpeg decoding the same file to nothing
// ("ffmpeg -i FILE -f null -"). Counter "ratio": plug-in time over ffmpeg's;
// "ratio_1thread" the same against ffmpeg held to one thread; "cores" the
// plug-in's processor time over its own time (how many processors it kept busy).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <ctime>
#include <stdexcept>
#include <string>

#include "vrkdatareader/targets/VideoSource.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "toolbox/timecode/VideoSystemTable.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = qvn::testsupport;

struct Clip {
  const char* plugin;
  const char* file;
  std::string make;  // ffmpeg arguments after the pattern
};

const Clip kClips[] = {
    {"vsrc_dv", "dv50.dv", "-s 720x576 -c:v dvvideo -pix_fmt yuv422p -f dv"},
    {"vsrc_dv", "dvhd.dv", "-s 1440x1080 -top 1 -c:v dvvideo -pix_fmt yuv422p -f dv"},
    {"vsrc_dnxhd", "dnxhd.mxf", "-s 1920x1080 -vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f mxf"},
    {"vsrc_prores", "prores.mov", "-s 1920x1080 -c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le"},
    {"vsrc_imx", "imx50.mxf",
     "-s 720x608 " + ts::Mpeg2CbrVideo() + "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 "
     "-rc_init_occupancy 2000000 -intra_vlc 1 -non_linear_quant 1 -qmin 1 -qmax 12 -dc 10 -ps 1 "
     "-flags +ildct+ilme -top 1 -f mxf_d10"},
    {"vsrc_mjpeg", "mjpeg.mov", "-s 720x576 -c:v mjpeg -pix_fmt yuvj422p -q:v 2"},
};
constexpr int kFrames = 100;

struct Fixture {
  ts::TempDir dir;
  std::string Path(const Clip& c) {
    const std::string path = dir.FileString(c.file);
    if (!std::filesystem::exists(path)) {
      const ts::CommandResult r = ts::RunShell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=25 "
                                               "-frames:v " + std::to_string(kFrames) + " " + c.make + " '" + path + "'");
      if (!r.Ok()) throw std::runtime_error("ffmpeg: " + r.err);
    }
    return path;
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

CreateVideoSourceFn Load(const char* plugin) {
  const std::string path = std::string(QVN_PLUGIN_DIR) + "/" + plugin + ".so";
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept loaded, as hosts do
  if (module == nullptr) throw std::runtime_error(dlerror());
  auto create = reinterpret_cast<CreateVideoSourceFn>(dlsym(module, kCreateVideoSourceExport));
  if (create == nullptr) throw std::runtime_error("no CreateVideoSource");
  return create;
}

double ProcessorSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Played {
  double seconds = 0, processorSeconds = 0;
};

// Every target of the clip in order, as a host steps: a frame at a time on a
// progressive source, else a field at a time.
Played Play(CreateVideoSourceFn create, const std::string& path) {
  const auto start = Clock::now();
  const double startCpu = ProcessorSeconds();
  IVideoSource* source = create(nullptr, "bench");
  if (source == nullptr || !source->Open(path.c_str(), nullptr)) throw std::runtime_error("cannot open " + path);
  CTimeCode in, out;
  if (source->GetTcIn(&in, &out, nullptr) != 0) throw std::runtime_error("no range");
  CTimeCode at;
  source->GotoStart(&at);
  source->Preload(4, 0);
  const uint32_t step = source->IsProgressiveSource() ? 2 : 1;
  uint64_t sum = 0;
  for (uint32_t field = in.GetFieldCount(); field < out.GetFieldCount(); field += step) {
    const CTimeCode tc(field, in.GetVideoSystem());
    CVideoTarget* target = source->LockVideoTarget(&tc, 0);
    while (target == nullptr) {
      source->Wait4SourceReady(1000);
      target = source->LockVideoTarget(&tc, 0);
    }
    if (target->GetFrame()->buffer != nullptr) sum += target->GetFrame()->buffer[field % 720];
    // Leaves the lock and lets the buffer drop what lies before.
    source->UnlockVideoTargetsBefore(&tc);
  }
  benchmark::DoNotOptimize(sum);
  source->SelfDelete();
  return {std::chrono::duration<double>(Clock::now() - start).count(), ProcessorSeconds() - startCpu};
}

double FfmpegNull(const std::string& path, const std::string& threads = "") {
  const auto start = Clock::now();
  const ts::CommandResult r = ts::RunShell("ffmpeg -nostdin -v error " + threads + "-i '" + path + "' -f null -");
  if (!r.Ok()) throw std::runtime_error("ffmpeg: " + r.err);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ForwardPlay(benchmark::State& state) {
  const Clip& clip = kClips[state.range(0)];
  state.SetLabel(std::string(clip.plugin) + " " + clip.file);
  double plugin = 0;
  double baseline = 0;
  double oneThread = 0;
  double processor = 0;
  try {
    const std::string path = Shared().Path(clip);
    const CreateVideoSourceFn create = Load(clip.plugin);
    for (auto _ : state) {
      const Played p = Play(create, path);
      state.SetIterationTime(p.seconds);
      plugin += p.seconds;
      processor += p.processorSeconds;
      baseline += FfmpegNull(path);
      oneThread += FfmpegNull(path, "-threads 1 ");
    }
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  state.counters["ratio"] = baseline > 0 ? plugin / baseline : 0;
  // The plug-ins decode on one buffering thread: against ffmpeg on one thread too.
  state.counters["ratio_1thread"] = oneThread > 0 ? plugin / oneThread : 0;
  state.counters["cores"] = plugin > 0 ? processor / plugin : 0;
  state.counters["frames"] = kFrames;
}
BENCHMARK(BM_ForwardPlay)->DenseRange(0, int(std::size(kClips)) - 1)->UseManualTime()->Iterations(3);

}  // namespace

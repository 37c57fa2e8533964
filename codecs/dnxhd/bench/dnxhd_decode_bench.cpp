// DNxHD frames decoded by the engine against ffmpeg decoding the same frames
// to nothing ("ffmpeg -threads N -f dnxhd -i FILE -f null -"), with the same
// number of workers as ffmpeg has threads. Counter "ratio": engine time over
// ffmpeg's (target: at most 1.1); ffmpeg's time is its own "-benchmark" real
// time, which leaves out the start of the process ("ratio_process" takes the
// whole run instead).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "codecs/dnxhd/DNxHDEngine.h"
#include "platform/win32/Processor.h"
#include "codecs/dnxhd/bench/FfmpegRatio.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace ts = qvn::testsupport;

constexpr int kFrames = 25;

struct Clip {
  int id;
  const char* make;  // ffmpeg encoder arguments
  const char* label = "";
};
// The test pattern has wide flat areas, where most blocks carry only their DC;
// the last two clips add grain, so that most blocks carry AC coefficients too.
const Clip kClips[] = {
    {1237, "-s 1920x1080 -c:v dnxhd -b:v 120M -pix_fmt yuv422p"},
    {1242, "-s 1920x1080 -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p"},
    {1252, "-s 1280x720 -c:v dnxhd -b:v 60M -pix_fmt yuv422p"},
    {1235, "-s 1920x1080 -c:v dnxhd -b:v 185M -pix_fmt yuv422p10le"},
    {1237, "-s 1920x1080 -vf noise=alls=12:allf=t -c:v dnxhd -b:v 120M -pix_fmt yuv422p", " grain"},
    {1235, "-s 1920x1080 -vf noise=alls=12:allf=t -c:v dnxhd -b:v 185M -pix_fmt yuv422p10le", " grain"},
};

struct Fixture {
  ts::TempDir dir{"qvn-dnxhd-bench-"};
  std::map<const Clip*, std::string> files;
  const std::string& File(const Clip& c) {
    auto it = files.find(&c);
    if (it != files.end()) return it->second;
    const std::string path = dir.FileString(std::to_string(&c - kClips) + "-" + std::to_string(c.id) + ".dnxhd");
    ts::Ffmpeg("-f lavfi -i testsrc2=rate=25 -frames:v " + std::to_string(kFrames) + " " + c.make +
               " -f rawvideo " + path);
    return files.emplace(&c, path).first->second;
  }
};

Fixture& TheFixture() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_Decode(benchmark::State& state) {
  const Clip& clip = kClips[state.range(0)];
  const uint32_t fourCC = state.range(1) == 0 ? 0x56555959u /* YYUV */ : 0x32595559u /* YUY2 */;
  const int workers = static_cast<int>(state.range(2));
  const std::string path = TheFixture().File(clip);
  const std::string bytes = ts::ReadFile(path);
  const size_t frameSize = bytes.size() / kFrames;
  std::unique_ptr<uint8_t, decltype(&std::free)> frames(static_cast<uint8_t*>(std::aligned_alloc(16, bytes.size())),
                                                        &std::free);
  std::memcpy(frames.get(), bytes.data(), bytes.size());

  DNxHDEngineSeams seams;
  seams.facts = [workers] {
    DNxHDProcessorFacts f = DNxHDReadProcessorFacts();
    f.affinityKnown = true;
    f.systemMask = (uint64_t{1} << workers) - 1;
    f.edx &= ~(1u << 28);
    return f;
  };
  DNxHDEngine_SetSeams(&seams);
  DNxHDEngineHandle engine = DNxHDEngine_Create();
  DNxHDEngine_SetSeams(nullptr);
  const size_t outBytes = DNxHDEngine_OutputBytes(static_cast<uint32_t>(clip.id), fourCC, 3);
  std::unique_ptr<uint8_t, decltype(&std::free)> out(static_cast<uint8_t*>(std::aligned_alloc(16, outBytes)),
                                                     &std::free);
  double engineSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const int r = DNxHDEngine_DecodeFrameSized(engine, frames.get() + i * frameSize, frameSize, out.get(), outBytes,
                                                 fourCC, 3);
      if (r != 0) state.SkipWithError(("decode failed: " + std::to_string(r)).c_str());
    }
    engineSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  DNxHDEngine_Free(engine);
  if (!dnxhd_bench::SetRatioAgainstFfmpeg(state, workers, "-f dnxhd -i " + path + " -f null -", engineSeconds)) return;
  state.SetLabel(std::to_string(clip.id) + clip.label + (fourCC == 0x56555959u ? " YYUV" : " YUY2") + " x" +
                 std::to_string(workers));
}

BENCHMARK(BM_Decode)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The engine with the worker count it takes from the machine itself (often 16)
// against "ffmpeg -threads N", N the processors this process may use; each
// iteration decodes the clip with the engine and then runs ffmpeg once, so load
// falls on both alike. Run it pinned, e.g. taskset -c 2,3. Counter "ratio":
// engine time over ffmpeg's "-benchmark" real time.
void BM_DecodeMachineWorkers(benchmark::State& state) {
  const Clip& clip = kClips[state.range(0)];
  const uint32_t fourCC = state.range(1) == 0 ? 0x56555959u /* YYUV */ : 0x32595559u /* YUY2 */;
  const int threads = static_cast<int>(qvn::platform::ProcessorCount());
  const std::string path = TheFixture().File(clip);
  const std::string bytes = ts::ReadFile(path);
  const size_t frameSize = bytes.size() / kFrames;
  std::unique_ptr<uint8_t, decltype(&std::free)> frames(static_cast<uint8_t*>(std::aligned_alloc(16, bytes.size())),
                                                        &std::free);
  std::memcpy(frames.get(), bytes.data(), bytes.size());
  DNxHDEngineHandle engine = DNxHDEngine_Create();
  const size_t outBytes = DNxHDEngine_OutputBytes(static_cast<uint32_t>(clip.id), fourCC, 3);
  std::unique_ptr<uint8_t, decltype(&std::free)> out(static_cast<uint8_t*>(std::aligned_alloc(16, outBytes)),
                                                     &std::free);
  const std::string ffmpeg = "ffmpeg -nostdin -loglevel info -benchmark -threads " + std::to_string(threads) +
                             " -f dnxhd -i " + path + " -f null - 2>&1";
  double engineSeconds = 0, ffmpegSeconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
      const int r = DNxHDEngine_DecodeFrameSized(engine, frames.get() + i * frameSize, frameSize, out.get(), outBytes,
                                                 fourCC, 3);
      if (r != 0) state.SkipWithError(("decode failed: " + std::to_string(r)).c_str());
    }
    engineSeconds += std::chrono::duration<double>(Clock::now() - t0).count();
    const ts::CommandResult r = ts::RunShell(ffmpeg);
    const size_t at = r.out.find("rtime=");
    if (!r.Ok() || at == std::string::npos) {
      state.SkipWithError(("ffmpeg failed: " + r.out).c_str());
      break;
    }
    ffmpegSeconds += std::strtod(r.out.c_str() + at + 6, nullptr);
  }
  const int workers = DNxHDEngine_WorkerCount(engine);
  DNxHDEngine_Free(engine);
  state.counters["ratio"] = ffmpegSeconds > 0 ? engineSeconds / ffmpegSeconds : 0;
  state.counters["workers"] = workers;
  state.SetLabel(std::to_string(clip.id) + clip.label + (fourCC == 0x56555959u ? " YYUV" : " YUY2") + " " +
                 std::to_string(workers) + " workers, ffmpeg -threads " + std::to_string(threads));
}

BENCHMARK(BM_DecodeMachineWorkers)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(4);

// Pins the calling thread, and every thread it starts after, to `count`
// processors: those of QVN_BENCH_CPUS ("3,4") when set, else the first the
// process may use.
class Pin {
 public:
  explicit Pin(int count) {
    CPU_ZERO(&saved_);
    if (sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (const char* env = std::getenv("QVN_BENCH_CPUS")) {
      for (const char* p = env; *p != '\0' && CPU_COUNT(&set) < count;) {
        char* end = nullptr;
        const long c = std::strtol(p, &end, 10);
        if (end == p) break;
        if (c >= 0 && c < CPU_SETSIZE) CPU_SET(static_cast<int>(c), &set);
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      for (int c = 0; c < CPU_SETSIZE && CPU_COUNT(&set) < count; ++c)
        if (CPU_ISSET(c, &saved_)) CPU_SET(c, &set);
    }
    for (int c = 0; c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &set)) cpus_ += (cpus_.empty() ? "" : ",") + std::to_string(c);
    pinned_ = CPU_COUNT(&set) == count && sched_setaffinity(0, sizeof set, &set) == 0;
  }
  ~Pin() {
    if (pinned_) sched_setaffinity(0, sizeof saved_, &saved_);
  }
  bool pinned() const { return pinned_; }
  const std::string& cpus() const { return cpus_; }

 private:
  cpu_set_t saved_;
  bool pinned_ = false;
  std::string cpus_;
};

// libavcodec's dnxhd decoder as "ffmpeg -threads N -f dnxhd -i F -f null -"
// runs it: N threads, the default thread types, the picture left in its own buffers.
class Libavcodec {
 public:
  Libavcodec(int threads, const uint8_t* frames, size_t frameSize, int count) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DNXHD);
    ctx_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    frame_ = av_frame_alloc();
    if (ctx_ == nullptr || frame_ == nullptr) return;
    ctx_->thread_count = threads;
    if (avcodec_open2(ctx_, codec, nullptr) < 0) return;
    for (int i = 0; i < count; ++i) {
      AVPacket* p = av_packet_alloc();
      if (p == nullptr || av_new_packet(p, static_cast<int>(frameSize)) < 0) return;
      std::memcpy(p->data, frames + static_cast<size_t>(i) * frameSize, frameSize);
      p->pts = i;
      packets_.push_back(p);
    }
    ok_ = true;
  }
  ~Libavcodec() {
    for (AVPacket*& p : packets_) av_packet_free(&p);
    av_frame_free(&frame_);
    avcodec_free_context(&ctx_);
  }
  // Decodes every frame; the number of pictures it gave, -1 on an error.
  int DecodeAll() {
    if (!ok_) return -1;
    int pictures = 0;
    auto drain = [&] {
      for (;;) {
        const int r = avcodec_receive_frame(ctx_, frame_);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return false;
        ++pictures;
        av_frame_unref(frame_);
      }
    };
    for (AVPacket* p : packets_)
      if (avcodec_send_packet(ctx_, p) < 0 || !drain()) return -1;
    if (avcodec_send_packet(ctx_, nullptr) < 0 || !drain()) return -1;
    avcodec_flush_buffers(ctx_);
    return pictures;
  }

 private:
  AVCodecContext* ctx_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<AVPacket*> packets_;
  bool ok_ = false;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Processor time of the whole process so far (all threads, user and system).
double ProcessCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// The engine with the worker count it takes from the machine (1 to 16, often
// 16) on 1 or 2 processors pinned in this process, against libavcodec with as
// many threads as processors. Each iteration is one round: both decode the clip
// in turn (the order alternating), so load falls on both alike. Counters are
// medians over the rounds: "ratio" our time over libavcodec's, "ours_ms" and
// "lavc_ms" a clip's time, "cpu_ratio" the processor time both took (all
// threads; on a loaded machine less dependent on the share the scheduler
// gives); "load" the 1-minute load average at the end.
// Arguments: clip, layout (0 YYUV, 1 YUY2), processors, worker count (0: the
// machine's, 1: one worker).
void BM_DecodePinnedVsLibavcodec(benchmark::State& state) {
  const Clip& clip = kClips[state.range(0)];
  const uint32_t fourCC = state.range(1) == 0 ? 0x56555959u /* YYUV */ : 0x32595559u /* YUY2 */;
  const int processors = static_cast<int>(state.range(2));
  const std::string path = TheFixture().File(clip);
  const std::string bytes = ts::ReadFile(path);
  const size_t frameSize = bytes.size() / kFrames;
  std::unique_ptr<uint8_t, decltype(&std::free)> frames(static_cast<uint8_t*>(std::aligned_alloc(16, bytes.size())),
                                                        &std::free);
  std::memcpy(frames.get(), bytes.data(), bytes.size());
  DNxHDFrameInfo info;
  const Pin pin(processors);
  if (!pin.pinned()) {
    state.SkipWithError("cannot pin to the processors asked for");
    return;
  }
  // Both made on the pinned thread, so their threads are pinned too. A
  // fourth argument other than 0 sets the worker count instead of the machine.
  const int fixedWorkers = static_cast<int>(state.range(3));
  DNxHDEngineSeams seams;
  if (fixedWorkers > 0)
    seams.facts = [fixedWorkers] {
      DNxHDProcessorFacts f = DNxHDReadProcessorFacts();
      f.affinityKnown = true;
      f.systemMask = (uint64_t{1} << fixedWorkers) - 1;
      f.edx &= ~(1u << 28);
      return f;
    };
  DNxHDEngine_SetSeams(&seams);
  DNxHDEngineHandle engine = DNxHDEngine_Create();
  DNxHDEngine_GetFrameInfo(engine, frames.get(), &info);  // makes the frame decoder while the seams hold
  DNxHDEngine_SetSeams(nullptr);
  Libavcodec lavc(processors, frames.get(), frameSize, kFrames);
  const size_t outBytes = DNxHDEngine_OutputBytes(static_cast<uint32_t>(clip.id), fourCC, 3);
  std::unique_ptr<uint8_t, decltype(&std::free)> out(static_cast<uint8_t*>(std::aligned_alloc(16, outBytes)),
                                                     &std::free);
  struct Times {
    double wall = -1, cpu = 0;
  };
  auto ours = [&] {
    Times t;
    const double c0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    for (int i = 0; i < kFrames; ++i)
      if (DNxHDEngine_DecodeFrameSized(engine, frames.get() + i * frameSize, frameSize, out.get(), outBytes, fourCC,
                                       3) != 0)
        return t;
    t.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    t.cpu = ProcessCpuSeconds() - c0;
    return t;
  };
  auto theirs = [&] {
    Times t;
    const double c0 = ProcessCpuSeconds();
    const auto t0 = Clock::now();
    if (lavc.DecodeAll() != kFrames) return t;
    t.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    t.cpu = ProcessCpuSeconds() - c0;
    return t;
  };
  // One untimed round: the engine starts its workers on its first frame.
  if (ours().wall < 0 || theirs().wall < 0) {
    state.SkipWithError("decode failed");
    DNxHDEngine_Free(engine);
    return;
  }
  std::vector<double> ratios, cpuRatios, oursTimes, lavcTimes;
  for (auto _ : state) {
    const bool lavcFirst = ratios.size() % 2 == 1;
    Times b;
    if (lavcFirst) b = theirs();
    const Times a = ours();
    const Times c = lavcFirst ? b : theirs();
    if (a.wall < 0 || c.wall < 0) {
      state.SkipWithError("decode failed");
      break;
    }
    ratios.push_back(a.wall / c.wall);
    if (c.cpu > 0) cpuRatios.push_back(a.cpu / c.cpu);
    oursTimes.push_back(a.wall * 1000);
    lavcTimes.push_back(c.wall * 1000);
  }
  const int workers = DNxHDEngine_WorkerCount(engine);
  DNxHDEngine_Free(engine);
  state.counters["ratio"] = Median(ratios);
  state.counters["cpu_ratio"] = Median(cpuRatios);
  state.counters["ours_ms"] = Median(oursTimes);
  state.counters["lavc_ms"] = Median(lavcTimes);
  state.counters["workers"] = workers;
  state.counters["load"] = LoadAverage();
  state.SetLabel(std::to_string(clip.id) + clip.label + (fourCC == 0x56555959u ? " YYUV" : " YUY2") + " cpus " + pin.cpus() +
                 ", libavcodec threads " + std::to_string(processors));
}

BENCHMARK(BM_DecodePinnedVsLibavcodec)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}, {2, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

}  // namespace

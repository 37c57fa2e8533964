// 250 XDCAM HD 1080i50 frames with 8 PCM tracks (24 bits) written through an
// amthost against the same clip written by an in-process session on the
// same toolkit stand-in. Targets: out-of-process time at most twice the
// in-process time, and at least twice real time (the "x_realtime" counter,
// 10 s of pictures over the time taken).
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "isolation/AmtInProcess.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "writers/avid/isolation/AmtSession.h"

namespace {

namespace ts = qvn::testsupport;

struct Media {
  ts::TempDir dir;
  std::vector<std::string> pictures;
  std::vector<std::uint8_t> pcm = std::vector<std::uint8_t>(1920 * 3, 0x11);
  Media() {
    setenv("QUORVANE_ROOT", dir.Path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.MakeDir("run").c_str(), 1);
    const std::string es = dir.FileString("xd.m2v");
    ts::RunShell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 1 -pix_fmt yuv422p " +
                 ts::Mpeg2CbrVideo() + "-b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -flags +ilme+ildct -g 12 "
                 "-bf 2 -f mpeg2video '" + es + "'");
    pictures = ts::SplitMpeg2Pictures(ts::ReadFile(es));
  }
};

Media& Shared() {
  static Media m;
  return m;
}

std::string Mob(char c) {
  const std::string s(64, c);
  return s.substr(0, 26) + "-" + s.substr(26, 6) + "-" + s.substr(32, 16) + "-" + s.substr(48, 12) + "-" + s.substr(60);
}

void WriteClip(IAMT& s, Media& m, const std::string& folder) {
  const char* media = "<AmtMediaAttributes><format><compressionType>XDCAM-HD 50mbps 1080i 25</compressionType>"
                      "</format><framesPerSecond>25</framesPerSecond><audioBits>24</audioBits>"
                      "<tapeName>BENCH</tapeName></AmtMediaAttributes>";
  const std::string master = Mob('a'), source = Mob('b');
  s.SetVrkFilePath((folder + "/CLIP_V01.mxf").c_str());
  s.CreateAmtInterplayClip("/tmp/CLIP", media, nullptr, master.c_str(), source.c_str(), nullptr, nullptr, nullptr,
                           nullptr, folder.c_str(), nullptr);
  s.CreateAmtTrack(0, 0);
  for (int a = 1; a <= 8; ++a) s.CreateAmtTrack(1, a);
  for (int f = 0; f < 250; ++f) {
    const std::string& p = m.pictures[static_cast<size_t>(f) % m.pictures.size()];
    s.WriteAmtTrackSample(0, reinterpret_cast<const std::uint8_t*>(p.data()), static_cast<std::uint32_t>(p.size()));
    for (int a = 1; a <= 8; ++a) s.WriteAmtTrackSample(a, m.pcm.data(), static_cast<std::uint32_t>(m.pcm.size()));
    s.FlushSamples();  // as the writer does after each frame
  }
  for (int t = 0; t <= 8; ++t) s.CloseAmtTrack(t);
  s.CloseAmtFile();
}

// The files of each clip are removed, untimed, after it: the two sides then
// create the same number of new files of the same size. (Left in place, the
// server's override names -- CLIP_V01.mxf and so on -- made it truncate and
// rewrite the last clip's files each time, while the in-process names carry
// 4 random hex digits and were always new files.)
void Run(benchmark::State& state, bool outOfProcess) {
  Media& m = Shared();
  const std::filesystem::path folder = m.dir.MakeDir(outOfProcess ? "out" : "in");
  std::shared_ptr<IAMT> s = outOfProcess
                                ? CreateAmtSession(AMTFactoryConfig::AMTFactoryOutOfProcessConfig(QVN_AMTHOST, 10))
                                : CreateInProcessAmtSession(0);
  rusage before{};
  getrusage(RUSAGE_CHILDREN, &before);
  for (auto _ : state) {
    WriteClip(*s, m, folder.string());
    state.PauseTiming();
    for (const auto& e : std::filesystem::directory_iterator(folder)) std::filesystem::remove(e.path());
    state.ResumeTiming();
  }
  // The server's processor time per clip, counted once the session has
  // stopped and reaped it ("CPU" is the writer's thread alone).
  s.reset();
  rusage after{};
  getrusage(RUSAGE_CHILDREN, &after);
  const auto ms = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
  };
  if (outOfProcess) state.counters["server_cpu_ms"] = (ms(after) - ms(before)) / static_cast<double>(state.iterations());
  state.counters["x_realtime"] =
      benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// What a writer pays for its server before and after the clip: start,
// connect, one call, kill and reap.
void BM_AmthostStartAndStop(benchmark::State& state) {
  Shared();
  for (auto _ : state) {
    auto s = CreateAmtSession(AMTFactoryConfig::AMTFactoryOutOfProcessConfig(QVN_AMTHOST, 10));
    benchmark::DoNotOptimize(s->GetAmtVersion());
  }
}

void BM_InProcess(benchmark::State& state) { Run(state, false); }
void BM_ThroughAmthost(benchmark::State& state) { Run(state, true); }

BENCHMARK(BM_InProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThroughAmthost)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AmthostStartAndStop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

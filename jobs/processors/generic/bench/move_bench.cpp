// A Move job of an XDCAM HD MXF within one file system (a rename, after the
// job has identified the clip) against `mv` of the same file, each with the
// file out of the page cache; for a 200 MB and a 2 GiB file, whose costs
// should be the same. Prints both times, their ratio and the bytes the job
// read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "jobs/processors/generic/GenericProcessor.h"
#include "testsupport/MxfStretch.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The process's bytes read through system calls, and those that came from the disk.
struct ReadCounts {
  uint64_t rchar = 0, readBytes = 0;
};
ReadCounts ProcessReads() {
  const std::string io = qvn::testsupport::ReadFile("/proc/self/io");
  auto field = [&](const char* name) -> uint64_t {
    const size_t at = io.find(name);
    return at == std::string::npos ? 0 : std::stoull(io.substr(at + std::strlen(name)));
  };
  return {field("rchar:"), field("read_bytes:")};
}

// Writes back and drops the file's pages: the next reader finds it cold.
void DropFromCache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Arg: the file's size in MiB. The file is a real one (its essence
// written, not holes), so that a cold read costs the disk.
void BM_MoveAgainstMv(benchmark::State& state) {
  const uint64_t target = static_cast<uint64_t>(state.range(0)) << 20;
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir("qvn-move-bench-");
  // The file layer reaches only the folders the data root shares.
  qvn::testsupport::ShareFolder(root, "bench", dir.Path());
  const std::string clip = dir.FileString("clip.mxf");
  const auto made = qvn::testsupport::RunShell(
      "ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -t 1 -map 0 -map 1 "
      "-map 1 -map 1 -map 1 -c:v mpeg2video -pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 8M -g 12 "
      "-bf 2 -c:a pcm_s24le -ac 1 -f mxf '" + clip + "'");
  if (!made.Ok()) {
    state.SkipWithError("ffmpeg failed");
    return;
  }
  fs::create_directories(dir.File("a"));
  fs::create_directories(dir.File("b"));
  const auto big = qvn::testsupport::StretchMxf(clip, dir.FileString("a/big.mxf"), target, false);
  if (!big.ok) {
    state.SkipWithError(big.error.c_str());
    return;
  }
  JobProcessorTable table;
  GenericProcessorOptions options;
  options.mediaRoots = {dir.Path()};
  AddGenericProcessors(table, options);
  handler_test::RecordingObserver observer;
  handler_test::RecordingInitiator initiator;
  COvxGbJobHandler handler(&observer, table);
  initiator.SetHandler(&handler);
  handler.StartJobHandler();

  double jobSeconds = 0, mvSeconds = 0;
  uint64_t jobRead = 0, jobDiskRead = 0;
  int n = 0;
  for (auto _ : state) {
    // The job moves a/big.mxf to b/, mv moves it back.
    const std::string from = dir.FileString("a/big.mxf");
    DropFromCache(from);
    const ReadCounts before = ProcessReads();
    const auto t0 = Clock::now();
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kMove;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(from));
    const std::string to = dir.FileString("b") + "/";
    QUORVANE_DESTINATION& d = job->AddDestinationPath(to);
    d.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined(to));
    const uint32_t id = job->jobId;
    const size_t count = initiator.Count();
    handler.AddJob(job);
    handler_test::WaitUntil([&] { return initiator.Count() == count + 1; });
    const auto t1 = Clock::now();
    const ReadCounts after = ProcessReads();
    if (initiator.CodeOf(id) != 0 || !fs::exists(dir.File("b/big.mxf"))) {
      state.SkipWithError(("move failed with " + std::to_string(initiator.CodeOf(id))).c_str());
      break;
    }
    DropFromCache(dir.FileString("b/big.mxf"));
    const auto t2 = Clock::now();
    const auto r = qvn::testsupport::RunCommand({"mv", dir.FileString("b/big.mxf"), dir.FileString("a/")});
    const auto t3 = Clock::now();
    if (!r.Ok()) {
      state.SkipWithError("mv failed");
      break;
    }
    jobSeconds += std::chrono::duration<double>(t1 - t0).count();
    mvSeconds += std::chrono::duration<double>(t3 - t2).count();
    jobRead += after.rchar - before.rchar;
    jobDiskRead += after.readBytes - before.readBytes;
    ++n;
  }
  handler.StopJobHandler();
  if (n == 0) return;
  state.counters["move_ms"] = 1e3 * jobSeconds / n;
  state.counters["mv_ms"] = 1e3 * mvSeconds / n;
  state.counters["ratio"] = mvSeconds > 0 ? jobSeconds / mvSeconds : 0;
  state.counters["read_MiB"] = static_cast<double>(jobRead) / n / (1 << 20);
  state.counters["disk_MiB"] = static_cast<double>(jobDiskRead) / n / (1 << 20);
}
BENCHMARK(BM_MoveAgainstMv)->Arg(200)->Arg(2048)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

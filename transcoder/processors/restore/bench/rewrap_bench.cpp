// A D-10 MXF rewrapped to QuickTime by a Rewrap job, against `cp` of the
// same file: the job's time, cp's time and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnJob.h"
#include "transcoder/processors/restore/RestoreProcessor.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

void BM_RewrapAgainstCp(benchmark::State& state) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir("qvn-restore-bench-");
  const std::string src = dir.FileString("d10.mxf");
  const auto made = qvn::testsupport::RunShell(
      "ffmpeg -y -v error -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t 8 " +
      qvn::testsupport::Mpeg2CbrVideo() +
      "-pix_fmt yuv422p"
      " -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 -intra_vlc 1"
      " -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 -c:a pcm_s16le -f mxf_d10 '" +
      src + "'");
  if (made.status != 0) {
    state.SkipWithError("ffmpeg failed");
    return;
  }
  handler_test::RecordingObserver observer;
  handler_test::RecordingInitiator initiator;
  JobProcessorTable table;
  AddRestoreProcessor(table);
  // Clip ids without the machine's id service.
  COvxGbJobHandler handler(&observer, table, handler_test::GeneratedIdOptions("BEN"));
  initiator.SetHandler(&handler);
  handler.StartJobHandler();

  double rewrapSeconds = 0, cpSeconds = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string out = dir.FileString("out" + std::to_string(n));
    std::filesystem::create_directories(out);
    const auto t0 = Clock::now();
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kRewrap;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(src));
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(out + "/"));
    d.szFileNameFormat = "bench";
    d.fileSettings.szExtension = "mov";
    job->AddDestination(d);
    const uint32_t id = job->jobId;
    const size_t before = initiator.Count();
    handler.AddJob(job);
    handler_test::WaitUntil([&] { return initiator.Count() == before + 1; });
    const auto t1 = Clock::now();
    if (const int code = initiator.CodeOf(id); code != 0) {
      state.SkipWithError(("rewrap failed with " + std::to_string(code)).c_str());
      break;
    }
    const auto r = qvn::testsupport::RunCommand({"cp", src, out + "/copy.mxf"});
    const auto t2 = Clock::now();
    if (r.status != 0) state.SkipWithError("cp failed");
    rewrapSeconds += std::chrono::duration<double>(t1 - t0).count();
    cpSeconds += std::chrono::duration<double>(t2 - t1).count();
    std::filesystem::remove_all(out);
    ++n;
  }
  handler.StopJobHandler();
  if (n == 0) return;
  state.counters["rewrap_s"] = rewrapSeconds / n;
  state.counters["cp_s"] = cpSeconds / n;
  state.counters["ratio"] = cpSeconds > 0 ? rewrapSeconds / cpSeconds : 0;
}
BENCHMARK(BM_RewrapAgainstCp)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

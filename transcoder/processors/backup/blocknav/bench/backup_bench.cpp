// Backup throughput: a served IMX clip backed up to an OP1a MXF file
// through the real handler, against curl fetching the same clip from the
// same simulator. Counters: MiB/s of each and their ratio.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "jobs/processors/backup/BackupProcessor.h"
#include "transcoder/processors/backup/blocknav/BackupBlockNavigator.h"
#include "transcoder/processors/backup/blocknav/tests/ImxClip.h"
#include "testsupport/RequestPaths.h"

namespace {

using namespace backuptest;

// The code is stored before `done` is set, so a thread that sees `done` reads the code of the
// finished job. The base class handles the job in between, before the waiting loop can go on.
class EndInitiator : public COvxGbJobInitiator {
 public:
  using COvxGbJobInitiator::COvxGbJobInitiator;
  void ReportJobFinished(QUORVANE_JOB* job) override {
    code = job->xStatus.GetCode();
    COvxGbJobInitiator::ReportJobFinished(job);
    done = true;
  }
  std::atomic<bool> done{false};
  std::atomic<int> code{-1};
};

// Sums the block files on disk, so audio and block padding count as well as the pictures.
uint64_t ClipBytes(const ServedImxClip& clip) {
  uint64_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(clip.dir.File("blocks"))) n += e.file_size();
  return n;
}

void BM_BackupAgainstCurl(benchmark::State& state) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(static_cast<int>(state.range(0)));
  const double mib = static_cast<double>(ClipBytes(clip)) / 1048576.0;
  BackupProcessorOptions options;
  options.makeNavigator = QvnBackup::MakeBlockNavigator;
  options.sleep = [](uint32_t) {};
  options.clientSettings = ovxtest::OneTryJobSettings;
  // Loopback needs no reachability probe.
  options.prepareClient = [](COvxFtpClientEx& c) { c.SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>()); };
  JobProcessorTable table;
  AddBackupProcessor(table, options);
  // This machine's clip id generator needs a time service the bench machine may lack.
  COvxGbJobHandler handler(nullptr, table, handler_test::GeneratedIdOptions("BENCH", 100));
  EndInitiator initiator(&handler);
  handler.StartJobHandler();
  TempDir out;
  double backupSeconds = 0, curlSeconds = 0;
  for (auto _ : state) {
    std::error_code ec;
    // Every iteration starts without an output file; the error_code form keeps a failed removal
    // from throwing.
    std::filesystem::remove(out.File("bench.mxf"), ec);
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kBackup;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(clip.Url()));
    QUORVANE_DESTINATION& d = job->AddDestinationPath(out.Path().string() + "/");
    d.szFileNameFormat = "bench";
    d.fileSettings.targetFormat = qvn::media::WrapperType::kMxfOp1a;
    d.fileSettings.szExtension = "mxf";
    // Has to be cleared before AddJob. Otherwise the wait would end at once on the previous
    // iteration's value, or a quick job's signal could be wiped out.
    initiator.done = false;
    const auto t0 = std::chrono::steady_clock::now();
    handler.AddJob(job);
    while (!initiator.done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The wait polls once a millisecond, so the backup time can include about that much idle time.
    const auto t1 = std::chrono::steady_clock::now();
    // SkipWithError does not leave the loop body, so the curl transfer below still runs in this
    // pass.
    if (initiator.code != 0) state.SkipWithError(("backup failed: " + std::to_string(initiator.code.load())).c_str());
    const auto r = qvn::testsupport::RunCommand(
        {"curl", "-s", "-o", "/dev/null", "ftp://" + clip.sim->Server() + "/clips/110A_NEWS.MXF"});
    const auto t2 = std::chrono::steady_clock::now();
    if (!r.Ok()) state.SkipWithError("curl failed");
    backupSeconds += std::chrono::duration<double>(t1 - t0).count();
    curlSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // The handler is stopped while the initiator still exists; being declared later, the initiator
  // is destroyed first.
  handler.StopJobHandler();
  const double iterations = static_cast<double>(state.iterations());
  // One clip's size times the number of passes, over the summed time: 20 MiB in 3 passes taking
  // 0.5 s gives 120 MiB/s. A zero time gives 0 instead of a division by zero.
  const double backupRate = backupSeconds > 0 ? mib * iterations / backupSeconds : 0;
  const double curlRate = curlSeconds > 0 ? mib * iterations / curlSeconds : 0;
  state.counters["backup_MiBps"] = backupRate;
  state.counters["curl_MiBps"] = curlRate;
  // Above 1 means the backup was faster than curl.
  state.counters["ratio"] = curlRate > 0 ? backupRate / curlRate : 0;
}

// 60 frames at 50 Mbit/s and 25 frames a second are about 15 MB of video; the three passes are
// fixed, not chosen by the library.
BENCHMARK(BM_BackupAgainstCurl)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

// Rewrap jobs against what a user would do with the same file: a D-10 MXF
// rewrapped to QuickTime against `cp`; XDCAM HD and IMX 50 MXF rewrapped to
// QuickTime and to OP1a from the page cache: written to a tmpfs folder
// (through the page cache) against `cp` there, and written on the fixed
// drive (unbuffered) against `dd oflag=direct`.
// Each prints the job's time, the other's and their ratio.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnJob.h"
#include "transcoder/processors/restore/RestoreProcessor.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// What this process has used so far: processor time, user and system, and
// minor page faults (memory the kernel had to map afresh, and clear, for it).
struct Usage {
  double user = 0, system = 0, minorFaults = 0;
  static Usage Now() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return {double(u.ru_utime.tv_sec) + double(u.ru_utime.tv_usec) / 1e6,
            double(u.ru_stime.tv_sec) + double(u.ru_stime.tv_usec) / 1e6, double(u.ru_minflt)};
  }
};

// The restore processor behind a job handler of its own, with clip ids
// without the machine's id service.
class RewrapHandler {
 public:
  RewrapHandler() {
    AddRestoreProcessor(m_table);
    m_handler = std::make_unique<COvxGbJobHandler>(&m_observer, m_table, handler_test::GeneratedIdOptions("BEN"));
    m_initiator.SetHandler(m_handler.get());
    m_handler->StartJobHandler();
  }
  ~RewrapHandler() { m_handler->StopJobHandler(); }

  // Rewraps SRC into the folder OUT as "bench" (DESTINATION shapes the rest)
  // and waits for the job's end: its status code.
  int Run(const std::string& src, const std::string& out,
          const std::function<void(QUORVANE_DESTINATION&)>& destination) {
    QUORVANE_JOB* job = m_initiator.NewJob();
    job->jobType = QvnJobType::kRewrap;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(src));
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(out + "/"));
    d.szFileNameFormat = "bench";
    destination(d);
    job->AddDestination(d);
    const uint32_t id = job->jobId;
    const size_t before = m_initiator.Count();
    m_handler->AddJob(job);
    handler_test::WaitUntil([&] { return m_initiator.Count() == before + 1; });
    return m_initiator.CodeOf(id);
  }

 private:
  handler_test::RecordingObserver m_observer;
  handler_test::RecordingInitiator m_initiator;
  JobProcessorTable m_table;
  std::unique_ptr<COvxGbJobHandler> m_handler;
};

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
  RewrapHandler handler;
  double rewrapSeconds = 0, cpSeconds = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string out = dir.FileString("out" + std::to_string(n));
    std::filesystem::create_directories(out);
    const auto t0 = Clock::now();
    const int code = handler.Run(src, out, [](QUORVANE_DESTINATION& d) { d.fileSettings.szExtension = "mov"; });
    const auto t1 = Clock::now();
    if (code != 0) {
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
  if (n == 0) return;
  state.counters["rewrap_s"] = rewrapSeconds / n;
  state.counters["cp_s"] = cpSeconds / n;
  state.counters["ratio"] = cpSeconds > 0 ? rewrapSeconds / cpSeconds : 0;
}
BENCHMARK(BM_RewrapAgainstCp)->Unit(benchmark::kMillisecond)->Iterations(5);

// Broadcast essence, about 6.6 MB a second: XDCAM HD 422 (1080i long GOP,
// four mono 24-bit tracks) or IMX 50 (D-10, four 16-bit channels), some
// seconds encoded, then looped by copy to SECONDS (a multiple of the piece).
std::string MakeSource(const qvn::testsupport::TempDir& dir, bool hd, int seconds) {
  const std::string src = dir.FileString(hd ? "xdcamhd.mxf" : "imx50.mxf");
  const std::string piece = dir.FileString(hd ? "hd-piece.mxf" : "imx-piece.mxf");
  const int pieceSeconds = hd ? 4 : 40;
  std::string line;
  if (hd) {
    line = "ffmpeg -y -v error -f lavfi -i testsrc=size=1920x1080:rate=25 -f lavfi -i sine=r=48000 -t 4 -map 0 "
           "-map 1 -map 1 -map 1 -map 1 " +
           qvn::testsupport::Mpeg2CbrVideo() +
           "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M -bufsize 17825792 -rc_init_occupancy 17825792 "
           "-g 12 -bf 2 -flags +ildct+ilme -top 1 -c:a pcm_s24le -ac 1 -f mxf '" + piece + "'";
  } else {
    line = "ffmpeg -y -v error -f lavfi -i testsrc=size=720x608:rate=25 -f lavfi -i sine=r=48000:f=440 -t 40 " +
           qvn::testsupport::Mpeg2CbrVideo() +
           "-pix_fmt yuv422p -g 1 -b:v 50M -minrate 50M -maxrate 50M -bufsize 2000000 -rc_init_occupancy 2000000 "
           "-intra_vlc 1 -non_linear_quant 1 -q:v 1 -qmin 1 -qmax 12 -dc 10 -ps 1 -flags +ildct+ilme -ac 4 "
           "-c:a pcm_s16le -f mxf_d10 '" + piece + "'";
  }
  line += " && ffmpeg -y -v error -stream_loop " + std::to_string(seconds / pieceSeconds - 1) + " -i '" + piece +
          "' -map 0 -c copy -f " + (hd ? "mxf" : "mxf_d10") + " '" + src + "' && rm -f '" + piece + "'";
  return qvn::testsupport::RunShell(line).status == 0 ? src : std::string();
}

// Args: source (0 XDCAM HD, 1 IMX 50), destination (0 QuickTime, 1 OP1a),
// writer I/O (0 buffered, against cp; 1 unbuffered, against dd oflag=direct),
// seconds of source (40: about 265 MB; 240: about 1.6 GB, where the job's
// fixed cost, some 40 ms of opening and closing, weighs a sixth as much).
// The writer writes unbuffered on a fixed drive and through the page cache
// elsewhere: the buffered case writes to a tmpfs folder (as cp does there),
// the unbuffered one beside the source.
void BM_RewrapBroadcast(benchmark::State& state) {
  const bool hd = state.range(0) == 0, op1a = state.range(1) == 1, direct = state.range(2) == 1;
  const int seconds = static_cast<int>(state.range(3));
  state.SetLabel(std::string(hd ? "xdcamhd" : "imx50") + (op1a ? "->op1a" : "->mov") +
                 (direct ? " direct vs dd" : " vs cp") + " " + std::to_string(seconds) + " s");
  qvn::testsupport::ScopedRoot root;
  std::unique_ptr<qvn::testsupport::TempDir> memory;
  if (!direct) {
    if (!std::filesystem::is_directory("/dev/shm")) {
      state.SkipWithError("no /dev/shm for the buffered case");
      return;
    }
    memory = std::make_unique<qvn::testsupport::TempDir>(std::filesystem::path("/dev/shm"), "qvn-rewrap-bench-");
  }
  qvn::testsupport::TempDir dir("qvn-rewrap-bench-");
  const std::string src = MakeSource(dir, hd, seconds);
  if (src.empty()) {
    state.SkipWithError("ffmpeg failed");
    return;
  }
  RewrapHandler handler;
  // The source in the page cache, as for the copy.
  qvn::testsupport::RunCommand({"cat", src});

  double rewrapSeconds = 0, otherSeconds = 0, userSeconds = 0, systemSeconds = 0, faults = 0;
  int n = 0;
  for (auto _ : state) {
    const std::string out = (memory ? *memory : dir).FileString("out" + std::to_string(n));
    std::filesystem::create_directories(out);
    const auto t0 = Clock::now();
    const Usage before = Usage::Now();
    const int code = handler.Run(src, out, [&](QUORVANE_DESTINATION& d) {
      if (op1a) {
        // XDCAM HD goes to the XDCAM OP1a wrapper ("MXF_OP1a_XDCAM"), IMX to
        // the SMPTE one ("MXF_OP1A_SMPTE").
        d.fileSettings.targetFormat = hd ? qvn::media::WrapperType::kMxfXdcam : qvn::media::WrapperType::kMxfOp1a;
        d.fileSettings.szExtension = "mxf";
      } else {
        d.fileSettings.szExtension = "mov";
      }
    });
    const auto t1 = Clock::now();
    const Usage after = Usage::Now();
    userSeconds += after.user - before.user;
    systemSeconds += after.system - before.system;
    faults += after.minorFaults - before.minorFaults;
    if (code != 0) {
      state.SkipWithError(("rewrap failed with " + std::to_string(code)).c_str());
      break;
    }
    // The copy starts from the memory the job started from: without the
    // job's output in tmpfs, which would make it reclaim what the job did not.
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    const auto t1c = Clock::now();
    const auto r = direct ? qvn::testsupport::RunCommand({"dd", "if=" + src, "of=" + out + "/copy.mxf", "bs=4M",
                                                          "oflag=direct", "status=none"})
                          : qvn::testsupport::RunCommand({"cp", src, out + "/copy.mxf"});
    const auto t2 = Clock::now();
    if (r.status != 0) state.SkipWithError(direct ? "dd failed" : "cp failed");
    rewrapSeconds += std::chrono::duration<double>(t1 - t0).count();
    otherSeconds += std::chrono::duration<double>(t2 - t1c).count();
    std::filesystem::remove_all(out);
    ++n;
  }
  if (n == 0) return;
  state.counters["rewrap_s"] = rewrapSeconds / n;
  state.counters["user_s"] = userSeconds / n;
  state.counters["system_s"] = systemSeconds / n;
  state.counters["minor_faults"] = faults / n;
  state.counters[direct ? "dd_s" : "cp_s"] = otherSeconds / n;
  const double bytes = static_cast<double>(std::filesystem::file_size(src)) * n;
  state.counters["MBps"] = rewrapSeconds > 0 ? bytes / rewrapSeconds / 1e6 : 0;
  state.counters["ratio"] = otherSeconds > 0 ? rewrapSeconds / otherSeconds : 0;
}
BENCHMARK(BM_RewrapBroadcast)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {40, 240}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

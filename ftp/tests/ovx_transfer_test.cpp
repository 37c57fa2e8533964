// Server-to-server copies between two simulators: progress, final replies,
// stalls, missing STAT replies, cancels and refused starts. A copy that must
// still be running when something happens to it is held by the source
// ("--hold-data") instead of being paced: only the test's clock lets it end.

#include <gtest/gtest.h>

#include "ftp/ovx/OvxTransfer.h"
#include "ftp/tests/OvxFakeJob.h"
#include "ftp/tests/OvxSimPeer.h"

using namespace std::chrono_literals;
using OvxFtpClient::CProxyTransferProc;
using OvxFtpClient::CTransferReport;
using OvxFtpClient::OvxTransferTimings;
using ovxtest::Count;
using ovxtest::OvxSim;
using ovxtest::TestOvxClient;
using ovxtest::WaitFor;

namespace {
constexpr size_t kClipSize = 3 * 1024 * 1024 + 5;
// Where a held copy stops: a third of the clip.
const std::string kHoldAt = "1048576";

// Limits that only a fault reaches, whatever the load: a STAT reply, the
// receiver's hand-over and a byte count that does not move may each take
// some 30 s before the copy is given up. A case about one of them shortens it.
OvxTransferTimings PatientTimings() {
  OvxTransferTimings t;
  t.waitStep = 5ms;
  t.statReply = 30s;
  t.goOn = 30s;
  t.receiverStop = 2000ms;
  t.stallReports = 6000;
  return t;
}

// The FTP clients' waits, as patient: the receiver thread reads the source's
// replies with the control connection's timeout, and a reply or data late
// under load must not end a copy or a read-back.
FtpTimings PatientFtpTimings() {
  auto t = ftptest::FastTimings();
  t.controlTimeout = 30s;
  t.dataTimeout = 30s;
  return t;
}

// Until the source holds the copy, with the bytes before the hold sent.
bool WaitForHold(const OvxSim& source) {
  return WaitFor([&] { return Count(source.Commands(), "HOLD ") != 0; });
}

struct Copy {
  Copy(std::vector<std::string> sourceArgs, std::vector<std::string> destArgs,
       OvxTransferTimings copyTimings = PatientTimings())
      : source(Args(std::move(sourceArgs))), dest(std::move(destArgs)), timings(copyTimings) {
    context = {&job, &handler, &reporter, &cancel};
    src = std::make_shared<TestOvxClient>();
    dst = std::make_shared<TestOvxClient>();
    src->SetTimings(PatientFtpTimings());
    dst->SetTimings(PatientFtpTimings());
    EXPECT_EQ(src->OpenOvxClip(source.Server() + "/clips/110A_SRC.MXF", true), 0);
    EXPECT_EQ(dst->OpenOvxClip(dest.Server() + "/clips/210B_DST.MXF", true), 0);
    src->SetCurrentDirectory("/clips/", false);
    dst->SetCurrentDirectory("/clips/", false);
    report = std::make_shared<CTransferReport>(context, timings.stallReports);
    proc = std::make_unique<CProxyTransferProc>(src, dst, report, context, timings);
  }
  static std::vector<std::string> Args(std::vector<std::string> a) {
    a.insert(a.end(), {"--put-bytes", "/clips/110A_SRC.MXF=" + std::to_string(kClipSize)});
    return a;
  }
  bool Run(uint32_t seekStart = 0, uint32_t seekEnd = 0) {
    if (!proc->Start(seekStart, seekEnd, static_cast<uint32_t>(kClipSize), 0)) return false;
    EXPECT_TRUE(proc->Monitor(&cancel, [this] { ++callbacks; }));
    proc.reset();  // stops the receiver
    return true;
  }
  // The destination's reply to its STOR, read as a job reads it after the
  // copy: the stored clip is complete only once it came (0: none in 30 s).
  int StoreReply() {
    int code = 0;
    WaitFor([&] { return dst->PollControlReply(code); });
    return code;
  }
  // Lets a copy held by the source go on.
  void Release() { ovxtest::SimCommand(source, "SITE SIMCLOCK 1"); }
  std::string Fetch(OvxSim& sim, const std::string& path) {
    ftptest::ScopedFtpRecovery flags(false);
    TestOvxClient c;
    c.SetTimings(PatientFtpTimings());
    EXPECT_EQ(c.OpenOvxClip(sim.Server() + path, true), 0);
    if (c.OpenClipFile(kFtpTransferRetrieve, 0, kFtpSeekRest) != 0) return {};
    std::string out(kClipSize + 100, '\0');
    uint32_t got = 0;
    c.FtpReadFileWithRate(out.data(), static_cast<uint32_t>(out.size()), &got, 0);
    out.resize(got);
    c.CloseClip(false);
    return out;
  }

  OvxSim source, dest;
  OvxFtpClient::OvxTransferTimings timings;
  ovxtest::FakeJob job;
  ovxtest::FakeHandler handler;
  ovxtest::FakeReporter reporter;
  qvn::platform::Event cancel{qvn::platform::ResetMode::Manual, false};
  OvxFtpClient::OvxJobContext context;
  std::shared_ptr<TestOvxClient> src, dst;
  std::shared_ptr<CTransferReport> report;
  std::unique_ptr<CProxyTransferProc> proc;
  std::atomic<int> callbacks{0};
};
}  // namespace

TEST(OvxTransfer, CopyMatchesAndReaches100) {
  Copy copy({"--hold-data", kHoldAt}, {});
  // Held until the job has seen progress, so that the copy cannot end
  // before the first byte-count poll however the threads are scheduled.
  std::thread releaser([&] {
    EXPECT_TRUE(WaitForHold(copy.source));
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard lock(copy.job.m);
      return !copy.job.progress.empty();
    }));
    copy.Release();
  });
  const bool started = copy.Run();
  releaser.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(copy.job.percent.load(), 100);
  EXPECT_TRUE(copy.job.Statuses().empty());
  EXPECT_GT(copy.callbacks.load(), 0);
  {
    std::lock_guard lock(copy.job.m);
    // A STAT that comes after the last byte and before the final reply may
    // already say 100; progress never goes back.
    ASSERT_FALSE(copy.job.progress.empty());
    for (size_t i = 1; i < copy.job.progress.size(); ++i)
      EXPECT_LE(copy.job.progress[i - 1], copy.job.progress[i]) << i;
    EXPECT_LE(copy.job.progress.back(), 100);
    ASSERT_EQ(copy.job.rates.size(), 4u);
    for (double r : copy.job.rates) EXPECT_GE(r, 0.0);
  }
  {
    std::lock_guard lock(copy.reporter.m);
    EXPECT_FALSE(copy.reporter.kinds.empty());
    EXPECT_EQ(copy.reporter.kinds.front(), 3);
  }
  EXPECT_EQ(copy.StoreReply(), 226);
  std::string a = copy.Fetch(copy.source, "/clips/110A_SRC.MXF");
  std::string b = copy.Fetch(copy.dest, "/clips/210B_DST.MXF");
  ASSERT_EQ(a.size(), kClipSize);
  EXPECT_EQ(ftptest::Sha256(a), ftptest::Sha256(b));
  auto dcmds = copy.dest.Commands();
  EXPECT_EQ(Count(dcmds, "PORT 127,0,0,1,"), 1u);
  EXPECT_EQ(Count(dcmds, "STOR 210B_DST.MXF"), 1u);
  EXPECT_EQ(Count(copy.source.Commands(), "SITE SEEK"), 0u);
  EXPECT_GT(Count(copy.source.Commands(), "STAT 110A_SRC.MXF"), 0u);
}

TEST(OvxTransfer, SeekRangeIsCopied) {
  Copy copy({}, {});
  ASSERT_TRUE(copy.Run(100, 2000));
  EXPECT_EQ(Count(copy.source.Commands(), "SITE SEEK 100,2000"), 1u);
  EXPECT_EQ(copy.StoreReply(), 226);
  std::string a = copy.Fetch(copy.source, "/clips/110A_SRC.MXF");
  EXPECT_EQ(copy.Fetch(copy.dest, "/clips/210B_DST.MXF"), a.substr(100, 1900));
  Copy open({}, {});
  ASSERT_TRUE(open.Run(100, 0));
  EXPECT_EQ(Count(open.source.Commands(), "SITE SEEK 100"), 1u);
  EXPECT_EQ(Count(open.source.Commands(), "SITE SEEK 100,"), 0u);
}

TEST(OvxTransfer, EndingsGiveTheirStatus) {
  struct Case {
    const char* label;
    std::vector<std::string> sourceArgs, destArgs;
    bool started;
    int status;
  };
  // The stall and the missing STAT reply are met on a copy the source
  // holds: one that ended first would say nothing about them.
  std::vector<Case> cases = {
      {"426 from the source", {"--drop-data-after", "100000", "--rate", "20000000"}, {}, true, 5426},
      {"stalled byte count", {"--stat", "stall", "--hold-data", kHoldAt}, {}, true, 6125},
      {"no STAT reply", {"--stat", "none", "--hold-data", kHoldAt}, {}, true, 5025},
      {"refused PASV", {"--pasv", "refuse"}, {}, false, 6115},
      {"malformed PASV", {"--pasv", "malformed"}, {}, false, 6115},
      {"STOR 550", {}, {"--stor-refuse"}, false, 6120},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.label);
    OvxTransferTimings timings = PatientTimings();
    if (c.status == 6125) timings.stallReports = 30;
    if (c.status == 5025) timings.statReply = 400ms;
    Copy copy(c.sourceArgs, c.destArgs, timings);
    ftptest::ScopedLogCapture log;
    EXPECT_EQ(copy.Run(), c.started);
    EXPECT_EQ(copy.job.LastStatus(), c.status);
    EXPECT_NE(copy.job.percent.load(), 100);
    if (c.status == 6120) {
      EXPECT_TRUE(log.capture->Contains("STOR command reply : [550] transfer aborted!"));
    }
    if (!c.started) {
      EXPECT_EQ(Count(copy.source.Commands(), "RETR"), 0u);
    }
    if (c.status == 6115) {
      EXPECT_EQ(Count(copy.dest.Commands(), "PORT"), 0u);
    }
  }
}

TEST(OvxTransfer, CancelAndKilledSource) {
  {
    Copy copy({"--hold-data", kHoldAt}, {});
    // Cancelled while the source holds the copy: it cannot have ended.
    std::thread canceller([&] {
      EXPECT_TRUE(WaitForHold(copy.source));
      copy.cancel.Set();
    });
    EXPECT_TRUE(copy.Run());
    canceller.join();
    EXPECT_EQ(copy.job.LastStatus(), 10);
    EXPECT_NE(copy.job.percent.load(), 100);
  }
  {
    // A killed server answers no STAT: that wait is what ends the copy.
    OvxTransferTimings timings = PatientTimings();
    timings.statReply = 400ms;
    Copy copy({"--hold-data", kHoldAt}, {}, timings);
    std::thread killer([&] {
      EXPECT_TRUE(WaitForHold(copy.source));
      copy.source.Kill();
    });
    EXPECT_TRUE(copy.Run());
    killer.join();
    EXPECT_NE(copy.job.percent.load(), 100);
    int status = copy.job.LastStatus();
    EXPECT_TRUE(status == 5020 || status == 5025 || status == 5426 || status == 6105) << status;
  }
}

TEST(OvxTransfer, ReportRatesAndTotals) {
  ovxtest::FakeJob job;
  job.inField = 0;
  job.outField = 100;
  job.fieldRate = false;
  OvxFtpClient::OvxJobContext context{&job, nullptr, nullptr, nullptr};
  CTransferReport report(context, 3);
  report.Reset(1000);
  EXPECT_TRUE(report.ReportTransferredBytes(500));
  EXPECT_EQ(job.progress.back(), 50);
  EXPECT_EQ(job.fieldsDone, 50u);
  // Above the total: the total becomes 2 x bytes - last bytes, the percentage stays below 100.
  EXPECT_TRUE(report.ReportTransferredBytes(1500));
  EXPECT_EQ(report.TotalBytes(), 2500u);
  EXPECT_EQ(job.progress.back(), 60);
  EXPECT_TRUE(report.ReportTransferredBytes(1500));
  EXPECT_TRUE(report.ReportTransferredBytes(1500));
  EXPECT_FALSE(report.ReportTransferredBytes(1500));
  EXPECT_EQ(job.LastStatus(), 6125);
  // No fields and no total: rates and percent stay 0 instead of dividing by zero.
  ovxtest::FakeJob empty;
  empty.outField = 0;
  OvxFtpClient::OvxJobContext c2{&empty, nullptr, nullptr, nullptr};
  CTransferReport zero(c2);
  zero.Reset(0);
  EXPECT_TRUE(zero.ReportTransferredBytes(0));
  EXPECT_EQ(empty.progress.back(), 0);
  for (double r : empty.rates) EXPECT_EQ(r, 0.0);
}

TEST(OvxTransfer, NamesWithLineBreaksAreRefused) {
  Copy copy({}, {});
  copy.dst->SetClipFileName("210B_X.MXF\r\nDELE 110A_SRC.MXF");
  EXPECT_FALSE(copy.Run());
  EXPECT_EQ(copy.job.LastStatus(), 6120);
  EXPECT_EQ(Count(copy.dest.Commands(), "STOR"), 0u);
  EXPECT_EQ(Count(copy.dest.Commands(), "DELE"), 0u);
}

// The server-to-server transfer job through the real handler, between two
// Ovx server simulators on 127.0.0.2 and 127.0.0.3.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "ftp/tests/OvxSimPeer.h"
#include "jobs/handler/TransferProcessor.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "jobs/model/QvnDestination.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace handler_test;
using namespace std::chrono_literals;
using qvn::testsupport::TempDir;

constexpr size_t kClipSize = 3 * 1024 * 1024 + 5;
const char kSrcClip[] = "/clips/110A_SRC.MXF";
// A full clip name: id, UmID and clip name.
const std::string kTargetName = "0000123_UMID001_Goal of the match ABCDEFX.CLP";

std::string Url(const std::string& ip, const ovxtest::OvxSim& sim) {
  return "ftp://ovx:ovx@" + ip + ":" + std::to_string(sim.Port());
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

std::string Table() {
  return "<?xml version=\"1.0\"?><DADEVIVAVOD Version=\"12\"><IN>0</IN><OUT>1000</OUT>"
         "<SHORTIN>100</SHORTIN><SHORTOUT>900</SHORTOUT><NUMCLIPQZL>12</NUMCLIPQZL><CAMERA>A</CAMERA></DADEVIVAVOD>";
}

// Reads a whole file back from a simulator.
std::string Fetch(const std::string& server, const std::string& path) {
  ftptest::ScopedFtpRecovery flags(false);
  ovxtest::TestOvxClient c;
  if (c.OpenOvxClip(server + path, true) != 0) return {};
  if (c.OpenClipFile(kFtpTransferRetrieve, 0, kFtpSeekRest) != 0) return {};
  std::string out(kClipSize + 100, '\0');
  uint32_t got = 0;
  c.FtpReadFileWithRate(out.data(), static_cast<uint32_t>(out.size()), &got, 0);
  out.resize(got);
  c.CloseClip(false);
  return out;
}

struct TransferRun {
  explicit TransferRun(std::vector<std::string> sourceArgs = {}, std::vector<std::string> targetArgs = {},
                       reporting::CJobNotificationHandler::Maker notifications = {})
      : source(SourceArgs(std::move(sourceArgs), dir)), target(Bind("127.0.0.3", std::move(targetArgs))) {
    TransferProcessorOptions options;
    options.clientSettings = ovxtest::OneTryJobSettings;
    options.prepareClient = ovxtest::PrepareFastClient;
    options.transferTimings.waitStep = 5ms;
    options.transferTimings.statReply = 400ms;
    options.transferTimings.goOn = 2000ms;
    options.transferTimings.receiverStop = 2000ms;
    // Waits on the cancel event are short; a set event still answers at once.
    options.wait = [](qvn::platform::Event& e, uint32_t) { return e.Wait(1); };
    JobProcessorTable table;
    AddTransferProcessor(table, options);
    JobHandlerOptions handlerOptions = handler_test::GeneratedIdOptions();
    handlerOptions.makeNotificationHandler = std::move(notifications);
    handler = std::make_unique<COvxGbJobHandler>(&observer, table, std::move(handlerOptions));
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
  }
  ~TransferRun() {
    handler->StopJobHandler();
  }
  static std::vector<std::string> Bind(const std::string& ip, std::vector<std::string> a) {
    a.insert(a.begin(), {"--bind", ip});
    return a;
  }
  static std::vector<std::string> SourceArgs(std::vector<std::string> a, TempDir& dir) {
    dir.WriteFile("table.xml", Table());
    a.insert(a.begin(), {"--put-bytes", std::string(kSrcClip) + "=" + std::to_string(kClipSize), "--put",
                       "/clips/110A_SRC.XML=" + dir.FileString("table.xml")});
    return Bind("127.0.0.2", a);
  }
  std::string SourceUrl() const { return Url("127.0.0.2", source) + kSrcClip; }
  std::string TargetUrl() const { return Url("127.0.0.3", target) + "/clips/" + kTargetName; }
  // Queues a transfer job and waits for its end; the side file goes into the temp folder.
  int Run(const std::string& src, const std::string& dst, bool sideFile = true,
          const std::function<void(QUORVANE_JOB&)>& edit = {}, const std::function<void(uint32_t)>& during = {}) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kOvxTransfer;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(src));
    QUORVANE_DESTINATION& d = job->AddDestinationPath(dst);
    d.bDestIsClip = true;
    VrkMXFInfoEx info;
    info.AddClipInfo(VrkMXFClipInfo());
    d.metadataHandler.SetClipInfo(info);
    if (sideFile) {
      d.metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(SidePath()));
      d.metadataHandler.SetEnabled(true);
    }
    if (edit) edit(*job);
    const uint32_t id = job->jobId;
    const size_t before = initiator.Count();
    EXPECT_EQ(handler->AddJob(job), 0);
    if (during) during(id);
    EXPECT_TRUE(WaitUntil([&] { return initiator.Count() == before + 1; }));
    return initiator.CodeOf(id);
  }
  std::string SidePath() { return dir.FileString("side.vrk.xml"); }
  // The clip the target server stored.
  std::string StoredClip() {
    for (const auto& l : target.Commands())
      if (l.rfind("STOR ", 0) == 0 && l.find(".XML") == std::string::npos) return l.substr(5);
    return {};
  }

  // Waits until the source sends the clip's data.
  bool WaitForCopy() {
    return WaitUntil([&] { return CountPrefix(source.Commands(), "RETR 110A_SRC.MXF") > 0; });
  }

  TempDir dir;
  ovxtest::OvxSim source, target;
  RecordingObserver observer;
  RecordingInitiator initiator;
  std::unique_ptr<COvxGbJobHandler> handler;
};

// Keeps the kind of every job report and the job's progress when it was sent.
class RecordingReports : public reporting::CJobNotificationHandler {
 public:
  void SendReport(QUORVANE_JOB& job, int kind, COvxGbJobHandler&) override {
    std::lock_guard l(mutex);
    sent.push_back({kind, job.percentCompleted});
    if (kind == kStart)
      metadataAtStart = GetPartState("src_metadata") == kPartAsked && GetPartState("dst_metadata") == kPartAsked;
  }
  static inline bool metadataAtStart = false;
  static inline std::mutex mutex;
  static inline std::vector<std::pair<int, int>> sent;
};

TEST(TransferProcessor, CopiesTheClipAndItsMetadata) {
  qvn::testsupport::ScopedRoot root;
  RecordingReports::sent.clear();
  RecordingReports::metadataAtStart = false;
  TransferRun run({}, {}, [](COvxGbJobHandler&) { return std::make_unique<RecordingReports>(); });
  const int code = run.Run(run.SourceUrl(), run.TargetUrl());
  ASSERT_EQ(code, 0);
  {
    std::lock_guard l(RecordingReports::mutex);
    // A start report and a first progress report at 0 %, the end at 100 %;
    // a slow copy adds progress reports between them as its bytes arrive.
    const auto& sent = RecordingReports::sent;
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0], std::make_pair(2, 0));
    EXPECT_TRUE(RecordingReports::metadataAtStart);
    EXPECT_EQ(sent[1], std::make_pair(3, 0));
    EXPECT_EQ(sent.back(), std::make_pair(4, 100));
    for (size_t i = 2; i + 1 < sent.size(); ++i) {
      EXPECT_EQ(sent[i].first, 3);
      EXPECT_GE(sent[i].second, sent[i - 1].second);
    }
  }
  const std::string stored = run.StoredClip();
  ASSERT_FALSE(stored.empty());
  const std::string a = Fetch(Url("127.0.0.2", run.source), kSrcClip);
  const std::string b = Fetch(Url("127.0.0.3", run.target), "/clips/" + stored);
  ASSERT_EQ(a.size(), kClipSize);
  EXPECT_EQ(ftptest::Sha256(a), ftptest::Sha256(b));
  // The clip table went to the target under the stored clip's name.
  const std::string xmlName = stored.substr(0, stored.rfind('.')) + ".XML";
  EXPECT_EQ(CountPrefix(run.target.Commands(), "STOR " + xmlName), 1u);
  EXPECT_NE(Fetch(Url("127.0.0.3", run.target), "/clips/" + xmlName).find("DADEVIVAVOD"), std::string::npos);
  EXPECT_EQ(run.observer.CountEvent(100), 1);
  EXPECT_EQ(run.observer.CountEvent(102), 1);
  EXPECT_EQ(CountPrefix(run.target.Commands(), "DELE"), 0u);
  const std::string side = qvn::testsupport::ReadFile(run.SidePath());
  EXPECT_NE(side.find("127.0.0.3"), std::string::npos) << side;
}

TEST(TransferProcessor, RefusedBeforeAnyConnection) {
  qvn::testsupport::ScopedRoot root;
  TransferRun run;
  const std::string self = Url("127.0.0.2", run.source);
  const struct {
    const char* name;
    std::string dst;
  } cases[] = {
      {"same server", self + "/clips/" + kTargetName},
      {"same server among two", "ftp://ovx:ovx@127.0.0.9|" + self.substr(6) + "/clips/" + kTargetName},
      {"not an FTP path", "/tmp/clips/" + kTargetName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run.Run(run.SourceUrl(), c.dst, false), 6109);
  }
  EXPECT_EQ(CountPrefix(run.source.Commands(), "USER"), 0u);
  EXPECT_EQ(CountPrefix(run.target.Commands(), "USER"), 0u);
  EXPECT_TRUE(COvxGbProcTransfer::CheckTransferIPs("ftp://u:p@host1/x", "ftp://host2/y"));
  EXPECT_FALSE(COvxGbProcTransfer::CheckTransferIPs("ftp://u:p@host1/x", "ftp://v@host1/y"));
}

TEST(TransferProcessor, FailedCopyDeletesTheTargetClip) {
  qvn::testsupport::ScopedRoot root;
  {
    SCOPED_TRACE("source killed mid-copy");
    TransferRun run({"--rate", "2000000"});
    const int code = run.Run(run.SourceUrl(), run.TargetUrl(), true, {}, [&](uint32_t) {
      ASSERT_TRUE(run.WaitForCopy());
      // The first progress callback writes the side file.
      ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(run.SidePath()); }));
      run.source.Kill();
    });
    EXPECT_TRUE(code == 5020 || code == 5025 || code == 5426 || code == 6105) << code;
    EXPECT_EQ(CountPrefix(run.target.Commands(), "DELE " + run.StoredClip()), 1u);
    EXPECT_FALSE(std::filesystem::exists(run.SidePath()));
    EXPECT_EQ(run.observer.CountEvent(102), 1);
    // The same job against a source that is back completes.
    ovxtest::OvxSim again(TransferRun::SourceArgs({}, run.dir));
    EXPECT_EQ(run.Run(Url("127.0.0.2", again) + kSrcClip, run.TargetUrl()), 0);
    EXPECT_TRUE(std::filesystem::exists(run.SidePath()));
  }
  {
    SCOPED_TRACE("cancelled");
    TransferRun run({"--rate", "2000000"});
    const int code = run.Run(run.SourceUrl(), run.TargetUrl(), true, {}, [&](uint32_t id) {
      ASSERT_TRUE(run.WaitForCopy());
      EXPECT_EQ(run.handler->CancelJob(id), 0);
    });
    EXPECT_EQ(code, 10);
    EXPECT_EQ(CountPrefix(run.target.Commands(), "DELE " + run.StoredClip()), 1u);
    EXPECT_FALSE(std::filesystem::exists(run.SidePath()));
  }
}

TEST(TransferProcessor, RefusedSetUps) {
  qvn::testsupport::ScopedRoot root;
  {
    SCOPED_TRACE("generation 12 against 11");
    TransferRun run({"--welcome", "220 Vrk FTP Server B: 2/8 (tv) 11"});
    EXPECT_EQ(run.Run(run.SourceUrl(), run.TargetUrl()), 5440);
    EXPECT_EQ(CountPrefix(run.target.Commands(), "STOR"), 0u);
  }
  {
    SCOPED_TRACE("two destinations");
    TransferRun run;
    EXPECT_EQ(run.Run(run.SourceUrl(), run.TargetUrl(), false,
                      [&](QUORVANE_JOB& job) { job.AddDestinationPath(run.TargetUrl()).bDestIsClip = true; }),
              57);
    EXPECT_EQ(CountPrefix(run.target.Commands(), "USER"), 0u);
  }
  {
    SCOPED_TRACE("empty source clip");
    TransferRun run({"--put-bytes", std::string(kSrcClip) + "=0"});
    EXPECT_EQ(run.Run(run.SourceUrl(), run.TargetUrl()), 5615);
    EXPECT_EQ(CountPrefix(run.target.Commands(), "STOR"), 0u);
  }
}

TEST(TransferProcessor, SideFileFailures) {
  qvn::testsupport::ScopedRoot root;
  {
    SCOPED_TRACE("target metadata never readable");
    TransferRun run({}, {"--retr-xml-refuse"});
    EXPECT_EQ(run.Run(run.SourceUrl(), run.TargetUrl()), 5801);
    const std::string stored = run.StoredClip();
    const std::string xmlName = stored.substr(0, stored.rfind('.')) + ".XML";
    EXPECT_EQ(CountPrefix(run.target.Commands(), "RETR " + xmlName), 6u);
    EXPECT_EQ(CountPrefix(run.target.Commands(), "DELE"), 0u);
  }
  {
    SCOPED_TRACE("side file folder not writable");
    TransferRun run({"--rate", "8000000"});
    run.dir.WriteFile("plain", "a file, not a folder");
    const int code = run.Run(run.SourceUrl(), run.TargetUrl(), false, [&](QUORVANE_JOB& job) {
      auto& m = job.Dests.front().metadataHandler;
      m.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(run.dir.FileString("plain") + "/side.vrk.xml"));
      m.SetEnabled(true);
    });
    EXPECT_EQ(code, 3981);
  }
}

// The second half of the table's 1000 fields: the source is asked from the
// range's first field on (the simulator's plain clips seek by byte, so the
// moved size is checked by the size function's table).
TEST(TransferProcessor, PartOfAClipIsAskedByItsFieldRange) {
  qvn::testsupport::ScopedRoot root;
  TransferRun run;
  const int code = run.Run(run.SourceUrl(), run.TargetUrl(), false, [](QUORVANE_JOB& job) {
    job.ProtectIn().SetFieldCount(500);
    job.ShortIn().SetFieldCount(500);
    job.ShortOut().SetFieldCount(1000);
    job.ProtectOut().SetFieldCount(1000);
  });
  ASSERT_EQ(code, 0);
  const std::vector<std::string> commands = run.source.Commands();
  const auto seek = std::find(commands.begin(), commands.end(), "SITE SEEK 500,1000");
  ASSERT_NE(seek, commands.end());
  const auto retr = std::find(commands.begin(), commands.end(), "RETR 110A_SRC.MXF");
  EXPECT_LT(seek - commands.begin(), retr - commands.begin());
}

TEST(TransferProcessor, TransferLogBannerEndsWithTheModeSuffix) {
  for (const std::string suffix : {"", " [TEST MODE (+jobsV2)] "}) {
    SCOPED_TRACE("suffix [" + suffix + "]");
    LogCapture log("quorvane.jobs.transfer");
    COvxGbProcTransfer::OpenTransferLog(suffix);
    EXPECT_EQ(log.Text(), "Quorvane v3.2.7.119" + suffix + "\n");
  }
}

TEST(TransferProcessor, SizeOfARange) {
  constexpr int64_t kBlock = 8388608;
  const struct {
    const char* name;
    uint32_t range;
    int64_t clipLength, fileSize;
    int64_t want;
  } cases[] = {
      {"half a clip, rounded up to a block", 500, 1000, 10 * kBlock + 3, 6 * kBlock},
      {"half a clip on a block boundary", 500, 1000, 8 * kBlock, 4 * kBlock},
      {"the whole clip", 1000, 1000, 10 * kBlock + 3, 10 * kBlock + 3},
      {"more than the clip", 0xFFFFFFFFu, 1000, 12345, 12345},
      {"no clip length", 500, 0, 12345, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TransferSizeForRange(c.range, c.clipLength, c.fileSize, static_cast<uint32_t>(kBlock)), c.want);
  }
}

}  // namespace

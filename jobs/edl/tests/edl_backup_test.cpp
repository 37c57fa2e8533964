#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "jobs/edl/MetaProcEDLBackup.h"
#include "jobs/edl/tests/EdlRun.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "mediavocab/codes/XStatusCodes.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using handler_test::Gate;
using handler_test::RecordingObserver;
using handler_test::WaitUntil;
using qvn::jobedl::testing::Edl;
using qvn::jobedl::testing::FakeMediaInfo;
using qvn::jobedl::testing::FileElement;
using qvn::jobedl::testing::RecordingNle;
using qvn::jobedl::testing::Track;

// What the child job of a media does, by the media's file name: "block"
// waits for its gate (a cancel ends it with 10), "fail" ends with 6240;
// every child first reports half its progress. A child that succeeds writes
// its destination file.
struct ChildScript {
  std::map<std::string, Gate> gates;
  std::atomic<int> running{0}, mostRunning{0}, started{0};
  std::mutex lock;
  std::vector<std::string> order;

  Gate& GateOf(const std::string& name) {
    std::lock_guard l(lock);
    return gates[name];
  }
};

class ChildProcessor : public COvxGbJobProcessor {
 public:
  ChildProcessor(COvxGbJobHandler* handler, ChildScript& script) : COvxGbJobProcessor(handler), m_script(script) {}
  void DoProcessJob(QUORVANE_JOB* job) override {
    const int now = ++m_script.running;
    for (int most = m_script.mostRunning; now > most && !m_script.mostRunning.compare_exchange_weak(most, now);) {
    }
    ++m_script.started;
    const std::string name = fs::path(job->source.path.GetPath()).stem().string();
    {
      std::lock_guard l(m_script.lock);
      m_script.order.push_back(name);
    }
    ReportJobStatus(JobEvent::kStarting, 0);
    job->percentCompleted = 50;
    job->rates.averageFrameRate = 100;
    ReportJobStatus(JobEvent::kProgress, 0);
    if (name.rfind("block", 0) == 0 && !m_script.GateOf(name).Wait(*this)) job->xStatus.SetCode(XStatus_Cancelled);
    // "late" writes as a rewrap does when the cancel meets its encoder's
    // start: "late" announces its media only after the cancel and writes
    // it, "lateside" never opened one; both write their side file at the end.
    if (name.rfind("late", 0) == 0 && !m_script.GateOf(name).Wait(*this)) {
      QUORVANE_DESTINATION& d = job->Dests.front();
      const fs::path folder = fs::path(CJobPath(d.szPath).GetLocalPath()).parent_path();
      const std::string media = (folder / (name + ".mp4")).string();
      if (name == "late") {
        d.report.Report(0, "Master file: " + media, 0);
        std::ofstream(d.szMediaPath.GetLocalPath()) << "partial";
      }
      d.metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined((folder / (name + ".vrk.xml")).string()));
      std::ofstream(d.metadataHandler.GetMetadataPath()) << "<side/>";
      job->xStatus.SetCode(XStatus_Cancelled);
    }
    if (name.rfind("fail", 0) == 0) job->xStatus.SetCode(XStatus_TranscoderStopped);
    if (job->xStatus.IsOk()) {
      QUORVANE_DESTINATION& d = job->Dests.front();
      d.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined(d.szPath));
      std::ofstream(d.szMediaPath.GetLocalPath()) << "media";
      job->percentCompleted = 100;
    }
    --m_script.running;
    ReportJobStatus(JobEvent::kFinalizing, 0);
    FinishJob();
  }

 private:
  ChildScript& m_script;
};

// Keeps the meta job and its final code; the test deletes it.
class MetaInitiator : public COvxGbJobInitiator {
 public:
  void ReportJobFinished(QUORVANE_JOB* job) override {
    code = job->xStatus.GetCode();
    done = true;
  }
  std::atomic<int> code{-1};
  std::atomic<bool> done{false};
};

// Hands the shared fake to each processor.
class SharedMediaInfo : public qvn::jobedl::IEDLMediaInfoSource {
 public:
  explicit SharedMediaInfo(FakeMediaInfo& fake) : m_fake(fake) {}
  int FetchOvxClip(const qvn::jobedl::SourceMedia& media, VrkMXFInfoEx& info) override {
    return m_fake.FetchOvxClip(media, info);
  }
  int FetchFile(const std::string& path, VrkMXFInfoEx& info, qvn::media::OvxVideoCodec& codec) override {
    return m_fake.FetchFile(path, info, codec);
  }

 private:
  FakeMediaInfo& m_fake;
};

class EdlBackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    JobProcessorTable table;
    for (QvnJobType type : {QvnJobType::kBackup, QvnJobType::kRewrap, QvnJobType::kTranscode})
      table[type] = [this](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new ChildProcessor(&h, script); };
    EdlBackupProcessorOptions options;
    options.mediaInfo = [this](COvxGbJobProcessor&) { return std::make_unique<SharedMediaInfo>(media); };
    AddEdlBackupProcessor(table, options);
    handler = std::make_unique<COvxGbJobHandler>(&observer, table, handler_test::GeneratedIdOptions());
    handler->StartJobHandler();
    out = dir.MakeDir("out").string() + "/";
    nle.SetEDLTargetPath(dir.MakeDir("edl").string() + "/");
    nle.selectiveProfile = qvn::jobedl::testing::kSelectiveProfile;
  }
  void TearDown() override {
    for (auto& [name, gate] : script.gates) gate.Open();
    handler->StopJobHandler();
    handler.reset();
    delete job;
  }

  // A timeline of one file per name, each known to the media source.
  void Post(const std::vector<std::string>& names, int32_t maxRunning = -1, int32_t mode = 2, std::string edl = "") {
    std::string items;
    for (const auto& n : names) {
      const std::string path = "/media/" + n + ".mxf";
      media.entries[path].info = FakeMediaInfo::Info(3, 1, 2, 0, 5000);
      items += FileElement(n, path, "U" + n, 0, 50);
    }
    job = handler->CreateNewJob(&initiator);
    job->jobType = QvnJobType::kEdlBackup;
    job->edlBackupMode = mode;
    job->maxRunningDestinations = maxRunning;
    job->edlText = edl.empty() ? Edl("pal", "playlist", Track("video", items)) : edl;
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(out));
    d.nleProcessor = withNle ? &nle : nullptr;
    job->AddDestination(d);
    ASSERT_EQ(0, handler->AddJob(job));
  }
  void WaitDone() { ASSERT_TRUE(WaitUntil([this] { return initiator.done.load(); })); }
  std::vector<fs::path> Files(const std::string& folder) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(folder)) files.push_back(e.path());
    return files;
  }

  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  // The children's media lie below a root, as a job's do: only there are they
  // taken back.
  const bool shared = (qvn::testsupport::ShareFolder(root, "edl", dir.Path()), true);
  std::string out;
  RecordingObserver observer;
  MetaInitiator initiator;
  ChildScript script;
  FakeMediaInfo media;
  RecordingNle nle;
  bool withNle = true;
  std::unique_ptr<COvxGbJobHandler> handler;
  QUORVANE_JOB* job = nullptr;
};

TEST_F(EdlBackupTest, ChildrenRunWithinTheBudgetAndTheTimelineNamesTheirMedia) {
  Post({"block1", "block2", "block3"}, 2);
  ASSERT_TRUE(WaitUntil([this] { return script.started == 2; }));
  // Both running children at half: the meta job is at a third.
  ASSERT_TRUE(WaitUntil([this] { return job->percentCompleted == 33; }));
  EXPECT_EQ(2, script.running.load());
  script.GateOf("block1").Open();
  ASSERT_TRUE(WaitUntil([this] { return script.started == 3; }));
  script.GateOf("block2").Open();
  script.GateOf("block3").Open();
  WaitDone();
  EXPECT_EQ(0, initiator.code.load()) << job->xStatus.GetMessage();
  EXPECT_EQ(2, script.mostRunning.load());
  // The third waited for room.
  ASSERT_EQ(3u, script.order.size());
  EXPECT_EQ("block3", script.order.back());
  EXPECT_EQ(100, job->percentCompleted);
  EXPECT_EQ(4, observer.CountEvent(102));  // the children's three and the meta job's
  EXPECT_EQ(3u, Files(out).size());

  // The saved EDL re-parses and names the produced media.
  const std::string saved = nle.GetEDLTargetPath();
  ASSERT_TRUE(fs::exists(saved)) << saved;
  std::ifstream in(saved);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const fs::path& f : Files(out)) EXPECT_NE(std::string::npos, text.find(f.filename().string())) << text;
  EXPECT_NE(nullptr, COvxGbMetaProcEDLParser::CreateEDLParser(text.c_str(), nullptr, nullptr));
}

TEST_F(EdlBackupTest, RefusedBeforeAnyChild) {
  struct Case {
    const char* what;
    bool withNle, targetValid;
    std::string edl;
    int32_t maxRunning;
    int code;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"no editing-system processor", false, true, "", -1, 41, "MUST enable EDL generation"},
      {"target format refused", true, false, "", -1, 41, "codec and wrapper is compatible"},
      {"no EDL", true, true, "<not-an-edl/>", -1, 6714, "did not find a valid EDL type"},
      {"no room for a child", true, true, "", 0, 30010, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    withNle = c.withNle;
    nle.targetFormatValid = c.targetValid;
    initiator.done = false;
    delete job;
    media.fetches.clear();
    Post({"a"}, c.maxRunning, 2, c.edl);
    WaitDone();
    EXPECT_EQ(c.code, initiator.code.load());
    EXPECT_NE(std::string::npos, job->xStatus.GetMessage().find(c.message)) << job->xStatus.GetMessage();
    EXPECT_EQ(0, script.started.load());
    if (!c.withNle || !c.targetValid) {
      EXPECT_TRUE(media.fetches.empty());
    }
    EXPECT_EQ(0, observer.CountEvent(102));
  }
}

TEST_F(EdlBackupTest, FailingChildCancelsTheOthersAndTakesBackTheFinishedOnes) {
  // "a" finishes while "block" runs and lets "fail" start, which fails.
  Post({"a", "block", "fail"}, 2);
  WaitDone();
  ASSERT_EQ(3u, script.order.size());
  EXPECT_LE(script.mostRunning.load(), 2);
  EXPECT_EQ(XStatus_EdlChildFailed, initiator.code.load());
  EXPECT_NE(std::string::npos, job->xStatus.GetMessage().find("One of the child jobs finished with an error."));
  // Every finished child's media and clip are gone, and no timeline is left.
  EXPECT_TRUE(Files(out).empty());
  EXPECT_NE(std::string::npos, nle.Joined().find("RemoveClip"));
  EXPECT_FALSE(fs::exists(nle.GetEDLTargetPath()));
}

TEST_F(EdlBackupTest, CancelWhileChildrenRunGivesTenAndNoTimeline) {
  Post({"a", "block", "c"}, 1);
  ASSERT_TRUE(WaitUntil([this] { return script.started == 2 && script.running == 1; }));
  ASSERT_EQ(0, handler->CancelJob(job->jobId));
  WaitDone();
  EXPECT_EQ(XStatus_Cancelled, initiator.code.load());
  EXPECT_EQ(2, script.started.load());  // the waiting child never started
  EXPECT_TRUE(Files(out).empty());
  EXPECT_FALSE(fs::exists(nle.GetEDLTargetPath()));
}

// What a cancelled child wrote after the cancel reached it is taken back
// with the rest; the waiting child never runs.
TEST_F(EdlBackupTest, CancelTakesBackWhatTheCancelledChildWroteAfterIt) {
  for (const char* name : {"late", "lateside"}) {
    SCOPED_TRACE(name);
    initiator.done = false;
    delete job;
    script.started = 0;
    fs::remove_all(out);
    fs::create_directories(out);
    Post({"a", name, "z"}, 1);
    ASSERT_TRUE(WaitUntil([this] { return script.started == 2 && script.running == 1; }));
    ASSERT_EQ(0, handler->CancelJob(job->jobId));
    WaitDone();
    EXPECT_EQ(XStatus_Cancelled, initiator.code.load());
    EXPECT_EQ(2, script.started.load());
    std::string left;
    for (const fs::path& f : Files(out)) left += f.filename().string() + " ";
    EXPECT_EQ("", left);
    EXPECT_FALSE(fs::exists(nle.GetEDLTargetPath()));
  }
}

// The target keeps the editing system's clip record of the timeline: it
// gets the target clip's metadata, with the timeline's IN and OUT.
TEST_F(EdlBackupTest, TheTargetGetsTheTargetClipsMetadataForItsClipRecord) {
  Post({"a", "b"}, -1);
  script.GateOf("a").Open();
  script.GateOf("b").Open();
  WaitDone();
  EXPECT_EQ(0, initiator.code.load()) << job->xStatus.GetMessage();
  ASSERT_EQ(1u, nle.clipRecords.size());
  VrkMXFInfoEx record;
  ASSERT_TRUE(record.LoadFromVrkMetadatasXMLString(nle.clipRecords[0])) << nle.clipRecords[0];
  EXPECT_GT(record.m_nOut, record.m_nIn);
}

TEST_F(EdlBackupTest, SmartBackupWithNothingToCopyStillWritesTheTimeline) {
  nle.backupNeeded = false;
  Post({"a", "b"}, -1, 0);
  WaitDone();
  EXPECT_EQ(0, initiator.code.load()) << job->xStatus.GetMessage();
  EXPECT_EQ(0, script.started.load());
  EXPECT_TRUE(fs::exists(nle.GetEDLTargetPath()));
}

}  // namespace

// Asynchronous hand-overs against a stop or the handler's end, appends after
// a stop, and a job thread whose stack overflows.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "jobs/handler/tests/HandlerFixture.h"
#include "testsupport/RequestPaths.h"
#include "toolbox/crash/MiniDump.h"

namespace {

using namespace handler_test;

QUORVANE_JOB* MakeJob(COvxGbJobHandler& h, COvxGbJobInitiator& init, const std::string& what) {
  QUORVANE_JOB* job = h.CreateNewJob(&init);
  job->jobType = QvnJobType::kCopy;
  job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(what));
  return job;
}

// Holds every new job in OnNewJob until opened.
class HoldingObserver : public RecordingObserver {
 public:
  int OnNewJob(QUORVANE_JOB* job) override {
    std::unique_lock l(m_mutex);
    entered = true;
    m_cv.wait(l, [this] { return m_open; });
    return RecordingObserver::OnNewJob(job);
  }
  void Open() {
    std::lock_guard l(m_mutex);
    m_open = true;
    m_cv.notify_all();
  }
  std::atomic<bool> entered{false};

 private:
  std::mutex m_mutex;
  std::condition_variable m_cv;
  bool m_open = false;
};

TEST(JobHandlerHandOver, StopWaitsForAHandOverAndThenRefusesAppends) {
  Gate gate;
  gate.Open();
  HoldingObserver obs;
  RecordingInitiator init(nullptr);
  COvxGbJobHandler h(&obs, TestTable(&gate));
  h.StartJobHandler();
  QUORVANE_JOB* job = MakeJob(h, init, "ok");
  const uint32_t id = job->jobId;
  ASSERT_EQ(h.AddJobAsync(job), 0);
  ASSERT_TRUE(WaitUntil([&] { return obs.entered.load(); }));

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    h.StopJobHandler();
    stopped = true;
  });
  // Once hand-overs are refused the stop has begun; it cannot end while the
  // one under way is held.
  ASSERT_TRUE(WaitUntil([&] { return h.AddJobAsync(nullptr) == -1; }));
  EXPECT_FALSE(stopped.load());
  EXPECT_EQ(init.Count(), 0u);
  obs.Open();
  stopper.join();
  // The held job was queued before the stop emptied the queue: cancelled.
  EXPECT_EQ(init.CodeOf(id), 10);
  EXPECT_EQ(obs.Removed(), 1u);
  EXPECT_EQ(obs.CountEvent(104), 1);

  QUORVANE_JOB* late = MakeJob(h, init, "ok");
  const uint32_t lateId = late->jobId;
  EXPECT_EQ(h.AppendJobWork(late), -1);  // left to the caller
  EXPECT_EQ(h.WaitingCount(), 0u);
  EXPECT_EQ(obs.CountEvent(104), 1);
  EXPECT_EQ(h.AddJobAsync(late), -1);
  // Started again, it takes the job.
  h.StartJobHandler();
  EXPECT_EQ(h.AppendJobWork(late), 0);
  ASSERT_TRUE(WaitUntil([&] { return init.CodeOf(lateId) == 0; }));
}

// An initiator that counts PostProcess, so a job that ends without running
// can be seen to leave its initiator's books.
class CountingInitiator : public RecordingInitiator {
 public:
  using RecordingInitiator::RecordingInitiator;
  void PostProcess(QUORVANE_JOB*) override { ++postProcessed; }
  std::atomic<int> postProcessed{0};
};

TEST(JobHandlerHandOver, StopOrDestructionRacingHandOversEndsEveryJobOnce) {
  Gate gate;
  gate.Open();
  RecordingObserver obs;
  for (int round = 0; round < 16; ++round) {
    SCOPED_TRACE(round);
    const bool explicitStop = round % 2 == 0;
    CountingInitiator init(nullptr);
    std::atomic<size_t> accepted{0};
    {
      COvxGbJobHandler h(&obs, TestTable(&gate));
      h.StartJobHandler();
      std::vector<std::thread> threads;
      for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
          for (int i = 0; i < 10; ++i) {
            QUORVANE_JOB* j = MakeJob(h, init, "ok");
            if (h.AddJobAsync(j) == 0) {
              ++accepted;
            } else {
              delete j;
            }
          }
        });
      }
      if (explicitStop) {
        h.StopJobHandler();
        // Every job handed over so far has ended; later ones are refused.
        const size_t before = accepted.load();
        EXPECT_GE(init.Count(), before);
      }
      for (auto& th : threads) th.join();
      if (explicitStop) {
        EXPECT_EQ(init.Count(), accepted.load());
      }
      // The destructor stops the handler in the other rounds, with
      // hand-overs possibly still under way.
    }
    EXPECT_EQ(init.Count(), accepted.load());
    // Jobs that ended without running left their initiator's books as well.
    EXPECT_EQ(static_cast<size_t>(init.postProcessed.load()), accepted.load());
  }
}

// Recurses until the stack runs out, in small frames so that none steps
// over the guard page; the volatile bound hides the endlessness.
volatile int g_limit = 1 << 30;
int RecurseSmall(int depth) {
  volatile char pad[512];
  pad[0] = static_cast<char>(depth);
  if (depth >= g_limit) return pad[0];
  return RecurseSmall(depth + 1) + pad[0];
}

class OverflowingProcessor : public COvxGbJobProcessor {
 public:
  using COvxGbJobProcessor::COvxGbJobProcessor;
  void DoProcessJob(QUORVANE_JOB* job) override {
    job->xStatus.SetCode(static_cast<XStatusCode>(RecurseSmall(0)));
    FinishJob();
  }
};

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

TEST(JobThreads, AStackOverflowInAJobLeavesADump) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::path(::testing::TempDir()) / "jobdumpXXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dumps = pattern;

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // A crash handling that fails must not leave the child behind.
    ::alarm(60);
    MiniDump::SetMode(0);
    MiniDump::SetPathName(dumps.string());
    MiniDump::SetMiniDumpType(1);
    MiniDump::EnableDrWaston(false);
    MiniDump::EnableMultipleMiniDump(true);
    MiniDump::EnableAbortAfterMiniDump(true);
    MiniDump::AddHandler(6);
    JobProcessorTable table;
    table[QvnJobType::kCopy] = [](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new OverflowingProcessor(&h); };
    auto* handler = new COvxGbJobHandler(nullptr, table);
    RecordingInitiator init(handler);
    handler->StartJobHandler();
    handler->AddJob(MakeJob(*handler, init, "overflow"));
    for (;;) ::pause();
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGABRT) << "abort after the dump";

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dumps))
    if (e.path().extension() == ".dmp") files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  std::ifstream in(files[0], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string dump = Lower(text.str());
  EXPECT_EQ(dump.rfind("qvndump 1", 0), 0u) << dump.substr(0, 200);
  EXPECT_NE(dump.find("c00000fd"), std::string::npos) << "a stack overflow: " << dump.substr(0, 600);
  EXPECT_NE(dump.find("backtrace:"), std::string::npos);
  fs::remove_all(dumps);
}

}  // namespace

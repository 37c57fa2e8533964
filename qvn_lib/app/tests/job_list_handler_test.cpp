// The job list as the real job handler drives it from its threads.
#include <gtest/gtest.h>
#include <log4cxx/logger.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"
#include "jobs/model/QvnJob.h"
#include "qvn_lib/app/JobListObserver.h"
#include "testsupport/RequestPaths.h"

namespace {

// Runs a job as a transfer would: start, two progress steps, end; a source
// named "fail:<code>" ends with that code.
std::atomic<bool> g_release{false};

class StepProcessor : public COvxGbJobProcessor {
 public:
  using COvxGbJobProcessor::COvxGbJobProcessor;
  // The percentage goes 50, 100 and the frame rate 25, 50. The list check later expects "50.00
  // Frm/s", which is the second step's rate.
  void DoProcessJob(QUORVANE_JOB* job) override {
    ReportJobStatus(JobEvent::kStarting, 0);
    // "hold" runs until released or cancelled.
    while (job->source.path.GetPath() == "hold" && !g_release.load() && !IsCancelled()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int step = 1; step <= 2; ++step) {
      job->SetPercentCompleted(step * 50);
      job->rates.averageFrameRate = 25.0 * step;
      job->rates.averageMegabyteRate = 10.0 * step;
      ReportJobStatus(JobEvent::kProgress, 0);
    }
    const std::string source = job->source.path.GetPath();
    // For "fail:7", substr(5) gives "7", so the job ends with code 7 and its row starts with
    // "[00007] ". The code is set before the finalizing report and FinishJob, so both follow it.
    if (source.rfind("fail:", 0) == 0) job->xStatus.SetCode(static_cast<XStatusCode>(std::stoi(source.substr(5))));
    ReportJobStatus(JobEvent::kFinalizing, 0);
    FinishJob();
  }
};

// Worker threads add jobs to a running handler while this thread stands in for the window: it
// takes the queued updates and passes them on to the list, then checks their order and the rows
// that remain.
void RunThroughHandler(int maxListJobs) {
  // An earlier run left this true. Without the reset the held job would run straight through, and
  // the checks for a row that is still running would fail.
  g_release = false;
  std::mutex mutex;
  std::deque<std::pair<int32_t, uint32_t>> queue;
  qvn::JobListHost host;
  host.now = [] { return int64_t{1700000000}; };
  host.maxListJobs = [maxListJobs] { return maxListJobs; };
  // The callback only queues the update under the mutex. The loops below take updates out in
  // arrival order and call OnJobUpdate outside the lock, so those adding updates never wait for
  // the list's work.
  qvn::CJobList jobs(host, [&](int32_t id, uint32_t mask) {
    std::lock_guard<std::mutex> lock(mutex);
    queue.emplace_back(id, mask);
  });
  quorvane_app::JobListObserver observer;
  observer.SetJobList(&jobs);
  JobProcessorTable table;
  table[QvnJobType::kCopy] = [](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new StepProcessor(&h); };
  COvxGbJobHandler handler(&observer, table);
  handler.StartJobHandler();
  COvxGbJobInitiator initiator(&handler);
  // A job that runs all along, listed first.
  QUORVANE_JOB* held = handler.CreateNewJob(&initiator);
  held->jobType = QvnJobType::kCopy;
  held->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("hold"));
  ASSERT_EQ(handler.AddJob(held), 0);
  // The job is still waiting for g_release here. From now on it is known by its id alone.
  const int32_t heldId = static_cast<int32_t>(held->GetJobId());

  constexpr int kThreads = 8;
  constexpr int kPerThread = 125;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        QUORVANE_JOB* job = handler.CreateNewJob(&initiator);
        job->jobType = QvnJobType::kCopy;
        // i is 0, 10, up to 120 for the failing jobs: 13 per thread, 104 of the 1000.
        job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(i % 10 == 0 ? "fail:7" : "D:\\in\\clip" + std::to_string(t) + ".mxf"));
        job->AddDestinationPath("D:\\out\\clip.mxf");
        // A failed ASSERT leaves only this thread's lambda. The loop below would then never count
        // all 1000 ends and would stop at its time limit.
        ASSERT_EQ(handler.AddJob(job), 0);
      }
    });
  }

  std::map<int32_t, std::vector<uint32_t>> seen;
  size_t ended = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The held job cannot end yet, so the target is 8 * 125 = 1000 ends. The time limit turns a lost
  // update into a failed check instead of a hang.
  while (ended < kThreads * kPerThread && std::chrono::steady_clock::now() < limit) {
    std::pair<int32_t, uint32_t> update;
    bool any = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!queue.empty()) {
        update = queue.front();
        queue.pop_front();
        any = true;
      }
    }
    if (!any) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    seen[update.first].push_back(update.second);
    if (update.second == qvn::JobUpdate::kEnded) ++ended;
    jobs.OnJobUpdate(update.first, update.second);
  }
  for (auto& th : threads) th.join();

  ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread + 1));
  for (const auto& [id, masks] : seen) {
    // The held job has not ended, so its last update is not kEnded.
    if (id == heldId) continue;
    // The first update, the last one and the two 0x300 ones checked below make four.
    ASSERT_GE(masks.size(), 4u) << id;
    EXPECT_EQ(masks.front(), qvn::JobUpdate::kNewJob) << id;
    EXPECT_EQ(masks.back(), qvn::JobUpdate::kEnded) << id;
    EXPECT_EQ(std::count(masks.begin(), masks.end(), 0x300u), 2) << id;
  }
  // The newest ended jobs up to the limit; the running job at the bottom stays.
  const auto& list = jobs.List();
  // The limit counts ended jobs only: limit 2 leaves 3 rows, limit 250 leaves 251. The held job
  // was added first and newer rows stand above it, so its index is maxListJobs.
  ASSERT_EQ(list.GetItemCount(), maxListJobs + 1);
  EXPECT_EQ(list.GetItemData(maxListJobs), heldId);
  EXPECT_FALSE(jobs.Row(heldId)->finished);
  int failed = 0;
  for (int i = 0; i < maxListJobs; ++i) {
    const auto row = jobs.Row(list.GetItemData(i));
    ASSERT_TRUE(row && row->finished);
    EXPECT_EQ(row->percent, 100);
    const std::string status = list.GetItemText(i, qvn::kColStatus);
    failed += status.rfind("[00007] ", 0) == 0 ? 1 : 0;
    EXPECT_TRUE(status.rfind("[00000] ", 0) == 0 || status.rfind("[00007] ", 0) == 0) << status;
    EXPECT_EQ(list.GetItemText(i, qvn::kColFrameRate), "50.00 Frm/s");
  }
  // Both rows of the short list may be successes, so a failed job is only required among the 250.
  if (maxListJobs > 10) {
    EXPECT_GT(failed, 0);
  }
  EXPECT_EQ(jobs.RowCount(), static_cast<size_t>(maxListJobs + 1));

  // Clear list keeps the running job; once it ends it goes too.
  jobs.ClearList();
  EXPECT_EQ(list.GetItemCount(), 1);
  g_release = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool heldEnded = false;
  while (!heldEnded && std::chrono::steady_clock::now() < until) {
    std::pair<int32_t, uint32_t> update;
    bool any = false;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!queue.empty()) {
        update = queue.front();
        queue.pop_front();
        any = true;
      }
    }
    if (!any) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    jobs.OnJobUpdate(update.first, update.second);
    // Set after OnJobUpdate, so the list has already handled the held job's end when the loop
    // stops.
    heldEnded = update.first == heldId && update.second == qvn::JobUpdate::kEnded;
  }
  ASSERT_TRUE(heldEnded);
  // The handler stops before the observer lets go of the list, so no running job is cut off from
  // it midway.
  handler.StopJobHandler();
  observer.SetJobList(nullptr);
  jobs.ClearList();
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(jobs.RowCount(), 0u);
}

TEST(JobListWithJobHandler, EightThreadsOfJobsReachTheListInOrder) {
  for (const char* name : {"quorvane.gui.jobslist", "quorvane.gui.jobserrors", "quorvane.csv", "quorvane"}) {
    log4cxx::Logger::getLogger(name)->setLevel(log4cxx::Level::getOff());
  }
  // Of 1000 ended jobs, limit 2 makes the list drop 998 and limit 250 drops 750.
  for (int limit : {2, 250}) {
    SCOPED_TRACE(limit);
    RunThroughHandler(limit);
  }
}

}  // namespace

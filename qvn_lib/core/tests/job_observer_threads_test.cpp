/*
 * Drives one shared job list from eight threads, each taking its jobs through a whole life cycle,
 * while the calling thread drains the posted updates and hands them back to the list. The masks
 * seen for each job are collected on the way and compared with one fixed sequence. Once the queue
 * is empty and the threads are joined, the rows are checked: the newest finished jobs up to the
 * limit, then the jobs that still run. The same run is made with a small and a larger limit.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "JobListFixture.h"
#include "qvn_lib/core/JobList.h"

namespace {

using joblist_test::MakeJob;

// Eight job threads drive the observer while the test's thread handles the
// posted updates as the GUI thread does.
void RunJobs(int maxListJobs) {
  bool testMode = false;
  // Declared before jobs, whose callback holds a reference to it, so the queue is destroyed after
  // the list.
  joblist_test::UpdateQueue queue;
  qvn::CJobList jobs(joblist_test::TestHost(&maxListJobs, &testMode),
                     [&queue](int32_t id, uint32_t mask) { queue.Post(id, mask); });
  constexpr int kJobs = 1000;
  constexpr int kThreads = 8;
  constexpr int kRunning = 5;

  // Jobs that never end, listed before the others.
  for (int32_t id = kJobs + 1; id <= kJobs + kRunning; ++id) {
    qvn::JobInfo job = MakeJob(id, 3, "D:\\in\\run.mxf", {"D:\\out"});
    jobs.OnNewJob(job);
    job.startTime = 5;
    jobs.OnJobStatus(job, JobEvent::kStarting, 0);
  }

  std::atomic<int> working{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&jobs, &working, t] {
      // Thread 0 takes ids 1, 9, ... 993 and thread 7 takes 8, 16, ... 1000, so all calls for one
      // job come from one thread and in order.
      for (int32_t id = t + 1; id <= kJobs; id += kThreads) {
        qvn::JobInfo job = MakeJob(id, 3, "D:\\in\\clip" + std::to_string(id) + ".mxf", {"D:\\out\\x.mxf"});
        jobs.OnNewJob(job);
        job.startTime = 1000 + id;
        jobs.OnJobStatus(job, JobEvent::kStarting, 0);
        for (int p = 1; p <= 3; ++p) {
          job.percent = p * 30;
          job.frameRate = p;
          jobs.OnJobStatus(job, JobEvent::kProgress, 0);
        }
        // Every third job ends with code 7: job 3 shows "[00007] b", job 4 "[00000] b".
        job.status.code = id % 3 == 0 ? 7 : 0;
        job.status.brief = "b";
        jobs.OnJobStatus(job, JobEvent::kFinalizing, 0);
        jobs.OnJobFinished(job);
        jobs.OnJobEnded(id);
      }
      --working;
    });
  }

  std::map<int32_t, std::vector<uint32_t>> seen;
  std::pair<int32_t, uint32_t> update;
  while (true) {
    // Read before the queue is drained. If it were read afterwards, a last update posted between
    // the empty Pop and the check would be lost.
    const bool done = working.load() == 0;
    bool any = false;
    while (queue.Pop(update)) {
      any = true;
      seen[update.first].push_back(update.second);
      jobs.OnJobUpdate(update.first, update.second);
    }
    if (done && !any) break;
    if (!any) std::this_thread::yield();
  }
  for (auto& th : threads) th.join();

  const std::vector<uint32_t> expected = {255, 0x422, 0x300, 0x300, 0x300, 0x2, 0x20000};
  // An id without updates gets an empty vector here and fails too, as does a lost, merged or
  // reordered mask.
  for (int32_t id = 1; id <= kJobs; ++id) ASSERT_EQ(seen[id], expected) << "job " << id;

  // The newest finished jobs up to the limit, then the running ones below.
  const auto& list = jobs.List();
  // Limit 2 leaves 7 rows, limit 250 leaves 255.
  ASSERT_EQ(list.GetItemCount(), maxListJobs + kRunning);
  for (int i = 0; i < maxListJobs; ++i) {
    const auto row = jobs.Row(list.GetItemData(i));
    ASSERT_TRUE(row && row->finished) << i;
    char status[32];
    std::snprintf(status, sizeof status, "[%05d] b", row->jobId % 3 == 0 ? 7 : 0);
    EXPECT_EQ(list.GetItemText(i, qvn::kColStatus), status);
    EXPECT_EQ(list.GetItemText(i, qvn::kColFile), "clip" + std::to_string(row->jobId) + ".mxf");
  }
  for (int i = maxListJobs; i < list.GetItemCount(); ++i) {
    EXPECT_GT(list.GetItemData(i), kJobs);
    EXPECT_EQ(list.GetItemText(i, qvn::kColStatus), "Starting ...");
  }
  EXPECT_EQ(jobs.RowCount(), static_cast<size_t>(maxListJobs + kRunning));
}

TEST(JobObserverThreads, EightThreadsThousandJobsPrunedToTheLimit) {
  for (const char* name : {"quorvane.gui.jobslist", "quorvane.gui.jobserrors", "quorvane.csv"}) {
    log4cxx::Logger::getLogger(name)->setLevel(log4cxx::Level::getOff());
  }
  for (int limit : {2, 250}) {
    SCOPED_TRACE(limit);
    // A failed ASSERT returns from RunJobs only, so the next limit is still tried.
    RunJobs(limit);
  }
}

}  // namespace

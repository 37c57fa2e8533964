/*
 * Tests how a runner thread executes one job at a time, reports a job's failure through Join, and
 * behaves when a job outlasts a timeout. The test job signals when it starts and finishes and can
 * be held in between, so the tests order the two threads by events instead of sleeps. Jobs are
 * passed by pointer and live on the test's stack, so each has to outlast its run.
 */
#include <atomic>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "mmemixer/MMERunnerThread.h"
#include "mmemixer/tests/MixerTestSupport.h"
#include "platform/win32/Event.h"
#include "platform/win32/ThreadPriority.h"

namespace runner_thread_test {
namespace {

using qvn::platform::Event;
using qvn::platform::ResetMode;
using qvn::platform::WaitStatus;

// A bound for waits that should end much sooner, so a lost signal ends in a failed check and not
// in a hang.
constexpr uint32_t kLongWait = 60000;

// A job that can be held until released, and that can fail with a message.
class CJob : public IMMERunnable {
 public:
  // The run is counted before started is signalled, so a test that has seen the signal also sees
  // the count.
  void Run() override {
    ++runs;
    started.Set();
    if (hold) release.Wait(kLongWait);
    if (!failure.empty()) {
      // Copied first, because a test waiting for finished may destroy the job as soon as the event
      // is set, and the throw still needs the text.
      const std::string text = failure;
      finished.Set();
      throw run_exception(text);
    }
    finished.Set();
  }
  bool hold = false;
  std::string failure;
  std::atomic<int> runs{0};
  // Manual reset keeps an event signalled once set, so a wait that begins after the signal still
  // succeeds.
  Event started{ResetMode::Manual, false};
  Event release{ResetMode::Manual, false};
  Event finished{ResetMode::Manual, false};
};

// Turns the outcome of a Join into text: the exception's message, or an empty string when Join
// returns normally. A time-out arrives as a message too.
std::string JoinError(CMMERunnerThread& r, int ms) {
  try {
    r.Join(ms);
  } catch (const IMMERunnable::run_exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(MMERunnerThread, JoinOnANewRunnerReturnsAtOnce) {
  CMMERunnerThread r;
  EXPECT_EQ(JoinError(r, 0), "");
}

// The second Join shows that reading the failure does not clear it; the next Execute does. The run
// counts show that neither job was started twice.
TEST(MMERunnerThread, AFailedJobsMessageComesBackOnEveryJoinUntilTheNextExecute) {
  CMMERunnerThread r;
  CJob bad;
  bad.failure = "encoder refused the frame";
  r.Execute(&bad);
  EXPECT_EQ(JoinError(r, -1), "encoder refused the frame");
  EXPECT_EQ(JoinError(r, -1), "encoder refused the frame");
  CJob good;
  r.Execute(&good);
  EXPECT_EQ(JoinError(r, -1), "");
  EXPECT_EQ(good.runs.load(), 1);
  EXPECT_EQ(bad.runs.load(), 1);
}

TEST(MMERunnerThread, AJoinThatTimesOutLeavesTheJobRunningAndALaterJoinSucceeds) {
  CMMERunnerThread r;
  CJob job;
  job.hold = true;
  r.Execute(&job);
  // Makes sure the job is already inside its hold, so the short Join below must time out.
  ASSERT_EQ(job.started.Wait(kLongWait), WaitStatus::Signaled);
  EXPECT_EQ(JoinError(r, 10), "CMMERunnerThread::Join Time Out");
  // The owner must not start another job meanwhile.
  CJob other;
  // A busy runner refuses any new job, even a null one, by throwing. The count of 0 further down
  // shows the refused job was not queued either.
  EXPECT_THROW(r.Execute(&other), IMMERunnable::run_exception);
  EXPECT_THROW(r.Execute(nullptr), IMMERunnable::run_exception);
  job.release.Set();
  EXPECT_EQ(JoinError(r, -1), "");
  EXPECT_EQ(other.runs.load(), 0);
  // The runner takes jobs again.
  r.Execute(&other);
  EXPECT_EQ(JoinError(r, -1), "");
  EXPECT_EQ(other.runs.load(), 1);
}

// The job is declared outside the inner block because its thread still uses it after the runner is
// gone. The destructor gives up after the stop timeout of 10, and the job ends only once released.
TEST(MMERunnerThread, DestroyingARunnerWhoseJobOverrunsLeavesTheJobToFinish) {
  LogCapture log("toolbox");
  CJob job;
  job.hold = true;
  {
    CMMERunnerThread r;
    r.SetStopTimeout(10);
    r.Execute(&job);
    ASSERT_EQ(job.started.Wait(kLongWait), WaitStatus::Signaled);
  }
  EXPECT_TRUE(log.Contains("left to finish on its own"));
  job.release.Set();
  EXPECT_EQ(job.finished.Wait(kLongWait), WaitStatus::Signaled);
}

TEST(MMERunnerThread, SetPriorityReachesTheWorker) {
  CMMERunnerThread r;
  // The worker has an id before any job was given, so its priority can be set at once.
  ASSERT_NE(r.GetThreadId(), 0u);
  EXPECT_EQ(r.SetPriority(-2), 1);  // lowest
  EXPECT_EQ(qvn::platform::GetThreadNice(r.GetThreadId()), 10);
}

}  // namespace runner_thread_test

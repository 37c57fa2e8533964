// The processor base: rate control on a test timer, server errors, the
// status shortcut, the run-once wrapper; the job reporter holder.
#include <gtest/gtest.h>

#include "jobs/handler/tests/HandlerFixture.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "testsupport/RequestPaths.h"

namespace {

using namespace handler_test;

// Records what the rate control arms and answers waits as told.
struct TimerLog {
  std::vector<int64_t> armed;
  int waits = 0;
  bool waitSucceeds = true;
  int made = 0;
};

// Returns from Wait at once, so rate control is tested without real delays. It writes to a log it
// does not own, which lets the test read the record while the processor holds the timer; the log
// must outlive it.
class TestTimer : public IRateTimer {
 public:
  explicit TestTimer(TimerLog& log) : m_log(log) {}
  void Arm(int64_t due) override { m_log.armed.push_back(due); }
  bool Wait(uint32_t) override {
    ++m_log.waits;
    return m_log.waitSucceeds;
  }

 private:
  TimerLog& m_log;
};

// The callbacks capture this, and copies of the options given to a handler still point here. The
// fixture must therefore outlive those handlers and must not be moved or copied.
struct RateFixture {
  explicit RateFixture(int32_t globalRate) {
    options.maxTransferRate = [this] { return global; };
    options.makeRateTimer = [this] {
      ++log.made;
      return std::make_unique<TestTimer>(log);
    };
    global = globalRate;
  }
  TimerLog log;
  int32_t global = 0;
  JobHandlerOptions options;
};

// Adds no work of its own, so tests can call the base class methods directly, outside a running
// job.
class BareProcessor : public COvxGbJobProcessor {
 public:
  using COvxGbJobProcessor::COvxGbJobProcessor;
  void DoProcessJob(QUORVANE_JOB*) override {}
};

// Due times are negative, meaning relative, and count units of 100 ns. In the second row 10000000
// bytes/s shared by 2 backups is 5000000 each, so a block of 10000000 bytes takes 2 s, or
// -20000000. In the last row the block would need 12 s at 1000000 bytes/s. That is over 7 s, so it
// is sent at 12000000 / 6 bytes/s, which makes 6 s and a warning.
TEST(ProcessorBase, RateControl) {
  struct Case {
    int32_t global;
    int backups;  // running backups
    uint32_t own;
    uint32_t bytes;
    int64_t due;  // 0: no timer armed
    bool warned;
  } cases[] = {
      {0, 0, 0, 1000000, 0, false},                    // no limit at all
      {10000000, 2, 0, 10000000, -20000000, false},    // 5 MB/s each: 2 s
      {10000000, 0, 0, 5000000, -5000000, false},      // no backup counts as one
      {10000000, 1, 2000000, 4000000, -20000000, false},  // own limit smaller
      {0, 0, 1000000, 1000000, -10000000, false},      // own limit only
      {1000000, 1, 0, 12000000, -60000000, true},      // over 7 s: paced at a sixth
  };
  for (const Case& c : cases) {
    RateFixture f(c.global);
    // Running backups are counted by the scheduler; start that many.
    Gate gate;
    JobProcessorTable table = TestTable(&gate, {1});
    COvxGbJobHandler counting(nullptr, table, f.options);
    RecordingInitiator init(&counting);
    counting.StartJobHandler();
    for (int i = 0; i < c.backups; ++i) {
      QUORVANE_JOB* j = counting.CreateNewJob(&init);
      j->jobType = QvnJobType::kBackup;
      j->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("block"));
      counting.AddJob(j);
    }
    // The global rate is divided by this count, so all the backups must be running before the
    // first block. They stay so until the gate opens, which keeps the share equal for both calls.
    ASSERT_TRUE(WaitUntil([&] { return counting.GetRunningBackupCount() == c.backups; }));
    QUORVANE_JOB job;
    // Its job is not handed to the handler and does not add to the running backups.
    BareProcessor p(&counting);
    p.SetJob(&job);
    // 0 means no limit of its own; otherwise the smaller of this and the global share applies.
    p.m_maxProcessRate = c.own;
    LogCapture log("quorvane.jobs");
    p.DoProcessRateControl(c.bytes);
    EXPECT_EQ(p.GetRateDueTime(), c.due) << c.global << " " << c.bytes;
    EXPECT_EQ(f.log.armed.size(), c.due != 0 ? 1u : 0u);
    EXPECT_EQ(log.Text().find("Too Low Byte Rate") != std::string::npos, c.warned) << log.Text();
    // The next block waits for the armed timer first.
    p.DoProcessRateControl(c.bytes);
    // The first call just arms the timer and the second one waits for it, so two blocks make one
    // wait. Without a limit there is nothing to wait for.
    EXPECT_EQ(f.log.waits, c.due != 0 ? 1 : 0);
    // One timer serves both blocks, and none is made when no limit applies.
    EXPECT_LE(f.log.made, 1);
    // Releases the held backups so that they can end and be counted before the handler is stopped.
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return init.Count() == static_cast<size_t>(c.backups); }));
    counting.StopJobHandler();
  }
}

TEST(ProcessorBase, FailedRateWaitSets4031) {
  RateFixture f(1000000);
  COvxGbJobHandler h(nullptr, {}, f.options);
  QUORVANE_JOB job;
  BareProcessor p(&h);
  p.SetJob(&job);
  LogCapture log("quorvane.jobs");
  // The first block has no armed timer to wait for, so it cannot fail yet.
  p.DoProcessRateControl(1000000);
  EXPECT_EQ(job.xStatus.GetCode(), 0);
  f.log.waitSucceeds = false;
  p.DoProcessRateControl(1000000);
  EXPECT_EQ(job.xStatus.GetCode(), 4031);
  // The time in the text is that of the block: 1000000 bytes at 1000000 bytes/s are 1000 ms.
  EXPECT_NE(log.Text().find("Wait For Write Timer FAILED !!! [Timer: 1000.000 ms]"), std::string::npos) << log.Text();
  EXPECT_EQ(f.log.armed.size(), 2u);  // the block still goes on
  BareProcessor idle(&h);
  idle.DoProcessRateControl(1000000);  // no job: nothing
  EXPECT_EQ(idle.GetRateDueTime(), 0);
}

// Without a rate of its own the limit is the settings' "Max Transfer Rate",
// read at each block: a configuration change reaches a running job.
TEST(ProcessorBase, RateControlFollowsTheSettingsAtEachBlock) {
  TimerLog timers;
  int32_t configured = 1000000;
  JobHandlerOptions options;
  options.makeRateTimer = [&timers] { return std::make_unique<TestTimer>(timers); };
  // The lambda captures the variable by reference, so the assignment between the two blocks acts
  // like a changed setting.
  options.settings = [&configured] {
    qvn::SettingsSnapshot s;
    s.maxTransferRate = configured;
    return s;
  };
  COvxGbJobHandler h(nullptr, {}, options);
  QUORVANE_JOB job;
  BareProcessor p(&h);
  p.SetJob(&job);
  p.DoProcessRateControl(1000000);
  EXPECT_EQ(p.GetRateDueTime(), -10000000);  // 1 MB at 1 MB/s: 1 s
  // The same block at twice the rate takes half the time: 1000000 / 2000000 = 0.5 s, or -5000000
  // units.
  configured = 2000000;
  p.DoProcessRateControl(1000000);
  EXPECT_EQ(p.GetRateDueTime(), -5000000);
  EXPECT_EQ(timers.armed, (std::vector<int64_t>{-10000000, -5000000}));
}

// Keeps the job and kind of every report, and whether the transcoding
// status was asked for when it was sent.
class RecordingNotifications : public reporting::CJobNotificationHandler {
 public:
  explicit RecordingNotifications(std::vector<std::pair<uint32_t, int>>& sent) : m_sent(sent) {}
  // Takes the place of the real sending. The part state is read here, during the call, because it
  // shows what had been asked for at that moment.
  void SendReport(QUORVANE_JOB& job, int kind, COvxGbJobHandler&) override {
    m_sent.push_back({job.jobId, kind});
    transcodingAsked.push_back(GetPartState("transcoding_status") == kPartAsked);
  }
  // Static because the handler holds the object and the test has no pointer to it. It keeps its
  // content between tests, so a test has to clear it first.
  static inline std::vector<bool> transcodingAsked;

 private:
  std::vector<std::pair<uint32_t, int>>& m_sent;
};

TEST(ProcessorBase, FinalReportGoesThroughTheNotificationHandler) {
  std::vector<std::pair<uint32_t, int>> sent;  // written on the job thread, read after the job ended
  RecordingNotifications::transcodingAsked.clear();
  JobHandlerOptions options;
  options.makeNotificationHandler = [&sent](COvxGbJobHandler&) {
    return std::make_unique<RecordingNotifications>(sent);
  };
  Gate gate;
  COvxGbJobHandler h(nullptr, TestTable(&gate), std::move(options));
  RecordingInitiator init(&h);
  h.StartJobHandler();
  QUORVANE_JOB* j = h.CreateNewJob(&init);
  // Taken before AddJob hands the job over, as it may be finished when the report is checked.
  const uint32_t id = j->jobId;
  j->jobType = QvnJobType::kCopy;
  h.AddJob(j);
  ASSERT_TRUE(WaitUntil([&] { return init.Count() == 1; }));
  // Stopping the handler before the checks keeps the job thread from writing to the list while it
  // is read.
  h.StopJobHandler();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], std::make_pair(id, 4));
  // The end report carries the transcoding status.
  EXPECT_EQ(RecordingNotifications::transcodingAsked, std::vector<bool>{true});
}

// Known pairs of operation and status become a code without text. For operation 1 an unknown
// status leaves code 0 and a text, for operation 6 it leaves both empty, and operation 9 gets the
// general text. There the status is printed as unsigned hexadecimal, so -2 reads 0xfffffffe.
TEST(ProcessorBase, ServerErrorsStatusShortcutAndCallOnce) {
  COvxGbJobHandler h(nullptr);
  QUORVANE_JOB job;
  BareProcessor p(&h);
  p.SetJob(&job);
  struct Case {
    uint8_t op;
    int32_t status;
    int code;
    const char* message;
  } cases[] = {{6, -118, 5512, ""},
               {6, -100, 5428, ""},
               {6, -5, 0, ""},
               {1, 800, 5509, ""},
               {1, 805, 5515, ""},
               {1, 3, 0, "DBAddClip - Error code 0x00000003"},
               {9, -2, 0, "Ovx Error: Op. 9 - Status 0xfffffffe [Seq. 0x0012]"}};
  LogCapture log("quorvane.core");
  for (const Case& c : cases) {
    XStatus s(0);
    // The result is true for each row, including those that leave the code at 0, so it does not
    // tell whether an error code was set.
    EXPECT_TRUE(p.UpdateXStatusUsingOvxError(c.op, c.status, s, 0x12));
    EXPECT_EQ(s.GetCode(), c.code) << int(c.op) << " " << c.status;
    EXPECT_EQ(s.GetMessage(), c.message);
  }
  EXPECT_NE(log.Text().find("Ovx Error: Op. 9"), std::string::npos);

  JobHandlerOptions options;
  options.now = [] { return int64_t{1234}; };
  COvxGbJobHandler timed(nullptr, {}, options);
  BareProcessor q(&timed);
  q.SetJob(&job);
  // Progress leaves the end time alone. The finalizing event stamps it from the handler's clock,
  // fixed at 1234 here.
  q.ReportJobStatus(JobEvent::kProgress, 5);
  EXPECT_EQ(job.endedTime, 0);
  q.ReportJobStatus(JobEvent::kFinalizing, 0);
  EXPECT_EQ(job.endedTime, 1234);

  int runs = 0;
  QvnJobHelpers::CallOnce once;
  once();  // empty: nothing
  once.Set([&] { ++runs; });
  once();
  // The call before has used up the function, so this one does nothing and the count stays at 1.
  once();
  EXPECT_EQ(runs, 1);
  {
    QvnJobHelpers::CallOnce guarded;
    guarded.Set([&] { ++runs; });
    // Runs the function when the scope ends. It is declared after the object it refers to and so
    // is destroyed before it.
    QvnJobHelpers::CallOnceGuard guard(guarded);
  }
  EXPECT_EQ(runs, 2);
  QvnJobHelpers::CallOnce empty;
  // Setting an empty function is not the same as setting none: the call then tries to run it and
  // throws.
  empty.Set({});
  EXPECT_THROW(empty(), std::bad_function_call);

  EXPECT_FALSE(q.IsCancelled());
  EXPECT_EQ(q.Cancel(), 0);
  EXPECT_TRUE(q.IsCancelled());
}

// Counts into a variable of the test, so the number survives when the handler drops the reporter.
class CountingReporter : public reporting::JobReportInterface {
 public:
  explicit CountingReporter(int& reports) : m_reports(reports) {}
  void Report(std::shared_ptr<reporting::JobReportRecord>) override { ++m_reports; }

 private:
  int& m_reports;
};

TEST(JobReporter, ModesMakeAndDropReporters) {
  int made = 0, reports = 0;
  JobHandlerOptions options;
  options.makeSoapReporter = [&] {
    ++made;
    return std::make_unique<CountingReporter>(reports);
  };
  RecordingObserver obs;
  {
    COvxGbJobHandler h(&obs, {}, std::move(options));
    const int32_t two = 2, zero = 0;
    h.ResetJobReporter(&two);
    // Asking for the same mode again keeps the existing reporter, yet the observer is told once
    // more: one made, two changes.
    h.ResetJobReporter(&two);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(obs.reporterChanges, 2);
    h.GetJobReporter().Report(std::make_shared<reporting::JobReportRecord>());
    EXPECT_EQ(reports, 1);
    h.ResetJobReporter(&zero);
    EXPECT_FALSE(h.GetJobReporter().HasReporter());
    h.GetJobReporter().Report(std::make_shared<reporting::JobReportRecord>());
    EXPECT_EQ(reports, 1);  // dropped
    h.ResetJobReporter(&two);
    h.StopJobReporter(false);
    // The four changes are the four resets. Stopping with false adds none, stopping with true adds
    // the fifth.
    EXPECT_EQ(obs.reporterChanges, 4);
    h.StopJobReporter(true);
    EXPECT_EQ(obs.reporterChanges, 5);
    // Mode 0 had dropped the first reporter, so the later return to mode 2 made a second one.
    EXPECT_EQ(made, 2);
  }
  // Without a maker mode 2 has no reporter.
  COvxGbJobHandler plain(&obs);
  const int32_t two = 2;
  plain.ResetJobReporter(&two);
  EXPECT_FALSE(plain.GetJobReporter().HasReporter());
}

}  // namespace

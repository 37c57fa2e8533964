// The job queue: ids, appending, the scheduler pass, cancel, stop, jobs no
// processor serves or whose processor throws, and concurrent use.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "jobs/handler/tests/HandlerFixture.h"
#include "ftp/VrkFtpClient.h"
#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/clipinfo/tests/LogCapture.h"
#include "testsupport/RequestPaths.h"

namespace {

using namespace handler_test;

QUORVANE_JOB* MakeJob(COvxGbJobHandler& h, COvxGbJobInitiator& init, int type, const std::string& what,
                      QUORVANE_JOB* parent = nullptr) {
  QUORVANE_JOB* job = h.CreateNewJob(&init);
  job->jobType = QvnJobTypeOf(type);
  job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(what));
  job->parentJob = parent;
  return job;
}

TEST(JobHandler, CreatesJobsWithIdsFrom101) {
  JobHandlerOptions options;
  options.now = [] { return int64_t{1700000000}; };
  COvxGbJobHandler h(nullptr, {}, options);
  RecordingInitiator init(&h);
  QUORVANE_JOB* a = init.NewJob();
  QUORVANE_JOB* b = h.CreateNewJob(&init);
  EXPECT_EQ(a->jobId, 101u);
  EXPECT_EQ(b->jobId, 102u);
  EXPECT_EQ(a->metaDataHandler.GetJobId(), 101u);
  EXPECT_EQ(a->createdTime, 1700000000);
  EXPECT_EQ(a->initiator, &init);
  EXPECT_EQ(a->graphicalSource.videoSystem, 3);
  EXPECT_EQ(a->graphicalSource.startTimecode, 0);
  EXPECT_EQ(a->graphicalSource.duration, 50);
  EXPECT_EQ(init.PendingJobs(), 1);
  EXPECT_EQ(h.AddJob(a), -1);  // not started: not queued
  EXPECT_EQ(h.AddJobAsync(a), -1);
  EXPECT_EQ(h.WaitingCount(), 0u);
  h.StartJobHandler();
  EXPECT_FALSE(CVrkFtpClient::IsRecoveryEnabled());
  EXPECT_EQ(h.AddJob(nullptr), 1);
  EXPECT_EQ(h.AddJobAsync(nullptr), 1);
  h.StopJobHandler();
  delete a;
  delete b;
}

TEST(JobHandler, OnePassStartsEveryWaitingJob) {
  Gate gate;
  RecordingObserver obs;
  COvxGbJobHandler h(&obs, TestTable(&gate));
  RecordingInitiator init(&h);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(h.AppendJobWork(MakeJob(h, init, 3, "block")), 0);
  EXPECT_EQ(obs.CountEvent(104), 20);
  // The start signals the scheduler once; no job can end while the gate is
  // shut, so whatever runs was started by that one pass.
  h.StartJobHandler();
  ASSERT_TRUE(WaitUntil([&] { return h.RunningCount() == 20; }));
  EXPECT_EQ(h.WaitingCount(), 0u);
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return init.Count() == 20; }));
  EXPECT_TRUE(h.WaitIdle(20000));
  EXPECT_EQ(obs.CountEvent(99), 20);
  EXPECT_EQ(obs.CountEvent(102), 20);
  EXPECT_EQ(obs.Removed(), 20u);
  EXPECT_EQ(init.PendingJobs(), 0);
  h.StopJobHandler();
}

TEST(JobHandler, ChildJobsStartFirst) {
  Gate gate;
  RecordingObserver obs;
  COvxGbJobHandler h(&obs, TestTable(&gate));
  RecordingInitiator init(&h);
  QUORVANE_JOB parent;
  QUORVANE_JOB* plain1 = MakeJob(h, init, 3, "ok");
  QUORVANE_JOB* plain2 = MakeJob(h, init, 3, "ok");
  QUORVANE_JOB* child = MakeJob(h, init, 3, "block", &parent);
  const uint32_t childId = child->jobId;
  h.AppendJobWork(plain1);
  h.AppendJobWork(plain2);
  h.AppendJobWork(child);
  h.StartJobHandler();
  ASSERT_TRUE(WaitUntil([&] { return h.RunningCount() == 1; }));
  EXPECT_EQ(h.WaitingCount(), 2u);
  bool childRuns = false;
  ASSERT_TRUE(h.WithJob(childId, [&](QUORVANE_JOB& j) { childRuns = j.processor != nullptr; }));
  EXPECT_TRUE(childRuns);
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return init.Count() == 3; }));
  // Which job reports its end first is up to the threads once the child's
  // processor returns; that it started alone is checked above.
  const std::vector<uint32_t> finished = init.Order();
  EXPECT_NE(std::find(finished.begin(), finished.end(), childId), finished.end());
  EXPECT_EQ(init.CodeOf(childId), 0);
  h.StopJobHandler();
}

TEST(JobHandler, CancelWaitingAndRunningJobs) {
  Gate gate;
  RecordingObserver obs;
  COvxGbJobHandler h(&obs, TestTable(&gate));
  RecordingInitiator init(&h);
  QUORVANE_JOB parent;
  QUORVANE_JOB* running = MakeJob(h, init, 3, "block", &parent);  // a child: the plain job waits
  QUORVANE_JOB* waiting = MakeJob(h, init, 3, "ok");
  const uint32_t runningId = running->jobId, waitingId = waiting->jobId;
  h.AppendJobWork(running);
  h.AppendJobWork(waiting);
  h.StartJobHandler();
  ASSERT_TRUE(WaitUntil([&] { return h.RunningCount() == 1; }));
  EXPECT_EQ(h.CancelJob(waitingId), 1);
  EXPECT_EQ(init.CodeOf(waitingId), 10);  // finalised at once
  EXPECT_EQ(h.CancelJob(999), 1);
  EXPECT_EQ(h.CancelJob(runningId), 0);
  ASSERT_TRUE(WaitUntil([&] { return init.Count() == 2; }));
  EXPECT_EQ(init.CodeOf(runningId), 10);
  EXPECT_TRUE(h.WaitIdle(20000));
  h.StopJobHandler();
}

TEST(JobHandler, StopFinalisesWaitingJobs) {
  Gate gate;
  RecordingObserver obs;
  COvxGbJobHandler h(&obs, TestTable(&gate));
  RecordingInitiator init(&h);
  QUORVANE_JOB parent;
  QUORVANE_JOB* running = MakeJob(h, init, 3, "block", &parent);
  const uint32_t runningId = running->jobId;
  h.AppendJobWork(running);
  std::vector<uint32_t> waitingIds;
  for (int i = 0; i < 3; ++i) {
    QUORVANE_JOB* j = MakeJob(h, init, 3, "ok");
    waitingIds.push_back(j->jobId);
    h.AppendJobWork(j);
  }
  h.StartJobHandler();
  ASSERT_TRUE(WaitUntil([&] { return h.RunningCount() == 1; }));
  h.StopJobHandler();  // returns once the running job has ended
  EXPECT_FALSE(h.IsStarted());
  EXPECT_EQ(init.Count(), 4u);
  for (uint32_t id : waitingIds) EXPECT_EQ(init.CodeOf(id), 10) << id;
  EXPECT_EQ(init.CodeOf(runningId), 10);
  EXPECT_EQ(obs.Removed(), 4u);
  QUORVANE_JOB* refused = MakeJob(h, init, 3, "ok");
  EXPECT_EQ(h.AddJob(refused), -1);
  delete refused;
  // Started again, it runs jobs again.
  h.StartJobHandler();
  gate.Open();
  QUORVANE_JOB* again = MakeJob(h, init, 3, "ok");
  const uint32_t againId = again->jobId;
  EXPECT_EQ(h.AddJob(again), 0);
  ASSERT_TRUE(WaitUntil([&] { return init.CodeOf(againId) == 0; }));
  h.StopJobHandler();
}

TEST(JobHandler, JobsWithoutProcessorOrWithAThrowingOne) {
  Gate gate;
  RecordingObserver obs;
  COvxGbJobHandler h(&obs, TestTable(&gate));
  RecordingInitiator init(&h);
  LogCapture log("quorvane.jobs");
  h.StartJobHandler();
  struct Case {
    int type;
    std::string what;
    int code;
  } cases[] = {{12, "ok", 30},   // not served by this table
               {10, "ok", 30},   // never served
               {0, "ok", 30},
               {3, "throw", 4040},
               {3, "fail:5440", 5440},
               {4, "ok", 0}};
  std::vector<uint32_t> ids;
  for (const Case& c : cases) {
    QUORVANE_JOB* j = MakeJob(h, init, c.type, c.what);
    ids.push_back(j->jobId);
    EXPECT_EQ(h.AddJob(j), 0);
  }
  ASSERT_TRUE(WaitUntil([&] { return init.Count() == std::size(cases); }));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(init.CodeOf(ids[i]), cases[i].code) << cases[i].type;
  EXPECT_TRUE(h.WaitIdle(20000));
  EXPECT_EQ(obs.Finished(), std::size(cases));
  EXPECT_EQ(obs.Removed(), std::size(cases));
  h.StopJobHandler();
  const std::string text = log.Text();
  EXPECT_NE(text.find("UNSUPPORTED JobType !! [10]"), std::string::npos);
  EXPECT_NE(text.find("Invalid job type !"), std::string::npos);
  EXPECT_NE(text.find("processor failed"), std::string::npos);
  EXPECT_NE(text.find("Job Finished, report status : 5440"), std::string::npos);
  EXPECT_NE(text.find("Job Finished, report status : 0"), std::string::npos);
}

TEST(JobHandler, ObserverFailuresStillEndTheJob) {
  Gate gate;
  RecordingObserver obs;
  obs.throwOnFinished = true;
  COvxGbJobHandler h(&obs, TestTable(&gate));
  RecordingInitiator init(&h);
  LogCapture log("quorvane.jobs");
  h.StartJobHandler();
  QUORVANE_JOB* j = MakeJob(h, init, 3, "ok");
  const uint32_t id = j->jobId;
  h.AddJob(j);
  ASSERT_TRUE(WaitUntil([&] { return init.Count() == 1; }));
  EXPECT_TRUE(h.WaitIdle(20000));
  EXPECT_EQ(h.RunningCount(), 0u);
  EXPECT_EQ(init.CodeOf(id), 4040);  // the processor's own failure
  EXPECT_NE(log.Text().find("[00000" + std::to_string(id) + "] Virtual OnJobFinished EXCEPTION !!"), std::string::npos)
      << log.Text();
  h.StopJobHandler();

  // A refusing observer: the job is neither queued nor reported.
  RecordingObserver refusing;
  refusing.refuse = 7;
  COvxGbJobHandler h2(&refusing, TestTable(&gate));
  h2.StartJobHandler();
  QUORVANE_JOB* r = MakeJob(h2, init, 3, "ok");
  EXPECT_EQ(h2.AddJob(r), 7);
  EXPECT_EQ(refusing.CountEvent(104), 0);
  h2.StopJobHandler();
  delete r;
}

TEST(JobHandler, ConcurrentAppendsAndCancels) {
  Gate gate;
  RecordingObserver obs;
  COvxGbJobHandler h(&obs, TestTable(&gate));
  RecordingInitiator init(&h);
  h.StartJobHandler();
  constexpr int kThreads = 8, kJobs = 12;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kJobs; ++i) {
        QUORVANE_JOB* j = MakeJob(h, init, 3, i % 3 == 0 ? "block" : "ok");
        const uint32_t id = j->jobId;
        if (i % 2 == 0) {
          h.AddJobAsync(j);
        } else {
          h.AddJob(j);
        }
        if ((i + t) % 4 == 0) h.CancelJob(id);
        h.WithJob(id, [](QUORVANE_JOB& j) { (void)j.xStatus.GetCode(); });
      }
    });
  }
  for (auto& th : threads) th.join();
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return init.Count() == kThreads * kJobs; }));
  EXPECT_TRUE(h.WaitIdle(20000));
  EXPECT_EQ(h.RunningCount(), 0u);
  EXPECT_EQ(h.WaitingCount(), 0u);
  h.StopJobHandler();
}

TEST(JobHandler, ServerAddressesAndProcessorChoice) {
  struct Case {
    const char* path;
    const char* host;
  } cases[] = {{"ftp://user:pass@10.1.2.3/clips/000123A.CLP", "10.1.2.3"},
               {"ftp://10.1.2.3|10.1.2.4/clips", "10.1.2.3"},
               {"ftp://srv\\clip", "srv"},
               {"D:\\media\\a.mxf", "D:\\media\\a.mxf"},
               {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(COvxGbJobHandler::ServerAddressFromPath(c.path), c.host) << c.path;

  std::vector<int> made;
  JobProcessorTable table;
  for (int type : {1, 4}) {
    table[QvnJobTypeOf(type)] = [&made, type](COvxGbJobHandler& h) -> COvxGbJobProcessor* {
      made.push_back(type);
      return new handler_test::TestProcessor(&h, nullptr);
    };
  }
  COvxGbJobHandler h(nullptr, table);
  QUORVANE_JOB transfer;
  transfer.jobType = QvnJobType::kOvxTransfer;
  transfer.AddDestinationPath("ftp://b/clips/");
  delete h.CreateJobProcessor(&transfer);
  transfer.Dests.front().SetTranscoding(true);
  delete h.CreateJobProcessor(&transfer);
  EXPECT_EQ(made, (std::vector<int>{4, 1}));
  QUORVANE_JOB none;
  none.jobType = QvnJobTypeOf(17);
  EXPECT_EQ(h.CreateJobProcessor(&none), nullptr);
}

class FakeProbe : public ITranscodeSourceProbe {
 public:
  bool IsOvxFtpClipPath(const std::string& path) override { return path.rfind("ftp://", 0) == 0; }
  std::optional<qvn::media::VideoDataType> VideoDataType(const QUORVANE_JOB&) override { return type; }
  bool IsRewrappableHdv(const std::string&) override { return hdv; }
  std::optional<qvn::media::VideoDataType> type;
  bool hdv = false;
};

TEST(JobHandler, TranscodeJobsAreRetyped) {
  auto probe = std::make_shared<FakeProbe>();
  JobHandlerOptions options;
  options.transcodeProbe = probe;
  COvxGbJobHandler h(nullptr, {}, options);
  using qvn::media::VideoDataType;
  struct Case {
    const char* src;
    std::optional<qvn::media::VideoDataType> type;
    bool hdv, clipDests;
    int expect;
  } cases[] = {{"ftp://srv/clips/000123A.CLP", std::nullopt, false, false, 1},
               {"/media/a.dv", VideoDataType::kDv25, false, false, 11},
               {"/media/a.mxf", VideoDataType::kImx50, false, true, 3},
               {"/media/a.mxf", VideoDataType::kImx50, false, false, 9},
               {"/media/a.m2t", VideoDataType::kHdv, true, false, 9},
               {"/media/a.m2t", VideoDataType::kHdv, false, false, 11},
               {"/media/a.plst", VideoDataType::kImx50, false, false, 11}};  // an EDL source stays
  for (const Case& c : cases) {
    probe->type = c.type;
    probe->hdv = c.hdv;
    QUORVANE_JOB job;
    job.jobType = QvnJobType::kTranscode;
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(c.src));
    QUORVANE_DESTINATION d;
    d.bDestIsClip = c.clipDests;
    job.AddDestination(d);
    h.RetypeTranscodeJob(&job);
    EXPECT_EQ(job.jobType, QvnJobTypeOf(c.expect)) << c.src << " " << c.type.value_or(VideoDataType::kUnknown);
  }
}

}  // namespace

TEST(JobHandler, WithJobHoldsTheJobInItsQueue) {
  Gate gate;
  RecordingObserver obs;
  COvxGbJobHandler h(&obs, TestTable(&gate));
  RecordingInitiator init(&h);
  QUORVANE_JOB* job = MakeJob(h, init, 3, "block");
  const uint32_t id = job->jobId;
  bool called = false;
  EXPECT_FALSE(h.WithJob(id, [&](QUORVANE_JOB&) { called = true; }));  // not appended yet
  EXPECT_FALSE(called);
  ASSERT_EQ(h.AppendJobWork(job), 0);
  COvxGbJobProcessor* seen = nullptr;
  EXPECT_TRUE(h.WithJob(id, [&](QUORVANE_JOB& j) {
    EXPECT_EQ(&j, job);
    seen = j.processor;
  }));
  EXPECT_EQ(seen, nullptr);  // waiting: no processor yet

  h.StartJobHandler();
  ASSERT_TRUE(WaitUntil([&] { return h.RunningCount() == 1; }));
  // The processor ends while the callable runs: its job reaches the observer
  // but cannot leave the running list, lose its processor or be handed back.
  EXPECT_TRUE(h.WithJob(id, [&](QUORVANE_JOB& j) {
    ASSERT_NE(j.processor, nullptr);
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return obs.Finished() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_NE(j.processor, nullptr);
    EXPECT_EQ(init.Count(), 0u);
  }));
  ASSERT_TRUE(WaitUntil([&] { return init.Count() == 1; }));
  EXPECT_FALSE(h.WithJob(id, [&](QUORVANE_JOB&) { called = true; }));
  EXPECT_FALSE(called);
  EXPECT_TRUE(h.WaitIdle(20000));
  h.StopJobHandler();
}

// A processor connecting to the Ovx server simulator through the real job
// records: busy answers reach the observer as event 24, a cancel gives 10.
#include <gtest/gtest.h>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "ftp/tests/OvxSimPeer.h"
#include "jobs/handler/OvxJobAdapters.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "testsupport/RequestPaths.h"

namespace {

using namespace handler_test;

class ConnectProcessor : public COvxGbJobProcessor {
 public:
  explicit ConnectProcessor(COvxGbJobHandler* h) : COvxGbJobProcessor(h) {}
  void DoProcessJob(QUORVANE_JOB* job) override {
    OvxProcessorContext context(*this);
    // The back-off waits last a millisecond here; a cancel still ends them.
    auto waiter = [](qvn::platform::Event& e, uint32_t) { return e.Wait(1); };
    auto iface = std::make_shared<COvxFtpInterface>(context.Context(), &context.JobStatus(), waiter);
    COvxFtpClientEx client(iface, OvxJobSettings{}, 1234);
    client.SetTimings(ftptest::FastTimings());
    client.SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>());
    if (client.JobConnectToOvx(0, job->source.path.GetPath()) && job->xStatus.IsOk()) ReportJobStatus(JobEvent::kStarting, 0);
    FinishJob();
  }
};

struct ConnectRun {
  explicit ConnectRun(const std::vector<std::string>& simArgs) : sim(simArgs) {
    JobProcessorTable table;
    table[QvnJobType::kBackup] = [](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new ConnectProcessor(&h); };
    handler = std::make_unique<COvxGbJobHandler>(&observer, table);
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kBackup;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(sim.Server() + "/clips/110A_X.MXF"));
    id = job->jobId;
    EXPECT_EQ(handler->AddJob(job), 0);
  }
  ~ConnectRun() { handler->StopJobHandler(); }
  ovxtest::OvxSim sim;
  RecordingObserver observer;
  RecordingInitiator initiator;
  std::unique_ptr<COvxGbJobHandler> handler;
  uint32_t id = 0;
};

TEST(OvxConnect, BusyAnswersReachTheObserver) {
  ConnectRun run({"--busy", "3"});
  ASSERT_TRUE(WaitUntil([&] { return run.initiator.Count() == 1; }));
  EXPECT_EQ(run.initiator.CodeOf(run.id), 0);
  EXPECT_EQ(run.observer.CountEvent(24), 3);
  EXPECT_EQ(run.observer.CountEvent(100), 1);
  EXPECT_EQ(run.observer.CountEvent(104), 1);
  EXPECT_EQ(ovxtest::Count(run.sim.Commands(), "PASS"), 4u);
}

TEST(OvxConnect, CancelWhileTheServerIsBusy) {
  ConnectRun run({"--busy", "100000"});
  ASSERT_TRUE(WaitUntil([&] { return run.observer.CountEvent(24) >= 2; }));
  EXPECT_EQ(run.handler->CancelJob(run.id), 0);
  ASSERT_TRUE(WaitUntil([&] { return run.initiator.Count() == 1; }));
  EXPECT_EQ(run.initiator.CodeOf(run.id), 10);
  EXPECT_EQ(run.observer.CountEvent(100), 0);
}

}  // namespace

// A request whose ftp:// source holds passwords, posted to the job service
// and run by the real job handler: no line of any logger shows them.
#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "jobs/handler/JobHandler.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/XStatus.h"
#include "services/JobSubmission.h"
#include "services/OvxGbSOAPServer.h"
#include "services/tests/JobServiceFixture.h"
#include "services/tests/ServiceFixture.h"
#include "testsupport/testsupport.h"

namespace {

bool WaitUntil(const std::function<bool()>& condition) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Every event of every logger, at every level: what the main log can hold.
class AllLines : public log4cxx::AppenderSkeleton {
 public:
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    std::lock_guard<std::mutex> l(lock);
    lines.push_back(e->getLoggerName() + " " + e->getMessage());
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> l(lock);
    return lines;
  }

 private:
  std::mutex lock;
  std::vector<std::string> lines;
};

// Fails the way a reader that cannot open its source does: the source in
// the job's message and the processor's own log lines.
class FailingProcessor : public COvxGbJobProcessor {
 public:
  using COvxGbJobProcessor::COvxGbJobProcessor;
  void DoProcessJob(QUORVANE_JOB* job) override {
    job->Log_Full(log4cxx::Logger::getLogger("quorvane.jobs"));
    job->xStatus.SetCode(static_cast<XStatusCode>(4050));
    job->xStatus.AppendMessage("cannot open " + job->source.path.GetPath());
    ReportJobStatus(JobEvent::kFinalizing, 0);
    FinishJob();
  }
};

TEST(SourcePasswords, NoLogLineOfARequestShowsThem) {
  ASSERT_TRUE(XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE));
  qvn::testsupport::ScopedRoot root;
  auto all = std::make_shared<AllLines>();
  auto rootLogger = log4cxx::Logger::getRootLogger();
  const log4cxx::LevelPtr level = rootLogger->getLevel();
  rootLogger->setLevel(log4cxx::Level::getTrace());
  rootLogger->addAppender(all);

  JobProcessorTable table;
  for (QvnJobType type : {QvnJobType::kRewrap, QvnJobType::kCopy})
    table[type] = [](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new FailingProcessor(&h); };
  COvxGbJobHandler handler(nullptr, table);
  handler.StartJobHandler();
  jobsv2::JobHandlerSubmission submission(handler);
  jobsv2::BonjourRegistration registration;
  jobsv2::JobServiceOptions o;
  o.port = 0;
  o.host = svc_test::FastOptions();
  o.registration = &registration;
  o.canProcessJobs = [] { return true; };
  auto server = std::make_unique<jobsv2::COvxGbSOAPServer>(&submission, o);
  server->StartService();
  ASSERT_TRUE(server->IsRunning());

  // Passwords with '@' and '/', on two servers, the scheme in capitals once.
  const char* sources[] = {"ftp://op:s3cr@t1@127.0.0.1|op2:s3/cr3t2@127.0.0.2/Seq/in.mxf",
                           "FTP://op:s3cr3t3@[::1]:2121/in.mxf"};
  int64_t clientId = 70;
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    const std::string body =
        "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" location=\"" +
        std::string(source) +
        "\"/></Source><Dests><Dest xsi:type=\"entities:DestFile\" path=\"C:\\Media\\out\" filename=\"copy\">"
        "<Format xsi:type=\"entities:FormatFileWrapperProfile\"><VrkWrapper xsi:type=\"MXFOP1aWrapper\"/>"
        "</Format></Dest></Dests>";
    const std::string request =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope "
        "xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body><qs:Transfer xmlns:qs=\"" +
        std::string(svc_test::kServicesNs) +
        "\"><qs:job xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:qvn=\"http://www.vrksystems.example/XMLSchema/Quorvane/\" "
        "xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\" xsi:type=\"qvn:TransferJob\">"
        "<CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime><Agents><Agent "
        "xsi:type=\"entities:JobInitiator\"><Name>Desk</Name><Version>2.1</Version><MachineName>edit-4"
        "</MachineName><UserName>ann</UserName></Agent></Agents>" +
        body + "</qs:job><qs:jobId>" + std::to_string(++clientId) +
        "</qs:jobId></qs:Transfer></env:Body></env:Envelope>";
    const auto answer = svc_test::PostJob(server->GetServer()->Port(), request);
    ASSERT_EQ(answer.http, 200) << answer.body;
    // The job has ended once the service no longer knows its client id.
    ASSERT_TRUE(WaitUntil([&] { return !server->HasClientId(clientId); }));
  }
  // The jobs' last calls reach the service: the handler ends first.
  handler.StopJobHandler();
  server.reset();
  rootLogger->removeAppender(all);
  rootLogger->setLevel(level);

  const std::vector<std::string> lines = all->Lines();
  size_t sourceLines = 0;
  for (const std::string& line : lines) {
    for (const char* secret : {"s3cr", "t1@", "cr3t2", "s3cr3t3"}) EXPECT_EQ(line.find(secret), std::string::npos) << line;
    sourceLines += line.find("127.0.0.2/Seq/in.mxf") != std::string::npos;
  }
  // The lines that show the source are there, masked.
  EXPECT_GE(sourceLines, 2u);
}

}  // namespace

// The door check of the job service: a job the submission's admission
// refuses is answered at once with a sender fault carrying the status
// table's code and texts, and nothing is handed over.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <regex>
#include <string>

#include "jobs/model/QvnJob.h"
#include "jobs/model/XStatus.h"
#include "services/OvxGbSOAPServer.h"
#include "services/tests/JobServiceFixture.h"
#include "services/tests/RequestFixture.h"
#include "services/tests/ServiceFixture.h"
#include "testsupport/testsupport.h"
#include "services/testdoubles/RecordingJobSubmission.h"

namespace {

using jobsv2::JobRefusal;

// Refuses the job types it is given, as the program refuses a type without
// processor; records the types it saw.
class TypeAdmission : public jobsv2::IJobAdmission {
 public:
  explicit TypeAdmission(QvnJobType refused) : m_refused(refused) {}
  std::optional<JobRefusal> Check(QUORVANE_JOB& job) override {
    seen.push_back(job.jobType);
    if (job.jobType != m_refused) return std::nullopt;
    return JobRefusal{30, "transcode jobs: the encoders are not built"};
  }
  std::vector<QvnJobType> seen;

 private:
  QvnJobType m_refused;
};

std::string AdmissionTransfer(int64_t jobId, const std::string& format) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope "
         "xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body><qs:Transfer xmlns:qs=\"" +
         std::string(svc_test::kServicesNs) + "\"><qs:job" + svc_test::kEntities +
         " xsi:type=\"qvn:TransferJob\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>"
         "<Agents><Agent xsi:type=\"entities:JobInitiator\"><Name>Desk</Name><MachineName>edit-4</MachineName>"
         "</Agent></Agents><Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" "
         "location=\"/media/in.mxf\"/></Source><Dests><Dest xsi:type=\"entities:DestFile\" path=\"/out\" "
         "filename=\"copy\">" + format + "</Dest></Dests></qs:job><qs:jobId>" + std::to_string(jobId) +
         "</qs:jobId><qs:maxRunningDestinations>1</qs:maxRunningDestinations><qs:maxTranscodingDestinations>1"
         "</qs:maxTranscodingDestinations></qs:Transfer></env:Body></env:Envelope>";
}

const std::string kWrapper =
    "<Format xsi:type=\"entities:FormatFileWrapperProfile\"><VrkWrapper xsi:type=\"MXFOP1aWrapper\"/></Format>";
const std::string kEncoder = "<Format xsi:type=\"entities:FormatFileEncoderProfile\"/>";

class JobAdmission : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE));
    recording.admission = admission;
    jobsv2::JobServiceOptions o;
    o.port = 0;
    o.host = svc_test::FastOptions();
    o.registration = &registration;
    o.canProcessJobs = [] { return true; };
    server = std::make_unique<jobsv2::COvxGbSOAPServer>(&recording, o);
    server->StartService();
    ASSERT_TRUE(server->IsRunning());
  }
  void TearDown() override {
    recording.FinishAll();
    server.reset();
  }
  svc_test::HttpAnswer Post(const std::string& body) { return svc_test::PostJob(server->GetServer()->Port(), body); }

  // Mounts the POSIX folders the request names, so its paths are of this machine.
  reqtest::RequestRoot root;
  jobsv2::BonjourRegistration registration;
  std::shared_ptr<TypeAdmission> admission = std::make_shared<TypeAdmission>(QvnJobType::kTranscode);
  jobsv2::RecordingJobSubmission recording;
  std::unique_ptr<jobsv2::COvxGbSOAPServer> server;
};

TEST_F(JobAdmission, ARefusedJobIsAnsweredWithTheStatusOfTheRefusalAndNotHandedOver) {
  const auto refused = Post(AdmissionTransfer(11, kEncoder));
  EXPECT_EQ(refused.http, 500) << refused.body;
  EXPECT_NE(refused.body.find("<faultstring>Invalid job type</faultstring>"), std::string::npos) << refused.body;
  EXPECT_TRUE(std::regex_search(refused.body, std::regex("internalCode=(&apos;|')30(&apos;|')"))) << refused.body;
  EXPECT_NE(refused.body.find("No processor serves this job type."), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("transcode jobs: the encoders are not built"), std::string::npos) << refused.body;
  EXPECT_TRUE(recording.Jobs().empty());
  // The client id of a refused job is free again, and an admitted job runs.
  EXPECT_FALSE(server->HasClientId(11));
  const auto accepted = Post(AdmissionTransfer(11, kWrapper));
  EXPECT_EQ(accepted.http, 200) << accepted.body;
  EXPECT_NE(accepted.body.find("TransferResponse"), std::string::npos) << accepted.body;
  ASSERT_EQ(recording.Jobs().size(), 1u);
  EXPECT_EQ(admission->seen, (std::vector<QvnJobType>{QvnJobType::kTranscode, QvnJobType::kRewrap}));
}

}  // namespace

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "services/tests/JobServiceFixture.h"

namespace {

using svc_test::JobCall;
using svc_test::kServicesNs;

const std::string kGoldenDir = std::string(QVN_SERVICES_GOLDEN_DIR) + "/jobservice/";
constexpr time_t kGoldenCreated = 1798365600;  // 2026-12-27T10:00:00Z

class JobService : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_test::LoadStatusTable();
    service = std::make_unique<svc_test::RecordingJobService>(0, svc_test::FastOptions());
    service->StartService();
    ASSERT_TRUE(service->IsRunning());
  }
  svc_test::HttpAnswer Post(const std::string& body) { return svc_test::PostJob(service->Port(), body); }

  std::unique_ptr<svc_test::RecordingJobService> service;
};

// The text between the body's start and end tags of an answer.
std::string BodyOf(const std::string& answer) {
  static const std::regex body(R"(<SOAP-ENV:Body>([\s\S]*)</SOAP-ENV:Body>)");
  std::smatch m;
  return std::regex_search(answer, m, body) ? m[1].str() : "<no body>";
}

std::string FaultStringOf(const std::string& answer) {
  static const std::regex s11(R"(<faultstring>([\s\S]*?)</faultstring>)");
  static const std::regex s12(R"(<SOAP-ENV:Text[^>]*>([\s\S]*?)</SOAP-ENV:Text>)");
  std::smatch m;
  if (std::regex_search(answer, m, s11) || std::regex_search(answer, m, s12)) return m[1].str();
  return "<no fault>";
}

TEST_F(JobService, GoldenRequestsOfEveryOperationGetTheEmptyResponse) {
  struct Case {
    const char* op;
    long jobType;
    int64_t jobId;
    int agents;
  } cases[] = {
      {"Transfer", SOAP_TYPE_job_qvn__TransferJob, 4242, 2},
      {"Grab", SOAP_TYPE_job_qvn__GrabJob, -17, 1},
      {"Update", SOAP_TYPE_job_qvn__UpdateJob, INT64_MAX, 1},
      {"Cancel", SOAP_TYPE_job_qvn__CancelJob, 1, 1},
      {"DeleteMedia", SOAP_TYPE_job_qvn__DeleteMediaJob, 2, 1},
      {"MoveFile", SOAP_TYPE_job_qvn__MoveFileJob, 3, 1},
      {"CreateMetadata", SOAP_TYPE_job_qvn__CreateMetadataJob, 4, 1},
      {"Reference", SOAP_TYPE_job_qvn__ReferenceJob, 5, 1},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    for (const char* version : {"soap11", "soap12"}) {
      SCOPED_TRACE(std::string(c.op) + " " + version);
      const std::string request = qvn::testsupport::ReadFile(kGoldenDir + c.op + "-" + version + ".xml");
      ASSERT_FALSE(request.empty());
      const bool withHeader = request.find("<env:Header/>") != std::string::npos;
      auto a = Post(request);
      ASSERT_EQ(a.curlStatus, 0);
      EXPECT_EQ(a.http, 200) << a.body;
      // Answered in the request's version, with every prefix of the table.
      const std::string env = std::string(version) == "soap11" ? svc_test::kSoap11 : svc_test::kSoap12;
      EXPECT_NE(a.body.find("<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + env + "\""), std::string::npos) << a.body;
      EXPECT_NE(a.body.find(std::string("xmlns:qvnservices=\"") + kServicesNs + "\""), std::string::npos);
      EXPECT_EQ(BodyOf(a.body),
                std::string("<qvnservices:") + c.op + "Response></qvnservices:" + c.op + "Response>");
      EXPECT_EQ(a.body.find("<SOAP-ENV:Header></SOAP-ENV:Header>") != std::string::npos, withHeader) << a.body;

      auto calls = service->Calls();
      ASSERT_EQ(calls.size(), seen + 1);
      const JobCall& got = calls.back();
      ++seen;
      EXPECT_EQ(got.op, c.op);
      ASSERT_TRUE(got.hasRequest);
      EXPECT_EQ(got.jobType, c.jobType);
      EXPECT_EQ(got.jobId, c.jobId);
      EXPECT_EQ(got.created, kGoldenCreated);
      EXPECT_EQ(got.agents, c.agents);
      if (std::string(c.op) == "Transfer") {
        EXPECT_EQ(got.maxRunning, 3);
        EXPECT_EQ(got.maxTranscoding, 2);
        EXPECT_EQ(got.sourceType, SOAP_TYPE_job_entities__MediaSources);
        EXPECT_EQ(got.dests, 2);
      }
      if (std::string(c.op) == "Grab") {
        EXPECT_EQ(got.sourceType, SOAP_TYPE_job_entities__MediaSources);
      }
    }
  }
}

// A request of its own: BODY is the body's content, the services namespace
// bound to "s" on the envelope.
std::string Request(const std::string& body, const char* env = svc_test::kSoap11) {
  return std::string("<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"") + env + "\" xmlns:s=\"" + kServicesNs +
         "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         " xmlns:qvn=\"http://www.vrksystems.example/XMLSchema/Quorvane/\"><e:Body>" +
         body + "</e:Body></e:Envelope>";
}

const std::string kJob =
    "<s:job><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>"
    "<Agents><Agent><Name>a</Name><MachineName>m</MachineName></Agent></Agents></s:job>";
const std::string kOtherJob =
    "<s:job><CreationDateTime>1970-01-01T00:01:00Z</CreationDateTime></s:job>";

TEST_F(JobService, RequestsAreDispatchedAndReadLeniently) {
  struct Case {
    const char* name;
    std::string body;
    const char* op;          // the operation called; null when none is
    const char* fault;       // the fault string expected when none is called
    long jobType = -1;
    int64_t jobId = 0;
    int maxRunning = 0;
    int maxTranscoding = 0;
    time_t created = -1;
    int agents = -1;
  } cases[] = {
      {"default namespace on the request element",
       "<Transfer xmlns=\"" + std::string(kServicesNs) + "\"><jobId>7</jobId></Transfer>", "Transfer", nullptr, -1, 7},
      {"limits missing read 0", "<s:Transfer>" + kJob + "<s:jobId>8</s:jobId></s:Transfer>", "Transfer", nullptr,
       SOAP_TYPE_job_qvn__TransferJob, 8, 0, 0, kGoldenCreated, 1},
      {"children reversed",
       "<s:Transfer><s:maxTranscodingDestinations>4</s:maxTranscodingDestinations>"
       "<s:maxRunningDestinations>5</s:maxRunningDestinations><s:jobId>9</s:jobId>" +
           kJob + "</s:Transfer>",
       "Transfer", nullptr, SOAP_TYPE_job_qvn__TransferJob, 9, 5, 4, kGoldenCreated, 1},
      {"second job and unknown child skipped",
       "<s:Transfer>" + kJob + "<s:unknown><x/></s:unknown>" + kOtherJob + "<s:jobId>10</s:jobId></s:Transfer>",
       "Transfer", nullptr, SOAP_TYPE_job_qvn__TransferJob, 10, 0, 0, kGoldenCreated, 1},
      {"nil job is null", "<s:Cancel><s:job xsi:nil=\"true\"/><s:jobId>11</s:jobId></s:Cancel>", "Cancel", nullptr,
       -1, 11},
      {"empty job has defaults", "<s:Cancel><s:job/><s:jobId>12</s:jobId></s:Cancel>", "Cancel", nullptr,
       SOAP_TYPE_job_qvn__CancelJob, 12, 0, 0, 0, -1},
      {"Grab reads a TransferJob type as a GrabJob",
       "<s:Grab><s:job xsi:type=\"qvn:TransferJob\"><CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime>"
       "</s:job><s:jobId>13</s:jobId></s:Grab>",
       "Grab", nullptr, SOAP_TYPE_job_qvn__GrabJob, 13, 0, 0, kGoldenCreated, -1},
      {"largest jobId", "<s:MoveFile><s:jobId>9223372036854775807</s:jobId></s:MoveFile>", "MoveFile", nullptr, -1,
       INT64_MAX},
      {"registered second body element read and dropped",
       "<s:Update><s:jobId>14</s:jobId></s:Update><s:GrabResponse/>", "Update", nullptr, -1, 14},
      {"no request element", "", nullptr, "Method '' not implemented: method name or namespace not recognized"},
      {"same name in another namespace", "<o:Transfer xmlns:o=\"urn:other\"><o:jobId>1</o:jobId></o:Transfer>",
       nullptr, "Method 'o:Transfer' not implemented: method name or namespace not recognized"},
      {"letter in another case", "<s:cancel><s:jobId>1</s:jobId></s:cancel>", nullptr,
       "Method 's:cancel' not implemented: method name or namespace not recognized"},
      {"unregistered second body element", "<s:Update><s:jobId>1</s:jobId></s:Update><s:Other/>", nullptr,
       "Validation constraint violation: tag name or namespace mismatch in element 's:Other'"},
      {"jobId with a letter", "<s:Transfer><s:jobId>12x</s:jobId></s:Transfer>", nullptr,
       "Validation constraint violation: invalid value in element 's:jobId'"},
      {"empty jobId", "<s:Transfer><s:jobId></s:jobId></s:Transfer>", nullptr,
       "Validation constraint violation: empty value provided where a value is required in element 's:jobId'"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Post(Request(c.body));
    ASSERT_EQ(a.curlStatus, 0);
    auto calls = service->Calls();
    if (!c.op) {
      EXPECT_EQ(a.http, 500) << a.body;
      EXPECT_EQ(FaultStringOf(a.body), c.fault) << a.body;
      EXPECT_NE(a.body.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << a.body;
      EXPECT_EQ(calls.size(), seen) << "the handler was called";
      continue;
    }
    EXPECT_EQ(a.http, 200) << a.body;
    EXPECT_EQ(BodyOf(a.body),
              std::string("<qvnservices:") + c.op + "Response></qvnservices:" + c.op + "Response>");
    ASSERT_EQ(calls.size(), seen + 1);
    ++seen;
    const JobCall& got = calls.back();
    EXPECT_EQ(got.op, c.op);
    EXPECT_TRUE(got.hasRequest);
    EXPECT_EQ(got.jobType, c.jobType);
    EXPECT_EQ(got.jobId, c.jobId);
    if (got.op == "Transfer") {
      EXPECT_EQ(got.maxRunning, c.maxRunning);
      EXPECT_EQ(got.maxTranscoding, c.maxTranscoding);
    }
    if (c.jobType != -1) {
      EXPECT_EQ(got.created, c.created);
      EXPECT_EQ(got.agents, c.agents);
    }
  }
}

}  // namespace

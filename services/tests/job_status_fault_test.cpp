#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "jobBasicHttpBinding_USCOREIMorvicServiceProxy.h"
#include "services/ParsingError.h"
#include "services/tests/JobServiceFixture.h"

namespace {

// The unit's namespace table with the SOAP 1.2 envelope and encoding first,
// so that a client context speaks SOAP 1.2.
std::vector<Namespace> Soap12Table() {
  std::vector<Namespace> table;
  for (const Namespace* ns = job::kJobNamespaces; ns->id; ++ns) table.push_back(*ns);
  table[0].ns = "http://www.w3.org/2003/05/soap-envelope";
  table[1].ns = "http://www.w3.org/2003/05/soap-encoding";
  table.push_back({nullptr, nullptr, nullptr, nullptr});
  return table;
}

// A handler refusing with a status fault reaches a client generated from the
// same WSDL as a sender fault whose detail reads as a status of the unit.
TEST(JobServiceFault, StatusFaultDecodesInBothVersions) {
  svc_test::LoadStatusTable();
  svc_test::RecordingJobService service(0, svc_test::FastOptions());
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  service.Refuse([](struct soap* soap) {
    return jobsv2::BuildStatusFaultXml(jobsv2::ParsingError(30004, "Transfer/@jobId", "Job id <42> is in use"), soap);
  });
  const std::string url = svc_test::JobUrl(service.Port());
  const auto table12 = Soap12Table();

  for (int version : {1, 2}) {
    SCOPED_TRACE(version);
    job::BasicHttpBinding_USCOREIMorvicServiceProxy client(url.c_str(), SOAP_C_UTFSTRING);
    if (version == 2) soap_set_namespaces(&client, table12.data());
    job::_qvnservices__Transfer request;
    request.soap_default(&client);
    request.job = job::soap_new_qvn__TransferJob(&client);
    request.jobId = 42;
    request.maxRunningDestinations = 1;
    job::_qvnservices__TransferResponse response;
    ASSERT_EQ(client.Transfer(&request, &response), SOAP_CLI_FAULT);
    EXPECT_EQ(client.version, version);
    EXPECT_STREQ(*soap_faultcode(&client), version == 1 ? "SOAP-ENV:Client" : "SOAP-ENV:Sender");
    const char* brief = *soap_faultstring(&client);
    ASSERT_NE(brief, nullptr);
    const char* detail = *soap_faultdetail(&client);
    ASSERT_NE(detail, nullptr);

    // The detail "Status" element, unprefixed in the status namespace.
    job::BasicHttpBinding_USCOREIMorvicServiceService reader(SOAP_C_UTFSTRING);
    std::istringstream in(detail);
    reader.is = &in;
    job::vrkstat__StatusType status;
    ASSERT_EQ(job::soap_read_vrkstat__StatusType(&reader, &status), SOAP_OK) << detail;
    EXPECT_EQ(status.internalCode, "30004");
    EXPECT_FALSE(status.retryable);
    EXPECT_FALSE(status.mediaRelated);
    EXPECT_FALSE(status.mediaUsable);
    EXPECT_EQ(status.Brief, brief);
    EXPECT_GE(status.Long.size(), 5u);
    ASSERT_NE(status.ExtraInfo, nullptr);
    EXPECT_NE(status.ExtraInfo->find("Job id <42> is in use"), std::string::npos) << *status.ExtraInfo;

    // The handler saw the request as the client wrote it.
    auto calls = service.Calls();
    ASSERT_EQ(calls.size(), static_cast<size_t>(version));
    EXPECT_EQ(calls.back().jobType, SOAP_TYPE_job_qvn__TransferJob);
    EXPECT_EQ(calls.back().jobId, 42);
    EXPECT_EQ(calls.back().maxRunning, 1);
  }
}

// A client request of every operation reaches its handler and gets the empty
// response back as success.
TEST(JobServiceFault, ClientOperationsSucceedWithTheEmptyResponse) {
  svc_test::RecordingJobService service(0, svc_test::FastOptions());
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const std::string url = svc_test::JobUrl(service.Port());
  job::BasicHttpBinding_USCOREIMorvicServiceProxy client(url.c_str(), SOAP_C_UTFSTRING);

  job::_qvnservices__Grab grab;
  grab.soap_default(&client);
  grab.jobId = 7;  // a null job is written as an empty element
  job::_qvnservices__GrabResponse grabbed;
  ASSERT_EQ(client.Grab(&grab, &grabbed), SOAP_OK);
  job::_qvnservices__MoveFile move;
  move.soap_default(&client);
  move.job = job::soap_new_qvn__MoveFileJob(&client);
  move.jobId = -8;
  job::_qvnservices__MoveFileResponse moved;
  ASSERT_EQ(client.MoveFile(&move, &moved), SOAP_OK);

  auto calls = service.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "Grab");
  EXPECT_EQ(calls[0].jobType, SOAP_TYPE_job_qvn__GrabJob);  // the empty element gives a job of defaults
  EXPECT_EQ(calls[0].jobId, 7);
  EXPECT_EQ(calls[1].op, "MoveFile");
  EXPECT_EQ(calls[1].jobType, SOAP_TYPE_job_qvn__MoveFileJob);
  EXPECT_EQ(calls[1].jobId, -8);
}

}  // namespace

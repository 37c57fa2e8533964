// Requests the job service refuses at the door with the parser's code, and
// the program running on for the next request.
#include <gtest/gtest.h>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

TEST_F(E2eCase, InvalidServerAddressIsRefusedWithTheParsersCode) {
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  ServerRef bad;
  bad.host = "not-an-address";
  bad.port = 21;
  const SoapReply reply = program.PostJob(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(bad)}));
  EXPECT_EQ(reply.httpStatus, 500);
  EXPECT_EQ(reply.FaultCode(), "SOAP-ENV:Client") << reply.body;
  EXPECT_NE(reply.body.find("internalCode='30005'"), std::string::npos) << reply.body;
  EXPECT_NE(reply.body.find("DestMediaClip/Server/GigE/IPAddress1"), std::string::npos) << reply.body;
  // Nothing was queued, and the next request runs.
  EXPECT_EQ(program.LogText().find("request scheduled ---> return SOAP_OK (jobId=1)"), std::string::npos);
  const auto next = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "next")}));
  EXPECT_TRUE(next.Done()) << Report();
}

// A Reference request registers with Avid, Final Cut or Adobe only: one for
// the Vrk EDL target is refused at the door and nothing is scheduled.
TEST_F(E2eCase, ReferencingIsRefusedAtTheDoor) {
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const SoapReply reply = program.PostJob(JobEnvelope(
      "Reference", "qvn:ReferenceJob",
      "<Source xsi:type=\"entities:MediaSources\"><Media xsi:type=\"entities:SourceMediaFile\" location=\"" +
          Windows(source) +
          "\"/></Source><Dests><Dest xsi:type=\"entities:DestReferencing\" filenameCollisionPolicy=\"Overwrite\">"
          "<Referencings><Referencing xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\" "
          "xsi:type=\"ns2:VrkEDLReferencing\"><EDLTargetPath path=\"C:\\e2e\\edl\\\" filename=\"%n\"/></Referencing>"
          "</Referencings></Dest></Dests>",
      NextId()));
  EXPECT_TRUE(reply.IsFault()) << reply.body;
  EXPECT_NE(reply.body.find("Only avid, fcp and adobe are supported"), std::string::npos) << reply.body;
  EXPECT_EQ(program.LogText().find("request scheduled ---> return SOAP_OK (jobId=1)"), std::string::npos);
}

// Without "DnD" the program waits for its configurator: a job before the
// Configure request is refused with 30007, the same job after it runs.
TEST(E2eMonitoring, JobsWaitForTheRemoteConfiguration) {
  ProgramOptions options;
  options.dragAndDrop = false;
  options.configure = false;
  Program program(options);
  const std::string request = TransferEnvelope(1, Source::File("C:\\e2e\\in\\src.mxf"),
                                               {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "x")});
  const SoapReply early = program.PostJob(request);
  EXPECT_TRUE(early.IsFault()) << early.body;
  EXPECT_NE(early.body.find("30007"), std::string::npos) << early.body;
  ASSERT_TRUE(program.Configure());
  fs::create_directories(program.Mapped("C:\\e2e\\in"));
  MakeD10(program.Mapped("C:\\e2e\\in\\src.mxf"), 10);
  const SoapReply accepted = program.PostJob(request);
  EXPECT_NE(accepted.body.find("TransferResponse"), std::string::npos) << accepted.body;
  const auto outcome = WaitForJob(program, 1);
  ASSERT_TRUE(outcome) << JobReport(program, 1);
  EXPECT_TRUE(outcome->Done()) << outcome->line;
}

}  // namespace

// Jobs whose destinations carry an editing-system referencing, through the
// NLE export the program installs.
#include <gtest/gtest.h>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// DEST with one referencing of xsi:type KIND around INNER.
Dest WithReferencing(Dest dest, const std::string& kind, const std::string& inner) {
  const std::string referencing =
      "<Referencings><Referencing xmlns:ns2=\"http://www.vrksystems.example/XMLSchema/Referencing/\" "
      "xsi:type=\"ns2:" + kind + "\">" + inner + "</Referencing></Referencings>";
  dest.xml.insert(dest.xml.rfind("</Dest>"), referencing);
  return dest;
}

TEST_F(E2eCase, TransferWithAVrkEdlReferencingEndsWithItsMedia) {
  const fs::path source = Fixture("src.mxf", MakeD10, 25);
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "referenced"), "VrkEDLReferencing",
                                    "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  const JobOutcome outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest}));
  EXPECT_TRUE(outcome.Done()) << Report();
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u) << Report();
  EXPECT_EQ(Probe(written[0]).frames, 25);
}

TEST_F(E2eCase, AnEditingSystemWithoutAProcessorIsRefusedWithItsStatus) {
  const fs::path source = Fixture("src.mxf", MakeD10, 5);
  const Dest dest = WithReferencing(Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "referenced"),
                                    "AdobeReferencing", "<EDLTargetPath path=\"C:\\e2e\\edl\\\"/>");
  const SoapReply reply = program.PostJob(TransferEnvelope(NextId(), Source::File(Windows(source)), {dest}));
  EXPECT_TRUE(reply.IsFault()) << reply.body;
  EXPECT_NE(reply.body.find("[Unsupported editing system]"), std::string::npos) << reply.body;
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty());
}

}  // namespace

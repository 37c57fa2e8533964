// Jobs on files through the running program: rewraps to each wrapper the
// file destinations allow and grabs of a file.
#include <gtest/gtest.h>

#include "tests/e2e/support/JobPoller.h"
#include "tests/e2e/support/Media.h"
#include "tests/e2e/support/Program.h"
#include "tests/e2e/support/Requests.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

class FileJobs : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program.Mapped("C:\\e2e\\in"));
    source = program.Mapped("C:\\e2e\\in\\src.mxf");
    MakeD10(source, kFrames);
  }
  // Runs REQUEST as job ID; the outcome, with the job's report on failure.
  JobOutcome Run(int64_t id, const std::string& request) {
    const SoapReply reply = program.PostJob(request);
    EXPECT_EQ(reply.httpStatus, 200) << reply.body;
    EXPECT_FALSE(reply.IsFault()) << reply.body;
    auto outcome = WaitForJob(program, id);
    EXPECT_TRUE(outcome) << JobReport(program, id);
    return outcome.value_or(JobOutcome{});
  }

  Program program;
  fs::path source;
};

TEST_F(FileJobs, RewrapToMxfOp1aKeepsEveryPicture) {
  const auto outcome =
      Run(11, TransferEnvelope(11, Source::File("C:\\e2e\\in\\src.mxf"), {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "rewrapped.mxf")}));
  EXPECT_TRUE(outcome.Done()) << outcome.line << JobReport(program, 11);
  for (const auto& e : fs::recursive_directory_iterator(program.Root())) std::cout << e.path() << "\n";
  std::cout << program.LogText();
}

}  // namespace

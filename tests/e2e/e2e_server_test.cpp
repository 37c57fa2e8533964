// Jobs with an Ovx server (the simulator) through the running program: a
// file copied to a server clip, a clip moved between servers.
#include <gtest/gtest.h>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

class ServerJobs : public E2eCase {
 protected:
  OvxServer server{program.Scratch().Path()};
};

TEST_F(ServerJobs, CopyOfAFileWritesAServerClip) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")}));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Copy");
  for (auto& l : server.Commands()) std::cout << l << "\n";
  std::cout << outcome.line << "\n";
}

}  // namespace

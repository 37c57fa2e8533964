// A source server that takes the connection and never answers fails its job
// within the FTP time-out, naming the server and the wait; the program goes
// on with the next job.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sim/testpeers/silent_peer.h"
#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

class SilentPeerCase : public E2eCase {
 protected:
  // Every FTP answer is waited for one second at most.
  SilentPeerCase() : E2eCase(Options()) {}
  static ProgramOptions Options() {
    ProgramOptions options;
    options.settings = {{"FTP TimeOut", 1}};
    return options;
  }
};

TEST_F(SilentPeerCase, ASilentFtpSourceFailsItsJobNamingTheServerAndTheNextJobCompletes) {
  qvn::testpeers::SilentPeer silent;
  const std::string peer = "127.0.0.1:" + std::to_string(silent.Port());
  const int64_t silentJob = NextId();
  const auto failed = Run(TransferEnvelope(silentJob, Source::File("ftp://e2e:e2e@" + peer + "/in/src.mxf"),
                                           {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "silent")}));
  EXPECT_EQ(failed.status, "Failed") << Report();
  EXPECT_EQ(failed.statusCode, 4500) << failed.line;
  EXPECT_GT(silent.Accepted(), 0) << Report();
  // The job's error (its status message, in the job errors log) names the
  // server and the wait.
  const auto id = ProgramJobId(program, silentJob);
  ASSERT_TRUE(id) << Report();
  char tag[16];
  std::snprintf(tag, sizeof tag, "[%08lld]", static_cast<long long>(*id));
  const std::string log = program.LogText();
  std::string error;
  for (size_t at = log.find(std::string(tag) + " Job FAILED"); at != std::string::npos && error.empty();
       at = log.find(std::string(tag) + " Job FAILED", at + 1)) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    if (line.find("FAILED To Create Format Handler") != std::string::npos) error = line;
  }
  EXPECT_NE(error.find("FTP server " + peer + " did not answer within 1000 ms"), std::string::npos)
      << error << "\n" << Report();
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();

  // The same copy from a server that answers.
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  OvxServer files(program.Scratch().Path() / "files", {"--user", "e2e", "--password", "e2e", "--put",
                                                       "/in/src.mxf=" + source.string()});
  const auto copied =
      Run(TransferEnvelope(NextId(), Source::File("ftp://e2e:e2e@127.0.0.1:" + std::to_string(files.Port()) + "/in/src.mxf"),
                           {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "copy")}));
  EXPECT_TRUE(copied.Done()) << Report();
  EXPECT_EQ(FilesIn("C:\\e2e\\out").size(), 1u) << Report();
}

// A destination server that takes the connection and never greets is a
// failed connection, each one an attempt of the server writer: the copy
// fails once its attempts are used, where a busy server is waited for.
TEST_F(SilentPeerCase, ACopyToAServerThatNeverGreetsFailsOnceItsAttemptsAreUsed) {
  qvn::testpeers::SilentPeer silent;
  ServerRef ref;
  ref.port = silent.Port();
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  const auto failed = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(ref, "111A")}));
  EXPECT_EQ(failed.status, "Failed") << failed.line << Report();
  EXPECT_EQ(failed.statusCode, 5010) << failed.line;
  const std::string log = program.LogText();
  EXPECT_NE(log.find("did not answer within 1000 ms"), std::string::npos) << Report();
  EXPECT_NE(log.find("*** Ovx Ftp connection FAILED !! ***"), std::string::npos) << Report();
  EXPECT_EQ(log.find("Ovx Ftp Server busy !!"), std::string::npos) << Report();
  // The writer's five attempts, each on a connection of its own: four warned
  // of, the last one failing the destination.
  size_t warned = 0;
  for (size_t at = log.find("Ovx Ftp Connection Failed !!"); at != std::string::npos;
       at = log.find("Ovx Ftp Connection Failed !!", at + 1))
    ++warned;
  EXPECT_EQ(warned, 4u) << Report();
  EXPECT_GE(silent.Accepted(), 5) << Report();
}

// A backup whose data connection stops sending fails as a stalled transfer
// (not as a clip the server lacks), naming the wait.
TEST_F(SilentPeerCase, ABackupWhoseDataConnectionSendsNothingFailsAsATimeout) {
  OvxServer server(program.Scratch().Path() / "held", {"--hold-data", "1000000"});
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  const auto held = Run(TransferEnvelope(NextId(), Source::Clip(server.Ref(), "111A"),
                                         {Dest::File("C:\\e2e\\out\\", "MXF_OP1a_XDCAM", "held")}));
  EXPECT_EQ(held.status, "Failed") << held.line << Report();
  EXPECT_EQ(held.statusCode, 5615) << held.line;
  EXPECT_NE(held.line.find("Transfer timeout"), std::string::npos) << held.line;
  EXPECT_NE(program.LogText().find(" sent nothing within 1000 ms"), std::string::npos) << Report();
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty()) << Report();
}

}  // namespace

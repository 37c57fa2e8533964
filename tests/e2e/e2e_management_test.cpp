// The management jobs through the running program: a file moved, a server
// clip deleted, a running copy cancelled, the program shut down remotely.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/registry/registry.h"
#include "testsupport/MxfStretch.h"
#include "testsupport/testsupport.h"
#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

constexpr int kFrames = 25;

TEST_F(E2eCase, MoveFileMovesTheFileToItsFolder) {
  const fs::path source = Fixture("a.mxf", MakeD10, kFrames);
  const auto before = FrameMd5s(source);
  const auto outcome = Run(JobEnvelope("MoveFile", "qvn:MoveFileJob",
                                       "<Source xsi:type=\"entities:SourceMediaFile\" location=\"" + Windows(source) +
                                           "\" isGrowing=\"false\"/><Dest filenameCollisionPolicy=\"Increment\" "
                                           "path=\"C:\\e2e\\archive\\\" filename=\"a.mxf\"/>",
                                       NextId()));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Move");
  EXPECT_FALSE(fs::exists(source));
  const fs::path moved = program.Mapped("C:\\e2e\\archive\\a.mxf");
  ASSERT_TRUE(fs::exists(moved)) << Report();
  EXPECT_EQ(FrameMd5s(moved), before);
}

// Bytes process PID has read through system calls so far.
uint64_t BytesReadBy(pid_t pid) {
  const std::string io = qvn::testsupport::ReadFile("/proc/" + std::to_string(pid) + "/io");
  const size_t at = io.find("rchar:");
  return at == std::string::npos ? 0 : std::stoull(io.substr(at + 6));
}

// A Move of a 2 GB XDCAM HD clip within the data root is a rename after the
// program has identified the clip from the head and the footer of its file:
// the program reads at most 16 MiB meanwhile, and the file keeps its inode.
TEST_F(E2eCase, MoveOfALargeClipReadsItsHeadNotItsEssence) {
  const fs::path clip = Fixture("short.mxf", MakeXdcamHd, kFrames);
  const fs::path big = clip.parent_path() / "big.mxf";
  const auto made = qvn::testsupport::StretchMxf(clip.string(), big.string(), uint64_t{2} << 30);
  ASSERT_TRUE(made.ok) << made.error;
  struct stat st {};
  ASSERT_EQ(::stat(big.c_str(), &st), 0);
  const uint64_t before = BytesReadBy(program.Pid());
  const auto outcome = Run(JobEnvelope("MoveFile", "qvn:MoveFileJob",
                                       "<Source xsi:type=\"entities:SourceMediaFile\" location=\"" + Windows(big) +
                                           "\" isGrowing=\"false\"/><Dest filenameCollisionPolicy=\"Increment\" "
                                           "path=\"C:\\e2e\\archive\\\" filename=\"big.mxf\"/>",
                                       NextId()));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_LE(BytesReadBy(program.Pid()) - before, 16u << 20);
  const fs::path moved = program.Mapped("C:\\e2e\\archive\\big.mxf");
  struct stat after {};
  ASSERT_EQ(::stat(moved.c_str(), &after), 0) << Report();
  EXPECT_EQ(after.st_ino, st.st_ino);
  fs::remove(moved);
}

TEST_F(ServerCase, DeleteMediaRemovesTheServerClip) {
  const fs::path source = Fixture("src.mxf", MakeD10, kFrames);
  ASSERT_TRUE(Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest::Clip(server.Ref(), "111A")})).Done())
      << Report();
  ASSERT_FALSE(ReadServerClip(server, "/Seq/000111A").essence.empty());
  const auto outcome = Run(JobEnvelope("DeleteMedia", "qvn:DeleteMediaJob", Source::Clip(server.Ref(), "111A").xml, NextId()));
  ASSERT_TRUE(outcome.Done()) << Report();
  EXPECT_EQ(outcome.jobType, "Delete");
  const auto r = qvn::testsupport::RunCommand({"curl", "-s", "--disable-epsv", "--max-time", "10",
                                              "ftp://ovx:ovx@127.0.0.1:" + std::to_string(server.Port()) + "/Seq/000111A.CLP"});
  EXPECT_NE(r.status, 0) << "the clip is still there";
}

// A Cancel stops a running copy: the copy ends failed, the cancel job done.
TEST_F(E2eCase, CancelStopsARunningCopy) {
  // The server stalls after 1 MB, so the copy is under way when the cancel comes.
  OvxServer slow(program.Scratch().Path() / "slow", {"--late-data", "1000000=4000"});
  const fs::path source = Fixture("long.mxf", MakeD10, 100);
  const int64_t copy = NextId();
  const SoapReply posted =
      program.PostJob(TransferEnvelope(copy, Source::File(Windows(source)), {Dest::Clip(slow.Ref(), "111A")}));
  ASSERT_FALSE(posted.IsFault()) << posted.body;
  ASSERT_TRUE(WaitForCommand(slow, "STOR", ".CLP")) << Report();
  const auto cancel = Run(JobEnvelope("Cancel", "qvn:CancelJob\" jobId=\"" + std::to_string(copy), "", NextId()));
  EXPECT_TRUE(cancel.Done()) << Report();
  EXPECT_EQ(cancel.jobType, "Cancel Job");
  const auto copied = WaitForJob(program, copy);
  ASSERT_TRUE(copied) << JobReport(program, copy);
  EXPECT_EQ(copied->status, "Failed") << copied->line;
  EXPECT_EQ(copied->jobType, "Copy");
}

// A remote Shutdown request (with the installation's security code) ends the
// program as an agreed exit.
TEST_F(E2eCase, RemoteShutdownEndsTheProgram) {
  qvn::platform::Registry reg;
  auto machine = reg.OpenKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(machine);
  const uint64_t code = machine->ReadQword("Shutdown Security Code", 0);
  ASSERT_NE(code, 0u);
  const SoapReply reply = program.PostConfig(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:c=\"http://www.vrksystems.example/XMLSchema/QvnConfig/\"><e:Body><c:Shutdown><c:SecurityCode>" +
      std::to_string(code) + "</c:SecurityCode></c:Shutdown></e:Body></e:Envelope>");
  EXPECT_NE(reply.body.find("ShutdownResponse"), std::string::npos) << reply.body;
  EXPECT_TRUE(WaitForText(program.MainLog(), "Quorvane ended")) << program.LogText();
  EXPECT_EQ(program.Stop(), 0);
}

}  // namespace

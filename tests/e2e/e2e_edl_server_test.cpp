// Server clips of the Ovx server simulator in the jobs' timelines and
// destinations: EDL backups of its clips, and a render into one of its clips
// when the server drops the control connection.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace qvn::e2e {
namespace {

namespace fs = std::filesystem;

// A clip of SERVER at LOCATION written by enc_dv as DVCPRO 50.
Dest Dvcpro50Clip(const ServerRef& server, const std::string& location) {
  Dest clip = Dest::Clip(server, location);
  const std::string sameAsSource = "<Format xsi:type=\"entities:FormatClipSameAsSource\"/>";
  clip.xml.replace(clip.xml.find(sameAsSource), sameAsSource.size(),
                   "<Format xsi:type=\"entities:FormatClipEncoderProfile\"><Profile><VrkEncoder><DllName>enc_dv.dll"
                   "</DllName><ChannelsOut>0 1</ChannelsOut><VType>DVCPro50</VType><VrkEncoderCfg><VType>DVCPro50"
                   "</VType></VrkEncoderCfg></VrkEncoder></Profile></Format>");
  return clip;
}

std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return all;
}

class ServerRenderCase : public E2eCase {
 protected:
  void SetUp() override {
    fs::create_directories(program.Root() / "plugins");
    fs::copy_file(QVN_ENC_DV, program.Root() / "plugins" / "enc_dv.so");
  }
};

// The server drops the render's connections (data reset, control closed
// unanswered) once 20 MB of the clip arrived: the job fails, the half clip is
// deleted over a connection of its own, and the same job run again (the
// server no longer drops) completes.
TEST_F(ServerRenderCase, DroppedControlConnectionMidRenderDeletesTheClipAndARunAgainCompletes) {
  constexpr int kFrames = 250;
  OvxServer server(program.Scratch().Path(), {"--abort-close-once", "20000000"});
  const fs::path source = Fixture("long.dv", MakeDv, kFrames);
  const auto job = [&] {
    return TransferEnvelope(NextId(), Source::File(Windows(source)), {Dvcpro50Clip(server.Ref(), "111A")});
  };
  const JobOutcome failed = Run(job());
  // The clip writer's failure, reported by its transcoding destination.
  EXPECT_EQ(failed.status, "Failed") << failed.line << Report();
  EXPECT_EQ(failed.statusCode, 6230) << failed.line << Report();
  const std::vector<std::string> first = server.Commands();
  // The clip written by the render's login, deleted by a later one.
  size_t logins = 0, storedAt = 0;
  std::vector<size_t> deletedAt;
  for (const std::string& c : first) {
    if (c.rfind("USER ", 0) == 0) ++logins;
    if (c.rfind("STOR ", 0) == 0 && c.find("000111A") != std::string::npos) storedAt = logins;
    if (c.rfind("DELE ", 0) == 0 && c.find("000111A") != std::string::npos) deletedAt.push_back(logins);
  }
  ASSERT_GT(storedAt, 0u) << Lines(first);
  ASSERT_FALSE(deletedAt.empty()) << Lines(first);
  for (size_t at : deletedAt) EXPECT_GT(at, storedAt) << Lines(first);
  for (const char* part : {"/Seq/000111A.XML", "/Seq/000111A.CLP"}) {
    const auto r = testsupport::RunCommand({"curl", "-s", "--disable-epsv", "--max-time", "10",
                                            "ftp://ovx:ovx@127.0.0.1:" + std::to_string(server.Port()) + part});
    EXPECT_NE(r.status, 0) << part << " is left on the server";
  }
  EXPECT_TRUE(FilesIn("C:\\e2e\\out").empty());

  const JobOutcome again = Run(job());
  ASSERT_TRUE(again.Done()) << again.line << Report();
  const ServerClip clip = ReadServerClip(server, "/Seq/000111A");
  EXPECT_EQ(clip.fields, 2 * kFrames) << clip.table;
  EXPECT_GE(clip.essence.size(), std::size_t{kFrames} * 288000u);
}

}  // namespace
}  // namespace qvn::e2e

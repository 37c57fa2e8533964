// A server-clip link as the media transcoder's source: the clip's metadata
// read whole from the server simulator and the connection attempts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/tests/OvxSimPeer.h"
#include "jobs/model/QvnJob.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"
#include "transcoder/transcoders/QvnTranscoders.h"

namespace qvn::transcoders::testing {
namespace {

using ovxtest::Count;
using ovxtest::OvxSim;

// The server's clip table record, with the in and out points after 6 KiB of
// other content: a reader that stops at 4096 bytes has no document.
std::string ServerClipRecord() {
  // The expected results follow from these numbers: the in point becomes 1800000 + 100 = 1800100,
  // the out point 1800000 + 600 = 1800600, and the duration 600 - 100 = 500.
  return "<?xml version=\"1.0\"?>\n<DADEVIVAVOD Version=\"12\"><OFFSETTC>1800000</OFFSETTC>"
         "<CLIPNAME>SERVERCLIP</CLIPNAME><!--" +
         std::string(6 * 1024, 'x') +
         "--><IN>100</IN><OUT>600</OUT><VIDEOFORMAT>36</VIDEOFORMAT></DADEVIVAVOD>\n";
}

// Clip number 111 and camera A have to match 000111A.XML, the name under which SimArgs puts the
// record on the simulator.
std::string LinkFile(uint16_t port, const std::string& login = "ovx", const std::string& password = "ovx") {
  return "<?xml version=\"1.0\"?><OvxLink><UmID>0A1B2C3D</UmID><IPAddress>127.0.0.1</IPAddress>"
         "<OvxNumber>1</OvxNumber><OvxGbe login=\"" +
         login + "\" password=\"" + password + "\" port=\"" + std::to_string(port) +
         "\"><Interface>127.0.0.1</Interface></OvxGbe><ClipNumber>111</ClipNumber><CameraId>A</CameraId></OvxLink>";
}

// The lambdas in options hold a pointer to the fixture, so the fixture has to outlive the
// transcoders made from them; the tests keep theirs in local variables.
class ServerClipLinkTest : public ::testing::Test {
 protected:
  ServerClipLinkTest() {
    dir.WriteFile("record.xml", ServerClipRecord());
    media.type = 110;
    media.duration = 1000;
    media.videoSystem = 3;
    // Answers for any path with the current value of media, so no real media file has to exist.
    options.describe = [this](const std::string&, XStatusInterface&, MediaDescription& out) {
      out = media;
      return true;
    };
    // The client comes from MakeJobServerClient; just its timings and echo probe are exchanged, so
    // login and transfer still run against the simulator.
    options.serverClient = [](QUORVANE_JOB& job) {
      std::unique_ptr<IQvnOvxFtpClient> client = MakeJobServerClient(job);
      client->SetTimings(ftptest::FastTimings());
      client->SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>());
      return client;
    };
    // Records the wait and returns at once, so a test can check the number and length of the waits
    // without spending the time.
    options.sleep = [this](uint32_t ms) { sleeps.push_back(ms); };
  }
  std::vector<std::string> SimArgs(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--put", "/Seq/000111A.XML=" + dir.FileString("record.xml")};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // Initialises a media transcoder over a link file to the simulator.
  std::unique_ptr<CQvnMediaTranscoder> InitializeOver(const OvxSim& sim) {
    QUORVANE_JOB& job = *jobHolder;
    dir.WriteFile("clip.xml", LinkFile(sim.Port()));
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(dir.FileString("clip.xml")));
    auto t = std::make_unique<CQvnMediaTranscoder>(options);
    // The return value is 0 even for the jobs that fail below; the failure shows in job.xStatus.
    EXPECT_EQ(t->Initialize(job, nullptr), 0);
    return t;
  }

  testsupport::TempDir dir;
  // Held by pointer so that a loop over cases can start each one with a fresh job and status.
  std::unique_ptr<QUORVANE_JOB> jobHolder = std::make_unique<QUORVANE_JOB>();
  MediaDescription media;
  MediaTranscoderOptions options;
  std::vector<uint32_t> sleeps;
};

TEST_F(ServerClipLinkTest, TheClipsMetadataIsReadWholeAndGivesTheClipLimits) {
  OvxSim sim(SimArgs());
  auto t = InitializeOver(sim);
  QUORVANE_JOB& job = *jobHolder;
  ASSERT_TRUE(job.xStatus.IsOk()) << job.xStatus.GetCode() << " " << job.xStatus.GetMessage();
  ASSERT_TRUE(job.metaDataHandler.HasClipInfo());
  const VrkMXFInfoEx& info = job.metaDataHandler.GetClipInfo();
  EXPECT_EQ(info.m_nIn, 100);
  EXPECT_EQ(info.m_nOut, 600);
  ASSERT_NE(info.GetClipInfo(), nullptr);
  EXPECT_STREQ(info.GetClipInfo()->m_szClipName, "SERVERCLIP");
  EXPECT_EQ(t->Media().tcIn, 1800100u);
  EXPECT_EQ(t->Media().tcOut, 1800600u);
  EXPECT_EQ(t->Media().duration, 500u);
  EXPECT_TRUE(sleeps.empty());
  const auto commands = sim.Commands();
  EXPECT_EQ(Count(commands, "CWD /Seq/"), 1u);
  EXPECT_EQ(Count(commands, "RETR 000111A.XML"), 1u);
}

TEST_F(ServerClipLinkTest, SixConnectionsHalfASecondApart) {
  struct Case {
    int busyLogins;
    bool loaded;
  };
  // With five busy answers the sixth login succeeds; with six the last attempt is refused as well
  // and the job fails.
  for (const Case c : {Case{5, true}, Case{6, false}}) {
    SCOPED_TRACE(c.busyLogins);
    jobHolder = std::make_unique<QUORVANE_JOB>();
    sleeps.clear();
    OvxSim sim(SimArgs({"--busy", std::to_string(c.busyLogins)}));
    auto t = InitializeOver(sim);
    QUORVANE_JOB& job = *jobHolder;
    // Six attempts have five gaps, so both cases wait 5 times 500 ms; no wait follows the last
    // attempt.
    EXPECT_EQ(sleeps, std::vector<uint32_t>(5, 500));
    EXPECT_EQ(Count(sim.Commands(), "PASS"), 6u);  // the last one logged in, or the sixth refused
    EXPECT_EQ(job.metaDataHandler.HasClipInfo(), c.loaded);
    EXPECT_EQ(job.xStatus.GetCode(), c.loaded ? XStatus_OK : XStatus_ServerConnectionFailed);
  }
}

TEST_F(ServerClipLinkTest, MetadataThatIsMissingOrTooLargeFailsTheJob) {
  struct Case {
    std::vector<std::string> args;
    XStatusCode code;
  };
  // The three codes tell apart a file one byte over the limit, a refused retrieval, and a file
  // within the limit that holds no usable record.
  const Case cases[] = {
      {{"--put-bytes", "/Seq/000111A.XML=" + std::to_string(kServerClipMetadataLimit + 1)}, XStatus_MetadataFileNotRead},
      {{"--retr-xml-refuse"}, XStatus_MetadataFileNotOpened},
      {{"--put-bytes", "/Seq/000111A.XML=5000"}, XStatus_MetadataNotReadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    jobHolder = std::make_unique<QUORVANE_JOB>();
    // The refusal case needs the good record in place, so that the refusal alone can cause the
    // error; the other two put their own content at the same path.
    OvxSim sim(c.args.front() == "--retr-xml-refuse" ? SimArgs(c.args) : c.args);
    auto t = InitializeOver(sim);
    QUORVANE_JOB& job = *jobHolder;
    EXPECT_EQ(job.xStatus.GetCode(), c.code);
    EXPECT_FALSE(job.metaDataHandler.HasClipInfo());
  }
}

}  // namespace
}  // namespace qvn::transcoders::testing

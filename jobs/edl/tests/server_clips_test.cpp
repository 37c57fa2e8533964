// Server clip information for the EDL handler read from the Ovx FTP server
// simulator over the processor's FTP context.
#include <gtest/gtest.h>

#include <algorithm>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/OvxSimPeer.h"
#include "jobs/edl/EDLServerClips.h"
#include "jobs/edl/tests/RecordingNle.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "testsupport/testsupport.h"

namespace {

using namespace handler_test;
using qvn::jobedl::CEDLElement;
using qvn::jobedl::SourceMedia;

struct Outcome {
  int first = -9, second = -9, missing = -9;
  int32_t in = -1;
  int32_t code = -1;
  std::string message;
};

// Adds two uses of one clip and one clip the server does not have.
class EdlFetchProcessor : public COvxGbJobProcessor {
 public:
  explicit EdlFetchProcessor(COvxGbJobHandler* h) : COvxGbJobProcessor(h) {}
  void DoProcessJob(QUORVANE_JOB* job) override {
    qvn::jobedl::testing::RecordingNle nle;
    job->Dests.front().nleProcessor = &nle;
    qvn::jobedl::ServerClipFetchOptions options;
    options.prepareClient = [](COvxFtpClientEx& client) {
      client.SetTimings(ftptest::FastTimings());
      client.SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>());
    };
    options.wait = [](qvn::platform::Event& e, uint32_t) { return e.Wait(1); };
    qvn::jobedl::FileAndServerMediaInfo source(qvn::jobedl::OvxServerClips(*this, options));
    qvn::jobedl::testing::CountingIds ids;
    COvxGbMetaProcEDLHandler handler(job, &nle, &source);
    handler.idGenerator = &ids;
    auto use = [&](const std::string& path, int32_t in) {
      CEDLElement clip;
      SourceMedia media;
      media.isOvxClip = true;
      media.path = path;
      media.name = path;
      media.usedIn = in;
      media.usedVideoLength = media.usedAudioLength = 10;
      clip.sourceMedias.push_back(media);
      clip.videoTrackCount = 1;
      return handler.AddSourceMedias(clip);
    };
    outcome.first = use(clipPath, 1000);
    outcome.second = use(clipPath, 1100);
    outcome.missing = use(missingPath, 0);
    if (!handler.sourceMedias.empty()) outcome.in = handler.sourceMedias.begin()->second.clipInfo.m_nIn;
    outcome.code = job->xStatus.GetCode();
    outcome.message = job->xStatus.GetMessage();
    job->Dests.front().nleProcessor = nullptr;
    FinishJob();
  }
  static inline std::string clipPath, missingPath;
  static inline Outcome outcome;
};

TEST(EdlServerClips, ClipTableReadOncePerMedia) {
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir;
  dir.WriteFile("table.xml",
                "<?xml version=\"1.0\"?><DADEVIVAVOD Version=\"12\"><IN>1000</IN><OUT>2000</OUT>"
                "<NUMCLIPQZL>12</NUMCLIPQZL><CAMERA>C</CAMERA></DADEVIVAVOD>");
  ovxtest::OvxSim sim({"--user", "ovx", "--password", "secretpw", "--put-bytes", "/clips/110A_X.MXF=1000", "--put", "/clips/110A_X.XML=" + dir.FileString("table.xml")});
  EdlFetchProcessor::clipPath = "ovx:secretpw@127.0.0.1:" + std::to_string(sim.Port()) + "/clips/110A_X.MXF";
  EdlFetchProcessor::missingPath = "ovx:secretpw@127.0.0.1:" + std::to_string(sim.Port()) + "/clips/999Z_X.MXF";
  RecordingObserver observer;
  RecordingInitiator initiator;
  JobProcessorTable processors;
  processors[QvnJobType::kEdlBackup] = [](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new EdlFetchProcessor(&h); };
  COvxGbJobHandler jobs(&observer, processors);
  initiator.SetHandler(&jobs);
  jobs.StartJobHandler();
  QUORVANE_JOB* job = initiator.NewJob();
  job->jobType = QvnJobType::kEdlBackup;
  job->edlBackupMode = 2;
  job->AddDestinationPath("/tmp/out/");
  ASSERT_EQ(jobs.AddJob(job), 0);
  ASSERT_TRUE(WaitUntil([&] { return initiator.Count() == 1; }));
  jobs.StopJobHandler();

  const Outcome& o = EdlFetchProcessor::outcome;
  EXPECT_EQ(0, o.first) << o.message;
  EXPECT_EQ(0, o.second) << o.message;
  EXPECT_EQ(2, o.missing);
  EXPECT_EQ(1000, o.in);
  EXPECT_EQ(6724, o.code) << o.message;
  EXPECT_EQ(std::string::npos, o.message.find("secretpw")) << o.message;
  const auto commands = sim.Commands();
  const auto tableReads = std::count_if(commands.begin(), commands.end(), [](const std::string& l) {
    return l.find("RETR") != std::string::npos && l.find("110A_X.XML") != std::string::npos;
  });
  EXPECT_EQ(1, tableReads);
}

}  // namespace

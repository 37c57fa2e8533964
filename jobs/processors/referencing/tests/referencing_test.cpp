// The referencing job through the real handler: an ffmpeg MXF file
// registered with recording editing-system processors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "jobs/handler/tests/HandlerFixture.h"
#include "mediavocab/clipinfo/VrkXmlSerializer.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/processors/referencing/ReferencingProcessor.h"
#include "jobs/processors/referencing/tests/RecordingNleProcessor.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using namespace handler_test;
using nle_test::NleLog;
using nle_test::RecordingNleProcessor;

// The suite renders one media file that its cases share, while each case gets its own handler, log
// and initiator. The handler's table is filled by AddReferencingProcessor alone.
class ReferencingJob : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = new qvn::testsupport::TempDir();
    s_media = s_dir->FileString("Interview_01.mxf");
    // 0.24 seconds at 25 pictures a second make a file of 6 frames, enough for the handler to open
    // and read.
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576:rate=25 -t 0.24 -c:v dvvideo -pix_fmt yuv422p -f mxf '" +
                             s_media + "'");
  }
  static void TearDownTestSuite() {
    delete s_dir;
    s_dir = nullptr;
  }

  void SetUp() override {
    JobProcessorTable table;
    AddReferencingProcessor(table);
    JobHandlerOptions options = handler_test::GeneratedIdOptions("REF");
    // A case that records the reports sets `notifications` before its job.
    options.makeNotificationHandler =
        [this](COvxGbJobHandler& h) -> std::unique_ptr<reporting::CJobNotificationHandler> {
      return notifications ? notifications(h) : nullptr;
    };
    handler = std::make_unique<COvxGbJobHandler>(&observer, table, std::move(options));
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
  }
  void TearDown() override {
    // The handler stops here, while the members it reaches by pointer still exist: the initiator
    // is declared after it and so would be destroyed first.
    handler->StopJobHandler();
  }

  QUORVANE_JOB* NewJob(const std::string& source) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kReferencing;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(source));
    return job;
  }
  // The returned pointer is for scripting the processor before AddJob, or for a hook during the
  // job. It must not be used once the job has finished, as the processor is deleted with it.
  RecordingNleProcessor* AddDest(QUORVANE_JOB& job, int32_t answer, bool compulsory) {
    QUORVANE_DESTINATION d;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(s_dir->FileString("")));
    d.bCompulsory = compulsory;
    auto* nle = new RecordingNleProcessor(log, answer);
    d.nleProcessor = nle;
    job.AddDestination(d);
    return nle;
  }
  static qvn::testsupport::TempDir* s_dir;
  static std::string s_media;
  // One log serves all destinations of a case, in the order in which they were asked.
  std::shared_ptr<NleLog> log = std::make_shared<NleLog>();
  RecordingObserver observer;
  reporting::CJobNotificationHandler::Maker notifications;
  std::unique_ptr<COvxGbJobHandler> handler;
  RecordingInitiator initiator;
};

qvn::testsupport::TempDir* ReferencingJob::s_dir = nullptr;
std::string ReferencingJob::s_media;

// Keeps the destinations' codes and messages when the job ends, before the
// initiator deletes it.
class KeepingInitiator : public RecordingInitiator {
 public:
  // The tests wait on the base class's Count, so the copies are taken before the base call; a test
  // that sees the count rise finds them filled.
  void ReportJobFinished(QUORVANE_JOB* job) override {
    {
      // The inner block gives up this lock before the base class runs.
      std::lock_guard l(m_mutex);
      destCodes.clear();
      destMessages.clear();
      for (const auto& d : job->Dests) {
        destCodes.push_back(d.xStatus.GetCode());
        destMessages.push_back(d.xStatus.GetMessage());
      }
      jobMessage = job->xStatus.GetMessage();
      ended = job->endedTime;
    }
    RecordingInitiator::ReportJobFinished(job);
  }
  std::vector<int> DestCodes() {
    std::lock_guard l(m_mutex);
    return destCodes;
  }
  std::vector<std::string> destMessages;
  std::string jobMessage;
  int64_t ended = 0;

 private:
  std::mutex m_mutex;
  std::vector<int> destCodes;
};

// Keeps the kinds of the reports the processors send.
class RecordingNotifications : public reporting::CJobNotificationHandler {
 public:
  explicit RecordingNotifications(std::shared_ptr<std::vector<int>> kinds) : m_kinds(std::move(kinds)) {}
  void SendReport(QUORVANE_JOB&, int kind, COvxGbJobHandler&) override { m_kinds->push_back(kind); }

 private:
  // Shared with the test, which can read the kinds after the reporter itself is gone.
  std::shared_ptr<std::vector<int>> m_kinds;
};

struct CompulsoryRow {
  bool secondCompulsory;
  // The code expected of the whole job when the second destination fails.
  int jobCode;
};

class ReferencingAnswers : public ReferencingJob, public ::testing::WithParamInterface<CompulsoryRow> {};

// The first destination succeeds and the second answers -1, which becomes code 6810 on that
// destination. If the second is optional the job ends with 1; if it is compulsory the job ends
// with the destination's 6810.
TEST_P(ReferencingAnswers, EachDestinationGetsTheFileAndAFailedAddClipTouchesOnlyItsDestination) {
  KeepingInitiator keep;
  keep.SetHandler(handler.get());
  QUORVANE_JOB* job = keep.NewJob();
  job->jobType = QvnJobType::kReferencing;
  job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(s_media));
  AddDest(*job, 0, true);
  AddDest(*job, -1, GetParam().secondCompulsory);
  // The id is read before AddJob, because the job may already be finished and deleted when that
  // call returns.
  const uint32_t id = job->jobId;
  ASSERT_EQ(handler->AddJob(job), 0);
  ASSERT_TRUE(WaitUntil([&] { return keep.Count() == 1; }));
  EXPECT_EQ(keep.CodeOf(id), GetParam().jobCode);
  const std::vector<int> codes = keep.DestCodes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[1], 6810);
  // The first destination's own code is checked only in the row where the failing one is optional.
  if (!GetParam().secondCompulsory) {
    EXPECT_EQ(codes[0], 0);
  }

  const auto calls = log->Calls();
  // Two entries prove that the failure did not keep a destination from being asked, nor cause a
  // second try.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& c : calls) {
    EXPECT_EQ(c.operation, "AddClip");
    EXPECT_EQ(c.index, -1);
    EXPECT_TRUE(c.fileName.empty());
    EXPECT_TRUE(c.mediaPath.empty());
    EXPECT_TRUE(c.metadataPath.empty());
    ASSERT_TRUE(c.hadClipInfo);
    // The destination's clip information names the existing file and
    // carries what the handler read from it.
    EXPECT_EQ(c.targetName, s_media);
    EXPECT_EQ(c.clipName, "Interview_01");
  }
  // The event comes once for the job, not once for each destination.
  EXPECT_EQ(observer.CountEvent(102), 1);
  EXPECT_GT(keep.ended, 0);
}

INSTANTIATE_TEST_SUITE_P(ByCompulsory, ReferencingAnswers,
                         ::testing::Values(CompulsoryRow{false, 1}, CompulsoryRow{true, 6810}),
                         [](const ::testing::TestParamInfo<CompulsoryRow>& info) {
                           // Becomes the suffix of the test name, so it may hold only letters and
                           // digits.
                           return std::string(info.param.secondCompulsory ? "SecondCompulsory" : "SecondOptional");
                         });

TEST_F(ReferencingJob, AThrownStatusGivesItsCodeAndTextToTheDestinationAndTheNextDestinationFollows) {
  KeepingInitiator keep;
  keep.SetHandler(handler.get());
  QUORVANE_JOB* job = keep.NewJob();
  job->jobType = QvnJobType::kReferencing;
  job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(s_media));
  RecordingNleProcessor* first = AddDest(*job, 0, false);
  // The scripted answer 0 does not count here, since AddClip throws before it gets to its return.
  first->thrown = NLEStatus(6840, "Avid workgroup refused the check-in");
  AddDest(*job, 0, false);
  ASSERT_EQ(handler->AddJob(job), 0);
  ASSERT_TRUE(WaitUntil([&] { return keep.Count() == 1; }));
  const std::vector<int> codes = keep.DestCodes();
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[0], 6840);
  // Searched for rather than compared whole, so the destination's message may carry more text
  // around the thrown one.
  EXPECT_NE(keep.destMessages[0].find("Avid workgroup refused the check-in"), std::string::npos);
  EXPECT_EQ(codes[1], 0);
  EXPECT_EQ(log->Calls().size(), 2u);
}

TEST_F(ReferencingJob, TheSourceSideFileOverridesWhatTheHandlerRead) {
  // The case works on a copy in a directory of its own; a side file beside the shared media would
  // change what the other cases read.
  qvn::testsupport::TempDir own;
  const std::string media = own.FileString("Take_7.mxf");
  std::filesystem::copy_file(s_media, media);
  VrkMXFInfoEx side;
  VrkMXFClipInfo clip;
  std::snprintf(clip.m_szClipName, sizeof clip.m_szClipName, "%s", "Final interview");
  side.AddClipInfo(clip);
  // The side file has the media file's base name and stands in the same directory: Take_7.vrk.xml
  // for Take_7.mxf.
  own.WriteFile("Take_7.vrk.xml", CVrkXmlSerializer::ToText(*CVrkXmlSerializer::Serialize(side, "", -1)));
  QUORVANE_JOB* job = NewJob(media);
  AddDest(*job, 0, true);
  const uint32_t id = job->jobId;
  ASSERT_EQ(handler->AddJob(job), 0);
  ASSERT_TRUE(WaitUntil([&] { return initiator.Count() == 1; }));
  EXPECT_EQ(initiator.CodeOf(id), 0);
  const auto calls = log->Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].clipName, "Final interview");
  // The side file sets a clip name but no target name, and the destination still gets the path of
  // the media.
  EXPECT_EQ(calls[0].targetName, media);
}

TEST_F(ReferencingJob, AFileNoHandlerOpensFailsWith4500AndIsStillReportedFinished) {
  auto kinds = std::make_shared<std::vector<int>>();
  notifications = [kinds](COvxGbJobHandler&) { return std::make_unique<RecordingNotifications>(kinds); };
  KeepingInitiator keep;
  keep.SetHandler(handler.get());
  QUORVANE_JOB* job = keep.NewJob();
  job->jobType = QvnJobType::kReferencing;
  job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(s_dir->FileString("missing.mxf")));
  AddDest(*job, 0, true);
  const uint32_t id = job->jobId;
  ASSERT_EQ(handler->AddJob(job), 0);
  ASSERT_TRUE(WaitUntil([&] { return keep.Count() == 1; }));
  EXPECT_EQ(keep.CodeOf(id), 4500);
  EXPECT_NE(keep.jobMessage.find("FAILED To Create Format Handler"), std::string::npos);
  // The job fails before a destination is asked, so the log stays empty.
  EXPECT_TRUE(log->Calls().empty());
  EXPECT_EQ(observer.CountEvent(102), 1);
  // The end report is the only one sent; no report of another kind precedes it.
  EXPECT_EQ(*kinds, std::vector<int>{reporting::CJobNotificationHandler::kEnd});
}

TEST_F(ReferencingJob, ACancelWhileRegisteringChangesNothing) {
  Gate gate;
  std::atomic<bool> inside{false};
  QUORVANE_JOB* job = NewJob(s_media);
  RecordingNleProcessor* nle = AddDest(*job, 0, true);
  COvxGbJobProcessor* processor = nullptr;
  // The hook holds the registration open and uses locals of the test by reference, so the test
  // must wait for the end of the job before it returns.
  nle->during = [&] {
    processor = job->processor;
    // Set after the pointer is stored: the test reads the pointer only once it has seen this flag.
    inside = true;
    gate.Wait(*processor);
  };
  const uint32_t id = job->jobId;
  ASSERT_EQ(handler->AddJob(job), 0);
  ASSERT_TRUE(WaitUntil([&] { return inside.load(); }));
  // The handler accepts the request with 0 although the processor's Cancel answers 1, and the job
  // goes on.
  EXPECT_EQ(handler->CancelJob(id), 0);
  // Checked while the gate is still closed, since the processor may be gone once the job finishes.
  EXPECT_FALSE(processor->IsCancelled());
  gate.Open();
  ASSERT_TRUE(WaitUntil([&] { return initiator.Count() == 1; }));
  EXPECT_EQ(initiator.CodeOf(id), 0);
}

}  // namespace

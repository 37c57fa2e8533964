// Editing-system destinations of a restore: the check-in made before the
// first media is written.
#include <filesystem>

#include "jobs/processors/referencing/tests/RecordingNleProcessor.h"
#include "transcoder/processors/restore/tests/RestoreFixture.h"

namespace {

using namespace restoretest;
using nle_test::NleCall;
using nle_test::NleLog;
using nle_test::RecordingNleProcessor;

// A six-frame D-10 source for rewraps to QuickTime.
struct RewrapRun : RestoreRun {
  RewrapRun() { qvn::testsupport::Ffmpeg(D10Args(6) + " '" + src + "'"); }
  // A rewrap to "clip.mov" in a folder NAME, referenced through NLE.
  int RunTo(const char* name, CVrkNLEProcessor* nle) {
    const std::string out = dir.FileString(name);
    std::filesystem::create_directories(out);
    return Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& j) {
      RestoreRun::AddFile(j, out, "clip", "mov");
      j.Dests.back().nleProcessor = nle;
    });
  }
  const std::string src = dir.FileString("d10.mxf");
};

TEST(RestoreNle, OnlyAnAdobeDestinationIsCheckedInBeforeWriting) {
  struct Case {
    const char* name;
    NleKind type;
    bool checkedIn;
  } cases[] = {{"adobe", NleKind::kAdobe, true}, {"avid", NleKind::kAvid, false}};
  RewrapRun run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<NleLog>();
    const int code = run.RunTo(c.name, new RecordingNleProcessor(log, 7, c.type));
    ASSERT_EQ(code, 0) << run.initiator.message;
    ASSERT_EQ(run.initiator.written.size(), 1u);
    const std::string written = run.initiator.written[0];
    EXPECT_TRUE(std::filesystem::exists(written)) << written;

    const std::vector<NleCall> calls = log->Calls();
    std::vector<NleCall> unfinished, finished;
    for (const NleCall& call : calls) {
      if (call.operation == "AddUnfinishedClip") unfinished.push_back(call);
      if (call.operation == "AddClip") finished.push_back(call);
    }
    if (!c.checkedIn) {
      EXPECT_TRUE(unfinished.empty());
      for (const NleCall& f : finished) EXPECT_EQ(f.index, -1);
      continue;
    }
    ASSERT_EQ(unfinished.size(), 1u);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().operation, "AddUnfinishedClip");
    EXPECT_EQ(unfinished[0].mediaPath, written);
    EXPECT_TRUE(unfinished[0].metadataPath.empty());
    // The index the check-in answered is the reference of the later check-ins.
    for (const NleCall& f : finished) EXPECT_EQ(f.index, 7);
  }
}

TEST(RestoreNle, AFormatTheEditingSystemRefusesFailsItsDestinationBeforeWriting) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"accepted", true}, {"refused", false}};
  RewrapRun run;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<NleLog>();
    LogCapture jobsLog("quorvane.jobs");
    auto* nle = new RecordingNleProcessor(log, 7, NleKind::kAdobe);
    nle->formatValid = c.valid;
    run.RunTo(c.name, nle);
    ASSERT_EQ(run.initiator.destCodes.size(), 1u);
    // Checked at set-up, with the handler's video data type (IMX 50 is 8).
    const bool logged = jobsLog.Text().find("cannot be referenced (video data type 8, code 21020)") != std::string::npos;
    if (c.valid) {
      EXPECT_EQ(run.initiator.destCodes[0], 0);
      EXPECT_FALSE(logged) << jobsLog.Text();
    } else {
      EXPECT_EQ(run.initiator.destCodes[0], 21020);
      EXPECT_TRUE(logged) << jobsLog.Text();
    }
  }
}

}  // namespace

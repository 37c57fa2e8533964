// A grab of a clip the server is still recording.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ftp/tests/FtpTestSupport.h"
#include "jobs/metadata/clipinfo/tests/LogCapture.h"
#include "jobs/processors/backup/blocknav/tests/ImxClip.h"
#include "jobs/processors/grabfield/tests/GrabFixture.h"
#include "transcoder/grabs/tests/GrabWriterTestSupport.h"

namespace {

using namespace grabtest;

// Serves a finished clip's blocks as a train and grabs one field from it. The waits are replaced
// by recorders, so the test checks the length asked for without spending the time.
TEST(TrainGrab, ATrainIsWaitedForOnceBeforeItsFieldIsRead) {
  ftptest::ScopedFtpFlags flags(true, true);
  // The maker is static state that outlives this test, so it is cleared again at the end.
  CVideoDecoderEx::SetMaker([](int32_t type) { return std::make_shared<grabstest::AdapterDecoderEx>(type); });
  qvn::testsupport::ScopedRoot root;
  backuptest::ServedImxClip clip(12);
  // The same blocks served as a train the server is still recording: its
  // clip table has clip number 0.
  std::string side = qvn::testsupport::ReadFile(clip.dir.File("side.xml"));
  const size_t number = side.find("<NUMCLIPQZL>12</NUMCLIPQZL>");
  ASSERT_NE(number, std::string::npos);
  // 27 is the length of the text found: 12 for the opening tag, 2 for the digits and 13 for the
  // closing tag.
  side.replace(number, 27, "<NUMCLIPQZL>0</NUMCLIPQZL>");
  clip.dir.WriteFile("train.xml", side);
  ovxtest::OvxSim train({"--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
                         "/clips/000000A_NEWS.TRN=" + clip.dir.FileString("blocks") + ",visible=1,seq=0", "--put",
                         "/clips/000000A_NEWS.XML=" + clip.dir.FileString("train.xml")});
  // Shared, so that the copy captured by the lambda and the test see the same list.
  auto sleeps = std::make_shared<std::vector<uint32_t>>();
  GrabFieldOptions options;
  options.clientSettings = [] {
    OvxJobSettings s;
    s.retryCount = 1;
    s.retryTimeoutMs = 1;
    return s;
  };
  options.prepareClient = [](COvxFtpClientEx& c) {
    c.SetTimings(ftptest::FastTimings());
    c.SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>());
  };
  // Waits 1 ms whatever length the processor asks for.
  options.wait = [](qvn::platform::Event& e, uint32_t) { return e.Wait(1); };
  options.trainSleep = [sleeps](uint32_t ms) { sleeps->push_back(ms); };
  GrabRun run(options);
  run.Run("ftp://" + train.Server() + "/clips/000000A_NEWS.TRN", [&](QUORVANE_JOB& j) {
    j.bSrcIsTrain = true;
    j.Job_Src_FieldTC.SetFieldCount(QvnJob::Timecode::kShortIn);
    GrabRun::AddDest(j, run.out, "train", "jpg");
  });
  // One wait, bounded to 5 s, before anything is read.
  ASSERT_EQ(sleeps->size(), 1u);
  // The check above ends the test on an empty list, on which front() would be undefined.
  EXPECT_GT(sleeps->front(), 0u);
  EXPECT_LE(sleeps->front(), 5000u);
  CVideoDecoderEx::SetMaker({});
}

}  // namespace

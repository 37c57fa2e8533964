// Rewrap and Copy jobs of media files to files.
#include <filesystem>

#include "jobs/processors/restore/tests/RestoreFixture.h"

namespace {

using namespace restoretest;

TEST(RestoreFileToFile, D10MxfRewrappedToQuickTimeKeepsEveryPicture) {
  RestoreRun run;
  LogCapture log("quorvane.jobs.restore");
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(12) + " '" + src + "'");
  const std::string out = run.dir.FileString("out");
  // The destination directory is made before the job runs.
  std::filesystem::create_directories(out);
  const int code = run.Run(kJobRewrap, src, [&](QUORVANE_JOB& job) { RestoreRun::AddFile(job, out, "rewrapped", "mov"); });
  ASSERT_EQ(code, 0) << run.initiator.message;
  ASSERT_EQ(run.initiator.written.size(), 1u);
  const std::string mov = run.initiator.written[0];
  EXPECT_EQ(std::filesystem::path(mov).extension(), ".mov") << mov;
  const auto want = FrameMd5s(src);
  // The count is checked first, so two empty lists cannot pass as equal.
  ASSERT_EQ(want.size(), 12u);
  EXPECT_EQ(FrameMd5s(mov), want);
  // The codec is still MPEG-2 in the new wrapper, which together with the equal checksums shows
  // that the pictures were carried over unchanged.
  EXPECT_EQ(Probe(mov, "stream=codec_name"), "mpeg2video");
  EXPECT_EQ(run.observer.CountEvent(102), 1);
  // The log line starts with the job's id in brackets and gives the same 12 frames.
  EXPECT_NE(log.Text().find("[" + std::to_string(run.lastId) + "] 12 Frames Written"), std::string::npos) << log.Text();
}

}  // namespace

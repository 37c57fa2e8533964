// Rewrap and Copy jobs of media files to files.
#include <filesystem>

#include "mxfmeta/native/VrkMXFReader.h"

#include "transcoder/processors/restore/tests/RestoreFixture.h"

namespace {

using namespace restoretest;

TEST(RestoreFileToFile, D10MxfRewrappedToQuickTimeKeepsEveryPicture) {
  RestoreRun run;
  LogCapture log("quorvane.jobs.restore");
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(12) + " '" + src + "'");
  const std::string out = run.dir.FileString("out");
  std::filesystem::create_directories(out);
  const int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& job) { RestoreRun::AddFile(job, out, "rewrapped", "mov"); });
  ASSERT_EQ(code, 0) << run.initiator.message;
  ASSERT_EQ(run.initiator.written.size(), 1u);
  const std::string mov = run.initiator.written[0];
  EXPECT_EQ(std::filesystem::path(mov).extension(), ".mov") << mov;
  const auto want = FrameMd5s(src);
  ASSERT_EQ(want.size(), 12u);
  EXPECT_EQ(FrameMd5s(mov), want);
  EXPECT_EQ(Probe(mov, "stream=codec_name"), "mpeg2video");
  EXPECT_EQ(run.observer.CountEvent(102), 1);
  EXPECT_NE(log.Text().find("[" + std::to_string(run.lastId) + "] 12 Frames Written"), std::string::npos) << log.Text();
}

}  // namespace

namespace {

using namespace restoretest;

// A rewrap to a named wrapper writes that wrapper, whatever its extension
// says: Vrk MXF is the maker's block file, not an OP1a file.
TEST(RestoreFileToFile, RewrapToVrkMxfWritesTheBlockFile) {
  RestoreRun run;
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(6) + " '" + src + "'");
  const std::string out = run.dir.FileString("out");
  std::filesystem::create_directories(out);
  const int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& job) {
    RestoreRun::AddFile(job, out, "vrk", "mxf");
    job.Dests.back().fileSettings.targetFormat = qvn::media::WrapperType::kVrkMxf;
  });
  ASSERT_EQ(code, 0) << run.initiator.message;
  ASSERT_EQ(run.initiator.written.size(), 1u);
  VrkMXFReader reader;
  ASSERT_EQ(reader.Open(run.initiator.written[0].c_str()), 0u) << run.initiator.written[0];
  VrkMXFInfo back;
  EXPECT_EQ(reader.GetInfo(back), 0u);
}

// A rewrap to WAV writes a file per channel group: the destination's path,
// which the status line and the reports show, is a file that was written.
TEST(RestoreFileToFile, RewrapToWavNamesAFileWritten) {
  RestoreRun run;
  const std::string src = run.dir.FileString("d10.mxf");
  qvn::testsupport::Ffmpeg(D10Args(6) + " '" + src + "'");
  const std::string out = run.dir.FileString("out");
  std::filesystem::create_directories(out);
  const int code = run.Run(QvnJobType::kRewrap, src, [&](QUORVANE_JOB& job) {
    RestoreRun::AddFile(job, out, "sound", "wav");
    job.Dests.back().fileSettings.targetFormat = qvn::media::WrapperType::kWav;
  });
  ASSERT_EQ(code, 0) << run.initiator.message;
  std::vector<std::string> wavs;
  for (const auto& e : std::filesystem::directory_iterator(out)) wavs.push_back(e.path().filename().string());
  ASSERT_FALSE(wavs.empty());
  ASSERT_EQ(run.initiator.written.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(run.initiator.written[0]))
      << run.initiator.written[0] << " is not among the files written: " << ::testing::PrintToString(wavs);
}

}  // namespace

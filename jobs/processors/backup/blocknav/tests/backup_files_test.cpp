// Backups of a served IMX clip to files through the real job handler: the
// pictures of the written files decode to the source's.
#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/processors/backup/blocknav/tests/BackupRun.h"

namespace {

using namespace backuptest;

std::string OnlyFile(const std::filesystem::path& folder, const std::string& ext) {
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ext) {
      EXPECT_TRUE(found.empty()) << "two files " << found << " and " << e.path();
      found = e.path().string();
    }
  return found;
}

TEST(BackupToFiles, WholeClipToOp1aMxfAndQuickTimeKeepsEveryFrame) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(12);
  ASSERT_GE(clip.blockCount, 2u) << "a clip of several blocks";
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  BackupRun::AddFile(*job, out.Path().string() + "/", "mxfclip", 14, "mxf");
  BackupRun::AddFile(*job, out.Path().string() + "/", "movclip", 2, "mov");
  ASSERT_EQ(run.Run(job), 0);

  const std::vector<std::string> source = FrameMd5s(clip.reference);
  ASSERT_EQ(source.size(), 12u);
  const std::string mxf = OnlyFile(out.Path(), ".mxf");
  const std::string mov = OnlyFile(out.Path(), ".mov");
  ASSERT_FALSE(mxf.empty());
  ASSERT_FALSE(mov.empty());
  EXPECT_EQ(FrameMd5s(mxf), source);
  EXPECT_EQ(FrameMd5s(mov), source);
  EXPECT_EQ(run.observer.CountEvent(100), 1);
  EXPECT_EQ(run.observer.CountEvent(102), 1);
}

}  // namespace

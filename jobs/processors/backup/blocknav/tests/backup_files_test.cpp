// Backups of a served IMX clip to files through the real job handler: the
// pictures of the written files decode to the source's.
#include <gtest/gtest.h>

#include <filesystem>

#include "jobs/processors/backup/blocknav/tests/BackupRun.h"

namespace {

using namespace backuptest;

// Gives the path of the file with this extension, or an empty string if there is none; a second
// match fails the test.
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
  // Makes sure the pictures cross a block boundary, which a clip fitting one block would not
  // exercise.
  ASSERT_GE(clip.blockCount, 2u) << "a clip of several blocks";
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  BackupRun::AddFile(*job, out.Path().string() + "/", "mxfclip", 14, "mxf");
  BackupRun::AddFile(*job, out.Path().string() + "/", "movclip", 2, "mov");
  ASSERT_EQ(run.Run(job), 0);

  const std::vector<std::string> source = FrameMd5s(clip.reference);
  // Pins the reference to 12 hashes first, as otherwise two empty lists would compare as equal.
  ASSERT_EQ(source.size(), 12u);
  const std::string mxf = OnlyFile(out.Path(), ".mxf");
  const std::string mov = OnlyFile(out.Path(), ".mov");
  ASSERT_FALSE(mxf.empty());
  ASSERT_FALSE(mov.empty());
  EXPECT_EQ(FrameMd5s(mxf), source);
  EXPECT_EQ(FrameMd5s(mov), source);
  // Two destinations still make one job, so events 100 and 102 are each reported once.
  EXPECT_EQ(run.observer.CountEvent(100), 1);
  EXPECT_EQ(run.observer.CountEvent(102), 1);
}

}  // namespace

namespace {

using namespace backuptest;

bool Exists(const TempDir& dir, const std::string& name) { return std::filesystem::exists(dir.File(name)); }

TEST(BackupFaults, BrokenTransferFailsKeepingOnlyWhatIsAskedAndTheSameJobThenCompletes) {
  qvn::testsupport::ScopedRoot root;
  // The first transfer breaks inside the second block.
  ServedImxClip clip(24, {"--block-drop-after", "3000000"});
  // With a third block still to come, the break in the second one leaves a real part of the clip
  // unread.
  ASSERT_GE(clip.blockCount, 3u);
  BackupRun run;
  TempDir out;
  // Builds the same job twice under different file names, so that files of the first run cannot be
  // taken for results of the second. The two destinations differ in bKeepPartial alone, which
  // makes that flag the reason one file stays and the other goes.
  auto job = [&](const std::string& suffix) {
    QUORVANE_JOB* j = run.NewJob(clip.Url());
    BackupRun::AddFile(*j, out.Path().string() + "/", "dropped" + suffix, 14, "mxf");
    BackupRun::AddFile(*j, out.Path().string() + "/", "kept" + suffix, 14, "mxf").bKeepPartial = true;
    return j;
  };
  QUORVANE_JOB* first = job("1");
  const uint32_t firstId = first->jobId;
  const int code = run.Run(first);
  // The break may surface as either of two error codes, and both count as the expected failure.
  EXPECT_TRUE(code == 5605 || code == 5427) << code << " " << run.initiator.MessageOf(firstId);
  EXPECT_FALSE(Exists(out, "dropped1.mxf")) << "a failed destination without keep leaves no file";
  ASSERT_TRUE(Exists(out, "kept1.mxf"));
  const std::vector<std::string> source = FrameMd5s(clip.reference);
  const std::vector<std::string> kept = FrameMd5s(out.FileString("kept1.mxf"));
  EXPECT_LT(kept.size(), source.size());
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), source.begin())) << "the kept frames are the first ones";

  // The simulator breaks just the first transfer, so the repeated job has to deliver the complete
  // clip to both files.
  ASSERT_EQ(run.Run(job("2")), 0);
  EXPECT_EQ(FrameMd5s(out.FileString("dropped2.mxf")), source);
  EXPECT_EQ(FrameMd5s(out.FileString("kept2.mxf")), source);
}

TEST(BackupFaults, BadBlocksAreReadAgainFromTheFieldExpected) {
  qvn::testsupport::ScopedRoot root;
  // A block of another clip after the first block of every transfer.
  ServedImxClip other(2);
  ServedImxClip clip(24, {"--alien-block", other.dir.FileString("blocks/b0000.blk") + ",1,1,0"});
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
  ASSERT_EQ(run.Run(job), 0);
  // Equal hash lists show that the foreign block left no frame behind and that reopening neither
  // lost nor repeated one.
  EXPECT_EQ(FrameMd5s(out.FileString("clip.mxf")), FrameMd5s(clip.reference));
  size_t retrs = 0;
  // Counts the openings of the clip file; fetching the XML side file is a RETR as well and is left
  // out.
  for (const auto& l : clip.sim->Commands()) retrs += l.rfind("RETR ", 0) == 0 && l.find(".XML") == std::string::npos;
  // A transfer yields one good block before the bad one, so the clip advances a block per opening:
  // 4 blocks need at least 3 openings.
  EXPECT_GE(retrs, clip.blockCount - 1) << "one reopening per bad block";
}

TEST(BackupFaults, CancelEndsTheJobWith10AfterTheEndSteps) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(30);
  // Several blocks have to be left when the cancel arrives, or the job could finish before
  // noticing it.
  ASSERT_GE(clip.blockCount, 4u);
  BackupRun run;
  // Cancelling from inside event 100 ties the cancel to a fixed point of the job and not to
  // timing.
  run.observer.onEvent = [&](QUORVANE_JOB& job, int32_t code) {
    if (code == 100) run.handler->CancelJob(job.jobId);
  };
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  const uint32_t id = job->jobId;
  BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
  EXPECT_EQ(run.Run(job), 10);
  EXPECT_NE(run.initiator.MessageOf(id).find("Cancel event received, job was canceled by user"), std::string::npos)
      << run.initiator.MessageOf(id);
  // Event 102 is still reported after a cancel, which shows that the end steps ran.
  EXPECT_EQ(run.observer.CountEvent(102), 1);
  // The destination did not ask to keep partial files, so the cancelled one must be gone.
  EXPECT_FALSE(Exists(out, "clip.mxf"));
}

}  // namespace

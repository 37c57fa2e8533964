// A backup of a train: a clip the server is still recording, whose blocks
// appear while the backup reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ftp/VrkFtpClient.h"
#include "ftp/tests/FtpTestSupport.h"
#include "transcoder/processors/backup/blocknav/tests/BackupRun.h"

namespace {

using namespace backuptest;

using ovxtest::SimCommand;

// The clip's blocks served as "/clips/110A_NEWS.TRN", VISIBLE of them
// recorded so far.
std::vector<std::string> TrainArgs(const ServedImxClip& clip, int visible) {
  return {"--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12", "--block-clip",
          "/clips/110A_NEWS.TRN=" + clip.dir.FileString("blocks") + ",visible=" + std::to_string(visible) + ",seq=5",
          "--put", "/clips/110A_NEWS.XML=" + clip.dir.FileString("side.xml")};
}

TEST(BackupTrain, AGrowingTrainIsReadAsItsBlocksAppear) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(24);
  ASSERT_GE(clip.blockCount, 3u);
  // The same blocks served as a train showing only its first block so far.
  ovxtest::OvxSim train(TrainArgs(clip, 1));
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob("ftp://" + train.Server() + "/clips/110A_NEWS.TRN");
  BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
  const int code = run.Run(job, [&](uint32_t) {
    // The recording goes on one block at a time, then stops.
    for (size_t b = 1; b < clip.blockCount; ++b) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      SimCommand(train, "SITE SIMGROW 110A_NEWS.TRN 1");
    }
    SimCommand(train, "SITE SIMSTOP 110A_NEWS.TRN");
  });
  ASSERT_EQ(code, 0);
  EXPECT_EQ(FrameMd5s(out.FileString("clip.mxf")), FrameMd5s(clip.reference));
  // Reading began while the train was still growing, not after it stopped.
  const std::vector<std::string> commands = train.Commands();
  size_t firstRetr = commands.size(), stop = commands.size();
  for (size_t i = 0; i < commands.size(); ++i) {
    if (firstRetr == commands.size() && commands[i].rfind("RETR ", 0) == 0 && commands[i].find(".TRN") != std::string::npos)
      firstRetr = i;
    if (commands[i].rfind("SITE SIMSTOP", 0) == 0) stop = i;
  }
  ASSERT_LT(stop, commands.size());
  EXPECT_LT(firstRetr, stop);
}

TEST(BackupTrain, StopNowEndsAGrowingTrainAtWhatTheServerHasRecorded) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(24);
  ASSERT_GE(clip.blockCount, 3u);
  // Two blocks recorded so far; the train never stops by itself here.
  ovxtest::OvxSim train(TrainArgs(clip, 2));
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob("ftp://" + train.Server() + "/clips/110A_NEWS.TRN");
  const uint32_t backupId = job->jobId;
  BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
  int updateCode = -999;
  run.observer.onEvent = [&](QUORVANE_JOB& j, int32_t code) {
    if (j.jobId != backupId || code != 100) return;
    QUORVANE_JOB* update = run.initiator.NewJob();
    update->jobType = QvnJobType::kUpdate;
    update->AddDestinationPath(std::to_string(backupId));
    update->ShortOut().SetFieldCount(-2);  // stop now
    const uint32_t id = update->jobId;
    EXPECT_EQ(run.handler->AddJob(update), 0);
    EXPECT_TRUE(handler_test::WaitUntil([&] { return run.initiator.CodeOf(id) != -999; }));
    updateCode = run.initiator.CodeOf(id);
  };
  ASSERT_EQ(run.Run(job), 0);
  EXPECT_EQ(updateCode, 0);
  // The recorded end: the two visible blocks, a whole prefix of the clip.
  const std::vector<std::string> source = FrameMd5s(clip.reference);
  const std::vector<std::string> written = FrameMd5s(out.FileString("clip.mxf"));
  ASSERT_FALSE(written.empty());
  ASSERT_LT(written.size(), source.size());
  EXPECT_EQ(written, std::vector<std::string>(source.begin(), source.begin() + static_cast<long>(written.size())));
  size_t retrs = 0;
  for (const auto& l : train.Commands()) retrs += l.rfind("RETR ", 0) == 0 && l.find(".TRN") != std::string::npos;
  EXPECT_EQ(retrs, 1u);
}

TEST(BackupTrain, AnUpdatedOutEndsTheBackupOfAGrowingTrainThere) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(24);
  ASSERT_GE(clip.blockCount, 3u);
  // One block recorded so far; the recording goes on and never stops here.
  ovxtest::OvxSim train(TrainArgs(clip, 1));
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob("ftp://" + train.Server() + "/clips/110A_NEWS.TRN");
  // The job's range starts at the clip's first field; its end is open.
  job->ProtectIn().SetFieldCount(kFirstField);
  job->ShortIn().SetFieldCount(kFirstField);
  const uint32_t backupId = job->jobId;
  BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
  int updateCode = -999;
  // Once the first block is written, a new OUT at field 1030 from the Update's own thread.
  run.observer.onEvent = [&](QUORVANE_JOB& j, int32_t code) {
    if (j.jobId != backupId || code != 100) return;
    QUORVANE_JOB* update = run.initiator.NewJob();
    update->jobType = QvnJobType::kUpdate;
    update->AddDestinationPath(std::to_string(backupId));
    update->ShortOut().SetFieldCount(static_cast<int32_t>(kFirstField + 30));
    const uint32_t id = update->jobId;
    EXPECT_EQ(run.handler->AddJob(update), 0);
    EXPECT_TRUE(handler_test::WaitUntil([&] { return run.initiator.CodeOf(id) != -999; }));
    updateCode = run.initiator.CodeOf(id);
  };
  const int code = run.Run(job, [&](uint32_t) {
    for (size_t b = 1; b < clip.blockCount; ++b) {
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      SimCommand(train, "SITE SIMGROW 110A_NEWS.TRN 1");
    }
  });
  ASSERT_EQ(code, 0) << run.initiator.MessageOf(backupId);
  EXPECT_EQ(updateCode, 0);
  const std::vector<std::string> source = FrameMd5s(clip.reference);
  EXPECT_EQ(FrameMd5s(out.FileString("clip.mxf")), std::vector<std::string>(source.begin(), source.begin() + 15));
}

}  // namespace

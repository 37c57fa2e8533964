// Backups of a served IMX clip to files through the real job handler: the
// pictures of the written files decode to the source's.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <new>
#include <thread>

#include "mxfmeta/native/VrkMXFBlockReader.h"
#include "mxfmeta/native/VrkMXFReader.h"
#include "testsupport/RequestPaths.h"

#include "transcoder/processors/backup/blocknav/tests/BackupRun.h"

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

// How many of the pictures a Vrk MXF file holds whole, in their order, and
// its field range from the first and last blocks.
size_t PicturesInOrder(const std::string& path, const std::vector<Bytes>& pictures) {
  const std::string file = qvn::testsupport::ReadFile(path);
  size_t at = 0, found = 0;
  for (const Bytes& p : pictures) {
    const auto it = std::search(file.begin() + static_cast<std::ptrdiff_t>(at), file.end(), p.begin(), p.end(),
                                [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
    if (it == file.end()) break;
    at = static_cast<size_t>(it - file.begin()) + p.size();
    ++found;
  }
  return found;
}

std::pair<uint32_t, uint32_t> VrkMxfFieldRange(const std::string& path) {
  VrkMXFReader reader;
  if (reader.Open(path.c_str()) != 0) return {0, 0};
  uint32_t first = 0, end = 0, f = 0, e = 0;
  for (uint32_t b = 0; reader.ReadBlock(b) == 0; ++b) {
    reader.GetBlockReader()->GetFieldRange(&f, &e);
    if (b == 0) first = f;
    end = e;
  }
  reader.Close();
  return {first, end};
}

TEST(BackupToFiles, WholeClipToOp1aMxfQuickTimeAndVrkMxfKeepsEveryFrame) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(12);
  ASSERT_GE(clip.blockCount, 2u) << "a clip of several blocks";
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  BackupRun::AddFile(*job, out.Path().string() + "/", "mxfclip", 14, "mxf");
  BackupRun::AddFile(*job, out.Path().string() + "/", "movclip", 2, "mov");
  TempDir vrk;
  BackupRun::AddFile(*job, vrk.Path().string() + "/", "vrkclip", 3, "mxf");
  ASSERT_EQ(run.Run(job), 0);

  const std::vector<std::string> source = FrameMd5s(clip.reference);
  ASSERT_EQ(source.size(), 12u);
  const std::string mxf = OnlyFile(out.Path(), ".mxf");
  const std::string mov = OnlyFile(out.Path(), ".mov");
  ASSERT_FALSE(mxf.empty());
  ASSERT_FALSE(mov.empty());
  EXPECT_EQ(FrameMd5s(mxf), source);
  EXPECT_EQ(FrameMd5s(mov), source);
  const auto pictures = serverframes::SplitPictures(serverframes::ReadBytes(clip.reference));
  EXPECT_EQ(PicturesInOrder(vrk.FileString("vrkclip.mxf"), pictures), pictures.size());
  EXPECT_EQ(VrkMxfFieldRange(vrk.FileString("vrkclip.mxf")), std::make_pair(kFirstField, kFirstField + 24));
  EXPECT_EQ(run.observer.CountEvent(100), 1);
  EXPECT_EQ(run.observer.CountEvent(102), 1);
}

}  // namespace

namespace {

using namespace backuptest;

bool Exists(const TempDir& dir, const std::string& name) { return std::filesystem::exists(dir.File(name)); }

TEST(BackupFaults, BrokenTransferFailsKeepingOnlyWhatIsAskedAndTheSameJobThenCompletes) {
  struct Case {
    const char* name;
    // The job waits once the transfer is open, so that the server has sent
    // its data and its error reply before the job reads either.
    bool replyFirst;
  };
  for (const Case c : {Case{"data read as it comes", false}, Case{"the error reply read before the data", true}}) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::ScopedRoot root;
    // The first transfer breaks inside the second block.
    ServedImxClip clip(24, {"--block-drop-after", "3000000"});
    ASSERT_GE(clip.blockCount, 3u);
    BackupProcessorOptions options = TestOptions();
    if (c.replyFirst)
      options.makeNavigator = [](qvn::media::OvxVideoCodec codec, int32_t offset) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return QvnBackup::MakeBlockNavigator(codec, offset);
      };
    BackupRun run(options);
    TempDir out;
    auto job = [&](const std::string& suffix) {
      QUORVANE_JOB* j = run.NewJob(clip.Url());
      BackupRun::AddFile(*j, out.Path().string() + "/", "dropped" + suffix, 14, "mxf");
      BackupRun::AddFile(*j, out.Path().string() + "/", "kept" + suffix, 14, "mxf").bKeepPartial = true;
      return j;
    };
    QUORVANE_JOB* first = job("1");
    const uint32_t firstId = first->jobId;
    const int code = run.Run(first);
    EXPECT_TRUE(code == 5605 || code == 5427) << code << " " << run.initiator.MessageOf(firstId);
    EXPECT_FALSE(Exists(out, "dropped1.mxf")) << "a failed destination without keep leaves no file";
    ASSERT_TRUE(Exists(out, "kept1.mxf")) << run.initiator.MessageOf(firstId);
    const std::vector<std::string> source = FrameMd5s(clip.reference);
    const std::vector<std::string> kept = FrameMd5s(out.FileString("kept1.mxf"));
    EXPECT_GT(kept.size(), 0u) << "the first block's frames are kept";
    EXPECT_LT(kept.size(), source.size());
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), source.begin())) << "the kept frames are the first ones";

    ASSERT_EQ(run.Run(job("2")), 0);
    EXPECT_EQ(FrameMd5s(out.FileString("dropped2.mxf")), source);
    EXPECT_EQ(FrameMd5s(out.FileString("kept2.mxf")), source);
  }
}

TEST(BackupFaults, AServerKilledDuringTheBackupFailsTheJob) {
  qvn::testsupport::ScopedRoot root;
  // The server holds the clip's data inside its third block, so that the
  // kill (at event 100, once two blocks are read) comes while the backup
  // reads: held any earlier, the backup's read times out before it.
  ServedImxClip clip(30, {"--hold-data", "5000000"});
  ASSERT_GE(clip.blockCount, 3u);
  BackupRun run;
  run.observer.onEvent = [&](QUORVANE_JOB&, int32_t code) {
    if (code == 100) clip.sim->Kill();
  };
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
  const int code = run.Run(job);
  EXPECT_TRUE(code == 5605 || code == 5427) << code;
  EXPECT_FALSE(Exists(out, "clip.mxf"));
}

// A server whose data connection stops sending (and stays) fails the backup
// as a stalled transfer naming the wait, not as a clip it lacks.
TEST(BackupFaults, ADataConnectionThatSendsNothingFailsAsATimeout) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(30, {"--hold-data", "1000000"});
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  const uint32_t id = job->jobId;
  BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
  EXPECT_EQ(run.Run(job), 5615) << run.initiator.MessageOf(id);
  EXPECT_NE(run.initiator.MessageOf(id).find(" sent nothing within 5000 ms"), std::string::npos)
      << run.initiator.MessageOf(id);
  EXPECT_FALSE(Exists(out, "clip.mxf"));
}

TEST(BackupFaults, NoBlockBufferFailsTheJobWith4050) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(4);
  // A pool whose memory is exhausted.
  CBlockPool pool([](std::size_t) -> std::unique_ptr<uint8_t[]> { throw std::bad_alloc(); });
  BackupProcessorOptions options = TestOptions();
  options.blockPool = &pool;
  BackupRun run(options);
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  const uint32_t id = job->jobId;
  BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
  EXPECT_EQ(run.Run(job), 4050);
  EXPECT_NE(run.initiator.MessageOf(id).find("Memory allocation failed !"), std::string::npos) << run.initiator.MessageOf(id);
  EXPECT_EQ(run.observer.CountEvent(102), 1);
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
  EXPECT_EQ(FrameMd5s(out.FileString("clip.mxf")), FrameMd5s(clip.reference));
  size_t retrs = 0;
  for (const auto& l : clip.sim->Commands()) retrs += l.rfind("RETR ", 0) == 0 && l.find(".XML") == std::string::npos;
  EXPECT_GE(retrs, clip.blockCount - 1) << "one reopening per bad block";
}

TEST(BackupFaults, NineBadBlocksInARowRecoverTheTenthFailsTheJobWith5605) {
  struct Case {
    const char* name;
    const char* alienTransfers;  // transfers that open with a block of another clip
    int32_t result;
  };
  const Case cases[] = {{"nine bad blocks", "9", 0}, {"every block bad", nullptr, 5605}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::ScopedRoot root;
    // Each bad transfer opens with the first block of an identical clip: in
    // the first transfer it stands for the clip's own first block, whose
    // repeat is then out of place, and every reopening gets it again first.
    ServedImxClip other(24);
    std::vector<std::string> args = {"--alien-block", other.dir.FileString("blocks/b0000.blk") + ",0,1,0"};
    if (c.alienTransfers) args.insert(args.end(), {"--alien-transfers", c.alienTransfers});
    ServedImxClip clip(24, args);
    BackupRun run;
    TempDir out;
    QUORVANE_JOB* job = run.NewJob(clip.Url());
    const uint32_t id = job->jobId;
    BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
    EXPECT_EQ(run.Run(job), c.result) << run.initiator.MessageOf(id);
    size_t retrs = 0;
    for (const auto& l : clip.sim->Commands()) retrs += l.rfind("RETR ", 0) == 0 && l.find(".XML") == std::string::npos;
    EXPECT_EQ(retrs, 10u) << "the first transfer and nine reopenings";
    if (c.result == 0) {
      EXPECT_EQ(FrameMd5s(out.FileString("clip.mxf")), FrameMd5s(clip.reference));
    } else {
      EXPECT_NE(run.initiator.MessageOf(id).find("TOO MANY RETRIES"), std::string::npos) << run.initiator.MessageOf(id);
      EXPECT_FALSE(Exists(out, "clip.mxf"));
    }
  }
}

TEST(BackupFaults, CancelEndsTheJobWith10AfterTheEndSteps) {
  qvn::testsupport::ScopedRoot root;
  ServedImxClip clip(30);
  ASSERT_GE(clip.blockCount, 4u);
  BackupRun run;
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
  EXPECT_EQ(run.observer.CountEvent(102), 1);
  EXPECT_FALSE(Exists(out, "clip.mxf"));
}

}  // namespace

namespace {

using namespace backuptest;

TEST(BackupRange, PartOfTheClipWithItsTimecodeAndSideFile) {
  struct Case {
    const char* name;
    ServedImxClip::Recorded recorded;
    int32_t protectIn, shortIn, shortOut, protectOut;  // fields of the day
    const char* firstTimecode;
  };
  // The clip's fields 1004 to 1040 (short IN 1008, short OUT 1036).
  const Case cases[] = {
      {"in the morning", {10, 0, 0, 0, 0}, 1004, 1008, 1036, 1040, "10:00:00:02"},
      // Field 1000 is 23:59:59:12, so the range ends 14 fields after midnight.
      {"across midnight", {23, 59, 59, 12, 4320000 - 26 - 1000}, 4319978, 4319982, 10, 14, "23:59:59:14"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::ScopedRoot root;
    ServedImxClip clip(24, c.recorded);
    BackupRun run;
    TempDir out;
    QUORVANE_JOB* job = run.NewJob(clip.Url());
    job->ProtectIn().SetFieldCount(c.protectIn);
    job->ShortIn().SetFieldCount(c.shortIn);
    job->ShortOut().SetFieldCount(c.shortOut);
    job->ProtectOut().SetFieldCount(c.protectOut);
    QUORVANE_DESTINATION& d = BackupRun::AddFile(*job, out.Path().string() + "/", "part", 14, "mxf");
    d.metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(out.FileString("part.vrk.xml")));
    d.metadataHandler.SetEnabled(true);
    ASSERT_EQ(run.Run(job), 0);

    const std::vector<std::string> source = FrameMd5s(clip.reference);
    EXPECT_EQ(FrameMd5s(out.FileString("part.mxf")), std::vector<std::string>(source.begin() + 2, source.begin() + 20));
    const auto r = qvn::testsupport::RunCommand({"mediainfo", "--Output=XML", out.FileString("part.mxf")});
    ASSERT_TRUE(r.Ok()) << r.err;
    EXPECT_NE(r.out.find("<FrameCount>18</FrameCount>"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("<TimeCode_FirstFrame>") + c.firstTimecode + "</TimeCode_FirstFrame>"),
              std::string::npos)
        << r.out;
    const std::string side = qvn::testsupport::ReadFile(out.File("part.vrk.xml"));
    for (const std::string& element :
         {std::string("<Ovx_IN>1004</Ovx_IN>"), std::string("<Ovx_OUT>1040</Ovx_OUT>"),
          std::string("<Ovx_Short_IN>1008</Ovx_Short_IN>"), std::string("<Ovx_Short_OUT>1036</Ovx_Short_OUT>"),
          std::string("<Ovx_IN_TC_str>") + c.firstTimecode + " </Ovx_IN_TC_str>"})
      EXPECT_NE(side.find(element), std::string::npos) << element << "\n" << side;
  }
}

}  // namespace

namespace {

using namespace backuptest;

TEST(BackupUpdate, AnUpdateJobMovesTheOutOfARunningBackup) {
  struct Case {
    const char* name;
    int32_t shortOut;  // of the update; -2: stop now
  };
  // Either way the backup ends at field 1030: the given OUT, or the end the
  // server reports for the clip's sequence.
  const Case cases[] = {{"a new OUT", static_cast<int32_t>(kFirstField + 30)}, {"stop now", -2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::ScopedRoot root;
    ServedImxClip clip(24, {"--seq", "5=1000,1030,0,0,0"});
    BackupRun run;
    TempDir out;
    QUORVANE_JOB* job = run.NewJob(clip.Url());
    job->ProtectIn().SetFieldCount(kFirstField);
    job->ShortIn().SetFieldCount(kFirstField);
    job->ShortOut().SetFieldCount(kFirstField + 48);
    job->ProtectOut().SetFieldCount(kFirstField + 48);
    const uint32_t backupId = job->jobId;
    BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
    int updateCode = -999;
    // Once the first block is written, an Update job from its own thread.
    run.observer.onEvent = [&](QUORVANE_JOB& j, int32_t code) {
      if (j.jobId != backupId || code != 100) return;
      QUORVANE_JOB* update = run.initiator.NewJob();
      update->jobType = QvnJobType::kUpdate;
      update->AddDestinationPath(std::to_string(backupId));
      update->ShortOut().SetFieldCount(c.shortOut);
      const uint32_t id = update->jobId;
      EXPECT_EQ(run.handler->AddJob(update), 0);
      EXPECT_TRUE(handler_test::WaitUntil([&] { return run.initiator.CodeOf(id) != -999; }));
      updateCode = run.initiator.CodeOf(id);
    };
    ASSERT_EQ(run.Run(job), 0);
    EXPECT_EQ(updateCode, 0);
    const std::vector<std::string> source = FrameMd5s(clip.reference);
    EXPECT_EQ(FrameMd5s(out.FileString("clip.mxf")), std::vector<std::string>(source.begin(), source.begin() + 15));
  }
}

}  // namespace

namespace {

using namespace backuptest;

TEST(BackupServerReplies, AnAsynchronousErrorReplyFailsTheJobWith5427) {
  struct Case {
    const char* name;
    std::string fault;
    std::vector<std::string> messages;  // the final status message holds one of them
  };
  const std::string lerr = "Ovx Error: Op. 3 - Status 0x00000042 [Seq. 0x0012]";
  const Case cases[] = {
      // The reply is seen between two blocks, or while a block is written or
      // as the data ends: then the server's last error is asked.
      {"while the data goes on", "451,3000000", {"Asynchronous Message Reply Received [451]", lerr}},
      {"ending the data", "451,3000000,end", {"Asynchronous Message Reply Received [451]", lerr}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qvn::testsupport::ScopedRoot root;
    ServedImxClip clip(24, {"--async-reply", c.fault});
    BackupRun run;
    TempDir out;
    QUORVANE_JOB* job = run.NewJob(clip.Url());
    const uint32_t id = job->jobId;
    BackupRun::AddFile(*job, out.Path().string() + "/", "clip", 14, "mxf");
    EXPECT_EQ(run.Run(job), 5427);
    const std::string message = run.initiator.MessageOf(id);
    EXPECT_TRUE(std::any_of(c.messages.begin(), c.messages.end(),
                            [&](const std::string& m) { return message.find(m) != std::string::npos; }))
        << message;
  }
}

TEST(BackupEssence, TheAuxiliaryEssenceIsReadWhenTheJobAsksForIt) {
  qvn::testsupport::ScopedRoot root;
  // The second essence: other pictures over the same fields.
  ServedImxClip aux(24);
  ServedImxClip clip(24, {"--dirf", "0,1", "--aux-clip", "/clips/110A_NEWS.MXF=" + aux.dir.FileString("blocks")});
  BackupRun run;
  TempDir out;
  QUORVANE_JOB* job = run.NewJob(clip.Url());
  job->codecMode = qvn::media::CodecMode::kAux;
  BackupRun::AddFile(*job, out.Path().string() + "/", "aux", 14, "mxf");
  ASSERT_EQ(run.Run(job), 0);
  EXPECT_EQ(ovxtest::Count(clip.sim->Commands(), "SITE DIRF 1"), 1u);
  EXPECT_EQ(FrameMd5s(out.FileString("aux.mxf")), FrameMd5s(aux.reference));
}

}  // namespace

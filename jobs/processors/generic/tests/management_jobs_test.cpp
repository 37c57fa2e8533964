// The management jobs through the real handler: cancel and update of other
// jobs, deletes of files and server clips, moves, the shutdown request.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "ftp/tests/OvxSimPeer.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "jobs/processors/generic/GenericProcessor.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using handler_test::RecordingInitiator;
using handler_test::RecordingObserver;
using handler_test::WaitUntil;
using qvn::testsupport::TempDir;

// A temporary folder in /dev/shm (another file system than the temporary folder).
struct ShmDir {
  ShmDir() {
    // The array must be writable, because mkdtemp puts the name it made in place of the XXXXXX.
    char tmpl[] = "/dev/shm/qvn-move-XXXXXX";
    // A throw here leaves the object unbuilt, so its destructor does not run; there is no folder
    // to remove either.
    if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp in /dev/shm failed");
    path = tmpl;
  }
  ~ShmDir() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Holds a handler with the generic processors and the observer and initiator that record what it
// reports. A test builds jobs with Job and runs them either on the handler's side with Run or on
// its own thread with RunHere.
struct Management {
  explicit Management(std::vector<fs::path> roots) {
    GenericProcessorOptions options;
    options.mediaRoots = std::move(roots);
    // The hook keeps a pointer to this object, so a Management has to stay where it was built.
    options.shutdownHook = [this] { ++shutdowns; };
    options.clientSettings = ovxtest::OneTryJobSettings;
    options.prepareClient = ovxtest::PrepareFastClient;
    AddGenericProcessors(table, options);
    handler = std::make_unique<COvxGbJobHandler>(&observer, table);
    initiator.SetHandler(handler.get());
  }
  // The stop comes before any member goes away: shutdowns is destroyed before handler, and a
  // shutdown job still running would count into it through the hook.
  ~Management() { handler->StopJobHandler(); }

  // The dest text is a folder for a move and the related job's number for a cancel or an update.
  // An empty one adds no destination at all, which is what the cases without a destination rely
  // on.
  QUORVANE_JOB* Job(QvnJobType type, const std::string& source = {}, const std::string& dest = {}) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = type;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(source));
    if (!dest.empty()) {
      QUORVANE_DESTINATION& d = job->AddDestinationPath(dest);
      d.szMediaPath = CDestMediaPath(qvn::testsupport::RequestPaths::Confined(dest));
    }
    return job;
  }
  // Runs the job through the handler; its final code, and that it ended at 100 % with event 102.
  int Run(QUORVANE_JOB* job) {
    // The handler starts with the first Run. Tests that use only RunHere never start it, which
    // keeps their Waiting job in the queue.
    if (!handler->IsStarted()) handler->StartJobHandler();
    // The id and both counts are taken before AddJob. A count read afterwards could already
    // include this job, and the wait for before + 1 would then fail.
    const uint32_t id = job->jobId;
    const size_t before = initiator.Count();
    const int ended = observer.CountEvent(102);
    percent = -1;
    EXPECT_EQ(handler->AddJob(job), 0);
    EXPECT_TRUE(WaitUntil([&] { return initiator.Count() == before + 1; }));
    EXPECT_EQ(observer.CountEvent(102), ended + 1);
    // The code comes from the initiator's record by id, not through the job pointer, which is not
    // used again after AddJob.
    return initiator.CodeOf(id);
  }

  JobProcessorTable table;
  RecordingObserver observer;
  RecordingInitiator initiator;
  // Declared after the table, observer and initiator, so it is destroyed before the objects it
  // works with.
  std::unique_ptr<COvxGbJobHandler> handler;
  // Atomic because the hook can count on a handler thread while the test reads on its own.
  std::atomic<int> shutdowns{0};
  int percent = -1;
};

// A job of a type without a processor row stays waiting while the handler is stopped.
QUORVANE_JOB* Waiting(Management& m, int32_t shortIn, int32_t shortOut) {
  QUORVANE_JOB* job = m.initiator.NewJob();
  job->jobType = QvnJobType::kBackup;
  job->ShortIn().SetFieldCount(shortIn);
  job->ShortOut().SetFieldCount(shortOut);
  // A known value that no update here sets, so a test can see that it survives one.
  job->timecodesType = 2;
  EXPECT_EQ(m.handler->AppendJobWork(job), 0);
  return job;
}

// Runs a management job on this thread while the handler holds a waiting job.
int RunHere(Management& m, QUORVANE_JOB* job) {
  // The processor works on the handler's queue from outside it. The job is not handed over: it is
  // finished when DoProcessJob returns, its code can be read directly, and the caller deletes it.
  COvxGbProc processor(m.handler.get());
  processor.SetJob(job);
  processor.DoProcessJob(job);
  EXPECT_EQ(job->percentCompleted, 100);
  EXPECT_NE(job->endedTime, 0);
  return job->xStatus.GetCode();
}

TEST(ManagementJobs, CancelAndUpdateOfWaitingJobs) {
  qvn::testsupport::ScopedRoot root;
  Management m({});
  QUORVANE_JOB* target = Waiting(m, 1000, 2000);
  // Kept apart because the last case cancels the target; from then on the test asks the initiator
  // by id and leaves the pointer alone.
  const uint32_t targetId = target->jobId;

  // An update copies only what it sets.
  QUORVANE_JOB* update = m.Job(QvnJobType::kUpdate, {}, std::to_string(targetId));
  // The update sets the out point and the clip name only. The target's out point goes from 2000 to
  // 3000, while its in point stays 1000 and its timecode type 2.
  update->ShortOut().SetFieldCount(3000);
  update->updates.clipName = "renamed";
  EXPECT_EQ(RunHere(m, update), 0);
  EXPECT_EQ(target->ShortIn().GetFieldCount(), 1000);
  EXPECT_EQ(target->ShortOut().GetFieldCount(), 3000);
  EXPECT_EQ(target->timecodesType, 2);
  ASSERT_TRUE(target->updates.clipName.has_value());
  EXPECT_EQ(*target->updates.clipName, "renamed");

  struct Case {
    const char* name;
    QvnJobType type;
    std::string related;  // empty: no destination
    int code;
  };
  // All three cancel rows expect 50, so that code does not tell a hit from a miss. The proof that
  // the last row reached its job is the target's own code 10, checked after the loop.
  const Case cases[] = {{"update of no job", QvnJobType::kUpdate, "999999", 51},
                        {"update without destination", QvnJobType::kUpdate, "", 51},
                        {"cancel of no job", QvnJobType::kCancel, "999999", 50},
                        {"cancel without destination", QvnJobType::kCancel, "", 50},
                        {"cancel of a waiting job", QvnJobType::kCancel, std::to_string(targetId), 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QUORVANE_JOB* job = m.Job(c.type, {}, c.related);
    EXPECT_EQ(RunHere(m, job), c.code);
    delete job;
  }
  EXPECT_EQ(m.initiator.CodeOf(targetId), 10) << "the waiting job ended cancelled";
  delete update;
}

// The job service names the job a Cancel or an Update is about by the clip
// name of the destination's metadata, with no path.
TEST(ManagementJobs, RelatedJobNamedAsTheJobServiceNamesIt) {
  qvn::testsupport::ScopedRoot root;
  Management m({});
  QUORVANE_JOB* target = Waiting(m, 1000, 2000);
  const uint32_t targetId = target->jobId;
  // Builds a job with neither source nor destination path. The target's id, printed as a decimal
  // number, is the clip name in the only destination's metadata.
  auto related = [&](QvnJobType type) {
    QUORVANE_JOB* job = m.Job(type);
    VrkMXFInfoEx info;
    VrkMXFClipInfo clip;
    std::snprintf(clip.m_szClipName, sizeof clip.m_szClipName, "%u", targetId);
    info.AddClipInfo(clip);
    QUORVANE_DESTINATION dest;
    dest.metadataHandler.SetClipInfo(info);
    job->AddDestination(dest);
    return job;
  };
  QUORVANE_JOB* update = related(QvnJobType::kUpdate);
  update->ShortOut().SetFieldCount(3000);
  EXPECT_EQ(RunHere(m, update), 0);
  EXPECT_EQ(target->ShortOut().GetFieldCount(), 3000);
  QUORVANE_JOB* cancel = related(QvnJobType::kCancel);
  // The returned code is not checked, since the target's code below shows whether the right job
  // was found.
  RunHere(m, cancel);
  EXPECT_EQ(m.initiator.CodeOf(targetId), 10) << "the waiting job ended cancelled";
  delete update;
  delete cancel;
}

TEST(ManagementJobs, DeleteFilesAndServerClips) {
  qvn::testsupport::ScopedRoot root;
  TempDir media, outside;
  qvn::testsupport::ShareFolder(root, "media", media.Path());
  Management m({media.Path()});
  ovxtest::OvxSim sim({"--put-bytes", "/clips/110A_GONE.MXF=1000", "--welcome", "220 Vrk FTP Server B: 2 (v) 7.07 (tv) 12"});
  const std::string server = "ftp://" + sim.Server();

  media.WriteFile("clip.mov", "movie");
  outside.WriteFile("keep.mov", "movie");
  // The link's own path lies inside the media folder and only its target lies outside, so a check
  // of the path text alone would let this delete through.
  fs::create_symlink(outside.File("keep.mov"), media.File("link.mov"));

  struct Case {
    const char* name;
    std::string path;
    int code;
  };
  // Local refusals give 4070, a train gives 30 and a clip the server does not have gives 5435. The
  // link row and the outside row both lead to keep.mov, so its survival covers both.
  const Case cases[] = {
      {"a file with a trailing separator", media.FileString("clip.mov") + "/", 0},
      {"a file outside the media folders", outside.FileString("keep.mov"), 4070},
      {"a link out of the media folders", media.FileString("link.mov"), 4070},
      {"a recording train", server + "/clips/110A_LIVE.TRN", 30},
      {"a server clip", server + "/clips/110A_GONE.MXF", 0},
      {"a missing server clip", server + "/clips/110A_NONE.MXF", 5435},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.Run(m.Job(QvnJobType::kDelete, c.path)), c.code);
  }
  EXPECT_FALSE(fs::exists(media.File("clip.mov")));
  EXPECT_TRUE(fs::exists(outside.File("keep.mov")));
  const auto cmds = sim.Commands();
  // The clip is deleted by its bare name, without the folder, and exactly once.
  EXPECT_EQ(ovxtest::Count(cmds, "DELE 110A_GONE.MXF"), 1u);
  for (const auto& l : cmds) EXPECT_EQ(l.find("LIVE"), std::string::npos) << "a train is never asked for: " << l;
}

TEST(ManagementJobs, MovesFilesAndFoldersAcrossFileSystems) {
  qvn::testsupport::ScopedRoot root;
  // A rename cannot cross file systems, so moves from here to the target have to copy and then
  // remove the source.
  ShmDir shm;
  TempDir target, outside;
  qvn::testsupport::ShareFolder(root, "shm", shm.path);
  qvn::testsupport::ShareFolder(root, "target", target.Path());
  Management m({shm.path, target.Path()});
  fs::create_directories(shm.path / "day" / "sub");
  qvn::testsupport::WriteFile(shm.path / "day" / "sub" / "a.mxf", "aaa");
  qvn::testsupport::WriteFile(shm.path / "one.mov", "one");
  const std::string to = target.Path().string() + "/";

  // The separator at the end of the source must not cost the folder its name: the content has to
  // arrive under day/, not directly in the target.
  EXPECT_EQ(m.Run(m.Job(QvnJobType::kMove, (shm.path / "day").string() + "/", to)), 0);
  EXPECT_EQ(qvn::testsupport::ReadFile(target.File("day/sub/a.mxf")), "aaa");
  EXPECT_FALSE(fs::exists(shm.path / "day"));
  // The same name again goes to "(1)", then "(2)".
  for (const char* suffix : {"day(1)", "day(2)"}) {
    // The move before took the folder away, so each pass makes it anew. The target already holds
    // day, so the first pass lands in day(1) and the second in day(2).
    fs::create_directories(shm.path / "day");
    // The content is the expected suffix, so reading it back shows which pass filled which folder.
    qvn::testsupport::WriteFile(shm.path / "day" / "b.mxf", suffix);
    EXPECT_EQ(m.Run(m.Job(QvnJobType::kMove, (shm.path / "day").string(), to)), 0);
    EXPECT_EQ(qvn::testsupport::ReadFile(target.File(std::string(suffix) + "/b.mxf")), suffix);
  }
  EXPECT_EQ(m.Run(m.Job(QvnJobType::kMove, (shm.path / "one.mov").string(), to)), 0);
  EXPECT_EQ(qvn::testsupport::ReadFile(target.File("one.mov")), "one");

  struct Case {
    const char* name;
    std::string source, dest;
    int code;
  };
  outside.WriteFile("x.mov", "x");
  qvn::testsupport::WriteFile(shm.path / "two.mov", "two");
  // By now one.mov has been moved away, yet the last row expects 40 and not the 4071 of a missing
  // source: the lack of a destination decides first.
  const Case cases[] = {{"no source", (shm.path / "none.mov").string(), to, 4071},
                        {"a source outside", outside.FileString("x.mov"), to, 4071},
                        {"a target outside", (shm.path / "two.mov").string(), outside.Path().string(), 4071},
                        {"a server source", "ftp://127.0.0.1/clips/x.mxf", to, 41},
                        {"no destination", (shm.path / "one.mov").string(), "", 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m.Run(m.Job(QvnJobType::kMove, c.source, c.dest)), c.code);
  }
  // A refused move must leave its source in place and create nothing in the folder outside.
  EXPECT_TRUE(fs::exists(outside.File("x.mov")));
  EXPECT_TRUE(fs::exists(shm.path / "two.mov"));
  EXPECT_FALSE(fs::exists(outside.File("two.mov")));
}

TEST(ManagementJobs, ShutdownRequestCallsTheHook) {
  qvn::testsupport::ScopedRoot root;
  Management m({});
  // The shutdown job itself ends normally with 0; the stop is left to the hook, which here only
  // counts.
  EXPECT_EQ(m.Run(m.Job(QvnJobType::kShutdown)), 0);
  EXPECT_EQ(m.shutdowns.load(), 1);
}

}  // namespace

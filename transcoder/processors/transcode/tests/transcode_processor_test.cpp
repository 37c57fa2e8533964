// Transcode jobs through the real job handler: colour sources from the
// source plug-in, the raw test encoder as every destination's encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ftp/tests/OvxSimPeer.h"
#include "jobs/handler/EncoderProfile.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "jobs/model/QvnDestination.h"
#include "jobs/model/QvnJob.h"
#include "jobs/model/tests/RecordingNle.h"
#include "mmemixer/editreaders/tests/EdlFixtures.h"
#include "transcoder/processors/transcode/TranscodeProcessor.h"
#include "mmemixer/tests/PlayerTestSupport.h"
#include "transcoder/grabs/tests/GrabsTestSupport.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "testsupport/RequestPaths.h"

namespace fs = std::filesystem;

namespace {

// Frames of 720 x 576 4:2:2 packed as the colour source gives them.
constexpr std::uintmax_t kFrameBytes = 720u * 576u * 2u;

// The faults text goes into the RawTest element, where the raw encoder finds what to do wrong,
// such as "fail:PushFrame=7" or "sleep:PushFrame=20". Left empty, it asks for no fault.
std::string Profile(const std::string& dll, const std::string& faults = "") {
  return "<VrkEncoder><DllName>" + dll + "</DllName><FType>Raw</FType><Extension>.raw</Extension>"
         "<VrkEncoderCfg><RawTest>" + faults + "</RawTest></VrkEncoderCfg></VrkEncoder>";
}

// Keeps the statuses and the percent each progress report carried.
class ProgressObserver : public handler_test::RecordingObserver {
 public:
  // Reports come from the handler's side while the test thread may read, so the percent is copied
  // under the lock. The lock is released before the base class is called.
  void OnJobStatus(QUORVANE_JOB* job, JobEvent code, int32_t arg) override {
    if (code == JobEvent::kProgress) {
      std::lock_guard l(m_lock);
      percents.push_back(job->percentCompleted);
    }
    handler_test::RecordingObserver::OnJobStatus(job, code, arg);
  }
  // Returns a copy, so a caller can walk the list while further reports arrive.
  std::vector<int> Percents() {
    std::lock_guard l(m_lock);
    return percents;
  }

 private:
  std::mutex m_lock;
  std::vector<int> percents;
};

// Copies what the tests check out of the job while it still exists. Run waits on the base class's
// count, so the copies have to be made before the base class is told of the finish.
class KeepingInitiator : public handler_test::RecordingInitiator {
 public:
  void ReportJobFinished(QUORVANE_JOB* job) override {
    {
      std::lock_guard l(m_keep);
      message = job->xStatus.GetMessage();
      progressCount = job->progressCount;
      // One initiator serves several jobs in the looping tests, so the codes of the job before are
      // dropped first.
      destCodes.clear();
      for (const auto& d : job->Dests) destCodes.push_back(d.xStatus.GetCode());
    }
    handler_test::RecordingInitiator::ReportJobFinished(job);
  }
  std::mutex m_keep;
  std::string message;
  // Stays -1 until a job has finished, which tells "nothing reported" from a count of 0.
  int32_t progressCount = -1;
  std::vector<int> destCodes;
};

// An editing-system processor that notes the positions it is told of.
class PositionNle : public RecordingNle {
 public:
  explicit PositionNle(std::vector<int32_t>* positions) : RecordingNle(NleKind::kFinalCut), m_positions(positions) {}
  // The question is used as a probe: it carries the position reached, which is noted, and the
  // answer false asks for no check-in.
  bool IsCheckInNeeded(int32_t, int32_t position) override {
    m_positions->push_back(position);
    return false;
  }

 private:
  std::vector<int32_t>* m_positions;
};

// Runs jobs through a real handler with the media description, the waits and the sleeps replaced.
// A test calls Start once, then Run for each job; Run needs the handler that Start makes.
class TranscodeJobs : public ::testing::Test {
 protected:
  TranscodeJobs() {
    out = dir.MakeDir("out").string();
  }
  // Builds and starts the handler. Without an argument the source is described as 20 units at two
  // units a frame, which the tests see as ten frames.
  void Start(std::function<void(MediaDescription&)> describe = {}) {
    TranscodeProcessorOptions options;
    options.media.describe = [describe](const std::string&, XStatusInterface&, MediaDescription& m) {
      m.type = 0;
      m.videoCodec = "vsrc_color;--videosys 3 --duration 20";
      m.videoSystem = 3;
      m.duration = 20;
      m.tcOut = 20;
      // Runs after the defaults are set, so a test changes just the fields it names and keeps the
      // others.
      if (describe) describe(m);
      return true;
    };
    // The progress loop polls on a short period: no real second per poll.
    options.wait = [](qvn::platform::Event& e, uint32_t) { return e.Wait(5); };
    options.prepareClient = ovxtest::PrepareFastClient;
    // Notes each requested pause and returns at once, so retries cost no time and a test can check
    // how many there were and how long.
    options.sleep = [this](uint32_t ms) {
      std::lock_guard l(m_sleepLock);
      sleeps.push_back(ms);
    };
    JobProcessorTable table;
    AddTranscodeProcessor(table, options);
    handler = std::make_unique<COvxGbJobHandler>(&observer, table, handler_test::GeneratedIdOptions());
    // The initiator is a member and exists before the handler does, so it gets the pointer here,
    // before any job is made.
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
  }
  // The handler must stop here and not in its destructor: sleeps and m_sleepLock are declared
  // after it and so are destroyed first, while the sleep hook still uses them. A test that never
  // called Start has no handler to stop.
  void TearDown() override {
    if (handler) handler->StopJobHandler();
  }
  // Adds a file destination, so the name "first" becomes first.raw in the out folder. The
  // reference returned is to the job's own copy, which a test may go on to change until the job is
  // handed over.
  QUORVANE_DESTINATION& AddFile(QUORVANE_JOB& job, const std::string& name, const std::string& profile,
                                bool compulsory = true) {
    QUORVANE_DESTINATION d;
    d.bCompulsory = compulsory;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined(out + "/"));
    d.szFileNameFormat = name;
    d.fileSettings.szExtension = "raw";
    d.encoderProfileXml = profile;
    d.bTranscode = true;
    return job.AddDestination(d);
  }
  // Hands one job to the handler, waits for its finish and returns its code. The edit callback
  // runs before the job is queued and may replace the defaults set above it; the running callback
  // is called on the test's thread after AddJob, with the job possibly already at work.
  int Run(const std::function<void(QUORVANE_JOB&)>& edit, const std::function<void(uint32_t)>& running = {}) {
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kTranscode;
    // The file has to exist but holds plain text, not media: the describe hook answers for it.
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(dir.WriteFile("clip.mov", "described by the fake media tool").string()));
    edit(*job);
    // Copied now because the job may be deleted by the time its code is asked for.
    const uint32_t id = job->jobId;
    // Taken before AddJob, so a job that finishes at once is still seen as one more.
    const size_t before = initiator.Count();
    EXPECT_EQ(handler->AddJob(job), 0);
    if (running) running(id);
    EXPECT_TRUE(handler_test::WaitUntil([&] { return initiator.Count() == before + 1; }));
    return initiator.CodeOf(id);
  }
  // A destination on the server simulator's clip location 000123A.
  QUORVANE_DESTINATION& AddClip(QUORVANE_JOB& job, const ovxtest::OvxSim& sim, const std::string& profile) {
    QUORVANE_DESTINATION d;
    d.bCompulsory = true;
    d.bDestIsClip = true;
    d.szPath = CDestPath(qvn::testsupport::RequestPaths::Confined("ftp://" + sim.Server() + "/Seq/000123A.CLP"));
    d.encoderProfileXml = profile;
    d.bTranscode = true;
    return job.AddDestination(d);
  }
  // Gives 0 for a missing file as well as for an empty one. A test that must tell them apart asks
  // fs::exists.
  std::uintmax_t Size(const std::string& name) {
    std::error_code ec;
    const auto n = fs::file_size(fs::path(out) / name, ec);
    return ec ? 0 : n;
  }

  ProcessPluginFolders folders;
  qvn::testsupport::ScopedRoot root;
  qvn::testsupport::TempDir dir{"qvn-transcode-"};
  std::string out;
  ProgressObserver observer;
  KeepingInitiator initiator;
  std::unique_ptr<COvxGbJobHandler> handler;
  std::mutex m_sleepLock;
  std::vector<uint32_t> sleeps;
};

TEST_F(TranscodeJobs, EveryFrameReachesEachDestinationsEncoder) {
  Start();
  const int code = Run([&](QUORVANE_JOB& job) {
    AddFile(job, "first", Profile("enc_rawtest.dll"));
    AddFile(job, "second", Profile("enc_rawtest.dll"));
  });
  EXPECT_EQ(code, 0) << initiator.message;
  // Ten frames of 829440 bytes make 8294400 bytes in each file, so a frame lost or written twice
  // for either destination shows here.
  EXPECT_EQ(Size("first.raw"), 10 * kFrameBytes);
  EXPECT_EQ(Size("second.raw"), 10 * kFrameBytes);
  // Two destinations, yet each event is expected once: they are reported for the job, not for each
  // destination.
  EXPECT_EQ(observer.CountEvent(100), 1);
  EXPECT_EQ(observer.CountEvent(102), 1);
  ASSERT_FALSE(observer.Percents().empty());
  EXPECT_EQ(observer.Percents().back(), 100);
}

// The job's count and the editing system's last update are the pictures
// written; both had one more (the update of the change into the render).
TEST_F(TranscodeJobs, TheCountsReportedAreThePicturesWritten) {
  Start();
  std::vector<int32_t> positions;
  const int code = Run([&](QUORVANE_JOB& job) {
    QUORVANE_DESTINATION& d = AddFile(job, "counted", Profile("enc_rawtest.dll"));
    d.nleProcessor = new PositionNle(&positions);  // the initiator deletes it with the job
  });
  EXPECT_EQ(code, 0) << initiator.message;
  ASSERT_EQ(Size("counted.raw"), 10 * kFrameBytes);
  EXPECT_EQ(initiator.progressCount, 10);
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back(), 10);
}

TEST_F(TranscodeJobs, AProfileThatCannotLoadFailsItsDestinationOnly) {
  Start();
  Run([&](QUORVANE_JOB& job) {
    // Added as not compulsory, so its failure stays in its own status and the second destination
    // still gets its ten frames.
    AddFile(job, "broken", Profile("enc_nosuchencoder.dll"), false);
    AddFile(job, "good", Profile("enc_rawtest.dll"));
  });
  ASSERT_EQ(initiator.destCodes.size(), 2u);
  EXPECT_EQ(initiator.destCodes[0], 6225);
  EXPECT_EQ(initiator.destCodes[1], 0);
  EXPECT_EQ(Size("good.raw"), 10 * kFrameBytes);
  EXPECT_EQ(Size("broken.raw"), 0u);
}

// One job renders twice: the key goes to still.key.raw and the fill to still.raw, each with ten
// frames. The length comes from the graphical source's duration of 10, not from the described 20
// units.
TEST_F(TranscodeJobs, FillAndKeyRendersTheKeyThenTheFill) {
  Start([](MediaDescription& m) {
    m.type = 76;
    m.videoCodec = "vsrc_bitmap";
  });
  const std::string still = dir.FileString("still.png");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576 -frames:v 1 '" + still + "'");
  const int code = Run([&](QUORVANE_JOB& job) {
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(still));
    job.graphicalSource.videoSystem = 3;
    job.graphicalSource.duration = 10;
    job.graphicalSource.fillAndKeyEncoding = 1;
    AddFile(job, "still", Profile("enc_rawtest.dll"));
  });
  EXPECT_EQ(code, 0) << initiator.message;
  EXPECT_EQ(Size("still.key.raw"), 10 * kFrameBytes);
  EXPECT_EQ(Size("still.raw"), 10 * kFrameBytes);
  const auto percents = observer.Percents();
  ASSERT_FALSE(percents.empty());
  // Both renders share one percentage, so it may repeat but must not fall back when the second
  // render starts.
  for (size_t i = 1; i < percents.size(); ++i) EXPECT_LE(percents[i - 1], percents[i]);
  // 50 has to be reported as such: it is the point where one of the two equal renders is complete.
  EXPECT_NE(std::find(percents.begin(), percents.end(), 50), percents.end());
  EXPECT_EQ(percents.back(), 100);
  // Still once each, though the job rendered twice.
  EXPECT_EQ(observer.CountEvent(100), 1);
  EXPECT_EQ(observer.CountEvent(102), 1);
}

TEST_F(TranscodeJobs, CancelEndsWithCode10AndRemovesThePartialFile) {
  // 2000 units are 1000 frames, and the profile below slows each PushFrame, so the job is still
  // rendering when the cancel arrives.
  Start([](MediaDescription& m) {
    m.videoCodec = "vsrc_color;--videosys 3 --duration 2000";
    m.duration = 2000;
    m.tcOut = 2000;
  });
  const int code = Run([&](QUORVANE_JOB& job) { AddFile(job, "long", Profile("enc_rawtest.dll", "sleep:PushFrame=20")); },
                       [&](uint32_t id) {
                         // Waits until bytes are on disk, so that there is a partial file to
                         // remove. A failed assertion leaves this lambda without cancelling, and
                         // Run still waits for the job.
                         ASSERT_TRUE(handler_test::WaitUntil([&] { return Size("long.raw") > 0; }));
                         handler->CancelJob(id);
                       });
  EXPECT_EQ(code, 10) << initiator.message;
  EXPECT_FALSE(fs::exists(fs::path(out) / "long.raw"));
}

// A cancel that reaches the job while its source is still being described,
// before anything renders, is not lost: 10, and no file.
TEST_F(TranscodeJobs, CancelBeforeTheRenderStartsIsKept) {
  std::mutex lock;
  std::condition_variable changed;
  // Both flags are guarded by lock and tested in the wait conditions, so a notification sent
  // before the other side waits is not lost.
  bool describing = false, cancelled = false;
  // Holds the job inside the describe step: it announces that it got there, then blocks until the
  // cancel has been accepted.
  Start([&](MediaDescription&) {
    std::unique_lock l(lock);
    describing = true;
    changed.notify_all();
    changed.wait(l, [&] { return cancelled; });
  });
  const int code = Run([&](QUORVANE_JOB& job) { AddFile(job, "early", Profile("enc_rawtest.dll")); },
                       [&](uint32_t id) {
                         std::unique_lock l(lock);
                         changed.wait(l, [&] { return describing; });
                         // The lock is held over this call, so the describe step cannot go on
                         // before the cancel is in. CancelJob therefore has to return without
                         // waiting for the job to end, or both sides would stand still.
                         EXPECT_EQ(handler->CancelJob(id), 0);
                         cancelled = true;
                         changed.notify_all();
                       });
  EXPECT_EQ(code, 10) << initiator.message;
  EXPECT_FALSE(fs::exists(fs::path(out) / "early.raw"));
}

// An editing-system processor that asks for a copy of the source EDL.
// The files an editing-system processor had noted for DeleteEDL when the job
// deleted it (on the job's thread).
struct NotedEdlFiles {
  std::mutex lock;
  bool deleted = false;
  std::vector<std::string> files;
};

class EdlNle : public RecordingNle {
 public:
  EdlNle(std::string folder, std::string ext, NotedEdlFiles* noted)
      : RecordingNle(NleKind::kVrkEdl), m_folder(std::move(folder)), m_ext(std::move(ext)), m_noted(noted) {}
  // The base class part is still alive in this destructor, so EDLFiles can be read one last time.
  // The list and the flag are set under one lock, so whoever sees deleted also sees the files.
  ~EdlNle() override {
    std::lock_guard l(m_noted->lock);
    m_noted->files = EDLFiles();
    m_noted->deleted = true;
  }
  std::string GetEDLTargetPath() const override { return m_folder; }
  void GetNLEFileExtension(std::string& ext) const override { ext = m_ext; }

 private:
  std::string m_folder, m_ext;
  NotedEdlFiles* m_noted;
};

TEST_F(TranscodeJobs, EdlCopyOnlyIntoItsTargetFolder) {
  Start();
  // The closing slash matters: the third case below gives the same folder without it and is
  // refused.
  const std::string edls = dir.MakeDir("edls").string() + "/";
  struct Case {
    std::string folder;
    std::string ext;
    int code;
    std::string written;
  };
  // The copy's path is the folder, the destination's name and the extension, as in
  // edls/copy.vrkedl. The refused folders are a relative one and one without its closing slash.
  // The last extension would climb from edls/copy. up two steps and land as "escaped" beside the
  // edls folder, which the end of the loop checks.
  const Case cases[] = {
      {edls, "vrkedl", 0, "copy.vrkedl"},
      {"x", "vrkedl", 6507, ""},
      {edls.substr(0, edls.size() - 1), "vrkedl", 6507, ""},
      {edls, "/../../escaped", 6507, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " " + c.ext);
    NotedEdlFiles noted;
    const int code = Run([&](QUORVANE_JOB& job) {
      job.edlText = "<VrkEdl><Edit/></VrkEdl>";
      QUORVANE_DESTINATION& d = AddFile(job, "copy", Profile("enc_rawtest.dll"));
      d.nleProcessor = new EdlNle(c.folder, c.ext, &noted);  // the initiator deletes it with the job
    });
    // Run returns when the finish is reported, but the processor is deleted with the job, possibly
    // later. The wait also keeps noted alive until the destructor has written to it.
    ASSERT_TRUE(handler_test::WaitUntil([&] {
      std::lock_guard l(noted.lock);
      return noted.deleted;
    }));
    // What the copy wrote is what undoing the edit deletes.
    EXPECT_EQ(noted.files,
              c.written.empty() ? std::vector<std::string>{} : std::vector<std::string>{edls + c.written});
    EXPECT_EQ(code, c.code) << initiator.message;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(edls)) files.push_back(e.path().filename().string());
    if (c.written.empty()) {
      EXPECT_TRUE(files.empty());
    } else {
      EXPECT_EQ(files, std::vector<std::string>{c.written});
      // Leaves the folder empty again, since the next cases expect to find no file there.
      fs::remove(edls + c.written);
    }
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()) / "escaped"));
  }
}

TEST_F(TranscodeJobs, AutomaticGrabsAreTakenFromTheRenderedFrames) {
  Start();
  const std::string grabs = dir.MakeDir("grabs").string();
  const int code = Run([&](QUORVANE_JOB& job) {
    // The interval of 4 is in the same units as the duration, two a frame: 20 / 4 gives the five
    // pictures expected below.
    job.autograb = JobAutograb{4, qvn::testsupport::RequestPaths::Confined(grabs), "g"};
    AddFile(job, "graphed", Profile("enc_rawtest.dll"));
  });
  EXPECT_EQ(code, 0) << initiator.message;
  // Every second frame of ten, as a JPEG.
  std::vector<std::string> jpegs;
  for (const auto& e : fs::directory_iterator(grabs)) {
    const std::string bytes = qvn::testsupport::ReadFile(e.path());
    // The three bytes that begin a JPEG file.
    EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF")) << e.path();
    jpegs.push_back(e.path().filename().string());
  }
  EXPECT_EQ(jpegs.size(), 5u);
}

// An editing system that keeps the thumbnails it is given.
struct GivenThumbnails {
  std::mutex lock;
  bool deleted = false;
  std::vector<std::string> calls;
  std::vector<std::string> jpegs;
};

class ThumbnailNle : public RecordingNle {
 public:
  // The reference is set up front, so a thumbnail call can be recognised by REF42 in the recorded
  // text.
  ThumbnailNle(NleKind type, bool option, GivenThumbnails* given) : RecordingNle(type), m_given(given) {
    m_bThumbnailOption = option;
    referenceId = "REF42";
  }
  // The list of calls is copied when the job deletes the processor, so it is complete by the time
  // deleted is seen.
  ~ThumbnailNle() override {
    std::lock_guard l(m_given->lock);
    m_given->calls = calls;
    m_given->deleted = true;
  }
  // Keeps its own copy of the picture bytes, as the pointer is not ours to hold, then lets the
  // base class record the call. The lock is dropped before that call.
  int32_t AddThumbnailToExistingClip(const std::string& id, const uint8_t* bytes, uint32_t length) override {
    {
      std::lock_guard l(m_given->lock);
      m_given->jpegs.emplace_back(reinterpret_cast<const char*>(bytes), length);
    }
    return RecordingNle::AddThumbnailToExistingClip(id, bytes, length);
  }

 private:
  GivenThumbnails* m_given;
};

TEST_F(TranscodeJobs, AnAvidClipWithTheThumbnailOptionGetsOneJpegOfTheRender) {
  Start();
  struct Case {
    NleKind type;
    bool option;
    bool sent;
  };
  // Both conditions are needed: an Avid processor without the option gets nothing, and neither
  // does another kind with the option set.
  for (const Case c : {Case{NleKind::kAvid, true, true}, Case{NleKind::kAvid, false, false},
                       Case{NleKind::kVrkEdl, true, false}}) {
    SCOPED_TRACE(::testing::Message() << c.type << " " << c.option);
    GivenThumbnails given;
    const int code = Run([&](QUORVANE_JOB& job) {
      QUORVANE_DESTINATION& d = AddFile(job, "thumb", Profile("enc_rawtest.dll"));
      d.nleProcessor = new ThumbnailNle(c.type, c.option, &given);  // the initiator deletes it with the job
    });
    EXPECT_EQ(code, 0) << initiator.message;
    // The recorded calls are filled in by the processor's destructor, so nothing is checked before
    // that has run.
    ASSERT_TRUE(handler_test::WaitUntil([&] {
      std::lock_guard l(given.lock);
      return given.deleted;
    }));
    std::lock_guard l(given.lock);
    if (!c.sent) {
      EXPECT_TRUE(given.jpegs.empty());
      continue;
    }
    // Given before the clip had its reference, sent once it has it.
    ASSERT_EQ(given.jpegs.size(), 1u) << ::testing::PrintToString(given.calls);
    // The recorded text ends in the byte count, which ties the one call to the one picture kept: a
    // JPEG of 9000 bytes must show as "Thumbnail REF42 9000".
    EXPECT_EQ(std::count(given.calls.begin(), given.calls.end(), "Thumbnail REF42 " + std::to_string(given.jpegs[0].size())), 1)
        << ::testing::PrintToString(given.calls);
    const grabstest::JpegFacts facts = grabstest::InspectJpeg(given.jpegs[0]);
    EXPECT_EQ(facts.width, 720);
    EXPECT_EQ(facts.height, 576);
    EXPECT_GE(facts.meanLuma, 0.0);  // it decodes
    fs::remove(fs::path(out) / "thumb.raw");
  }
}

TEST_F(TranscodeJobs, AnEncoderFailingMidRenderFailsTheJobWithItsTextAndRemovesItsFile) {
  Start();
  // The 7 lies within the ten frames of the source, so the encoder fails after the render has
  // begun and has a file to leave behind.
  const int code = Run([&](QUORVANE_JOB& job) { AddFile(job, "failing", Profile("enc_rawtest.dll", "fail:PushFrame=7")); });
  EXPECT_EQ(code, 6240) << initiator.message;
  EXPECT_FALSE(fs::exists(fs::path(out) / "failing.raw"));
  EXPECT_EQ(observer.CountEvent(102), 1);
}

TEST_F(TranscodeJobs, AFailedJobDeletesItsServerClipTryingThreeTimes) {
  struct Case {
    bool stored;     // the clip is on the server: the first delete takes it
    size_t deletes;
  };
  // The destination's name leaves the camera to the server ("000010?_GEN10001_clip..."):
  // the clip is found again by its Louth id, the handler's first generated id.
  for (const Case c : {Case{true, 1}, Case{false, 3}}) {
    SCOPED_TRACE(c.stored);
    std::vector<std::string> args;
    if (c.stored) args = {"--put-bytes", "/Seq/000010B_GEN10001_clip.CLP=100"};
    ovxtest::OvxSim sim(args);
    // The list would otherwise still hold the pauses of the case before, as the fixture is shared
    // by both.
    sleeps.clear();
    if (!handler) Start();
    const int code = Run([&](QUORVANE_JOB& job) { AddClip(job, sim, Profile("enc_rawtest.dll", "fail:PushFrame=7")); });
    EXPECT_EQ(code, 6240) << initiator.message;
    const auto commands = sim.CommandsAfterLogin();
    EXPECT_EQ(ovxtest::Count(commands, "DELE "), c.deletes) << ::testing::PrintToString(commands);
    // Each attempt looks the clip up by its id again before deleting, so the two counts agree.
    EXPECT_EQ(ovxtest::Count(commands, "CWD /Id/Louth/"), c.deletes);
    // All attempts share one session, which is closed once.
    EXPECT_EQ(ovxtest::Count(commands, "QUIT"), 1u);
    // Pauses fall between attempts, not after the last: one delete gives an empty list, three give
    // {500, 500}.
    EXPECT_EQ(sleeps, std::vector<uint32_t>(c.deletes - 1, 500));
  }
}

// Key and fill are two clips from one destination with one metadata path. The key's side file goes
// to clip.key.vrk.xml and the fill's keeps clip.vrk.xml; under one name the second would overwrite
// the first.
TEST_F(TranscodeJobs, FillAndKeyServerClipsWriteTheKeysSideFileUnderItsOwnName) {
  Start([](MediaDescription& m) {
    m.type = 76;
    m.videoCodec = "vsrc_bitmap";
  });
  const std::string still = dir.FileString("still.png");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=720x576 -frames:v 1 '" + still + "'");
  ovxtest::OvxSim sim;
  const std::string side = dir.FileString("clip.vrk.xml");
  const int code = Run([&](QUORVANE_JOB& job) {
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(still));
    job.graphicalSource.videoSystem = 3;
    job.graphicalSource.duration = 10;
    job.graphicalSource.fillAndKeyEncoding = 1;
    QUORVANE_DESTINATION& d = AddClip(job, sim, Profile("enc_rawtest.dll"));
    d.metadataHandler.SetEnabled(true);
    d.metadataHandler.SetMetadataPath(qvn::testsupport::RequestPaths::Confined(side));
  });
  EXPECT_EQ(code, 0) << initiator.message;
  EXPECT_TRUE(fs::exists(dir.FileString("clip.key.vrk.xml")));
  EXPECT_TRUE(fs::exists(side));
}

TEST(TranscodeSidePaths, TheKeyClipsSideFileHasItsOwnName) {
  struct Case {
    std::string path, key, fill;
  };
  // The key's name gets ".key" before ".vrk.xml", and the fill's name drops it again. A path that
  // already has it is left as it is for the key, ".key" in a folder name does not count, and an
  // empty path stays empty.
  const Case cases[] = {
      {"/m/clip.vrk.xml", "/m/clip.key.vrk.xml", "/m/clip.vrk.xml"},
      {"/m/clip.key.vrk.xml", "/m/clip.key.vrk.xml", "/m/clip.vrk.xml"},  // never twice
      {"/m/v1.key/clip.xml", "/m/v1.key/clip.xml", "/m/v1.key/clip.xml"},  // not a side file
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(COvxGbProcTranscode::KeySidePath(c.path), c.key) << c.path;
    EXPECT_EQ(COvxGbProcTranscode::FillSidePath(c.path), c.fill) << c.path;
  }
}

// The edit transcoder's target from the destinations' profile resolutions:
// 720p gives 4, 1080 lines 3 (interlaced) or 5 (progressive), the others 1;
// a later SD destination keeps an HD kind.
TEST(TranscodeEditTarget, FollowsTheDestinationsProfileResolutions) {
  struct Case {
    std::vector<std::pair<int, int>> dests;  // resolution, scan; -1 without profile
    int kind;
  };
  // No destination at all gives 0, while one without a profile summary gives 1. The order counts
  // among HD sizes: 720p then 1080 progressive moves from 4 to 5, but 1080 interlaced then 720p
  // stays at 3.
  const Case cases[] = {
      {{}, 0},          {{{-1, 0}}, 1},          {{{2, 0}}, 1},         {{{3, 2}}, 4}, {{{4, 1}}, 3},
      {{{4, 2}}, 5},    {{{3, 2}, {2, 0}}, 4},   {{{4, 1}, {3, 2}}, 3}, {{{3, 2}, {4, 2}}, 5},
  };
  for (const Case& c : cases) {
    QUORVANE_JOB job;
    std::string shown;
    for (const auto& [resolution, scan] : c.dests) {
      QUORVANE_DESTINATION& d = job.Dests.emplace_back();
      // A resolution of -1 leaves profileSummary unset, which is how a destination without a
      // profile looks to EditTargetKind.
      if (resolution >= 0) {
        d.profileSummary.emplace();
        d.profileSummary->resolution = qvn::media::ResolutionCodeOf(resolution);
        d.profileSummary->scan = scan;
      }
      // Collects the pairs, such as "3/2 2/0 ", so a failure message tells which row it was.
      shown += std::to_string(resolution) + "/" + std::to_string(scan) + " ";
    }
    EXPECT_EQ(qvn::media::Code(COvxGbProcTranscode::EditTargetKind(job)), c.kind) << shown;
  }
}

// A profile that names no size: its essence's only size (DV 25 and 50, IMX
// SD), else the size the EDL's sources are in; an HD-only essence of SD
// sources is 1080i; sources that do not tell give SD. A size a profile names
// wins over them.
TEST(TranscodeEditTarget, WithoutASizeTheSourcesOne) {
  namespace f = edlfixture;
  // The metadata argument marks this source as HD. The DV source below carries none, so it is a
  // source that does not tell its size.
  const std::string hd = f::Timeline(f::Track("video", f::File("/m/a.mxf", 0, 50, "", f::Metadata(31))));
  const std::string sd = f::Timeline(f::Track("video", f::File("/m/a.dv", 0, 50)));
  // kFlexible sets neither sdOnly nor hd and no resolution, so the source decides. The other kinds
  // each set one of these.
  enum Kind { kFlexible, kSdOnly, kHdOnly, kSized720 };
  struct Case {
    const char* name;
    // A reference to one of the two strings above, which have to outlive the table.
    const std::string& edl;
    std::vector<Kind> dests;
    int kind;
  } cases[] = {
      {"flexible of HD", hd, {kFlexible}, 3},   {"flexible of SD", sd, {kFlexible}, 1},
      {"DV of HD", hd, {kSdOnly}, 1},           {"ProRes of SD", sd, {kHdOnly}, 3},
      {"ProRes of HD", hd, {kHdOnly}, 3},       {"720p named, flexible of HD", hd, {kFlexible, kSized720}, 4},
      {"DV and flexible of HD", hd, {kSdOnly, kFlexible}, 3},
  };
  // With an HD source, DV alone gives 1, but a flexible destination after it raises that to 3. A
  // 720p size named by the second destination gives 4, although the flexible one before it would
  // take 3 from the source.
  for (const Case& c : cases) {
    QUORVANE_JOB job;
    job.edlText = c.edl;
    for (Kind k : c.dests) {
      EncoderProfileSummary& s = job.Dests.emplace_back().profileSummary.emplace();
      s.sdOnly = k == kSdOnly;
      s.hd = k == kHdOnly;
      // The comma joins both assignments under the one condition; a semicolon in its place would
      // set the scan for every kind.
      if (k == kSized720) s.resolution = qvn::media::ResolutionCode::kHd720, s.scan = 2;
    }
    EXPECT_EQ(qvn::media::Code(COvxGbProcTranscode::EditTargetKind(job)), c.kind) << c.name;
  }
}

// Profiles as the summary reads them: the resolution 18 of a long-GOP H.264
// profile without a target size names no size, so HD sources render in
// theirs; 18 of a profile that asks for a low size (H.264 "LOW", half
// M-JPEG, MPEG-1) stays SD.
TEST(TranscodeEditTarget, LongGopH264WithoutASizeTakesTheSourcesOne) {
  namespace f = edlfixture;
  const std::string hd = f::Timeline(f::Track("video", f::File("/m/a.mxf", 0, 50, "", f::Metadata(31))));
  const struct {
    const char* name;
    const char* children;
    int kind;
  } cases[] = {
      {"H.264", "<DllName>enc_h264.dll</DllName><VPreset>H264_HIGH</VPreset>", 3},
      {"H.264 low", "<DllName>enc_h264.dll</DllName><TargetRes>LOW</TargetRes>", 1},
      {"M-JPEG half", "<DllName>enc_mjpeg.dll</DllName><Half>1</Half>", 1},
      {"MPEG-1", "<DllName>enc_mpeg2.dll</DllName><VType>MPEG-1</VType>", 1},
  };
  for (const auto& c : cases) {
    QUORVANE_JOB job;
    job.edlText = hd;
    EncoderProfileSummary& s = job.Dests.emplace_back().profileSummary.emplace();
    // The summary is read from profile XML here instead of being filled in by hand, so the reader
    // and EditTargetKind are checked together. An unreadable profile ends the test, as the checks
    // after it would mean nothing.
    ASSERT_EQ(ReadEncoderProfile("", std::string("<Profile><VrkEncoder>") + c.children +
                                         "<VrkEncoderCfg><MXFSamplesPath>/s</MXFSamplesPath></VrkEncoderCfg>"
                                         "</VrkEncoder></Profile>",
                                 s),
              kEncoderProfileRead)
        << c.name;
    // The resolution is the same in all four rows, so it cannot be what separates kind 3 from kind
    // 1: the summary has to carry the request for a low size in some other field.
    EXPECT_EQ(s.resolution, qvn::media::ResolutionCode::kLow625) << c.name;
    EXPECT_EQ(qvn::media::Code(COvxGbProcTranscode::EditTargetKind(job)), c.kind) << c.name;
  }
}

TEST_F(TranscodeJobs, NoDestinationIs56) {
  Start();
  // The edit callback adds no destination. AddJob still accepts the job, and the error arrives as
  // the code of a finished job.
  EXPECT_EQ(Run([](QUORVANE_JOB&) {}), 56);
}

}  // namespace

// A playlist file source is rendered by the edit transcoder through the
// smart-rendering library, whose own plug-in search finds the encoder in the
// data root's plug-in folder.
TEST_F(TranscodeJobs, PlaylistEditRendersItsFramesIntoTheEncoder) {
  fs::create_directories(root.Root() / "plugins");
  // The link carries the .so name while the profile asks for enc_rawtest.dll. It is in place
  // before the handler starts, so the search finds it when the edit renders.
  fs::create_symlink(fs::path(QVN_TEST_PLUGIN_DIR) / "enc_rawtest.so", root.Root() / "plugins" / "enc_rawtest.so");
  Start();
  const fs::path plst = dir.WriteFile("edit.plst",
                                      "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n"
                                      "VIDEO vsrc_color.dll \"RGB 16 128 128\" 0 400 0 20 1 0\r\n");
  const int code = Run([&](QUORVANE_JOB& job) {
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(plst.string()));
    AddFile(job, "edit", Profile("enc_rawtest.dll"));
  });
  EXPECT_EQ(code, 0) << initiator.message;
  // On a mismatch the message shows the .calls file beside the output, the encoder's own record of
  // how it was called.
  EXPECT_EQ(Size("edit.raw"), 10 * kFrameBytes) << qvn::testsupport::ReadFile(fs::path(out) / "edit.raw.calls");
  EXPECT_EQ(observer.CountEvent(102), 1);
}

TEST_F(TranscodeJobs, AnEmptyPlaylistEditFailsWith6235) {
  Start();
  // The header and the system line are valid, but no line names a clip, so there is nothing to
  // render. The job has to fail with 6235 rather than finish with an empty file.
  const fs::path plst = dir.WriteFile("empty.plst", "VRK_PLAYLISTMIXER 12\r\nSYSTEM 3\r\n");
  const int code = Run([&](QUORVANE_JOB& job) {
    job.source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined(plst.string()));
    AddFile(job, "none", Profile("enc_rawtest.dll"));
  });
  EXPECT_EQ(code, 6235) << initiator.message;
  EXPECT_EQ(Size("none.raw"), 0u);
}

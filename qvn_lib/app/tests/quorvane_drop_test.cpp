// Dropped items through the real job handler, with the program's NLE
// processor factory installed; the processors record the jobs they are given.
#include "qvn_lib/app/QuorvaneDrop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <mutex>

#include "jobs/handler/JobHandler.h"
#include "jobs/handler/JobProcessor.h"
#include "jobs/model/JobIoAdapters.h"
#include "jobs/model/NleProcessor.h"
#include "jobs/model/QvnJob.h"
#include "qvn_lib/app/NleExportWiring.h"
#include "qvn_lib/core/MainWindowLogic.h"
#include "services/NleProcessorFactory.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::drop;

// Drops paths and server URLs onto the drop code and checks the jobs that come out. The fixture's
// Drop sets the key state, hands over the items and waits until no job is pending. Meanwhile the
// handler gives each job to a RecordingProcessor, which copies the fields under test into g_seen
// and finishes the job without doing any media work. Drop then takes the records out of g_seen, so
// a test sees just the jobs of its own latest drop. Settings and commands are fixture members that
// the tests change between drops.
struct SeenDest {
  std::string path, fileNameFormat, profile;
  bool clip = false, transcode = false;
  int32_t targetFormat = 0;
  NleKind nleType = NleKind::kNone;
  std::optional<int32_t> clipNumber;
  std::optional<char> camera;
  // These start at -1, which no test expects of them, so a value that was never copied cannot pass
  // for a real 0 or 1.
  int32_t superMotionMode = -1, closedCaptionPolicy = -1, collisionPolicy = -1;
  bool avidMxf = false, train = false, sideFile = false, keepPartial = false;
  std::string sideFilePath;
  bool allFrames = false, blocks8MB = false;  // as the writers' settings read them
};
// Holds plain copies and no pointers into the job, so a record stays valid after the job has
// ended.
struct SeenJob {
  QvnJobType type = QvnJobType::kNone;
  std::string source, user, host, edlExtension;
  char camera = 0;
  std::vector<SeenDest> dests;
  int32_t codecMode = -1, srcFileDestiny = -1;
  bool tolvo = false, sourceTrain = false;
  std::string dbName, dbUser, dbPassword;
};

// Guards g_seen, which processors append to while the fixture clears and empties it.
std::mutex g_mutex;
std::vector<SeenJob> g_seen;

class RecordingProcessor : public COvxGbJobProcessor {
 public:
  using COvxGbJobProcessor::COvxGbJobProcessor;
  // Copies the job field by field, with one SeenDest per destination in the job's own order,
  // because the tests address destinations by index. A field that a new test wants to check must
  // be added to the structs and copied here.
  void DoProcessJob(QUORVANE_JOB* job) override {
    SeenJob s;
    s.type = job->jobType;
    s.source = job->source.path.GetPath();
    s.user = job->requestAgent.user;
    s.host = job->requestAgent.machine;
    s.edlExtension = job->edlExtension;
    s.camera = job->camera;
    s.codecMode = qvn::media::Code(job->codecMode);
    s.srcFileDestiny = job->srcFileDestiny;
    s.tolvo = job->bReferencingType4;
    s.sourceTrain = job->source.isTrain;
    s.dbName = job->database.name;
    s.dbUser = job->database.user;
    s.dbPassword = job->database.password.Text();
    for (const auto& d : job->Dests) {
      SeenDest seen;
      seen.path = d.szPath;
      seen.fileNameFormat = d.szFileNameFormat;
      seen.profile = d.encoderProfilePath;
      seen.clip = d.bDestIsClip;
      seen.transcode = d.bTranscode;
      seen.targetFormat = qvn::media::Code(d.fileSettings.targetFormat);
      // A destination may have no processor. That is recorded as kNone, the value the tests expect
      // when no NLE entry applies.
      seen.nleType = d.nleProcessor ? d.nleProcessor->GetNLEType() : NleKind::kNone;
      seen.clipNumber = d.updates.clipNumber;
      seen.camera = d.updates.camera;
      const DestinationWrapperOptions& w = d.fileSettings.wrapper;
      seen.superMotionMode = w.superMotionMode;
      seen.closedCaptionPolicy = w.closedCaptionPolicy;
      seen.collisionPolicy = d.filenameCollisionPolicy;
      seen.avidMxf = d.bAvidMxf;
      seen.train = d.bIsTrain;
      seen.keepPartial = d.bKeepPartial;
      seen.sideFile = d.metadataHandler.IsEnabled();
      seen.sideFilePath = d.metadataHandler.GetMetadataPath();
      // The wrapper options go through the same conversion that fills the writers' settings, so
      // the tests check what a writer would read as well as the raw option. For example,
      // superMotionMode 0 must arrive as bAllFrames false, and 1 as true.
      qvn::jobio::DestinationWrapperSettings writers;
      qvn::jobmodel::CopyWrapperOptions(w, writers);
      seen.allFrames = writers.bAllFrames;
      seen.blocks8MB = writers.b8MBBlocks;
      s.dests.push_back(std::move(seen));
    }
    {
      // The scope ends the lock before FinishJob, so the mutex is not held while the handler
      // reacts to the finished job.
      std::lock_guard lock(g_mutex);
      g_seen.push_back(std::move(s));
    }
    // Must come after the record is stored. Finishing the job is what lets the wait in Drop end,
    // and a record pushed later could be missed or turn up in the next drop.
    FinishJob();
  }
};

class AcceptAll : public QvnJobHelpers::IJobNotif {
 public:
  // The 0 lets the job go on to its processor; the tests rely on this for every job they expect to
  // see.
  int OnNewJob(QUORVANE_JOB*) override { return 0; }
  void OnJobStatus(QUORVANE_JOB*, JobEvent, int32_t) override {}
  void OnJobFinished(QUORVANE_JOB*) override {}
  void OnJobRemoved(QUORVANE_JOB*) override {}
};

JobProcessorTable RecordingTable() {
  JobProcessorTable table;
  // A job type outside this list gets no recording processor. A test that expects a new type must
  // add it here, or its job will not show up in g_seen.
  for (QvnJobType type : {QvnJobType::kBackup, QvnJobType::kAvidIngest, QvnJobType::kCopy, QvnJobType::kOvxTransfer,
                          QvnJobType::kGrabField, QvnJobType::kRewrap, QvnJobType::kTranscode})
    table[type] = [](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new RecordingProcessor(&h); };
  return table;
}

class QuorvaneDropTest : public ::testing::Test {
 protected:
  // g_seen is global and outlives each fixture, so leftovers of an earlier test are cleared before
  // the handler starts. The values set below are the baseline that the expected paths and numbers
  // in the tests refer to.
  void SetUp() override {
    {
      std::lock_guard lock(g_mutex);
      g_seen.clear();
    }
    handler_.StartJobHandler();
    settings_.restoreSrv.SetText("ftp://vrk@10.0.0.9/Seq/");
    // Read as clip number 99 and camera A. The value is chosen so that the step to the next clip
    // has to carry.
    settings_.restoreDest = "000099A";
    settings_.targetPath = "/srv/out/";
    settings_.showSettings = false;
    // Test mode has to be on for a drop to produce jobs; with it off, the last test gets none.
    commands_.testMode = [] { return true; };
    // Keeps the parts mask of each store request in call order, so tests can check what was saved
    // and when.
    commands_.storeValues = [this](unsigned parts) { stored_.push_back(parts); };
    commands_.userName = [] { return std::string("op"); };
    commands_.hostName = [] { return std::string("host1"); };
  }
  void TearDown() override {
    handler_.StopJobHandler();
  }

  // Drops the items and waits until their jobs have ended.
  std::vector<SeenJob> Drop(const std::vector<std::string>& items, uint32_t keys = 0) {
    // The keys are set on each call, so a modifier from an earlier drop does not carry over; the
    // default 0 means no key held.
    drop_.SetKeyState(keys);
    drop_.DropItems(items, settings_, commands_);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns one.
    // On a timeout the test fails but still gets the records made so far.
    EXPECT_EQ(drop_.NoJobPending().Wait(20000), qvn::platform::WaitStatus::Signaled);
    std::lock_guard lock(g_mutex);
    // Swaps in an empty list while handing out the records, so a second Drop in the same test
    // starts from nothing.
    return std::exchange(g_seen, {});
  }

  std::string Profile(const std::string& name) {
    const std::string path = root_.Root().string() + "/" + name;
    // The temporary stream closes at the end of the statement, so the profile is complete on disk
    // before its path is returned.
    std::ofstream(path) << "<?xml version=\"1.0\"?><Profile><VrkEncoder><DllName>enc_mjpeg.dll</DllName>"
                            "<VrkEncoderCfg><MXFSamplesPath>/s</MXFSamplesPath></VrkEncoderCfg></VrkEncoder></Profile>";
    return path;
  }

  qvn::testsupport::ScopedRoot root_;
  // Declared before handler_, which keeps a pointer to it, as drop_ does to handler_. Members are
  // destroyed in reverse order, so neither pointer outlives its target; keep this order.
  AcceptAll observer_;
  COvxGbJobHandler handler_{&observer_, RecordingTable()};
  quorvane_app::CQuorvaneDrop drop_{&handler_, quorvane_app::MakeProgramNleProcessorFactory()};
  DropJobSettings settings_;
  quorvane_app::DropCommands commands_;
  std::vector<unsigned> stored_;
};

TEST_F(QuorvaneDropTest, FileToServerAdvancesTheDestination) {
  const auto jobs = Drop({"C:\\clips\\a.mov"});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, QvnJobType::kCopy);
  EXPECT_EQ(jobs[0].source, "C:\\clips\\a.mov");
  EXPECT_EQ(jobs[0].user, "op");
  EXPECT_EQ(jobs[0].host, "host1");
  ASSERT_EQ(jobs[0].dests.size(), 1u);
  const SeenDest& d = jobs[0].dests[0];
  EXPECT_TRUE(d.clip);
  EXPECT_EQ(d.path, "ftp://vrk@10.0.0.9/Seq/");
  EXPECT_EQ(d.clipNumber, 99);
  EXPECT_EQ(d.camera, 'A');
  // A server clip has no file format, so the target format stays at -1.
  EXPECT_EQ(d.targetFormat, -1);
  EXPECT_FALSE(d.transcode);
  // The clip after 99 is 110, not 100, so the numbering is not plain addition. The camera letter
  // is kept.
  EXPECT_EQ(settings_.restoreDest, "000110A");
  // Just one store, of the drop settings alone: this is how the advanced destination gets saved.
  EXPECT_EQ(stored_, (std::vector<unsigned>{qvn::CQuorvaneDlgLogic::kDropSettings}));
}

// Without a key, a file is copied to the server and a server clip is backed up to the target
// folder. Alt turns the file into a rewrap to that folder, and defaultJobType replaces the backup
// for server clips. Settings pile up through the test, so the order of the steps matters.
TEST_F(QuorvaneDropTest, KeysAndDefaultJobTypesPickTheJob) {
  settings_.targetFormat = 14;
  auto jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, QvnJobType::kRewrap);
  EXPECT_FALSE(jobs[0].dests[0].clip);
  EXPECT_EQ(jobs[0].dests[0].path, "/srv/out/");
  EXPECT_EQ(jobs[0].dests[0].targetFormat, 14);

  jobs = Drop({"ftp://10.0.0.5/Seq/123B"});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, QvnJobType::kBackup);
  // The camera comes from the letter that ends the clip name, 123B.
  EXPECT_EQ(jobs[0].camera, 'B');
  EXPECT_EQ(jobs[0].dests[0].path, "/srv/out/");

  settings_.defaultJobType = 7;
  jobs = Drop({"ftp://10.0.0.5/Seq/123B"});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, QvnJobType::kGrabField);

  // A transfer goes from server to server, so the destination is the restore server again and is
  // marked as a clip, unlike the backup and its target folder.
  settings_.defaultJobType = 4;
  jobs = Drop({"ftp://10.0.0.5/Seq/123B"});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, QvnJobType::kOvxTransfer);
  EXPECT_TRUE(jobs[0].dests[0].clip);
  EXPECT_EQ(jobs[0].dests[0].path, "ftp://vrk@10.0.0.9/Seq/");

  // For the Avid ingest the destination path is the host name, not a folder, so avidHost must be
  // set along with the type.
  settings_.defaultJobType = 2;
  settings_.avidHost = "avid-1";
  jobs = Drop({"ftp://10.0.0.5/Seq/123B"});
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, QvnJobType::kAvidIngest);
  EXPECT_EQ(jobs[0].dests[0].path, "avid-1");
}

TEST_F(QuorvaneDropTest, ExtraCodecFileAndMultipleDestinations) {
  settings_.backupTranscode = true;
  settings_.transcodePath = "/srv/low/";
  settings_.transcoderJobProfile = "/nowhere/missing.xml";
  auto jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].dests.size(), 1u);  // unreadable profile: no extra file

  settings_.transcoderJobProfile = Profile("low.xml");
  settings_.enableMultiDests = true;
  jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  ASSERT_EQ(jobs.size(), 1u);
  // The target file and the extra codec file make two destinations. With multiple destinations on
  // and no template set, both are copied once: 2 + 2 = 4, with the copies after the originals.
  ASSERT_EQ(jobs[0].dests.size(), 4u);
  EXPECT_EQ(jobs[0].dests[0].path, "/srv/out/");
  EXPECT_EQ(jobs[0].dests[1].path, "/srv/low/");
  EXPECT_TRUE(jobs[0].dests[1].transcode);
  EXPECT_EQ(jobs[0].dests[1].profile, settings_.transcoderJobProfile);
  EXPECT_EQ(jobs[0].dests[2].path, "/srv/out/");
  EXPECT_EQ(jobs[0].dests[3].path, "/srv/low/");
}

// A destinations template gives one copy of the first destination per
// folder; without a usable one a single copy goes where the first does.
TEST_F(QuorvaneDropTest, DestinationsTemplateGivesOneCopyPerFolder) {
  const std::string dests = root_.Root().string() + "/three.dst.xml";
  // Three entries, one with an empty path. The empty one is skipped, so the job gets the first
  // destination plus two copies, three in all.
  std::ofstream(dests) << "<?xml version=\"1.0\"?><Dests><Dest Path=\"/srv/copy-a/\"/><Dest Path=\"\"/>"
                          "<Dest Path=\"/srv/copy-b/\"/></Dests>";
  const std::string broken = root_.Root().string() + "/broken.dst.xml";
  // The elements are left open, so this is not well-formed XML and the template cannot be read.
  std::ofstream(broken) << "<Dests><Dest Path=\"/srv/x/\">";
  settings_.enableMultiDests = true;
  settings_.multiDestsPath = dests;
  // Gives the first destination a collision policy of 1 instead of 0, so that the check on the
  // copy below proves something.
  settings_.overwriteTargetFile = true;
  auto jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].dests.size(), 3u);
  EXPECT_EQ(jobs[0].dests[0].path, "/srv/out/");
  EXPECT_EQ(jobs[0].dests[1].path, "/srv/copy-a/");
  EXPECT_EQ(jobs[0].dests[2].path, "/srv/copy-b/");
  EXPECT_EQ(jobs[0].dests[2].collisionPolicy, 1);  // the copies keep the first's settings
  EXPECT_EQ(jobs[0].dests[2].fileNameFormat, jobs[0].dests[0].fileNameFormat);

  for (const std::string& unusable : {broken, root_.Root().string() + "/missing.dst.xml"}) {
    SCOPED_TRACE(unusable);
    settings_.multiDestsPath = unusable;
    jobs = Drop({"/srv/in/a.mxf"}, kAlt);
    ASSERT_EQ(jobs.size(), 1u);
    // The first destination and a single copy in the same folder, whether the template is
    // malformed or absent.
    ASSERT_EQ(jobs[0].dests.size(), 2u);
    EXPECT_EQ(jobs[0].dests[1].path, "/srv/out/");
  }
  // Switched off, the template adds nothing.
  settings_.multiDestsPath = dests;
  settings_.enableMultiDests = false;
  jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].dests.size(), 1u);
}

// What the drop settings put into the job and its destinations, by the
// branch the dropped item takes.
TEST_F(QuorvaneDropTest, DropSettingsReachTheJobFields) {
  // The database values come from the commands, not the settings, so resetting the settings for
  // each case leaves them in place.
  commands_.databaseName = "VelmacutDB";
  commands_.databaseUser = "vrk";
  commands_.databasePassword = "Db-pw:7@x";
  const std::string profile = Profile("extra.xml");
  struct Case {
    const char* name;
    std::string item;
    uint32_t keys;
    std::function<void(DropJobSettings&)> set;
    // An ASSERT inside a check returns from that lambda only. The rest of the case is skipped, but
    // the loop goes on to the next one.
    std::function<void(const SeenJob&)> check;
  };
  const Case cases[] = {
      {"copy to the server: fate, essence and real-time super motion", "/srv/in/a.mov", 0,
       [](DropJobSettings& s) {
         s.srcFileDestiny = 0;
         s.backupEssenceType = 1;
         s.superMotion = false;
         s.skipClosedCaptions = false;
         s.vrk8MBBlocks = true;  // a file-target setting
         s.overwriteTargetFile = true;
       },
       [](const SeenJob& j) {
         EXPECT_EQ(j.type, QvnJobType::kCopy);
         EXPECT_EQ(j.srcFileDestiny, 0);
         EXPECT_EQ(j.codecMode, 1);
         EXPECT_EQ(j.dbName, "VelmacutDB");
         EXPECT_EQ(j.dbUser, "vrk");
         EXPECT_EQ(j.dbPassword, "Db-pw:7@x");
         ASSERT_EQ(j.dests.size(), 1u);
         EXPECT_EQ(j.dests[0].superMotionMode, 0);
         EXPECT_FALSE(j.dests[0].allFrames);
         EXPECT_EQ(j.dests[0].closedCaptionPolicy, 0);
         EXPECT_FALSE(j.dests[0].blocks8MB);
         // Overwrite was asked for, yet the policy stays 0 because the destination is a server
         // clip. The rewrap case below sets the same switch and gets 1.
         EXPECT_EQ(j.dests[0].collisionPolicy, 0);
       }},
      {"rewrap to file: 8 MB blocks, overwrite and the side file", "/srv/in/a.mxf", kAlt,
       [](DropJobSettings& s) {
         s.srcFileDestiny = 0;  // restores and copies only
         s.vrk8MBBlocks = true;
         s.overwriteTargetFile = true;
         s.xmlMetadata = true;
       },
       [](const SeenJob& j) {
         EXPECT_EQ(j.type, QvnJobType::kRewrap);
         // The 0 set above is ignored for a rewrap, and the job carries the keep value.
         EXPECT_EQ(j.srcFileDestiny, kSourceFileKeep);
         ASSERT_EQ(j.dests.size(), 1u);
         EXPECT_TRUE(j.dests[0].blocks8MB);
         EXPECT_EQ(j.dests[0].collisionPolicy, 1);
         EXPECT_TRUE(j.dests[0].sideFile);
         EXPECT_EQ(j.dests[0].superMotionMode, 1);
         EXPECT_TRUE(j.dests[0].allFrames);
         EXPECT_EQ(j.dests[0].closedCaptionPolicy, 1);
       }},
      {"backup of a train: the mark reaches the extra codec file", "ftp://10.0.0.5/Train/0B", 0,
       [&](DropJobSettings& s) {
         // The main file's metadata switch is off and the extra file's is on, to show that each
         // destination follows its own switch.
         s.xmlMetadata = false;
         s.superMotion = false;
         s.backupTranscode = true;
         s.transcodePath = "/srv/low/";
         s.transcoderJobProfile = profile;
         s.transcodeXmlMetadata = true;
         s.transcodeMetadatasPath = "/srv/meta/";
       },
       [](const SeenJob& j) {
         EXPECT_EQ(j.type, QvnJobType::kBackup);
         EXPECT_TRUE(j.sourceTrain);  // what the backup reads as an open-ended train
         ASSERT_EQ(j.dests.size(), 2u);
         EXPECT_TRUE(j.dests[0].keepPartial);
         EXPECT_TRUE(j.dests[1].keepPartial);
         EXPECT_TRUE(j.dests[0].train);
         EXPECT_FALSE(j.dests[0].sideFile);
         EXPECT_TRUE(j.dests[1].train);
         EXPECT_TRUE(j.dests[1].sideFile);
         EXPECT_EQ(j.dests[1].sideFilePath, "/srv/meta/");
         // Super motion has no switch of its own for the extra file; it follows the general
         // setting turned off above.
         EXPECT_EQ(j.dests[1].superMotionMode, 0);
       }},
      {"backup of a clip is no train", "ftp://10.0.0.5/Seq/123B", 0, [](DropJobSettings&) {},
       [](const SeenJob& j) {
         EXPECT_FALSE(j.sourceTrain);
         ASSERT_EQ(j.dests.size(), 1u);
         EXPECT_FALSE(j.dests[0].keepPartial);
         EXPECT_FALSE(j.dests[0].train);
         EXPECT_EQ(j.dests[0].collisionPolicy, 0);
         EXPECT_TRUE(j.dests[0].sideFile);  // "XML Metadata" starts on
       }},
      {"train to the server: the extra file takes no train mark", "ftp://10.0.0.5/Train/0B", kAlt,
       [&](DropJobSettings& s) {
         s.backupTranscode = true;
         s.transcodePath = "/srv/low/";
         s.transcoderJobProfile = profile;
       },
       [](const SeenJob& j) {
         // Alt on a server clip picks a transfer to the server instead of the default backup.
         EXPECT_EQ(j.type, QvnJobType::kOvxTransfer);
         EXPECT_TRUE(j.sourceTrain);
         ASSERT_EQ(j.dests.size(), 2u);
         EXPECT_FALSE(j.dests[1].train);
         EXPECT_FALSE(j.dests[1].sideFile);
       }},
      {"avid ingest in OMF", "ftp://10.0.0.5/Seq/123B", 0,
       [](DropJobSettings& s) {
         s.defaultJobType = 2;
         s.avidMxf = false;
       },
       [](const SeenJob& j) {
         EXPECT_EQ(j.type, QvnJobType::kAvidIngest);
         EXPECT_FALSE(j.dests[0].avidMxf);
       }},
      {"avid ingest in MXF", "ftp://10.0.0.5/Seq/123B", 0, [](DropJobSettings& s) { s.defaultJobType = 2; },
       [](const SeenJob& j) { EXPECT_TRUE(j.dests[0].avidMxf); }},
  };
  const DropJobSettings initial = settings_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts from the fixture's baseline. Without the reset, switches of earlier cases
    // would leak in, as would the restore destination that a copy to the server advances.
    settings_ = initial;
    c.set(settings_);
    const auto jobs = Drop({c.item}, c.keys);
    ASSERT_EQ(jobs.size(), 1u);
    c.check(jobs[0]);
  }
}

TEST_F(QuorvaneDropTest, ActiveNleEntryGivesTheProcessors) {
  NLEEntry edl = NLEEntry::MakeDefault("Vrk EDL");
  NLEEntry tolvo = NLEEntry::MakeDefault("Tolvo");
  edl.isActive = false;
  tolvo.isActive = true;
  // Captures the entries by reference, so the changes to isActive further down take effect at the
  // next drop without setting the command again.
  commands_.nleEntries = [&] { return std::vector<NLEEntry>{edl, tolvo}; };
  settings_.backupTranscode = true;
  settings_.transcodePath = "/srv/low/";
  settings_.transcoderJobProfile = Profile("low.xml");
  settings_.enableMultiDests = true;
  auto jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].dests.size(), 4u);
  EXPECT_TRUE(jobs[0].tolvo);
  EXPECT_EQ(jobs[0].dests[0].nleType, NleKind::kTolvo);
  EXPECT_EQ(jobs[0].dests[1].nleType, NleKind::kTolvo);
  // Copies own processors of their own (each is deleted with its destination).
  EXPECT_EQ(jobs[0].dests[2].nleType, NleKind::kTolvo);
  EXPECT_EQ(jobs[0].dests[3].nleType, NleKind::kTolvo);

  // Now the first entry is the active one. With multiple destinations off, only the target file
  // and the extra codec file remain, two destinations.
  tolvo.isActive = false;
  edl.isActive = true;
  settings_.enableMultiDests = false;
  jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  ASSERT_EQ(jobs.size(), 1u);
  ASSERT_EQ(jobs[0].dests.size(), 2u);
  EXPECT_EQ(jobs[0].dests[0].nleType, NleKind::kVrkEdl);
  EXPECT_FALSE(jobs[0].tolvo);
  EXPECT_EQ(jobs[0].dests[1].nleType, NleKind::kNone);  // only a Tolvo export has a second processor

  // A processor that cannot be made loses only the processor.
  NLEEntry unknown = NLEEntry::MakeDefault("Vrk EDL");
  // The default entry is well formed apart from its name, so the name alone keeps the factory from
  // making a processor. The job must still run, with kNone on its destination.
  unknown.name = "NoSuchEditor";
  unknown.isActive = true;
  commands_.nleEntries = [&] { return std::vector<NLEEntry>{unknown}; };
  jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].dests[0].nleType, NleKind::kNone);
}

TEST_F(QuorvaneDropTest, SettingsDialogTestModeAndRefusedItems) {
  int asked = 0;
  // Returning false stands for a cancelled dialog. It ends the whole drop: three items, one
  // question and no job.
  commands_.runSettings = [&](DropJobSettings&) {
    ++asked;
    return false;
  };
  auto jobs = Drop({"/srv/in/a.mxf", "/srv/in/b.mxf", "/srv/in/c.mxf"}, kShift);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(jobs.empty());

  commands_.runSettings = [&](DropJobSettings& s) {
    ++asked;
    s.targetPath = "/srv/chosen/";
    return true;
  };
  // Shift asks for the dialog and Alt picks the rewrap. The words in the middle are neither a path
  // nor a server address, so that item is skipped and the one after it still becomes a job.
  jobs = Drop({"/srv/in/a.mxf", "plain words", "/srv/in/c.mxf"}, kShift | kAlt);
  EXPECT_EQ(asked, 2);  // before the first item only
  ASSERT_EQ(jobs.size(), 2u);
  // The second job belongs to the third item, so the folder chosen in the dialog holds for the
  // whole drop and not just for its first item.
  EXPECT_EQ(jobs[1].dests[0].path, "/srv/chosen/");
  // Accepting the dialog stores all parts, and does so before any other store.
  EXPECT_EQ(stored_.front(), qvn::CQuorvaneDlgLogic::kAll);

  commands_.testMode = [] { return false; };
  jobs = Drop({"/srv/in/a.mxf"}, kAlt);
  EXPECT_TRUE(jobs.empty());
  // A drop refused outside test mode must leave no pending count behind, or the wait in Drop would
  // run into its timeout.
  EXPECT_EQ(drop_.PendingJobs(), 0);
}

}  // namespace

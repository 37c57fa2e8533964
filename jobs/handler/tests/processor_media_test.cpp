// Clip-information helpers of the processors: the source clip table read
// from the Ovx server simulator, the start timecode and the destinations'
// limiters.
#include <gtest/gtest.h>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "ftp/tests/OvxSimPeer.h"
#include "jobs/handler/OvxJobAdapters.h"
#include "jobs/handler/ProcessorMedia.h"
#include "jobs/handler/tests/HandlerFixture.h"
#include "testsupport/RequestPaths.h"
#include "testsupport/testsupport.h"

namespace {

using namespace handler_test;
using qvn::testsupport::TempDir;

// Reads the source clip table of the job's clip on the simulator.
class DownloadProcessor : public COvxGbJobProcessor {
 public:
  explicit DownloadProcessor(COvxGbJobHandler* h) : COvxGbJobProcessor(h) {}
  // Runs inside the handler, which creates the processor through the table, so the test holds no
  // pointer to it. What it finds is therefore left in static members.
  void DoProcessJob(QUORVANE_JOB* job) override {
    OvxProcessorContext context(*this);
    // Ignores the requested time and passes 1 to Wait, so that waits in the client end quickly.
    auto waiter = [](qvn::platform::Event& e, uint32_t) { return e.Wait(1); };
    auto iface = std::make_shared<COvxFtpInterface>(context.Context(), &context.JobStatus(), waiter);
    COvxFtpClientEx client(iface, OvxJobSettings{}, 1234);
    client.SetTimings(ftptest::FastTimings());
    client.SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>());
    // Without a connection the download is skipped, and the values stored below show that nothing
    // was loaded.
    if (client.JobConnectToOvx(0, job->source.path.GetPath())) {
      ProcessorMedia::DownloadCClipAndInitMxfInfoEx(*job, client);
    }
    // Stored whether or not the download worked. A failed one leaves the camera at '?', which
    // differs from the 0 the test presets and so proves that this code ran.
    train = job->source.isTrain;
    camera = job->camera;
    loaded = job->metaDataHandler.HasClipInfo();
    in = job->metaDataHandler.GetClipInfo().m_nIn;
    // Has to come last: the test thread reads the static members without a lock once the initiator
    // has counted the job.
    FinishJob();
  }
  static inline bool train = false, loaded = false;
  static inline char camera = 0;
  static inline int32_t in = -1;
};

// Runs one whole backup job in its constructor, so the result can be read as soon as the object
// exists. The simulator is the first member because the job's address needs its port, and it is
// destroyed after the handler that talks to it.
struct DownloadRun {
  DownloadRun(const std::string& table, TempDir& dir, const std::string& bind = "127.0.0.1")
      : sim(Args(table, dir, bind)) {
    JobProcessorTable processors;
    processors[QvnJobType::kBackup] = [](COvxGbJobHandler& h) -> COvxGbJobProcessor* { return new DownloadProcessor(&h); };
    handler = std::make_unique<COvxGbJobHandler>(&observer, processors);
    initiator.SetHandler(handler.get());
    handler->StartJobHandler();
    QUORVANE_JOB* job = initiator.NewJob();
    job->jobType = QvnJobType::kBackup;
    job->source.path = CSourcePath(qvn::testsupport::RequestPaths::Confined("ovx:ovx@" + bind + ":" + std::to_string(sim.Port()) + "/clips/110A_X.MXF"));
    // Copied before AddJob, since the job may already have ended by the time that call returns.
    id = job->jobId;
    EXPECT_EQ(handler->AddJob(job), 0);
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(WaitUntil([&] { return initiator.Count() == 1; }));
  }
  // Stops the handler while the observer, the initiator and the simulator still exist.
  ~DownloadRun() { handler->StopJobHandler(); }
  // Static because it runs while the simulator member is being built. It writes the table to disk
  // first, so the file exists when the simulator is told to serve it beside the 1000-byte clip.
  static std::vector<std::string> Args(const std::string& table, TempDir& dir, const std::string& bind) {
    dir.WriteFile("table.xml", table);
    return {"--bind", bind, "--put-bytes", "/clips/110A_X.MXF=1000", "--put", "/clips/110A_X.XML=" + dir.FileString("table.xml")};
  }
  ovxtest::OvxSim sim;
  RecordingObserver observer;
  RecordingInitiator initiator;
  std::unique_ptr<COvxGbJobHandler> handler;
  uint32_t id = 0;
};

std::string Table(const std::string& fields) {
  return "<?xml version=\"1.0\"?><DADEVIVAVOD Version=\"12\"><IN>1000</IN><OUT>2000</OUT>" + fields +
         "</DADEVIVAVOD>";
}

TEST(DownloadCClip, ClipTableFromTheServer) {
  qvn::testsupport::ScopedRoot root;
  // Base of the two size rows. Spaces added inside the root element bring the whole table to
  // exactly 4096 bytes, which still loads, or to 4097, which fails with 5805. It names no camera,
  // and the loaded row then reports 'A'.
  const std::string kOne = "<NUMCLIPQZL>1</NUMCLIPQZL>";
  const struct {
    const char* name;
    std::string table;
    int32_t code;
    bool loaded, train;
    char camera;
  } cases[] = {
      {"finished clip", Table("<NUMCLIPQZL>12</NUMCLIPQZL><CAMERA>C</CAMERA>"), 0, true, false, 'C'},
      {"clip number 0 is a train", Table("<NUMCLIPQZL>0</NUMCLIPQZL><CAMERA>B</CAMERA>"), 0, true, true, 'B'},
      {"not XML", "<DADEVIVAVOD><IN>", 5810, false, false, '?'},
      {"a full table", Table(kOne + std::string(4096 - Table(kOne).size(), ' ')), 0, true, false, 'A'},
      {"longer than a table", Table(kOne + std::string(4097 - Table(kOne).size(), ' ')), 5805, false, false, '?'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Static members outlive a run, so without this reset a value from the row before could pass
    // for this one.
    DownloadProcessor::loaded = DownloadProcessor::train = false;
    DownloadProcessor::camera = 0;
    DownloadRun run(c.table, dir);
    EXPECT_EQ(run.initiator.CodeOf(run.id), c.code);
    EXPECT_EQ(DownloadProcessor::loaded, c.loaded);
    EXPECT_EQ(DownloadProcessor::train, c.train);
    EXPECT_EQ(DownloadProcessor::camera, c.camera);
    if (c.loaded) {
      EXPECT_EQ(DownloadProcessor::in, 1000);
    }
  }
  // A server on another loopback address.
  TempDir dir;
  // The address is used both for the simulator to listen on and in the job's path.
  DownloadProcessor::loaded = false;
  DownloadRun run(Table("<NUMCLIPQZL>3</NUMCLIPQZL>"), dir, "127.0.0.3");
  EXPECT_EQ(run.initiator.CodeOf(run.id), 0);
  EXPECT_TRUE(DownloadProcessor::loaded);
}

// Gives the clip three different time bases, in fields: its own offset 500000, an LTC start of
// 600000 and a user start of 700000. The result of a computation thus tells which one was chosen.
VrkMXFInfoEx TimedClip() {
  VrkMXFInfoEx info;
  info.m_nVideoSystem = 3;
  info.m_nIn = 1000;
  info.m_nOut = 2000;
  VrkMXFClipInfo clip;
  clip.m_nOffsetTc = 500000;
  std::tm day{};
  day.tm_year = 126;
  day.tm_mday = 4;
  clip.SetShortInLtc(3, &day, 600000);
  clip.SetShortInUserTc(3, &day, 700000, 0);
  // Decides what destination mode 1 resolves to. With 1 it is the user timecode, hence 699000 and
  // not the LTC's 599000.
  clip.m_byPrimaryTc = 1;
  info.AddClipInfo(clip);
  return info;
}

// The offset is the chosen start minus the clip's in point. For LTC that is 600000 - 1000 =
// 599000, and the returned timecode adds the in point again, giving 600000.
TEST(ComputeStartTimecode, OffsetFromTheChosenTimecode) {
  const struct {
    QvnJobType jobType;
    int32_t destTcMode;
    int32_t offset;
  } cases[] = {
      {QvnJobType::kRewrap, 3, 500000},      // not a backup: the clip's own offset
      {QvnJobType::kBackup, 0, 500000},      // no mode
      {QvnJobType::kBackup, 2, 599000},      // LTC
      {QvnJobType::kBackup, 3, 699000},      // user timecode
      {QvnJobType::kBackup, 1, 699000},      // the clip's primary, user here
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destTcMode);
    QUORVANE_JOB job;
    job.jobType = c.jobType;
    job.destTCMode = c.destTcMode;
    job.metaDataHandler.SetClipInfo(TimedClip());
    // The destination needs clip information of its own, because the new offset is written there
    // and read back below.
    job.AddDestinationPath("/tmp/a.mxf").metadataHandler.SetClipInfo(TimedClip());
    const CTimeCode tc = ProcessorMedia::ComputeStartTimecode(job);
    EXPECT_EQ(tc.GetFieldCount(), static_cast<uint32_t>(c.offset + 1000));
    EXPECT_EQ(job.Dests.front().GetDestMetadata()->GetClipInfo()->m_nOffsetTc, c.offset);
  }
}

// The timeline start takes the place of the clip's timecode. One hour of PAL is 3600 s * 50 fields
// = 180000, less the in point 1000 gives 179000. An NTSC start is carried over by its hours,
// minutes, seconds and frames and not by its field count, so it ends at the same offset. An unset
// start leaves the clip's own 500000.
TEST(ComputeStartTimecode, EdlBackupStartsAtTheTimelineStart) {
  const struct {
    const char* what;
    CTimeCode edlStart;
    int32_t offset;
  } cases[] = {
      {"PAL timeline", CTimeCode(180000, VrkTbx::VideoSystem(3)), 179000},
      // 01:00:00;00 of an NTSC timeline is 01:00:00:00 of the PAL source.
      {"NTSC timeline", CTimeCode(1, 0, 0, 0, false, VrkTbx::VideoSystem(4)), 179000},
      {"no timeline start", CTimeCode(), 500000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QUORVANE_JOB job;
    job.jobType = QvnJobType::kEdlBackup;
    job.edlStart = c.edlStart;
    job.metaDataHandler.SetClipInfo(TimedClip());
    job.AddDestinationPath("/tmp/a.mxf").metadataHandler.SetClipInfo(TimedClip());
    const CTimeCode tc = ProcessorMedia::ComputeStartTimecode(job);
    EXPECT_EQ(tc.GetFieldCount(), static_cast<uint32_t>(c.offset + 1000));
    EXPECT_EQ(job.Dests.front().GetDestMetadata()->GetClipInfo()->m_nOffsetTc, c.offset);
  }
}

// Adding the offset 500000 turns clip positions into time of day: the in point becomes 501000 and
// the out point 502000, which is itself outside. The low limit comes from the 900 passed in,
// giving 500900.
TEST(ApplyDestinationBoundaries, LimiterInTimeOfDayFields) {
  QUORVANE_JOB job;
  job.AddDestinationPath("/tmp/a.mxf").metadataHandler.SetClipInfo(TimedClip());
  // Has no clip information, so the call also meets a destination it can take no range from.
  job.AddDestinationPath("/tmp/b.mxf");
  ProcessorMedia::ApplyDestinationBoundaries(job, 900);
  const DestinationBoundariesLimiter& limiter = job.Dests.front().limiter;
  EXPECT_EQ(limiter.GetLimitLow(), 500900u);
  EXPECT_TRUE(limiter.IsInBoundaries(501000));
  EXPECT_TRUE(limiter.IsInBoundaries(501999));
  EXPECT_FALSE(limiter.IsInBoundaries(502000));
  // 500998 lies above the low limit of 500900 and is still refused, so IsInBoundaries goes by the
  // in point and not by GetLimitLow.
  EXPECT_FALSE(limiter.IsInBoundaries(500998));
}

}  // namespace

// Limits of a train still recorded, from the conversions of the Ovx server
// simulator, whose train head is at 00:00:20:00.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "ftp/tests/OvxSimPeer.h"
#include "jobs/metadata/QvnMetadataHandler.h"
#include "jobs/metadata/limits/tests/limits_fixture.h"
#include "jobs/model/QvnJob.h"
#include "toolbox/datetime/TcDate.h"

namespace {

using namespace limitstest;

// At 50 fields a second, midnight falls at field 99000, 1000 fields before this one, and field 0
// is 23:27:00 of the day before.
constexpr uint32_t kHead = 100000;

// The date-timecode of a media field of the train.
TcDate FieldDate(uint32_t field) {
  TcDate head(0, 2026, 3, 5, 0, 0, 20, 0, 0);
  TcDate d = head;
  // Two branches keep the unsigned difference from wrapping: field 98500 goes back 1500 fields, to
  // 23:59:50 of the previous day.
  if (field < kHead) {
    d.SubtractFields(kHead - field);
  } else {
    d.AddFields(field - kHead);
  }
  return d;
}

// Lets the client write its status codes into the job, where the tests read them. It holds a
// reference, so the job must outlive the client.
class JobInterface : public OvxFtpInterface {
 public:
  explicit JobInterface(QUORVANE_JOB& job) : m_job(job) {}
  void Notify(JobEvent, int) override {}
  void SetClipWaiting(const std::string&, bool) override {}
  bool Wait(uint32_t) override { return false; }
  bool KeepTrying() override { return true; }
  void SetStatus(int code) override { m_job.xStatus.SetCode(static_cast<XStatusCode>(code)); }
  int GetJobId() override { return static_cast<int>(m_job.jobId); }

 private:
  QUORVANE_JOB& m_job;
};

struct Train {
  // The simulator's start date comes from FieldDate as well, so its timecodes and the expected
  // values share one scale.
  explicit Train(uint32_t recorded)
      : sim({"--train-head", std::to_string(kHead), "--start-date", std::to_string(FieldDate(0).ToUInt64())}) {
    // Each wait is recorded and returns at once, so retries cost no time and can be counted.
    job.metaDataHandler.SetOptions({{}, [this](std::chrono::milliseconds d) { waits.push_back(d); }, {}, {}});
    job.jobType = QvnJobType::kBackup;
    job.source.isTrain = true;
    job.camera = 'A';
    job.timecodesType = 0;
    VrkMXFInfoEx info;
    info.m_nVideoSystem = 3;
    // A recorded length of 250 gives the range 99750 to 100000; a length above kHead would make
    // the in point negative.
    info.m_nIn = static_cast<int32_t>(kHead - recorded);
    info.m_nOut = static_cast<int32_t>(kHead);
    VrkMXFClipInfo clip;
    clip.SetClipName("train");
    clip.m_cCamera = 'A';
    clip.m_wClipNumber = 0;
    info.AddClipInfo(clip);
    job.metaDataHandler.SetClipInfo(info);
    job.AddDestinationPath("/tmp/train.mxf").metadataHandler.SetClipInfo(info);
    client = std::make_unique<COvxFtpClientEx>(std::make_shared<JobInterface>(job), OvxJobSettings{}, 99);
    client->SetTimings(ftptest::FastTimings());
    client->SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>());
    client->AddFtpServer(sim.Server());
    // GoogleTest's ASSERT macros cannot be used in a constructor, so a test body still runs after
    // a failed connection.
    EXPECT_TRUE(client->ConnectToOvxFtp());
  }
  void Run() { job.metaDataHandler.SetupDestsClipLimits(&job, client.get()); }
  const CQvnMetadataHandler& H() const { return job.metaDataHandler; }

  // Members are destroyed in reverse order, so the client goes before the job and the simulator it
  // uses.
  ovxtest::OvxSim sim;
  QUORVANE_JOB job;
  std::unique_ptr<COvxFtpClientEx> client;
  std::vector<std::chrono::milliseconds> waits;
};

TEST(TrainLimitsLegacy, StartFromNowOnAShortTrainStartsAtItsFirstField) {
  Train t(250);  // 5 s recorded
  // BackupNowWithNoEnd expects a start 1200 fields before the head; only 250 are recorded here, so
  // the IN is expected at 99750.
  t.job.ShortIn().SetFieldCount(QvnJob::Timecode::kShortIn);
  t.Run();
  ASSERT_TRUE(t.job.xStatus.IsOk()) << t.job.xStatus.GetCode();
  const uint32_t in = kHead - 250;
  EXPECT_EQ(t.H()._OvxShortIn, in);
  EXPECT_EQ(t.H()._OvxFldIn, in);
  // 300 minutes are 900000 fields, which puts the OUT at 999750, far beyond the head.
  EXPECT_EQ(t.H()._OvxShortOut, in + 50u * 300 * 60);
  EXPECT_EQ(t.H()._OvxFldOut, t.H()._OvxShortOut);
  EXPECT_EQ(t.H().m_nGrowing, 2);
  // The clip information now follows the server's timecodes of the IN.
  const VrkMXFClipInfo* clip = t.H().GetClipInfo().GetClipInfo();
  // Field 99750 is 00:00:15:00, field 750 of its day, so the offset is 750 - 99750 = -99000.
  EXPECT_EQ(clip->m_nOffsetTc, static_cast<int32_t>(FieldDate(in).GetFieldOfDay() - in));
  int system = 0;
  std::tm day{};
  EXPECT_EQ(clip->GetShortInLtc(&system, &day), static_cast<int32_t>(FieldDate(in).GetFieldOfDay()));
  const std::optional<VrkMXFInfoEx> d = t.job.Dests.front().GetDestMetadata();
  EXPECT_EQ(d->m_nFileGrowing, 2);
  EXPECT_EQ(static_cast<uint32_t>(d->GetClipInfo()->m_nShortIn), in);
  EXPECT_EQ(d->GetClipInfo()->m_nOffsetTc, clip->m_nOffsetTc);
}

TEST(TrainLimitsLegacy, ShortInBeforeMidnightWithTheHeadAfterIt) {
  // 20000 fields reach back 400 s, to 23:53:40, so all four timecodes are recorded although the
  // INs are numerically above the OUTs.
  Train t(20000);
  t.job.ShortIn().SetFieldCount(Tod(23, 59, 50));
  t.job.ProtectIn().SetFieldCount(Tod(23, 59, 48));
  t.job.ShortOut().SetFieldCount(Tod(0, 0, 10));
  t.job.ProtectOut().SetFieldCount(Tod(0, 0, 12));
  t.Run();
  ASSERT_TRUE(t.job.xStatus.IsOk()) << t.job.xStatus.GetCode();
  EXPECT_EQ(t.H()._OvxShortIn, kHead - 1500);  // 30 s before the head
  EXPECT_EQ(t.H()._OvxFldIn, kHead - 1600);
  EXPECT_EQ(t.H()._OvxShortOut, kHead - 500);
  EXPECT_EQ(t.H()._OvxFldOut, kHead - 400);
  EXPECT_EQ(t.H().m_nGrowing, 1);
  // The IN, media field 98500, is field 4319500 of the previous day, so the offset is 4221000, one
  // day more than for an IN after midnight.
  EXPECT_EQ(t.H().GetClipInfo().GetClipInfo()->m_nOffsetTc, static_cast<int32_t>(kFieldsPerDay + 1000 - kHead));
  EXPECT_TRUE(t.waits.empty());
}

TEST(TrainLimitsDtc, BackupNowWithNoEnd) {
  Train t(20000);
  TcDate now, infinite;
  now.SetTotalFields(2);
  infinite.SetTotalFields(3);
  t.job.ProtectIn().SetDate(now);
  t.job.ProtectOut().SetDate(infinite);
  t.Run();
  ASSERT_TRUE(t.job.xStatus.IsOk()) << t.job.xStatus.GetCode();
  EXPECT_EQ(t.H()._OvxFldIn, kHead - 1200);
  EXPECT_EQ(t.H()._OvxShortIn, kHead - 1200);
  EXPECT_EQ(t.H()._OvxFldOut, kHead - 1200 + 50u * 300 * 60);
  EXPECT_EQ(t.H().m_nGrowing, 2);
  // The resolved start goes into the handler only; the job's own boundary keeps the value 2.
  EXPECT_EQ(t.job.ProtectIn().Date().GetTotalFields(), 2u);
}

TEST(TrainLimitsDtc, DatedBoundariesAndATimecodeNotRecordedYet) {
  {
    // The scope ends the first simulator and client before the second train starts.
    Train t(20000);
    t.job.ProtectIn().SetDate(FieldDate(kHead - 5000));
    t.job.ShortIn().SetDate(FieldDate(kHead - 4900));
    t.job.ShortOut().SetDate(FieldDate(kHead - 3100));
    t.job.ProtectOut().SetDate(FieldDate(kHead - 3000));
    t.Run();
    ASSERT_TRUE(t.job.xStatus.IsOk()) << t.job.xStatus.GetCode();
    EXPECT_EQ(t.H()._OvxFldIn, kHead - 5000);
    EXPECT_EQ(t.H()._OvxShortIn, kHead - 4900);
    EXPECT_EQ(t.H()._OvxShortOut, kHead - 3100);
    EXPECT_EQ(t.H()._OvxFldOut, kHead - 3000);
  }
  Train t(20000);
  // This IN is 20 s past the head, so it cannot be found in the recording.
  t.job.ProtectIn().SetDate(FieldDate(kHead + 1000));
  t.job.ProtectOut().SetDate(FieldDate(kHead + 2000));
  t.Run();
  EXPECT_EQ(t.job.xStatus.GetCode(), 8400);
  // Four waits go with five requests: one at the start and one after each wait.
  EXPECT_EQ(t.waits.size(), 4u);
  EXPECT_EQ(t.H()._OvxFldIn, CQvnMetadataHandler::kUnset);
  EXPECT_EQ(ovxtest::Count(t.sim.Commands(), "RPC 1 "), 5u);
}

}  // namespace

// Where a grab of a recording train lands: the server's remote conversions
// of the simulator, tried six times, with the waits on the test clock.
#include <gtest/gtest.h>

#include "ftp/jobio/QvnError.h"
#include "ftp/tests/OvxSimPeer.h"
#include "transcoder/processors/grabfield/GrabFieldProcessor.h"
#include "transcoder/processors/grabfield/tests/GrabFixture.h"
#include "toolbox/datetime/TcDate.h"

namespace {

using namespace std::chrono_literals;

// Must stay equal to the --start-date string the fixture passes to the simulator, since the tests
// build their dates from this value.
constexpr uint64_t kStart = 0x0000100000000000;  // the train's first field (PAL ticks)
using grabtest::kTicksPerField;

// Gives each test its own simulator, a connected client and a job that describes a recording
// train. With the head at 5000, field 100 is already recorded and field 9000 is still ahead.
struct TrainCase : ::testing::Test {
  TrainCase() : sim({"--start-date", "0x0000100000000000", "--train-head", "5000"}), handler(nullptr) {
    OvxFtpTimings t;
    t.rpcTimeout = 300ms;
    t.rpcOnlinePause = 1ms;
    client.SetOvxTimings(t);
    client.AddFtpServer(sim.Server());
    EXPECT_TRUE(client.ConnectToOvxFtp());
    job.jobId = 77;
    job.source.isTrain = true;
    job.camera = 'A';
    job.timecodesType = 0;
    VrkMXFInfoEx info;
    info.m_nVideoSystem = 3;
    info.m_nIn = 0;
    // Lies far beyond the simulator's head, and matters when the job names no position and the OUT
    // has to supply one.
    info.m_nOut = 90000;
    info.AddClipInfo(VrkMXFClipInfo());
    job.metaDataHandler.SetClipInfo(info);
  }
  // Replaces the real pause by one that notes its length and returns at once: Signaled plays a
  // cancel, TimedOut a pause that ran out. The lambda holds the fixture's address, so the options
  // must not outlive the test.
  GrabFieldOptions Waits(bool cancel) {
    GrabFieldOptions o;
    o.wait = [this, cancel](qvn::platform::Event&, uint32_t ms) {
      waits.push_back(ms);
      return cancel ? qvn::platform::WaitStatus::Signaled : qvn::platform::WaitStatus::TimedOut;
    };
    return o;
  }
  // Counts what reached the simulator, so repeated tries show up here even when the job reports a
  // single result.
  size_t Conversions() const { return ovxtest::Count(sim.Commands(), "RPC 1 "); }

  ovxtest::OvxSim sim;
  ovxtest::TestOvxClient client;
  COvxGbJobHandler handler;
  QUORVANE_JOB job;
  std::vector<uint32_t> waits;
};

TEST_F(TrainCase, ADateBecomesTheTrainFieldTheServerGives) {
  COvxGbProcGrabField p(&handler, Waits(false));
  TcDate date(kStart + 100 * kTicksPerField);
  job.boundaries.fieldTc.SetDate(date);
  auto rpc = MakeGrabRpc(client);
  p.InitTcGrabOvx(job, *rpc);
  EXPECT_EQ(job.boundaries.fieldTc.GetFieldCount(), 100);
  // The asked date is not lost when fieldTc turns into a train field: its time of day, as a field
  // count, goes to the short IN.
  EXPECT_EQ(job.boundaries.shortIn.GetFieldCount(), static_cast<int32_t>(date.GetFieldOfDay()));
  EXPECT_EQ(Conversions(), 1u);
  EXPECT_TRUE(waits.empty());
}

TEST_F(TrainCase, ADateAheadOfTheRecordingFailsAfterSixTriesWith8400) {
  COvxGbProcGrabField p(&handler, Waits(false));
  job.boundaries.fieldTc.SetDate(TcDate(kStart + 9000 * kTicksPerField));
  auto rpc = MakeGrabRpc(client);
  try {
    p.InitTcGrabOvx(job, *rpc);
    // Reached when nothing was thrown. It does not stop the test, so the counts below are still
    // checked.
    ADD_FAILURE() << "no error";
  } catch (const CQvnError& e) {
    EXPECT_EQ(e.GetCode(), 8400);
    EXPECT_NE(e.GetMessage().find(" Could not convert tc to field"), std::string::npos);
  }
  EXPECT_EQ(Conversions(), 6u);
  // Six waits for six tries: the pause follows each failed conversion, the last one included.
  EXPECT_EQ(waits, std::vector<uint32_t>(6, 1000));
}

TEST_F(TrainCase, ACancelDuringTheWaitEndsWithCode10) {
  COvxGbProcGrabField p(&handler, Waits(true));
  job.boundaries.fieldTc.SetDate(TcDate(kStart + 9000 * kTicksPerField));
  auto rpc = MakeGrabRpc(client);
  // Returns normally on a cancel, unlike the 8400 case, which throws. The caller has to look at
  // xStatus to learn that no position was found.
  p.InitTcGrabOvx(job, *rpc);
  EXPECT_EQ(job.xStatus.GetCode(), 10);
  EXPECT_EQ(Conversions(), 1u);
}

TEST_F(TrainCase, ATimeOfDayBecomesTheTrainFieldTheServerGives) {
  COvxGbProcGrabField p(&handler, Waits(false));
  constexpr uint64_t kTicksPerDay = uint64_t{599400} * 86400;
  // The remainder drops the whole days, 339 of them for kStart, and the division turns the ticks
  // left into fields since midnight. Adding 100 then names the same field as the date test does.
  const auto startOfDay = static_cast<int32_t>(kStart % kTicksPerDay / kTicksPerField);
  job.boundaries.fieldTc.SetFieldCount(startOfDay + 100);
  auto rpc = MakeGrabRpc(client);
  p.InitTcGrabOvx(job, *rpc);
  EXPECT_EQ(job.boundaries.fieldTc.GetFieldCount(), 100);
  EXPECT_EQ(Conversions(), 1u);
}

TEST_F(TrainCase, NothingAskedTakesTheField500BeforeTheOut) {
  COvxGbProcGrabField p(&handler, Waits(false));
  auto rpc = MakeGrabRpc(client);
  p.InitTcGrabOvx(job, *rpc);
  // 90000 - 500 = 89500, worked out from the clip info in the job; the server is not asked for a
  // conversion.
  EXPECT_EQ(job.boundaries.fieldTc.GetFieldCount(), 90000 - 500);
  EXPECT_EQ(Conversions(), 0u);
}

}  // namespace

// The recorded range of a train from the simulator's RPC channel.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ftp/tests/OvxSimPeer.h"
#include "jobs/processors/backup/TrainLimit.h"

namespace {

using namespace std::chrono_literals;
using ovxtest::OvxSim;
using ovxtest::TestOvxClient;

// Sequence 7 recorded up to field 900, 9 up to 300; the server answers 0, 0 for 8.
const std::vector<std::string> kSeqs = {"--seq", "7=100,900,12,5000,1", "--seq", "8=0,0,0,0,0",
                                        "--seq", "9=10,300,1,5000,1"};

struct Connected {
  explicit Connected(std::vector<std::string> args) : sim(std::move(args)) {
    OvxFtpTimings t;
    t.rpcTimeout = 300ms;
    t.rpcOnlinePause = 1ms;
    client.SetOvxTimings(t);
    client.AddFtpServer(sim.Server());
    connected = client.ConnectToOvxFtp();
  }
  OvxSim sim;
  TestOvxClient client;
  bool connected = false;
};

TEST(TrainLimit, FollowsTheRecordingOrMovesTheNextQueryOn) {
  Connected c(kSeqs);
  ASSERT_TRUE(c.connected);
  ASSERT_EQ(c.client.OpenRpcConnection(0), 0);
  QvnBackup::TrainLimit train;
  ASSERT_TRUE(QvnBackup::UpdateTrainLimit(c.client, train, 7, 0, 0));
  EXPECT_EQ(train.limit, 500u);
  EXPECT_EQ(train.base, 500u);
  EXPECT_EQ(train.refreshPoint, 800u);

  EXPECT_FALSE(QvnBackup::UpdateTrainLimit(c.client, train, 8, 1200, 0));
  EXPECT_EQ(train.refreshPoint, 1600u);
  EXPECT_EQ(train.limit, 500u);  // the estimate stays

  // A young train: the estimate starts at the beginning, not past the end.
  ASSERT_TRUE(QvnBackup::UpdateTrainLimit(c.client, train, 9, 0, 0));
  EXPECT_EQ(train.limit, 0u);
  EXPECT_EQ(train.refreshPoint, 200u);
}

TEST(StopNow, TakesTheServerOutButNeverBeforeWhatWasWritten) {
  struct Case {
    int16_t seq;
    uint32_t writtenEnd;
    bool ok;
    uint32_t out;
  };
  const Case cases[] = {{7, 700, true, 900}, {7, 1000, true, 1000}, {8, 700, false, 4444}};
  Connected c(kSeqs);
  ASSERT_TRUE(c.connected);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.writtenEnd);
    uint32_t out = 4444;
    // The first call opens the RPC connection itself.
    EXPECT_EQ(QvnBackup::StopNowOut(c.client, k.seq, 0, k.writtenEnd, out), k.ok);
    EXPECT_EQ(out, k.out);
    EXPECT_TRUE(c.client.HasRpcConnection());
  }
}

TEST(StopNow, FailsWithoutAnRpcChannel) {
  Connected c({"--no-rpcp"});
  ASSERT_TRUE(c.connected);
  uint32_t out = 4444;
  EXPECT_FALSE(QvnBackup::StopNowOut(c.client, 7, 0, 10, out));
  EXPECT_EQ(out, 4444u);
}

}  // namespace

namespace {

// The recording goes on while the backup follows it: the server's clock moves
// the train's head, and the next query sees the new end.
TEST(TrainLimit, FollowsAHeadThatMovesOnTheTestClock) {
  Connected c({"--seq", "7=100,900,12,5000,1", "--train-head", "900"});
  ASSERT_TRUE(c.connected);
  ASSERT_EQ(c.client.OpenRpcConnection(0), 0);
  QvnBackup::TrainLimit train;
  ASSERT_TRUE(QvnBackup::UpdateTrainLimit(c.client, train, 7, 0, 0));
  EXPECT_EQ(train.base, 500u);
  int code = 0;
  ASSERT_TRUE(c.client.SendCommand("SITE SIMCLOCK 250\r\n", code));
  EXPECT_EQ(code, 200);
  ASSERT_TRUE(QvnBackup::UpdateTrainLimit(c.client, train, 7, 0, 0));
  EXPECT_EQ(train.base, 750u);
  EXPECT_EQ(train.refreshPoint, 1050u);
  // The time of day of a field past the moved head is not found yet.
  uint32_t field = 0;
  ASSERT_EQ(c.client.RpcTc2Field(0, 'A', 1200, field, 300), 0);
  EXPECT_EQ(field, 0xFFFFFFFFu);
  ASSERT_TRUE(c.client.SendCommand("SITE SIMCLOCK 300\r\n", code));
  ASSERT_EQ(c.client.RpcTc2Field(0, 'A', 1200, field, 300), 0);
  EXPECT_EQ(field, 1200u);
}

}  // namespace

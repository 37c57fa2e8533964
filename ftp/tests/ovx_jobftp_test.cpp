// The job-side Ovx client: connection retries, busy back-off, cancel,
// priorities, the RPC channel with retries and the metadata side file.

#include <gtest/gtest.h>

#include "ftp/ovx/OvxFtpClientEx.h"
#include "ftp/tests/OvxFakeJob.h"
#include "ftp/tests/OvxSimPeer.h"
#include "platform/paths/paths.h"
#include "sim/testpeers/silent_peer.h"

using namespace std::chrono_literals;
using ovxtest::Count;
using ovxtest::OvxSim;

namespace {
// Keeps the codes in the order they arrive, so a test that compares the whole vector also fails on
// an extra or repeated code.
struct FakeStatus : OvxFtpClient::IOvxStatusHolder {
  void SetCode(int c) override { codes.push_back(c); }
  std::vector<int> codes;
};

// A job-side client whose waits return at once (or report a cancel) and are recorded.
struct JobClient {
  // With `cancelled` set, the first wait already reports a cancel. The context and the waiter hold
  // pointers into this object, so a JobClient must stay where it was built.
  explicit JobClient(OvxJobSettings settings = {}, bool cancelled = false) {
    context = {&job, &handler, &reporter, &cancel};
    // The event passed in is ignored and nothing sleeps. The 1000 busy rounds of 2 to 4 s each
    // would otherwise take about 50 minutes.
    auto waiter = [this, cancelled](qvn::platform::Event&, uint32_t ms) {
      waits.push_back(ms);
      return cancelled ? qvn::platform::WaitStatus::Signaled : qvn::platform::WaitStatus::TimedOut;
    };
    auto iface = std::make_shared<COvxFtpInterface>(context, &status, waiter);
    client = std::make_unique<COvxFtpClientEx>(iface, settings, 1234);
    client->SetTimings(ftptest::FastTimings());
    client->SetEchoProbe(std::make_shared<ovxtest::SizedEchoProbe>());
    // Short RPC limits, so that a server which never answers costs a test 300 ms at most per
    // reply.
    OvxFtpTimings t;
    t.rpcTimeout = 300ms;
    t.rpcOnlinePause = 1ms;
    client->SetOvxTimings(t);
  }
  // Filters the handler's (code, value) pairs by code and keeps their order. In the tests below,
  // code 24 carries the number of the busy round and code 26 the retries still left.
  std::vector<int> Notifications(int code) {
    std::vector<int> out;
    for (auto [c, v] : handler.jobStatus)
      if (c == code) out.push_back(v);
    return out;
  }
  ovxtest::FakeJob job;
  ovxtest::FakeHandler handler;
  ovxtest::FakeReporter reporter;
  // Stays unset in all these tests: a cancel is played by the waiter's return value, not by this
  // event.
  qvn::platform::Event cancel{qvn::platform::ResetMode::Manual, false};
  OvxFtpClient::OvxJobContext context;
  FakeStatus status;
  std::vector<uint32_t> waits;
  // Declared last and so destroyed first, while the fakes, the event and the wait list it can
  // reach still exist.
  std::unique_ptr<COvxFtpClientEx> client;
};
}  // namespace

TEST(OvxJobConnect, BusyServerGivesUpAfter1000Rounds) {
  // The figure is far above the 1001 logins expected below, so it has to be the client that gives
  // up.
  OvxSim sim({"--busy", "100000"});
  JobClient c;
  const std::string clip = sim.Server() + "/clips/110A_X.MXF";
  // The return value is true here although no connection was made, and it is true for a good
  // connection as well. The outcome is in the status codes: 5010 for a failure, none for success.
  EXPECT_TRUE(c.client->JobConnectToOvx(0, clip));
  EXPECT_EQ(c.status.codes, std::vector<int>{5010});
  auto busy = c.Notifications(24);
  ASSERT_EQ(busy.size(), 1000u);
  EXPECT_EQ(busy.front(), 1);
  EXPECT_EQ(busy.back(), 1000);
  ASSERT_EQ(c.waits.size(), 1000u);
  for (uint32_t w : c.waits) {
    // Each pause lies between 2001 and 4000 ms, both ends included.
    EXPECT_GE(w, 2001u);
    EXPECT_LE(w, 4000u);
  }
  // A constant pause would satisfy the bounds above, so at least two of the 1000 waits must
  // differ.
  EXPECT_NE(*std::min_element(c.waits.begin(), c.waits.end()), *std::max_element(c.waits.begin(), c.waits.end()));
  // One login for the first try and one after each of the 1000 waits.
  EXPECT_EQ(Count(sim.Commands(), "PASS"), 1001u);
  // Waiting while retrying, cleared (with a wake-up) on the way out.
  EXPECT_FALSE(c.handler.waitingFlags.at(clip));
  EXPECT_EQ(c.handler.wakeUps.load(), 1);
}

// A server that refuses the connection and one that takes it and never
// greets are both failed connections: each try uses up a retry (a silent
// server is no busy one, retried without end).
TEST(OvxJobConnect, RetriesOfAFailedConnection) {
  const qvn::testpeers::ClosedLoopbackPort closed;  // refuses every connection
  const qvn::testpeers::SilentPeer silent;          // accepts and never writes
  for (const uint16_t port : {closed.Port(), silent.Port()}) {
    SCOPED_TRACE(port == closed.Port() ? "refused" : "never greets");
    const std::string clip = "ovx:ovx@127.0.0.1:" + std::to_string(port) + "/clips/110A_X.MXF";
    // Must run before the connect. It replaces the timings set by JobClient, so that the silent
    // peer counts as failed after 200 ms without a greeting.
    auto fast = [](JobClient& c) {
      FtpTimings t = ftptest::FastTimings();
      t.controlTimeout = 200ms;
      c.client->SetTimings(t);
    };
    {
      OvxJobSettings s;
      // No retries: a single try, then 5010 at once, with no wait and no notification.
      s.retryCount = 0;
      JobClient c(s);
      fast(c);
      EXPECT_TRUE(c.client->JobConnectToOvx(0, clip));
      EXPECT_EQ(c.status.codes, std::vector<int>{5010});
      EXPECT_TRUE(c.waits.empty());
      EXPECT_TRUE(c.Notifications(26).empty());
      EXPECT_TRUE(c.Notifications(24).empty());
    }
    {
      OvxJobSettings s;
      s.retryCount = 2;
      s.retryTimeoutMs = 777;
      JobClient c(s);
      fast(c);
      EXPECT_TRUE(c.client->JobConnectToOvx(1, clip));
      EXPECT_EQ(c.status.codes, std::vector<int>{5010});
      // With two retries the values count down what is left after each one: 1, then 0. Code 24
      // stays unused, because a failed connection must not be taken for a busy server.
      EXPECT_EQ(c.Notifications(26), (std::vector<int>{1, 0}));
      EXPECT_TRUE(c.Notifications(24).empty());
      // The configured pause is used unchanged for each retry, unlike the varying pause of the
      // busy rounds.
      EXPECT_EQ(c.waits, (std::vector<uint32_t>{777, 777}));
    }
    {
      // The default settings must allow at least one retry, as the cancel is only seen in a wait.
      JobClient c({}, true);  // cancelled during the first wait
      fast(c);
      EXPECT_TRUE(c.client->JobConnectToOvx(0, clip));
      // A cancel gives status 10, to the status holder and to the job, and not the 5010 of a
      // failed connection.
      EXPECT_EQ(c.status.codes, std::vector<int>{10});
      EXPECT_EQ(c.job.Statuses(), std::vector<int>{10});
      // The waiting flag is raised once and lowered once, so a cancelled job does not stay marked
      // as waiting.
      ASSERT_EQ(c.handler.waitingHistory.size(), 2u);
      EXPECT_TRUE(c.handler.waitingHistory[0].second);
      EXPECT_FALSE(c.handler.waitingHistory[1].second);
      EXPECT_EQ(c.handler.wakeUps.load(), 1);
    }
  }
}

// A server that never greets is passed over for the next one of the list,
// as a refusing one is; a busy one (421 to the login) ends the list. (The
// list keeps one entry per host and user: the first servers log in apart.)
TEST(OvxJobConnect, ASilentServerGivesWayToTheNextOfTheList) {
  const qvn::testpeers::SilentPeer silent;
  OvxSim good, busy({"--busy", "100000"});
  struct Case {
    std::string first;
    bool connects;
  } cases[] = {
      {"quiet:x@127.0.0.1:" + std::to_string(silent.Port()), true},
      {"busy:x@127.0.0.1:" + std::to_string(busy.Port()), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.first);
    ovxtest::TestOvxClient client;
    FtpTimings t = ftptest::FastTimings();
    t.controlTimeout = 200ms;
    client.SetTimings(t);
    // The order matters: the good server is second, so it is reached only if the client passes
    // over the first one.
    client.AddFtpServer(k.first);
    client.AddFtpServer(good.Server());
    int error = 0;
    EXPECT_EQ(client.ConnectToOvxFtp(&error), k.connects) << error;
    // The busy server ends the search with error 5 although a working server follows it in the
    // list.
    EXPECT_EQ(error, k.connects ? 0 : 5);
    client.CloseFtp(true, false);
  }
}

TEST(OvxJobConnect, PriorityByKindAndEssence) {
  OvxSim sim({"--welcome", "220 Vrk FTP Server B: 2/8 (tv) 11"});
  OvxJobSettings s;
  s.backupPriority = 3;
  s.restorePriority = 5;
  const std::string clip = sim.Server() + "/clips/110A_X.MXF";
  // Each kind gets a fresh client on the same simulator, whose command log adds up over the three
  // connections.
  for (int kind : {100, 0, 1}) {
    JobClient c(s);
    EXPECT_TRUE(c.client->JobConnectToOvx(kind, clip));
    EXPECT_TRUE(c.status.codes.empty());
    EXPECT_TRUE(c.client->HasControlConnection());
    c.client->CloseFtp(true, false);
  }
  auto cmds = sim.Commands();
  // The shorter text also matches the commands with a number behind it. Two in total, one with 3
  // and one with 5, means that one of the three kinds sets no priority.
  EXPECT_EQ(Count(cmds, "SITE SPRI"), 2u);
  EXPECT_EQ(Count(cmds, "SITE SPRI 3"), 1u);
  EXPECT_EQ(Count(cmds, "SITE SPRI 5"), 1u);
  JobClient e(s);
  // Set before the connect, because it is the connect that reports 5600.
  e.client->SetEssenceMode(2);  // not served by a version 11 server
  EXPECT_TRUE(e.client->JobConnectToOvx(0, clip));
  EXPECT_EQ(e.status.codes, std::vector<int>{5600});
}

TEST(OvxJobConnect, ConnectRpc) {
  {
    OvxSim sim({"--no-rpcp"});
    JobClient c;
    c.client->JobConnectToOvx(0, sim.Server() + "/clips/110A_X.MXF");
    // A server that offers no RPC is no error: the call succeeds and the client simply has no RPC
    // connection.
    EXPECT_TRUE(c.client->ConnectRPC(3));
    EXPECT_FALSE(c.client->HasRpcConnection());
  }
  {
    OvxSim sim;
    JobClient c;
    c.client->JobConnectToOvx(0, sim.Server() + "/clips/110A_X.MXF");
    EXPECT_TRUE(c.client->ConnectRPC(3));
    EXPECT_TRUE(c.client->HasRpcConnection());
    // A second call with the channel already open succeeds too.
    EXPECT_TRUE(c.client->ConnectRPC(3));
  }
  {
    OvxSim sim({"--rpcp-connected-after", "-1"});
    JobClient c;
    c.client->JobConnectToOvx(0, sim.Server() + "/clips/110A_X.MXF");
    EXPECT_FALSE(c.client->ConnectRPC(2));
    EXPECT_EQ(c.status.codes, std::vector<int>{5015});
    // The argument limits the pauses: 2 gives two of 1000 ms, then false and 5015.
    EXPECT_EQ(c.waits, (std::vector<uint32_t>{1000, 1000}));
  }
}

TEST(OvxJobMetadata, ReadWriteAndDump) {
  qvn::testsupport::ScopedRoot root;
  ftptest::ScopedFtpRecovery flags(false);
  OvxSim sim({"--put-bytes", "/clips/110A_FULL.XML=4095", "--put-bytes", "/clips/110A_BIG.XML=4096"});
  // The copy goes where the settings' log folder says.
  qvn::SettingsSnapshot snapshot;
  snapshot.logsFolder = root.Dir().FileString("logs") + "/";
  std::filesystem::create_directories(root.Dir().File("logs"));
  JobClient c(OvxJobSettings::FromSnapshot(snapshot));
  c.client->JobConnectToOvx(0, sim.Server() + "/clips/110A_X.MXF");
  const std::string xml = "<clip name=\"110A_X\"/>";
  ASSERT_TRUE(c.client->DumpMetadata(xml));
  // The side file takes the clip's name with the extension changed: 110A_X.MXF gives 110A_X.XML.
  EXPECT_EQ(Count(sim.Commands(), "STOR 110A_X.XML"), 1u);
  EXPECT_EQ(qvn::testsupport::ReadFile(root.Dir().File("logs/UpdateMetadata.xml")), xml);
  std::vector<char> buffer(4096);
  uint32_t read = 0;
  ASSERT_TRUE(c.client->ReadMetadata(read, 4096, buffer.data()));
  EXPECT_EQ(std::string(buffer.data(), read), xml);
  // A terminating zero follows the data, which takes one byte of the buffer. That is why 4095 is
  // the most a 4096-byte buffer can take.
  EXPECT_EQ(buffer[read], '\0');
  // 4095 bytes fit a 4096-byte buffer; 4096 bytes do not and fail instead of being cut.
  c.client->SetClipFileName("110A_FULL.MXF");
  ASSERT_TRUE(c.client->ReadMetadata(read, 4096, buffer.data()));
  EXPECT_EQ(read, 4095u);
  c.client->SetClipFileName("110A_BIG.MXF");
  EXPECT_FALSE(c.client->ReadMetadata(read, 4096, buffer.data()));
  c.client->SetClipFileName("110A_NONE.MXF");
  EXPECT_FALSE(c.client->ReadMetadata(read, 4096, buffer.data()));
  // One code per failed read, in call order: 5805 for the file that is too big, 5801 for the one
  // that does not exist.
  EXPECT_EQ(c.status.codes, (std::vector<int>{5805, 5801}));
}

// "FTP TimeOut" of the snapshot sets the client's answer waits; none keeps its own.
TEST(OvxJobSettings, TheSnapshotsFtpTimeOutSetsTheAnswerWaits) {
  for (const uint32_t wait : {0u, 2500u}) {
    SCOPED_TRACE(wait);
    qvn::SettingsSnapshot snapshot;
    snapshot.ftpTimeOutMs = wait;
    const OvxJobSettings settings = OvxJobSettings::FromSnapshot(snapshot);
    EXPECT_EQ(settings.answerWaitMs, wait);
    // Only the timings are read, so the client needs no interface and never connects.
    COvxFtpClientEx client(nullptr, settings);
    // A default-constructed set is the reference for the values that must stay untouched.
    const FtpTimings own;
    const auto expected = wait != 0 ? std::chrono::milliseconds(wait) : own.controlTimeout;
    EXPECT_EQ(client.Timings().controlTimeout, expected);
    EXPECT_EQ(client.Timings().dataTimeout, wait != 0 ? std::chrono::milliseconds(wait) : own.dataTimeout);
    // The setting covers the waits for control and data, never the time allowed for connecting.
    EXPECT_EQ(client.Timings().connectTimeout, own.connectTimeout);
  }
}

TEST(OvxJobMetadata, WriteNeedsTheServersConfirmation) {
  qvn::testsupport::ScopedRoot root;
  ftptest::ScopedFtpRecovery flags(false);
  // Two ways to fail: the server refuses the STOR, or the data connection breaks after 10 of the
  // 5000 bytes.
  for (auto args : {std::vector<std::string>{"--stor-refuse"}, std::vector<std::string>{"--drop-data-after", "10"}}) {
    SCOPED_TRACE(args[0]);
    OvxSim sim(args);
    OvxJobSettings settings;
    settings.metadataCopyPath = root.Dir().FileString("UpdateMetadata.xml");
    JobClient c(settings);
    c.client->JobConnectToOvx(0, sim.Server() + "/clips/110A_X.MXF");
    EXPECT_FALSE(c.client->DumpMetadata(std::string(5000, 'm')));
    EXPECT_EQ(c.status.codes, std::vector<int>{5803});
    // The local copy must not appear for a failed upload, or it would show metadata the server
    // never took.
    EXPECT_FALSE(std::filesystem::exists(settings.metadataCopyPath));
  }
}

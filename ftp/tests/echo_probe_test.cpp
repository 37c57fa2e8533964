// The reachability check: a real ICMP echo of 127.0.0.1, and the client's
// two tries and their waits with injected failures.

#include <gtest/gtest.h>

#include <stdexcept>

#include "ftp/EchoProbe.h"
#include "ftp/tests/FtpTestSupport.h"

using namespace ftptest;

namespace {

// Checks the echo probe on the loopback address and, with substitute probes, how the client turns
// its results into errors. PingFtpServer reports failure by throwing, so PingError reduces each
// ping to a code, 0 for success.
class ThrowingProbe : public VrkFtpClient::IEchoProbe {
 public:
  VrkFtpClient::EchoResult Echo(const std::string&, size_t, std::chrono::milliseconds) override {
    throw std::runtime_error("no route");
  }
};

int PingError(CVrkFtpClient& client, const std::string& host) {
  try {
    client.PingFtpServer(host);
    return 0;
  } catch (const VrkFtpClient::FTPConnectException& e) {
    return e.GetError();
  }
}

}  // namespace

TEST(EchoProbe, LoopbackAnswersWithinTheWait) {
  VrkFtpClient::CIcmpEchoProbe probe;
  for (int i = 0; i < 3; ++i) {
    auto r = probe.Echo("127.0.0.1", 32, std::chrono::milliseconds(1000));
    EXPECT_TRUE(r.replied) << "errno " << r.error;
    EXPECT_EQ(r.error, 0);
    EXPECT_GE(r.rtt.count(), 0);
  }
}

TEST(EchoProbe, TheClientTriesTwiceThenGivesUp) {
  auto probe = std::make_shared<FakeEchoProbe>();
  probe->SetReachable("127.0.0.9", false);
  RecordingClient client("ping", probe);
  ScopedLogCapture log;
  EXPECT_EQ(PingError(client, "127.0.0.9"), 10);
  auto calls = probe->Calls();
  ASSERT_EQ(calls.size(), 2u);
  // The first try is short and the second waits longer, so a dead server costs 50 + 250 = 300 ms
  // at most in waits.
  EXPECT_EQ(calls[0].second, std::chrono::milliseconds(50));
  EXPECT_EQ(calls[1].second, std::chrono::milliseconds(250));
  EXPECT_TRUE(log.capture->Contains("*** Server [127.0.0.9] SECOND Ping FAILED"));
  EXPECT_EQ(PingError(client, "127.0.0.1"), 0);
  EXPECT_TRUE(log.capture->Contains("ping successful Server [127.0.0.1], RTT = 1ms"));
  // An empty host ends in the same error as an unreachable one.
  EXPECT_EQ(PingError(client, ""), 10);

  RecordingClient broken("ping", std::make_shared<ThrowingProbe>());
  // The probe's own exception must not escape: PingError catches only FTPConnectException, so 10
  // shows that the client translated it.
  EXPECT_EQ(PingError(broken, "127.0.0.1"), 10);
  EXPECT_TRUE(log.capture->Contains("Ping EXCEPTION [ no route ]"));
}

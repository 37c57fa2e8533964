#include "sim/testpeers/peer_process.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/testpeers/loopback_socket.h"
#include "testsupport/testsupport.h"

using namespace qvn::testpeers;

TEST(PeerProcess, ReadsTheAnnouncedPortAndKillsTheWholeGroup) {
  // A shell that announces a port and leaves a grandchild in its group.
  auto peer = PeerProcess::StartAnnouncing(PeerProcess::Options({"/bin/sh", "-c", "sleep 300 & echo PORT 4321; wait"}));
  EXPECT_EQ(peer.Port(), 4321);
  pid_t group = peer.Pid();
  EXPECT_TRUE(peer.Running());
  peer.Kill();
  EXPECT_FALSE(peer.Running());
  // The orphaned grandchild is reaped by init shortly after the kill.
  bool gone = false;
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = ::kill(-group, 0) == -1;
    if (!gone) ::usleep(10000);
  }
  EXPECT_TRUE(gone) << "a process of the peer's group survived";
}

TEST(PeerProcess, APeerThatExitsOrStaysSilentFailsLoudly) {
  EXPECT_THROW(PeerProcess::StartAnnouncing(PeerProcess::Options({"/bin/sh", "-c", "echo nope; exit 1"})), std::runtime_error);
  PeerProcess::Options silent({"/bin/sh", "-c", "sleep 30"});
  silent.startTimeout = std::chrono::milliseconds(200);
  EXPECT_THROW(PeerProcess::StartAnnouncing(silent), std::runtime_error);
}

TEST(PeerProcess, WaitsForAListenerOnAGivenPort) {
  if (!qvn::testsupport::HaveProgram("python3")) GTEST_FAIL() << "python3 is needed";
  uint16_t port = FreeLoopbackPort();
  std::string script = "import socket,time\ns=socket.socket()\ns.bind(('127.0.0.1'," + std::to_string(port) +
                       "))\ns.listen()\ntime.sleep(60)\n";
  auto peer = PeerProcess::StartListening(PeerProcess::Options({"python3", "-c", script}), port);
  EXPECT_TRUE(WaitForListener(port, std::chrono::milliseconds(100)));
  EXPECT_EQ(peer.Stop(std::chrono::milliseconds(500)), -SIGTERM);
}

// A port another process listens on is not the peer's, however readily it
// takes connections: the start fails, clearly, whether the peer stays up
// without binding or fails to bind and exits.
TEST(PeerProcess, StartListeningRefusesAPortHeldByAnotherProcess) {
  if (!qvn::testsupport::HaveProgram("python3")) GTEST_FAIL() << "python3 is needed";
  // The test's own listener, opened without close-on-exec: a peer started now
  // must not inherit it and so pass for the listener itself.
  const int held = ListenOnLoopback(0);
  ASSERT_GE(held, 0);
  const uint16_t port = LocalPort(held);
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    std::chrono::milliseconds timeout;  // ends early when the peer exits
    const char* message;
  };
  const std::string bind = "import socket\ns=socket.socket()\ns.bind(('127.0.0.1'," + std::to_string(port) +
                           "))\ns.listen()\n";
  const Case cases[] = {
      {"stays up", {"sleep", "30"}, std::chrono::milliseconds(300), "another process listens there"},
      {"cannot bind", {"python3", "-c", bind}, std::chrono::milliseconds(60000), "exited before listening"},
  };
  for (const Case& c : cases) {
    PeerProcess::Options options(c.argv);
    options.startTimeout = c.timeout;
    try {
      PeerProcess::StartListening(options, port);
      ADD_FAILURE() << c.what << ": started on a port it does not hold";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(std::to_string(port)), std::string::npos) << e.what();
    }
  }
  ::close(held);
}

// Refused while it lives, and no other socket may bind it meanwhile, even
// one asking to reuse the address.
TEST(ClosedLoopbackPort, RefusesConnectionsAndKeepsThePort) {
  ClosedLoopbackPort closed;
  ASSERT_NE(closed.Port(), 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(closed.Port());
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const auto refused = [&a] {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int r = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    const int error = errno;
    ::close(s);
    return r != 0 && error == ECONNREFUSED;
  };
  EXPECT_TRUE(refused());
  for (const int reuse : {0, 1}) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    EXPECT_NE(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "reuse " << reuse;
    ::close(s);
  }
  // A moved port stays held.
  ClosedLoopbackPort moved(std::move(closed));
  EXPECT_EQ(moved.Port(), ntohs(a.sin_port));
  EXPECT_TRUE(refused());
}

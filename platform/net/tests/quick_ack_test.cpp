/*
 * Checks on a real loopback connection that AckAtOnce turns on quick acknowledgement only while
 * the switch is set, reading the option back from the kernel.
 */
#include "platform/net/quick_ack.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using namespace qvn::platform::net;

// A connected loopback TCP pair; the accepted end is the receiver.
struct TcpPair {
  int listener = -1, client = -1, server = -1;
  // Binding to port 0 lets the kernel choose a free port, and getsockname reads it back for
  // connect. A failed step leaves server at -1, which the test asserts against.
  TcpPair() {
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    client = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    server = ::accept(listener, nullptr, nullptr);
  }
  ~TcpPair() {
    for (int fd : {listener, client, server})
      if (fd >= 0) ::close(fd);
  }
};

// Gives -1 when the option cannot be read, which matches neither 0 nor 1.
int QuickAck(int fd) {
  int v = -1;
  socklen_t len = sizeof v;
  return ::getsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &v, &len) == 0 ? v : -1;
}

class AckAtOnceTest : public ::testing::Test {
 protected:
  // The switch is process-wide, so it would otherwise stay on for later tests.
  void TearDown() override { SetAckEachSegment(false); }
};

TEST_F(AckAtOnceTest, SetsQuickAcknowledgementOnlyWhenOn) {
  TcpPair pair;
  ASSERT_GE(pair.server, 0);
  const int zero = 0;
  // Cleared first, since a new connection may already be in quick-acknowledgement mode.
  ASSERT_EQ(::setsockopt(pair.server, IPPROTO_TCP, TCP_QUICKACK, &zero, sizeof zero), 0);
  ASSERT_EQ(QuickAck(pair.server), 0);

  AckAtOnce(pair.server);
  EXPECT_EQ(QuickAck(pair.server), 0) << "off by default: the socket keeps its delayed acknowledgements";

  SetAckEachSegment(true);
  EXPECT_TRUE(AckEachSegment());
  AckAtOnce(pair.server);
  EXPECT_EQ(QuickAck(pair.server), 1);
}

}  // namespace

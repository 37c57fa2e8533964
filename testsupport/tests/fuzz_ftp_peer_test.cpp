/*
 * Drives a scripted FTP peer over real loopback sockets and checks what a client sees: answers,
 * orderly ends and resets. A test hands the peer its script, connects a Conn to its port, reads
 * the greeting and sends a command for each further answer. PASV uses up no script entry, so
 * OpenData can fetch a data port before the command that needs it. Read takes exact byte counts,
 * which leaves the stream positioned for Next to tell an end from a reset or a time-out.
 */
#include "testsupport/fuzz/ftp_peer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ts = qvn::testsupport;

namespace {

// A plain blocking client end. Its receive time-out is far longer than any
// answer takes: a receive that ends by it shows a peer that left it waiting.
class Conn {
 public:
  explicit Conn(uint16_t port) : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    // Ten seconds. When they run out recv gives -1 with EAGAIN, which Next reports as an error
    // other than ECONNRESET.
    timeval tv{10, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // Recorded, not asserted: GoogleTest's fatal ASSERT_ macros cannot be used in a constructor.
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Conn() { ::close(m_fd); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;
  bool Connected() const { return m_connected; }
  void Send(const std::string& s) { ASSERT_TRUE(ts::FuzzSendAll(m_fd, s)); }
  // Exactly N bytes, or what came before the end or an error.
  std::string Read(size_t n) {
    std::string got;
    char buf[256];
    while (got.size() < n) {
      // Never asks for more than is still wanted, so later bytes stay in the socket for the
      // following Read or Next.
      const ssize_t r = ::recv(m_fd, buf, std::min(sizeof buf, n - got.size()), 0);
      if (r <= 0) break;
      got.append(buf, static_cast<size_t>(r));
    }
    return got;
  }
  // The result of one more receive: 0 at the end, -1 with errno.
  ssize_t Next(int& error) {
    char c;
    const ssize_t r = ::recv(m_fd, &c, 1, 0);
    error = r < 0 ? errno : 0;
    return r;
  }

 private:
  int m_fd;
  bool m_connected = false;
};

// The line end adds two bytes: "220 hi" is 6 long, so the tests read 8.
std::string Reply(const std::string& s) { return s + "\r\n"; }

uint16_t PasvPort(const std::string& reply) {
  unsigned h1, h2, h3, h4, p1, p2;
  if (std::sscanf(reply.c_str(), "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u)", &h1, &h2, &h3, &h4, &p1, &p2) != 6)
    return 0;
  // High byte first: 195,80 gives 195 * 256 + 80 = 50000.
  return static_cast<uint16_t>(p1 << 8 | p2);
}

// Asks for a passive data connection and opens it.
std::unique_ptr<Conn> OpenData(Conn& control) {
  control.Send("PASV\r\n");
  // One byte at a time up to the newline, as the length of the reply varies with the digits of the
  // port.
  std::string reply = control.Read(1);
  while (!reply.empty() && reply.back() != '\n') {
    const std::string more = control.Read(1);
    if (more.empty()) break;
    reply += more;
  }
  const uint16_t port = PasvPort(reply);
  EXPECT_NE(port, 0) << reply;
  return std::make_unique<Conn>(port);
}

}  // namespace

TEST(FuzzFtpPeer, EndsTheControlConnectionWithTheLastAnswer) {
  ts::FuzzFtpPeer peer({Reply("220 hi"), Reply("331 pw")});
  Conn c(peer.Port());
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(c.Read(8), Reply("220 hi"));
  c.Send("USER a\r\n");
  EXPECT_EQ(c.Read(8), Reply("331 pw"));
  // No further command: the end arrives by itself.
  int error = 0;
  EXPECT_EQ(c.Next(error), 0) << "errno " << error;
  // A connection opened after the end is closed at once.
  Conn again(peer.Port());
  // Connecting still works because the listener outlives the script; the end shows at the first
  // receive.
  ASSERT_TRUE(again.Connected());
  EXPECT_EQ(again.Next(error), 0) << "errno " << error;
}

TEST(FuzzFtpPeer, ResetsAClientWaitingForAnAnswerTheScriptLacks) {
  // The multi-line reply never ends; more answers follow for later commands.
  ts::FuzzFtpPeer peer({Reply("220 hi"), Reply("230-more follows"), Reply("200 later")});
  Conn c(peer.Port());
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(c.Read(8), Reply("220 hi"));
  c.Send("USER a\r\n");
  EXPECT_EQ(c.Read(18), Reply("230-more follows"));
  int error = 0;
  // An orderly end would return 0, and a time-out -1 with EAGAIN.
  EXPECT_EQ(c.Next(error), -1);
  EXPECT_EQ(error, ECONNRESET) << "a time-out or an orderly end instead of the reset";
}

TEST(FuzzFtpPeer, CarriesADownloadBetweenTheTransfersTwoAnswers) {
  ts::FuzzFtpPeer peer({Reply("220 hi"), Reply("150 go"), "0123456789", Reply("226 done"), Reply("221 bye")});
  Conn c(peer.Port());
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(c.Read(8), Reply("220 hi"));
  std::unique_ptr<Conn> data = OpenData(c);
  ASSERT_TRUE(data->Connected());
  c.Send("RETR a.bin\r\n");
  EXPECT_EQ(c.Read(8), Reply("150 go"));
  // Asking for 100 bytes where 10 are due catches surplus data and reads on to the end of the
  // connection.
  EXPECT_EQ(data->Read(100), "0123456789");
  EXPECT_EQ(c.Read(10), Reply("226 done"));
  c.Send("QUIT\r\n");
  EXPECT_EQ(c.Read(9), Reply("221 bye"));
}

TEST(FuzzFtpPeer, ClosesTheDataConnectionOfATransferItsAnswerDidNotStart) {
  for (const std::string answer : {"226 nothing to send", "550 no such file", "350 odd"}) {
    SCOPED_TRACE(answer);
    ts::FuzzFtpPeer peer({Reply("220 hi"), Reply(answer), Reply("200 ok")});
    Conn c(peer.Port());
    ASSERT_TRUE(c.Connected());
    EXPECT_EQ(c.Read(8), Reply("220 hi"));
    std::unique_ptr<Conn> data = OpenData(c);
    ASSERT_TRUE(data->Connected());
    c.Send("RETR a.bin\r\n");
    EXPECT_EQ(c.Read(answer.size() + 2), Reply(answer));
    int error = 0;
    // A return of 1 would mean that the next entry, "200 ok", had gone out as file data.
    EXPECT_EQ(data->Next(error), 0) << "errno " << error;
  }
}

TEST(FuzzFtpPeer, PointsTheRpcReplyAtItsOwnListenerAndAnswersThere) {
  ts::FuzzFtpPeer peer({Reply("220 hi"), Reply("200 RPC Port: 1"), "rpc-answer"});
  Conn c(peer.Port());
  ASSERT_TRUE(c.Connected());
  EXPECT_EQ(c.Read(8), Reply("220 hi"));
  c.Send("SITE RPCP\r\n");
  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    const std::string more = c.Read(1);
    if (more.empty()) break;
    reply += more;
  }
  unsigned port = 0;
  ASSERT_EQ(std::sscanf(reply.c_str(), "200 RPC Port: %u", &port), 1) << reply;
  // The script says port 1, so another number shows that the peer put in its own.
  ASSERT_NE(port, 1u);
  Conn rpc(static_cast<uint16_t>(port));
  ASSERT_TRUE(rpc.Connected());
  rpc.Send("request");
  EXPECT_EQ(rpc.Read(10), "rpc-answer");
  // The script is spent: both connections end.
  int error = 0;
  EXPECT_EQ(rpc.Next(error), 0) << "errno " << error;
  EXPECT_EQ(c.Next(error), 0) << "errno " << error;
}

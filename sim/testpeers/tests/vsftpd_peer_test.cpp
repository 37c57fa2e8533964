/*
 * Drives the FTP server peer and the scripted peers over real loopback sockets, with the test
 * playing the client by hand. Ask() sends one command and reads one reply line, so a conversation
 * stays in step only if the greeting is read first, by asking with an empty line. The server tests
 * then compare the replies with what the peer reports of itself: its log, its file root, its port
 * and whether it runs.
 */
#include "sim/testpeers/vsftpd_peer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "sim/testpeers/loopback_socket.h"
#include "sim/testpeers/scripted_peer.h"
#include "testsupport/testsupport.h"

using namespace qvn::testpeers;

namespace {

// Sends LINE and returns the reply's first line.
std::string Ask(ScriptedConnection& c, const std::string& line) {
  // Starts empty, and substr(0, 4) of an empty string is valid, so a short reply fails the
  // caller's comparison instead of throwing.
  std::string reply;
  if (!line.empty()) c.Send(line + "\r\n");
  c.ReadLine(reply);
  return reply;
}

}  // namespace

TEST(VsftpdPeer, ServesAnonymousUsersFromItsRootAndLogsTheirCommands) {
  qvn::testsupport::TempDir dir("qvn-vsftpd-");
  VsftpdPeer server(dir.Path());
  server.PutFile("data/hello.txt", "hello\n");
  auto c = ConnectFrom("", server.Port());
  ASSERT_GE(c.Fd(), 0);
  EXPECT_EQ(Ask(c, "").substr(0, 4), "220 ");
  EXPECT_EQ(Ask(c, "USER anonymous").substr(0, 4), "331 ");
  EXPECT_EQ(Ask(c, "PASS test@").substr(0, 4), "230 ");
  EXPECT_EQ(Ask(c, "TYPE I").substr(0, 4), "200 ");
  // "hello\n" is six bytes, and SIZE answers with the byte count after its 213 code.
  EXPECT_EQ(Ask(c, "SIZE data/hello.txt"), "213 6");
  // The new folder goes below data/ because the root itself is read-only for the server's user.
  EXPECT_EQ(Ask(c, "MKD data/sub").substr(0, 4), "257 ");
  EXPECT_TRUE(std::filesystem::is_directory(server.Root() / "data" / "sub"));
  EXPECT_EQ(Ask(c, "QUIT").substr(0, 4), "221 ");
  c.Close();
  auto commands = server.Commands();
  // Commands() strips the log's quotes, so a whole command can be compared for equality.
  EXPECT_NE(std::find(commands.begin(), commands.end(), "SIZE data/hello.txt"), commands.end());
  EXPECT_NE(std::find(commands.begin(), commands.end(), "MKD data/sub"), commands.end());
}

TEST(VsftpdPeer, AKillEndsItsSessionsAndItStartsAgainOnThePort) {
  qvn::testsupport::TempDir dir("qvn-vsftpd-");
  VsftpdPeer server(dir.Path());
  auto c = ConnectFrom("", server.Port());
  ASSERT_GE(c.Fd(), 0);
  EXPECT_EQ(Ask(c, "").substr(0, 4), "220 ");
  // A logged-in session runs in a session of its own.
  EXPECT_EQ(Ask(c, "USER anonymous").substr(0, 4), "331 ");
  EXPECT_EQ(Ask(c, "PASS x@").substr(0, 4), "230 ");
  server.Kill();
  EXPECT_FALSE(server.Running());
  // The session process holds the other end of this socket, so seeing it close shows that Kill()
  // reached the session and not only the listener.
  EXPECT_TRUE(c.WaitClosed(std::chrono::milliseconds(5000))) << "the session outlived the server";
  server.Start();
  auto again = ConnectFrom("", server.Port());
  ASSERT_GE(again.Fd(), 0);
  EXPECT_EQ(Ask(again, "").substr(0, 4), "220 ");
}

TEST(ScriptedPeer, RunsItsScriptAndReportsFaults) {
  ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& self) {
    c.Send("220 hi\r\n");
    std::string line;
    if (!c.ReadLine(line) || line != "NOOP") self.Fail("expected NOOP, got " + line);
    self.Record(line);
    c.Send("200 ok\r\n");
  });
  auto c = ConnectFrom("", peer.Port());
  std::string line;
  ASSERT_TRUE(c.ReadLine(line));
  EXPECT_EQ(line, "220 hi");
  c.Send("NOOP\r\n");
  ASSERT_TRUE(c.ReadLine(line));
  EXPECT_EQ(line, "200 ok");
  // The script has to be over before its errors and records are read.
  peer.Join();
  EXPECT_TRUE(peer.Errors().empty());
  EXPECT_EQ(peer.Recorded(), std::vector<std::string>{"NOOP"});
}

TEST(ScriptedPeer, ConnectsFromAnotherLoopbackAddress) {
  ScriptedListener listener;
  auto c = ConnectFrom("127.0.0.2", listener.Port());
  ASSERT_GE(c.Fd(), 0);
  auto accepted = listener.Accept();
  ASSERT_GE(accepted.Fd(), 0);
  // The socket address is in network byte order, hence htonl; 0x7F000002 is 127.0.0.2.
  EXPECT_EQ(accepted.Remote().sin_addr.s_addr, htonl(0x7F000002));
  // PASV splits the port into two bytes: 5001 = 19 * 256 + 137.
  EXPECT_EQ(PasvNumbers("127.0.0.1", 5001), "127,0,0,1,19,137");
}

// The port picked first is held by a listener of the test's that greets like
// the server: the peer starts on another port and serves its own root there.
TEST(VsftpdPeer, MovesOnFromAPortAnotherProcessHolds) {
  qvn::testsupport::TempDir dir("qvn-vsftpd-");
  ScriptedPeer impostor([](ScriptedConnection& c, ScriptedPeer&) { c.Send("220 Quorvane test server\r\n"); }, 1000);
  std::vector<uint16_t> picks;
  VsftpdPeer server(dir.Path(), [&] {
    // The first pick is the port already held, later ones are free ports. The lambda refers to
    // PICKS, which therefore has to be declared before the server.
    picks.push_back(picks.empty() ? impostor.Port() : FreeLoopbackPort());
    return picks.back();
  });
  ASSERT_GE(picks.size(), 2u);
  EXPECT_EQ(picks.front(), impostor.Port());
  EXPECT_NE(server.Port(), impostor.Port());
  EXPECT_EQ(server.Address(), "127.0.0.1:" + std::to_string(server.Port()));
  server.PutFile("data/own.txt", "own\n");
  auto c = ConnectFrom("", server.Port());
  ASSERT_GE(c.Fd(), 0);
  EXPECT_EQ(Ask(c, ""), "220 Quorvane test server");
  EXPECT_EQ(Ask(c, "USER anonymous").substr(0, 4), "331 ");
  EXPECT_EQ(Ask(c, "PASS x@").substr(0, 4), "230 ");
  // The greetings are the same on both ports, so only a file from this server's own root tells
  // which one answered.
  EXPECT_EQ(Ask(c, "SIZE data/own.txt"), "213 4");
}

// A restart keeps its port: while another process holds it the restart fails
// and says so; once it is free again the server comes back on it.
TEST(VsftpdPeer, ARestartOnAPortTakenMeanwhileFailsClearly) {
  qvn::testsupport::TempDir dir("qvn-vsftpd-");
  VsftpdPeer server(dir.Path());
  const uint16_t port = server.Port();
  server.Kill();
  // Taking the port only works after Kill(), which ends the server that was listening on it.
  const int held = ListenOnLoopback(port);
  ASSERT_GE(held, 0);
  try {
    server.Start();
    ADD_FAILURE() << "restarted on a port the test holds";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("port " + std::to_string(port) + ": "), std::string::npos) << e.what();
  }
  // The failed start must leave no server behind, and the port must still be remembered for the
  // next Start().
  EXPECT_FALSE(server.Running());
  ::close(held);
  server.Start();
  EXPECT_EQ(server.Port(), port);
  auto again = ConnectFrom("", port);
  ASSERT_GE(again.Fd(), 0);
  EXPECT_EQ(Ask(again, ""), "220 Quorvane test server");
}

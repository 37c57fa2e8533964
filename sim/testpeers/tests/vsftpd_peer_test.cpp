#include "sim/testpeers/vsftpd_peer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/testpeers/scripted_peer.h"
#include "testsupport/testsupport.h"

using namespace qvn::testpeers;

namespace {

// Sends LINE and returns the reply's first line.
std::string Ask(ScriptedConnection& c, const std::string& line) {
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
  EXPECT_EQ(Ask(c, "SIZE data/hello.txt"), "213 6");
  EXPECT_EQ(Ask(c, "MKD data/sub").substr(0, 4), "257 ");
  EXPECT_TRUE(std::filesystem::is_directory(server.Root() / "data" / "sub"));
  EXPECT_EQ(Ask(c, "QUIT").substr(0, 4), "221 ");
  c.Close();
  auto commands = server.Commands();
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
  EXPECT_EQ(accepted.Remote().sin_addr.s_addr, htonl(0x7F000002));
  EXPECT_EQ(PasvNumbers("127.0.0.1", 5001), "127,0,0,1,19,137");
}

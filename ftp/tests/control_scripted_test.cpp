// Login, the restart probe, the liveness check and command safety against a
// scripted peer.

#include <gtest/gtest.h>

#include <algorithm>

#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/ScriptedFtp.h"
#include "sim/testpeers/peer_process.h"

using namespace ftptest;

namespace {

std::string Server(const ScriptedPeer& peer, const std::string& credentials = "") {
  return credentials + "127.0.0.1:" + std::to_string(peer.Port());
}

void ExpectClean(ScriptedPeer& peer) {
  peer.Join();
  auto errors = peer.Errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace

TEST(FtpLogin, RepliesToUserAndPass) {
  struct Case {
    const char* user;
    const char* pass;  // null: no PASS expected
    int result;
    std::vector<int> errors;
  } cases[] = {
      {"230 no password needed", nullptr, 0, {}},
      {"331 password", "230 in", 0, {}},
      {"331 password", "530 wrong", 7, {530}},
      {"530 who?", nullptr, 7, {530}},
      {"421 busy", nullptr, 5, {}},
      {"331 password", "421 bye", 5, {}},
  };
  ScopedFtpRecovery flags(false);
  for (const Case& k : cases) {
    ScriptedPeer peer([&k](ScriptedConnection& c, ScriptedPeer& p) {
      c.Send("220 hello\r\n");
      if (!Answer(c, p, "USER u", k.user)) return;
      if (k.pass && !Answer(c, p, "PASS p", k.pass)) return;
      if (k.result == 0 && !Answer(c, p, "TYPE I", "200 binary")) return;
      Answer(c, p, "QUIT", "221 bye");
    });
    RecordingClient client;
    client.AddFtpServer(Server(peer, "u:p@"));
    EXPECT_EQ(client.OpenFtp(), k.result) << k.user;
    EXPECT_EQ(client.errors, k.errors) << k.user;
    EXPECT_EQ(client.welcome, "220 hello");
    if (k.result == 0) {
      EXPECT_EQ(client.CurrentServer(), "127.0.0.1");
    }
    client.CloseFtp(true, false);
    EXPECT_FALSE(client.HasControlConnection());
    ExpectClean(peer);
  }
}

TEST(FtpLogin, PasswordsNeverReachTheLog) {
  ScopedFtpRecovery flags(false);
  ScopedLogCapture log;
  ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& p) {
    c.Send("220 hello\r\n");
    Answer(c, p, "USER", "331 password") && Answer(c, p, "PASS", "230 in") && Answer(c, p, "TYPE I", "200 binary") &&
        Answer(c, p, "QUIT", "221 bye");
  });
  RecordingClient client;
  client.AddFtpServer("ftp://us%40er:pa%7Css%3Aword@127.0.0.1:" + std::to_string(peer.Port()));
  ASSERT_EQ(client.OpenFtp(), 0);
  client.CloseFtp(true, false);
  ExpectClean(peer);
  auto sent = peer.Recorded();
  EXPECT_EQ(sent[0], "USER us@er");
  EXPECT_EQ(sent[1], "PASS pa|ss:word");
  EXPECT_TRUE(log.capture->Contains("> CTRL: PASS"));
  EXPECT_FALSE(log.capture->Contains("pa|ss")) << "the password was logged";
  EXPECT_FALSE(log.capture->Contains("pa%7Css"));
}

TEST(FtpConnect, RestartProbeFollowsTheRecoverySetting) {
  {
    ScopedFtpRecovery flags(true);
    ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& p) {
      c.Send("220 hello\r\n");
      Answer(c, p, "USER", "230 in") && Answer(c, p, "TYPE I", "200 binary") && Answer(c, p, "REST 0", "502 no") &&
          Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
    });
    RecordingClient client;
    client.AddFtpServer(Server(peer));
    EXPECT_EQ(client.OpenFtp(), 0);
    EXPECT_FALSE(client.IsRestSupported());
    client.CloseFtp(true, false);
    ExpectClean(peer);
  }
  {
    ScopedFtpRecovery flags(false);
    ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& p) {
      c.Send("220 hello\r\n");
      Answer(c, p, "USER", "230 in") && Answer(c, p, "TYPE I", "500 no binary here") && Answer(c, p, "QUIT", "221 bye");
    });
    RecordingClient client;
    client.AddFtpServer(Server(peer));
    EXPECT_EQ(client.OpenFtp(), 0) << "a refused TYPE I is logged, not fatal";
    EXPECT_TRUE(client.IsRestSupported());
    client.CloseFtp(true, false);
    ExpectClean(peer);
    EXPECT_EQ(peer.Recorded(), (std::vector<std::string>{"USER", "TYPE I", "QUIT"}));
  }
}

TEST(FtpConnect, EmptyListAndUnreachableServers) {
  ScopedFtpRecovery flags(false);
  RecordingClient empty;
  EXPECT_EQ(empty.OpenFtp(), -1);

  // The first server fails the echo, the second answers: the waits are 50 then 250 ms.
  auto probe = std::make_shared<FakeEchoProbe>();
  probe->SetReachable("127.0.0.3", false);
  ScriptedPeer peer(GreetAndQuit);
  RecordingClient client("failover", probe);
  client.SetTimings([] {
    FtpTimings t = FastTimings();
    t.firstEcho = std::chrono::milliseconds(50);
    t.secondEcho = std::chrono::milliseconds(250);
    return t;
  }());
  client.AddFtpServer("127.0.0.3:" + std::to_string(peer.Port()) + "|" + Server(peer));
  ASSERT_EQ(client.OpenFtp(), 0);
  EXPECT_EQ(client.CurrentServer(), "127.0.0.1");
  auto calls = probe->Calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0], std::make_pair(std::string("127.0.0.3"), std::chrono::milliseconds(50)));
  EXPECT_EQ(calls[1], std::make_pair(std::string("127.0.0.3"), std::chrono::milliseconds(250)));
  EXPECT_EQ(calls[2].first, "127.0.0.1");
  client.CloseFtp(true, false);
  ExpectClean(peer);

  // Nothing answers at all: the echo error of the last server.
  probe->SetReachable("127.0.0.1", false);
  RecordingClient none("none", probe);
  none.AddFtpServer("127.0.0.1:1");
  EXPECT_EQ(none.OpenFtp(), 10);
}

TEST(FtpConnect, ARefusedConnectionTriesTheNextServer) {
  ScopedFtpRecovery flags(false);
  ScriptedPeer peer(GreetAndQuit);
  const qvn::testpeers::ClosedLoopbackPort closed;
  RecordingClient client;
  client.AddFtpServer("127.0.0.1:" + std::to_string(closed.Port()) + "|localhost:" +
                      std::to_string(peer.Port()));
  EXPECT_EQ(client.OpenFtp(), 0);
  EXPECT_EQ(client.CurrentServer(), "localhost");
  client.CloseFtp(true, false);
  ExpectClean(peer);
}

TEST(FtpCommands, NoopAnswered421ClosesTheConnection) {
  ScopedFtpRecovery flags(false);
  ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& p) {
    Greet(c, p);
    // A stale reply first, then the NOOP's.
    Expect(c, p, "NOOP") && c.Send("226 stale\r\n200 ok\r\n");
    Answer(c, p, "NOOP", "421 shutting down");
  });
  RecordingClient client;
  client.AddFtpServer(Server(peer));
  ASSERT_EQ(client.OpenFtp(), 0);
  EXPECT_EQ(client.SendNoop(), 200);
  EXPECT_EQ(client.SendNoop(), -4);
  EXPECT_FALSE(client.HasControlConnection());
  EXPECT_EQ(client.SendNoop(), -1);
  ExpectClean(peer);
}

TEST(FtpCommands, ArgumentsWithLineEndsOrNulAreNeverSent) {
  ScopedFtpRecovery flags(false);
  ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& p) {
    Greet(c, p);
    Answer(c, p, "SIZE ok", "213 12");
    Answer(c, p, "QUIT", "221 bye");
  });
  RecordingClient client;
  client.AddFtpServer(Server(peer));
  ASSERT_EQ(client.OpenFtp(), 0);
  int64_t size = -1;
  EXPECT_EQ(client.FtpGetFileSize("a\r\nDELE b", &size), -1);
  EXPECT_EQ(client.FtpGetFileSize(std::string("a\0b", 3), &size), -1);
  EXPECT_EQ(client.SendControlMsg("NOOP\nDELE x\r\n"), 3);
  EXPECT_TRUE(client.HasControlConnection()) << "a refused line is not a socket failure";
  EXPECT_EQ(client.FtpGetFileSize("ok", &size), 0);
  EXPECT_EQ(size, 12);
  client.CloseFtp(true, false);
  ExpectClean(peer);
  EXPECT_EQ(peer.Recorded(), (std::vector<std::string>{"USER", "TYPE I", "SIZE ok", "QUIT"}));
}

TEST(FtpCommands, SizeRepliesAndCheckedCommands) {
  ScopedFtpRecovery flags(false);
  ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& p) {
    Greet(c, p);
    Answer(c, p, "SIZE a", "213 not a number");
    Answer(c, p, "SIZE b", "550 no such file");
    Answer(c, p, "SIZE c", "213 9000000000");
    Answer(c, p, "PASV", "425 cannot open");
    Answer(c, p, "PASV", "530 not logged in");
    Answer(c, p, "QUIT", "221 bye");
  });
  RecordingClient client;
  client.AddFtpServer(Server(peer));
  ASSERT_EQ(client.OpenFtp(), 0);
  int64_t size = 77;
  EXPECT_EQ(client.FtpGetFileSize("a", &size), 2);
  EXPECT_EQ(size, 77);
  EXPECT_EQ(client.FtpGetFileSize("b", &size), 2);
  EXPECT_EQ(client.FtpGetFileSize("c", &size), 0);
  EXPECT_EQ(size, 9000000000);
  EXPECT_EQ(client.FtpGetFileSize("c", nullptr), 100);
  for (int expected : {9, 3}) {
    try {
      client.SendCommandChecked("PASV\r\n");
      ADD_FAILURE() << "no exception";
    } catch (const VrkFtpClient::FTPConnectException& e) {
      EXPECT_EQ(e.GetError(), expected);
    }
  }
  EXPECT_EQ(client.errors, (std::vector<int>{550, 425, 530}));
  client.CloseFtp(true, false);
  ExpectClean(peer);
}

TEST(FtpCommands, DeleteThroughACommandObject) {
  CFTPCommandDELE plain("f.mxf"), second("f.mxf", 7);
  EXPECT_EQ(plain.GetCommandLine(), "DELE f.mxf\r\n");
  EXPECT_EQ(second.GetCommandLine(), "DELE f.mxf,7\r\n");
  EXPECT_TRUE(plain.CheckReply(250));
  EXPECT_TRUE(plain.CheckReply(0));
  try {
    plain.CheckReply(550);
    ADD_FAILURE();
  } catch (const CVrkFtpCommandException& e) {
    EXPECT_EQ(e.GetCode(), 550);
    EXPECT_STREQ(e.what(), "File not found, no access");
  }
  EXPECT_THROW(plain.CheckReply(450), CVrkFtpCommandException);
}

TEST(FtpCommands, UnaskedRepliesAreSeenWithoutWaiting) {
  ScopedFtpRecovery flags(false);
  ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& p) {
    Greet(c, p);
    c.Send("226 one\r\n211 two\r\n");
    Answer(c, p, "QUIT", "221 bye");
  });
  RecordingClient client;
  client.AddFtpServer(Server(peer));
  ASSERT_EQ(client.OpenFtp(), 0);
  int code = 0;
  for (int i = 0; i < 200 && !client.IsReplyPending(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(client.PollControlReply(code));
  EXPECT_EQ(code, 226);
  // The second came in the same receive: pending although the socket is empty.
  EXPECT_TRUE(client.IsReplyPending());
  ASSERT_TRUE(client.PollControlReply(code));
  EXPECT_EQ(code, 211);
  EXPECT_FALSE(client.IsReplyPending());
  EXPECT_FALSE(client.PollControlReply(code));
  client.CloseFtp(true, false);
  ExpectClean(peer);
}

namespace {

// A subclass that refuses the connection once made and retries nothing.
class PickyClient : public RecordingClient {
 public:
  bool IsRetryableError(int nError) override {
    asked.push_back(nError);
    return false;
  }
  int OnFtpConnectionEstablished() override { return 42; }
  std::vector<int> asked;
};

}  // namespace

TEST(FtpConnect, SubclassesDecideOnRetriesAndOnTheEstablishedConnection) {
  ScopedFtpRecovery flags(false);
  ScriptedPeer peer(GreetAndQuit);
  PickyClient client;
  client.AddFtpServer(Server(peer));
  EXPECT_EQ(client.OpenFtp(), 42);
  EXPECT_FALSE(client.HasControlConnection());
  ExpectClean(peer);

  // A failed first server is not followed by the second when the error is not retryable.
  auto probe = std::make_shared<FakeEchoProbe>();
  probe->SetReachable("127.0.0.3", false);
  PickyClient picky;
  picky.SetEchoProbe(probe);
  picky.AddFtpServer("127.0.0.3|127.0.0.1:1");
  EXPECT_EQ(picky.OpenFtp(), 10);
  EXPECT_EQ(picky.asked, std::vector<int>{10});
  EXPECT_EQ(probe->Calls().size(), 2u) << "the second server was tried";
}

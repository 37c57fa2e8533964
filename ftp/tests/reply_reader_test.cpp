// The reply reader against a scripted peer: replies in pieces, several in one
// receive, multi-line replies, overflow, silence and a closed connection.

#include <gtest/gtest.h>

#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/ScriptedFtp.h"

using namespace ftptest;

namespace {

// Drives the client's GetMsgReply with a peer whose every byte the test scripts. Connect starts
// the peer, which greets the client and then plays the test's body, while the test opens the
// client and pulls replies one call at a time. The return value tells the cases apart: 0 for a
// reply, negative for an overflow, a silence or a lost connection. TearDown closes the client's
// side before it joins the peer, because most bodies end by waiting up to five seconds for that
// close.
class ReplyReader : public ::testing::Test {
 protected:
  // Connects a client to a peer that greets it, then runs BODY.
  void Connect(std::function<void(ScriptedConnection&, ScriptedPeer&)> body, FtpTimings timings = FastTimings()) {
    // The body is captured by value because the peer may still be running it after Connect has
    // returned.
    m_peer = std::make_unique<ScriptedPeer>([body](ScriptedConnection& c, ScriptedPeer& p) {
      if (Greet(c, p)) body(c, p);
    });
    m_client.SetTimings(timings);
    m_client.AddFtpServer("127.0.0.1:" + std::to_string(m_peer->Port()));
    ASSERT_EQ(m_client.OpenFtp(), 0);
  }
  void TearDown() override {
    if (m_peer) {
      m_client.CloseControlConnection();
      m_peer->Join();
      EXPECT_TRUE(m_peer->Errors().empty()) << m_peer->Errors().front();
    }
  }
  // Declared ahead of the client, so recovery is already off when the client is constructed.
  ScopedFtpRecovery m_flags{false};
  RecordingClient m_client;
  std::unique_ptr<ScriptedPeer> m_peer;
};

TEST_F(ReplyReader, AssemblesAReplyFromPiecesSplitAnywhere) {
  Connect([](ScriptedConnection& c, ScriptedPeer&) {
    // The cuts fall inside the code, between CR and LF, after "220 " and before the last LF. The
    // reader may not take "220 last" as the final line until its LF has come.
    SendApart(c, {"22", "0-first line\r", "\ncontinued\r\n220 ", "last\r", "\n"});
    c.WaitClosed(std::chrono::seconds(5));
  });
  int code = 0;
  ASSERT_EQ(m_client.GetMsgReply(code), 0);
  EXPECT_EQ(code, 220);
  EXPECT_EQ(m_client.GetLastReply(), "220-first line\r\ncontinued\r\n220 last");
}

TEST_F(ReplyReader, ReturnsTwoRepliesOfOneReceiveOneByOne) {
  Connect([](ScriptedConnection& c, ScriptedPeer&) {
    c.Send("200 one\r\n331 two\r\n");
    c.Close();  // the second reply must come from what was already received
  });
  int code = 0;
  ASSERT_EQ(m_client.GetMsgReply(code), 0);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(m_client.GetLastReply(), "200 one");
  ASSERT_EQ(m_client.GetMsgReply(code), 0);
  EXPECT_EQ(code, 331);
  EXPECT_EQ(m_client.GetLastReply(), "331 two");
  // Nothing is buffered and the peer has closed, which gives -4 and not the -3 of a silent peer.
  EXPECT_EQ(m_client.GetMsgReply(code), -4);
  EXPECT_TRUE(m_client.HasControlConnection()) << "a peer close alone leaves the socket to the next liveness check";
}

TEST_F(ReplyReader, MultiLineRepliesAndTheirEnds) {
  struct Case {
    const char* bytes;
    int code;
    const char* text;
  } cases[] = {
      {"220-Welcome\r\nsecond line\r\n220 ready\r\n", 220, "220-Welcome\r\nsecond line\r\n220 ready"},
      // A final line with another code ends the reply begun with 220-.
      {"220-Welcome\r\n226 Transfer complete\r\n", 226, "220-Welcome\r\n226 Transfer complete"},
      // Text before a reply is skipped.
      {"noise\r\n\r\n200 ok\r\n", 200, "200 ok"},
      // A line of fewer than four characters ends a multi-line reply.
      {"220-a\r\nab\r\n200 ok\r\n", 200, "200 ok"},
      {"211-x\r\n 211 indented\r\n211 end\r\n", 211, "211-x\r\n 211 indented\r\n211 end"},
  };
  Connect([&cases](ScriptedConnection& c, ScriptedPeer&) {
    // Everything is sent without waiting for the client, so what follows one reply must be kept as
    // the start of the next. The order of the cases therefore matters.
    for (const Case& k : cases) c.Send(k.bytes);
    c.WaitClosed(std::chrono::seconds(5));
  });
  for (const Case& k : cases) {
    int code = 0;
    ASSERT_EQ(m_client.GetMsgReply(code), 0) << k.bytes;
    EXPECT_EQ(code, k.code) << k.bytes;
    EXPECT_EQ(m_client.GetLastReply(), k.text) << k.bytes;
  }
}

TEST_F(ReplyReader, AFullBufferWithoutAFinalLineIsDropped) {
  Connect([](ScriptedConnection& c, ScriptedPeer&) {
    std::string junk;
    while (junk.size() < 4096) junk += "220-no end in sight\r\n";
    // One line is 21 bytes, so 4096 bytes hold 195 whole lines and a single "2". Each whole line
    // has the hyphen and none can end the reply.
    c.Send(junk.substr(0, 4096));
    std::string line;
    // Waiting for the command keeps "200 after" from arriving together with the junk.
    c.ReadLine(line);  // the client's next command
    c.Send("200 after\r\n");
    c.WaitClosed(std::chrono::seconds(5));
  });
  int code = 0;
  EXPECT_EQ(m_client.GetMsgReply(code), -2);
  EXPECT_EQ(m_client.GetLastReply(), "");
  EXPECT_EQ(m_client.SendControlMsg("NOOP\r\n"), 0);
  ASSERT_EQ(m_client.GetMsgReply(code), 0);
  EXPECT_EQ(code, 200);
  EXPECT_EQ(m_client.GetLastReply(), "200 after");
}

TEST_F(ReplyReader, SilenceIsAReceiveErrorThatClosesTheControlConnection) {
  FtpTimings t = FastTimings();
  t.controlTimeout = std::chrono::milliseconds(200);
  Connect([](ScriptedConnection& c, ScriptedPeer&) { c.WaitClosed(std::chrono::seconds(5)); }, t);
  int code = 0;
  EXPECT_EQ(m_client.GetMsgReply(code), -3);
  EXPECT_FALSE(m_client.HasControlConnection());
  EXPECT_EQ(m_client.ConnectionId(), -1);
  // The timeout has closed the connection, so a further call fails at once with -1.
  EXPECT_EQ(m_client.GetMsgReply(code), -1);
}

}  // namespace

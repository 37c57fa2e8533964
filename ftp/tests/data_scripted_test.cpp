// Data connections, restart commands, directory walks, aborts and the send
// hand-over against a scripted peer.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "ftp/tests/FtpTestSupport.h"
#include "ftp/tests/ScriptedFtp.h"

using namespace ftptest;
using qvn::testpeers::ConnectFrom;
using qvn::testpeers::PasvNumbers;
using qvn::testpeers::ScriptedListener;

namespace {

// Plays fixed command and reply exchanges against the client, so the tests pin the order of its
// commands as well as its results. Start launches the peer with a script and logs the client in;
// the test body then drives the client while the script answers on its own thread. Finish closes
// the session, which gives the script the QUIT it waits for, and then collects mismatches and the
// recorded lines. A command the script does not expect therefore shows up in Finish even when the
// client call succeeded. The socket tests use a bare listener instead, and the DataCut test builds
// its own client and peer.
class DataScripted : public ::testing::Test {
 protected:
  void Start(ScriptedPeer::Script body) {
    // Read here and copied into the script, so the greeting expected from the client matches the
    // mode in force at this moment. A test that wants recovery must switch it on before calling
    // Start.
    const bool recovery = CVrkFtpClient::IsRecoveryEnabled();
    m_peer = std::make_unique<ScriptedPeer>([body, recovery](ScriptedConnection& c, ScriptedPeer& p) {
      if (Greet(c, p, recovery)) body(c, p);
    });
    m_client.AddFtpServer("127.0.0.1:" + std::to_string(m_peer->Port()));
    ASSERT_EQ(m_client.OpenFtp(), 0);
  }
  std::vector<std::string> Finish() {
    // Closing comes before Join: the scripts end by waiting for QUIT, so joining first would wait
    // for a command that is never sent.
    m_client.CloseFtp(true, false);
    m_peer->Join();
    auto errors = m_peer->Errors();
    // The streamed message is evaluated only when the check fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    return m_peer->Recorded();
  }
  // Declared first, so the recovery setting is in place before the client is built and outlives
  // both client and peer.
  ScopedFtpRecovery m_flags{false};
  RecordingClient m_client;
  std::unique_ptr<ScriptedPeer> m_peer;
};

// Answers PASV with HOST and the listener's port.
bool AnswerPasv(ScriptedConnection& c, ScriptedPeer& p, ScriptedListener& data, const std::string& host) {
  // The port is the listener's real one while the host is whatever the test passes, so a reply can
  // name an address where nothing listens.
  return Answer(c, p, "PASV", "227 Entering Passive Mode (" + PasvNumbers(host, data.Port()) + ")");
}

TEST_F(DataScripted, APasvReplyNamingAnotherHostStillConnectsToThePeer) {
  Start([](ScriptedConnection& c, ScriptedPeer& p) {
    ScriptedListener data;
    if (!Answer(c, p, "NOOP", "200 ok") || !Answer(c, p, "CWD /dir/", "250 ok") || !Answer(c, p, "NOOP", "200 ok") ||
        !AnswerPasv(c, p, data, "10.9.8.7") || !Answer(c, p, "RETR file.bin", "150 here it comes"))
      return;
    auto d = data.Accept();
    if (d.Fd() < 0) return p.Fail("the client did not connect to the control peer");
    d.Send("hello world");
    d.Close();
    c.Send("226 done\r\n");
    // The && chain stops at the first command that does not match, so one deviation is not
    // followed by a row of later ones.
    Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
  });
  ASSERT_EQ(m_client.FtpOpenFile("/dir/file.bin", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  EXPECT_EQ(m_client.Directory(), "/dir/");
  EXPECT_EQ(m_client.FileName(), "file.bin");
  char buf[64] = {};
  uint32_t got = 0;
  // The buffer holds 64 bytes and only 11 arrive: the peer's close ends the read with success and
  // a short count, and the client drops the data connection without a call to FtpCloseFile.
  ASSERT_EQ(m_client.FtpReadFile(buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "hello world");
  EXPECT_EQ(m_client.Position(), 11);
  EXPECT_FALSE(m_client.IsDataConnected());
  Finish();
}

TEST_F(DataScripted, ActiveModeAcceptsOnlyTheControlPeer) {
  m_client.SetPassive(false);
  Start([](ScriptedConnection& c, ScriptedPeer& p) {
    std::string port;
    // Expect only checks the start of the line and hands it back whole, because the port numbers
    // are needed below; the reply has to be sent separately.
    if (!Answer(c, p, "NOOP", "200 ok") || !Expect(c, p, "PORT 127,0,0,1,", &port)) return;
    c.Send("200 ok\r\n");
    if (!Answer(c, p, "STOR up.bin", "150 go ahead")) return;
    int p1 = 0, p2 = 0;
    std::sscanf(port.c_str(), "PORT 127,0,0,1,%d,%d", &p1, &p2);
    // PORT carries the port as high and low byte: "PORT 127,0,0,1,200,10" gives 200 * 256 + 10 =
    // 51210.
    const uint16_t dataPort = static_cast<uint16_t>(p1 * 256 + p2);
    auto stranger = ConnectFrom("127.0.0.2", dataPort);
    if (stranger.Fd() < 0) return p.Fail("cannot connect from 127.0.0.2");
    // A stranger that is kept is noted as a failure but the script goes on, so the client's upload
    // still gets its partner and does not end in a second, unrelated error.
    if (!stranger.WaitClosed(std::chrono::seconds(3))) p.Fail("a data connection from 127.0.0.2 was kept");
    auto d = ConnectFrom("127.0.0.1", dataPort);
    // ReadAll returns once the client closes its side, so the 226 goes out after the upload has
    // really ended. The recorded line keeps its place among the commands.
    p.Record("data:" + d.ReadAll());
    c.Send("226 stored\r\n");
    Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
  });
  ASSERT_EQ(m_client.FtpOpenFile("up.bin", kFtpTransferStore, 0, kFtpSeekRest), 0);
  ASSERT_EQ(m_client.FtpWriteFile("payload", 7), 0);
  EXPECT_EQ(m_client.Position(), 7);
  EXPECT_EQ(m_client.FtpCloseFile(false), 226);
  auto sent = Finish();
  // The last three records are the data line, the NOOP of the close and the QUIT, hence size() -
  // 3.
  EXPECT_EQ(sent[sent.size() - 3], "data:payload");
}

TEST_F(DataScripted, ActiveModeGivesUpWhenOnlyAStrangerConnects) {
  m_client.SetPassive(false);
  FtpTimings t = FastTimings();
  // Shortened so that the wait for a valid peer runs out quickly; the stranger's connection must
  // not count as the awaited one.
  t.dataTimeout = std::chrono::milliseconds(300);
  m_client.SetTimings(t);
  Start([](ScriptedConnection& c, ScriptedPeer& p) {
    std::string port;
    if (!Answer(c, p, "NOOP", "200 ok") || !Expect(c, p, "PORT", &port)) return;
    c.Send("200 ok\r\n");
    if (!Answer(c, p, "RETR x", "150 go ahead")) return;
    int p1 = 0, p2 = 0;
    std::sscanf(port.c_str(), "PORT 127,0,0,1,%d,%d", &p1, &p2);
    // The stranger stays open on this side until QUIT is answered, so the client gives up because
    // of who connected and not because the connection vanished.
    auto stranger = ConnectFrom("127.0.0.2", static_cast<uint16_t>(p1 * 256 + p2));
    Answer(c, p, "QUIT", "221 bye");
  });
  EXPECT_EQ(m_client.FtpOpenFile("x", kFtpTransferRetrieve, 0, kFtpSeekRest), 7);
  EXPECT_FALSE(m_client.IsDataConnected());
  Finish();
}

TEST_F(DataScripted, RestartCommandsPerSeekModeAndTransferType) {
  // Each row is one call of SetRestartOffset. Offset 0 needs no command for a retrieve, while a
  // store-at sends REST even for 0 and -1, and append sends nothing. A refusal is tolerated at
  // offset 0 but throws 5 at offset 100. For REST a 200 is a refusal too, since 350 is the
  // accepting reply.
  struct Case {
    int type;
    int64_t offset;
    int mode;
    const char* line;   // expected restart command, null for none
    const char* reply;  // its reply
    int thrown;         // FTPConnectException code, 0 for none
  } cases[] = {
      {kFtpTransferStoreAt, -1, kFtpSeekRest, "REST -1", "350 ok", 0},
      {kFtpTransferAppend, -1, kFtpSeekRest, nullptr, nullptr, 0},
      {kFtpTransferRetrieve, 1000, kFtpSeekSiteRange, "SITE SEEK 1000,1001", "200 ok", 0},
      {kFtpTransferRetrieve, 0, kFtpSeekSite, nullptr, nullptr, 0},
      {kFtpTransferRetrieve, 5, kFtpSeekSite, "SITE SEEK 5", "200 ok", 0},
      {kFtpTransferRetrieve, 0, kFtpSeekRest, nullptr, nullptr, 0},
      {kFtpTransferStoreAt, 0, kFtpSeekRest, "REST 0", "502 no", 0},
      // A refused restart at an offset would put the data at the wrong place.
      {kFtpTransferRetrieve, 100, kFtpSeekRest, "REST 100", "502 no", 5},
      {kFtpTransferStoreAt, 100, kFtpSeekRest, "REST 100", "200 whatever", 5},
      {kFtpTransferRetrieve, 100, kFtpSeekSite, "SITE SEEK 100", "500 no", 5},
  };
  // Rows without a command are skipped here and produce none in the client, so both sides walk the
  // table in step.
  Start([&cases](ScriptedConnection& c, ScriptedPeer& p) {
    for (const Case& k : cases)
      if (k.line && !Answer(c, p, k.line, k.reply)) return;
    // The whole open: nothing is transferred after a refused restart.
    ScriptedListener data;
    if (!Answer(c, p, "NOOP", "200 ok") || !AnswerPasv(c, p, data, "127.0.0.1") || !Answer(c, p, "REST 64", "504 no"))
      return;
    Answer(c, p, "QUIT", "221 bye");
  });
  for (const Case& k : cases) {
    int thrown = 0;
    try {
      m_client.SetRestartOffset(k.mode, k.offset, k.type);
    } catch (const VrkFtpClient::FTPConnectException& e) {
      thrown = e.GetError();
    }
    EXPECT_EQ(thrown, k.thrown) << (k.line ? k.line : "none");
    // The position follows the offset once a restart command went through, so "REST -1" leaves -1.
    // With no command, or after a throw, it is 0.
    EXPECT_EQ(m_client.Position(), thrown ? 0 : (k.line ? k.offset : 0)) << (k.line ? k.line : "none");
  }
  // The same refusal that throws from SetRestartOffset comes back from the whole open as return
  // value 5.
  EXPECT_EQ(m_client.FtpOpenFile("f", kFtpTransferRetrieve, 64, kFtpSeekRest), 5);
  EXPECT_FALSE(m_client.IsDataConnected());
  // The table answers 502 twice but the list holds it once: the refusal of REST 0, which does not
  // throw, is not reported as an error.
  EXPECT_EQ(m_client.errors, (std::vector<int>{502, 200, 500, 504}));
  auto sent = Finish();
  // rfind with position 0 can match only at the start of the line, so the result is 0 exactly when
  // the line begins with RETR.
  for (const auto& line : sent) EXPECT_NE(line.rfind("RETR", 0), 0u) << "a transfer followed a refused restart";
}

TEST_F(DataScripted, DirectoryWalksCreateEachMissingLevelOnce) {
  Start([](ScriptedConnection& c, ScriptedPeer& p) {
    // The full path is tried first; on 550 the client goes to the root and descends level by
    // level, creating a level only after its CWD failed. MKD answered with 500 makes it try MKDIR
    // for the same name.
    Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "CWD /a/b/", "550 no") && Answer(c, p, "CWD /", "250 ok") &&
        Answer(c, p, "CWD a", "550 no") && Answer(c, p, "MKD a", "500 what?") && Answer(c, p, "MKDIR a", "257 made") &&
        Answer(c, p, "CWD a", "250 ok") && Answer(c, p, "CWD b", "550 no") && Answer(c, p, "MKD b", "257 made") &&
        Answer(c, p, "CWD b", "250 ok") &&
        // Made but never enterable: the walk ends instead of going round.
        Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "CWD /a/b/x/", "550 no") && Answer(c, p, "CWD /", "250 ok") &&
        Answer(c, p, "CWD a", "250 ok") && Answer(c, p, "CWD b", "250 ok") && Answer(c, p, "CWD x", "550 no") &&
        Answer(c, p, "MKD x", "257 made") && Answer(c, p, "CWD x", "550 still no") &&
        // Without create: not found.
        Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "CWD /a/b/x/y/", "550 no") && Answer(c, p, "CWD /", "250 ok") &&
        Answer(c, p, "CWD a", "250 ok") && Answer(c, p, "CWD b", "250 ok") && Answer(c, p, "CWD x", "550 no") &&
        Answer(c, p, "QUIT", "221 bye");
  });
  EXPECT_EQ(m_client.SetCurrentDirectory("/a/b", true), 0);
  EXPECT_EQ(m_client.Directory(), "/a/b/");
  // The relative name is joined to the current "/a/b/", giving "/a/b/x/". A directory that was
  // made but still cannot be entered yields 4, unlike the 3 of a missing one.
  EXPECT_EQ(m_client.SetCurrentDirectory("x", true), 4);
  // The script expects "/a/b/x/y/", so the path of the failed call before still serves as the
  // base. The walk already stops at x, and y is never tried.
  EXPECT_EQ(m_client.SetCurrentDirectory("y", false), 3);
  // A null path is turned down without any command: the next line the script accepts is QUIT.
  EXPECT_EQ(m_client.SetCurrentDirectory(static_cast<const char*>(nullptr), false), -1);
  // One 550 for each of the two failed walks; the 550 replies met while creating "/a/b/" are part
  // of a successful walk and are not reported.
  EXPECT_EQ(m_client.errors, (std::vector<int>{550, 550}));
  Finish();
}

TEST_F(DataScripted, AbortingADownload) {
  // With 426 the abort is settled by that single reply. A 225 only acknowledges the abort, so the
  // client has to read on and return the 226 that follows.
  struct Case {
    const char* abortReply;
    const char* extra;  // a further reply the client must wait for
    int result;
  } cases[] = {{"426 aborted", nullptr, 426}, {"225 abort ok", "226 closed", 226}};
  Start([&cases](ScriptedConnection& c, ScriptedPeer& p) {
    for (const Case& k : cases) {
      ScriptedListener data;
      if (!Answer(c, p, "NOOP", "200 ok") || !AnswerPasv(c, p, data, "127.0.0.1") ||
          !Answer(c, p, "RETR big", "150 here"))
        return;
      auto d = data.Accept();
      // Far more than the 1000 bytes the client reads, so the transfer is still unfinished when it
      // is aborted.
      d.Send(std::string(100000, 'x'));
      if (!Answer(c, p, "ABOR", k.abortReply)) return;
      if (k.extra) c.Send(std::string(k.extra) + "\r\n");
      // This NOOP belongs to the close. It shows that the replies to the abort were all consumed
      // and that the control connection can serve the next round.
      if (!Answer(c, p, "NOOP", "200 ok")) return;
    }
    Answer(c, p, "QUIT", "221 bye");
  });
  for (const Case& k : cases) {
    ASSERT_EQ(m_client.FtpOpenFile("big", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
    char buf[1000];
    uint32_t got = 0;
    ASSERT_EQ(m_client.FtpReadFile(buf, sizeof buf, &got), 0);
    EXPECT_EQ(m_client.FtpCloseFile(true), k.result) << k.abortReply;
    EXPECT_FALSE(m_client.IsDataConnected());
  }
  Finish();
}

TEST_F(DataScripted, AStalledUploadTimesOutAndClosesItsDataConnection) {
  FtpTimings t = FastTimings();
  t.dataHandOver = std::chrono::milliseconds(200);
  m_client.SetTimings(t);
  ScopedLogCapture log;
  Start([](ScriptedConnection& c, ScriptedPeer& p) {
    ScriptedListener data;
    if (!Answer(c, p, "NOOP", "200 ok") || !AnswerPasv(c, p, data, "127.0.0.1") ||
        !Answer(c, p, "STOR stuck", "150 go ahead"))
      return;
    // The connection must stay open until the end of the script: closing it would break the upload
    // with a reset instead of letting it stall.
    auto d = data.Accept();  // and never read
    Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
  });
  ASSERT_EQ(m_client.FtpOpenFile("stuck", kFtpTransferStore, 0, kFtpSeekRest), 0);
  // 64 MiB is meant to exceed what the socket buffers on both sides can take, so the send has to
  // block once they are full.
  std::string big(64u << 20, 'z');
  EXPECT_EQ(m_client.FtpWriteFile(big.data(), static_cast<uint32_t>(big.size())), ETIMEDOUT);
  EXPECT_FALSE(m_client.IsDataConnected());
  // Some bytes did reach the socket buffers, but a write that failed moves the position by
  // nothing.
  EXPECT_EQ(m_client.Position(), 0);
  EXPECT_FALSE(log.capture->Contains("LOCKED")) << "the send thread had to be left behind";
  EXPECT_TRUE(log.capture->Contains("Send TimeOut"));
  // The timeout has already closed the data connection, so there is no transfer reply to return
  // and the result is 0 instead of a code such as 226.
  EXPECT_EQ(m_client.FtpCloseFile(false), 0);
  Finish();
}

TEST(AsyncSendSocket, ABlockedSendIsGivenUpAndItsThreadStillStops) {
  ScriptedListener listener;
  auto peer = ConnectFrom("", listener.Port());
  // The duplicate gives the socket under test a descriptor of its own, so it and the helper can
  // each close theirs.
  int fd = ::dup(peer.Fd());
  auto reader = listener.Accept();  // never reads
  ASSERT_GE(reader.Fd(), 0);
  VrkFtpClient::CAsyncSendSocket socket(fd, std::chrono::milliseconds(100), "stall", std::chrono::milliseconds(3000));
  std::string big(64u << 20, 'q');
  EXPECT_EQ(socket.Send(big.data(), static_cast<uint32_t>(big.size())), -1);
  // Checked directly after Send, before another call can overwrite errno; LastSendError keeps the
  // same code for later.
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(socket.LastSendError(), ETIMEDOUT);
  // The first send still holds the thread: a second one is refused, never mixed up with it.
  EXPECT_EQ(socket.Send("x", 1), -1);
  // The reader still takes nothing, so true here means that stopping released the blocked send by
  // itself.
  EXPECT_TRUE(socket.StopSendData()) << "the blocked send was not freed";
  EXPECT_GT(socket.BytesSent() + 1, 0u);
  socket.Close();
}

TEST(AsyncSendSocket, SendsAndReportsAPeerThatIsGone) {
  ScriptedListener listener;
  auto peer = ConnectFrom("", listener.Port());
  auto reader = listener.Accept();
  VrkFtpClient::CAsyncSendSocket socket(::dup(peer.Fd()), std::chrono::milliseconds(2000), "ok");
  EXPECT_EQ(socket.Send("abc", 3), 3);
  std::string line;
  reader.Send("x");
  EXPECT_TRUE(socket.IsReadable());
  reader.Close();
  // Closes only the helper's descriptor; the duplicate keeps this end of the connection open for
  // the sends below.
  peer.Close();
  int n = 0;
  // A send may still succeed locally before the reset of the closed end is noticed, so the failure
  // is awaited over several tries instead of expected from the first.
  for (int i = 0; i < 50 && n >= 0; ++i) n = socket.Send("more", 4);
  EXPECT_EQ(n, -1) << "sends to a closed peer kept succeeding";
  EXPECT_NE(socket.LastSendError(), 0);
  EXPECT_EQ(socket.BytesSent() >= 3, true);
  socket.Close();
  // The "x" sent earlier was never read, yet a closed socket reports nothing to read.
  EXPECT_FALSE(socket.IsReadable());
}

TEST_F(DataScripted, AListingIsBounded) {
  Start([](ScriptedConnection& c, ScriptedPeer& p) {
    ScriptedListener data;
    if (!Answer(c, p, "NOOP", "200 ok") || !AnswerPasv(c, p, data, "127.0.0.1") || !Answer(c, p, "LIST", "150 here"))
      return;
    auto d = data.Accept();
    const std::string line(1 << 20, 'l');
    // Offers 66 MiB against a bound of 64 MiB. Send fails once the client has closed its end,
    // which stops the loop early.
    for (int i = 0; i < 66 && d.Send(line); ++i) {
    }
    d.Close();
    Answer(c, p, "ABOR", "226 aborted") && Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
  });
  std::string listing;
  // Going over the bound fails the whole listing, and the client ends the transfer with ABOR, as
  // the script expects.
  EXPECT_EQ(m_client.ListDirectory(listing), -1);
  EXPECT_LE(listing.size(), size_t{64} << 20);
  EXPECT_FALSE(m_client.IsDataConnected());
  Finish();
}

TEST_F(DataScripted, AReadBrokenByAResetIsReadAgainFromTheCallsStart) {
  // Has to precede Start, which takes the setting over for the greeting.
  CVrkFtpClient::SetRecoveryEnabled(true);
  const std::string file = RandomBytes(2000, 9);
  Start([&file](ScriptedConnection& c, ScriptedPeer& p) {
    {
      ScriptedListener data;
      if (!Answer(c, p, "NOOP", "200 ok") || !Answer(c, p, "CWD /d/", "250 ok") || !Answer(c, p, "NOOP", "200 ok") ||
          !AnswerPasv(c, p, data, "127.0.0.1") || !Answer(c, p, "RETR f", "150 here"))
        return;
      auto d = data.Accept();
      d.Send(file.substr(0, 400));  // 100 for the first call, 300 of the second's 1000
      // Gives the client time to take the 400 bytes, because a reset, unlike an orderly close, may
      // discard data still under way.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      d.Reset();
      c.Send("426 connection broken\r\n");
    }
    // Liveness check (the stale 426 passed over), directory, liveness again, reopen.
    ScriptedListener data;
    if (!Expect(c, p, "NOOP") || !c.Send("200 ok\r\n") || !Answer(c, p, "NOOP", "200 ok") ||
        !Answer(c, p, "CWD /d/", "250 ok") || !Answer(c, p, "NOOP", "200 ok") || !AnswerPasv(c, p, data, "127.0.0.1") ||
        !Answer(c, p, "REST 100", "350 ok") || !Answer(c, p, "RETR f", "150 again"))
      return;
    auto d = data.Accept();
    // The client restarts at 100, where the broken call began, and not at 400. The 300 bytes it
    // already had are sent again, so the call's buffer is refilled from its start.
    d.Send(file.substr(100));
    d.Close();
    c.Send("226 done\r\n");
    Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
  });
  ASSERT_EQ(m_client.FtpOpenFile("/d/f", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  std::string buf(1000, '\0');
  uint32_t got = 0;
  ASSERT_EQ(m_client.FtpReadFile(buf.data(), 100, &got), 0);
  ASSERT_EQ(got, 100u);
  ASSERT_EQ(m_client.FtpReadFile(buf.data(), 1000, &got), 0);
  EXPECT_EQ(got, 1000u);
  EXPECT_TRUE(buf == file.substr(100, 1000));
  // 100 bytes of the first call plus 1000 of the second; the 300 bytes of the broken attempt are
  // not counted twice.
  EXPECT_EQ(m_client.Position(), 1100);
  Finish();
}

TEST(TcpDataConnection, APeerCloseReadsAsZeroAndAResetAsAnError) {
  ScriptedListener listener;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(listener.Port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  VrkFtpClient::CTCPDataConnection data("t");
  ASSERT_TRUE(data.Connect(to));
  auto peer = listener.Accept();
  ASSERT_TRUE(data.Configure(std::chrono::milliseconds(2000), false, std::chrono::milliseconds(1000)));
  peer.Send("ab");
  peer.Close();
  char buf[8];
  // A value no receive here produces, so the checks below prove that ReceiveData stored a count.
  int n = -5;
  // The peer has already closed, but bytes sent before the close are delivered first: 2, then 0
  // for the end.
  EXPECT_EQ(data.ReceiveData(buf, sizeof buf, n), 0);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(data.ReceiveData(buf, sizeof buf, n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(data.IsConnected()) << "the end of a download leaves the connection to its closer";
  data.Disconnect();
  EXPECT_FALSE(data.IsConnected());

  // The same object connects again after Disconnect; the listener is still open, so the address
  // stays valid.
  ASSERT_TRUE(data.Connect(to));
  auto second = listener.Accept();
  ASSERT_TRUE(data.Configure(std::chrono::milliseconds(2000), false, std::chrono::milliseconds(1000)));
  second.Reset();
  EXPECT_EQ(data.ReceiveData(buf, sizeof buf, n), ECONNRESET);
  EXPECT_EQ(n, -1);
  // A reset drops the connection at once, in contrast to the orderly close above, and so the send
  // that follows finds none.
  EXPECT_FALSE(data.IsConnected());
  EXPECT_EQ(data.SendData("x", 1, n), ENOTCONN);
}

// A server may send an error on the control connection while the data goes
// on and the end of transfer reply after it: the error is kept whichever of
// the two replies the client sees first as the data ends.
TEST_F(DataScripted, AnErrorReplyBeforeTheEndOfTransferIsKept) {
  Start([](ScriptedConnection& c, ScriptedPeer& p) {
    ScriptedListener data;
    if (!Answer(c, p, "NOOP", "200 ok") || !Answer(c, p, "CWD /dir/", "250 ok") || !Answer(c, p, "NOOP", "200 ok") ||
        !AnswerPasv(c, p, data, "127.0.0.1") || !Answer(c, p, "RETR file.bin", "150 here it comes"))
      return;
    auto d = data.Accept();
    if (d.Fd() < 0) return p.Fail("the client did not connect");
    d.Send("hello ");
    // Sent between the two halves of the data, so the error is on the control connection before
    // the 226.
    c.Send("451 Transfer error, see SITE LERR\r\n");
    d.Send("world");
    d.Close();
    c.Send("226 done\r\n");
    Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
  });
  ASSERT_EQ(m_client.FtpOpenFile("/dir/file.bin", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  // The open took the 150 as its reply; an error is noted only as the data ends.
  EXPECT_EQ(m_client.TransferErrorReply(), 0);
  char buf[64] = {};
  uint32_t got = 0;
  m_client.FtpReadFile(buf, sizeof buf, &got);
  EXPECT_FALSE(m_client.IsDataConnected());
  EXPECT_EQ(m_client.TransferErrorReply(), 451);
  Finish();
}

// After 150 the server's next reply comes unasked: the client acknowledges
// the 150 at once, else a server using Nagle holds the end-of-transfer reply
// until the client's delayed acknowledgement (up to 40 ms, longer than a small
// file takes).
TEST_F(DataScripted, APreliminaryReplyIsAcknowledgedAtOnce) {
  auto opened = std::make_shared<std::promise<void>>();
  // -1 stands for "not measured", so the final comparison with 0 also fails if the script never
  // got as far as the query.
  auto unacked = std::make_shared<std::atomic<int>>(-1);
  Start([opened, unacked](ScriptedConnection& c, ScriptedPeer& p) {
    ScriptedListener data;
    if (!Answer(c, p, "NOOP", "200 ok") || !Answer(c, p, "CWD /dir/", "250 ok") || !Answer(c, p, "NOOP", "200 ok") ||
        !AnswerPasv(c, p, data, "127.0.0.1") || !Answer(c, p, "RETR file.bin", "150 here it comes"))
      return;
    auto d = data.Accept();
    if (d.Fd() < 0) return p.Fail("the client did not connect");
    // Waits until the open has returned, so the client has certainly read the 150 before its
    // acknowledgement is looked for.
    opened->get_future().wait();
    tcp_info info{};
    socklen_t len = sizeof info;
    // Counts the segments this side has sent without an acknowledgement. It must be taken before
    // the 226 is sent, which would add one of its own.
    if (::getsockopt(c.Fd(), IPPROTO_TCP, TCP_INFO, &info, &len) == 0) unacked->store(static_cast<int>(info.tcpi_unacked));
    d.Send("hello world");
    d.Close();
    c.Send("226 done\r\n");
    Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
  });
  ASSERT_EQ(m_client.FtpOpenFile("/dir/file.bin", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  opened->set_value();
  char buf[64] = {};
  uint32_t got = 0;
  EXPECT_EQ(m_client.FtpReadFile(buf, sizeof buf, &got), 0);
  EXPECT_EQ(std::string(buf, got), "hello world");
  Finish();
  // Finish has joined the peer, so the measurement is complete when it is read here.
  EXPECT_EQ(unacked->load(), 0) << "segments of the server's not yet acknowledged when the transfer began";
}

// A client whose data connection another thread closes right after the first
// bytes of a read arrive, as a keep-alive that sees the transfer end does.
class CutByAnotherThread : public RecordingClient {
 public:
  // Reads pass through the wrapper, which forwards to the real m_dataConnection and can close it
  // underneath the client.
  VrkFtpClient::CFtpDataConnection& ReadConnection() override { return m_cut; }

 private:
  class Cut : public ForwardingDataConnection {
   public:
    explicit Cut(VrkFtpClient::CFtpDataConnection& inner) : ForwardingDataConnection("cut", inner) {}
    int ReceiveData(void* buffer, uint32_t size, int& received) override {
      const int r = m_inner.ReceiveData(buffer, size, received);
      if (r == 0 && received > 0 && !m_done) {
        m_done = true;
        // Joined before returning, so the caller always gets a successful receive, 10 bytes for
        // "first part", on a connection that is already closed. Without the join the outcome would
        // depend on timing.
        std::thread([this] { m_inner.Disconnect(); }).join();
      }
      return r;
    }

   private:
    bool m_done = false;
  };
  Cut m_cut{m_dataConnection};
};

// Without recovery nothing reads the rest again: the read fails, and the
// bytes it got are neither counted nor taken as the end of the file.
TEST(DataCut, AReadWhoseConnectionAnotherThreadClosesFails) {
  ScopedFtpRecovery flags(false);
  CutByAnotherThread client;
  ScriptedPeer peer([](ScriptedConnection& c, ScriptedPeer& p) {
    if (!Greet(c, p, false)) return;
    ScriptedListener data;
    if (!Answer(c, p, "NOOP", "200 ok") || !AnswerPasv(c, p, data, "127.0.0.1") ||
        !Answer(c, p, "RETR clip", "150 here"))
      return;
    auto d = data.Accept();
    d.Send("first part");
    // The server keeps its end open, so the client cannot have seen a regular end of file: the cut
    // is its own.
    if (!d.WaitClosed(std::chrono::seconds(60))) return p.Fail("the client kept the data connection");
    d.Close();
    Answer(c, p, "NOOP", "200 ok") && Answer(c, p, "QUIT", "221 bye");
  });
  client.AddFtpServer("127.0.0.1:" + std::to_string(peer.Port()));
  ASSERT_EQ(client.OpenFtp(), 0);
  ASSERT_EQ(client.FtpOpenFile("clip", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
  char buf[64] = {};
  // A marker that must survive: a failed read leaves the caller's count untouched instead of
  // reporting the 10 bytes.
  uint32_t got = 12345;
  EXPECT_NE(client.FtpReadFile(buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 12345u);
  EXPECT_EQ(client.Position(), 0);
  EXPECT_FALSE(client.IsDataConnected());
  client.FtpCloseFile(false);
  client.CloseFtp(true, false);
  peer.Join();
  auto errors = peer.Errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace

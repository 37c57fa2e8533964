// Every client of a peer against a peer that accepts and never answers: the
// call returns within its (shortened) time-out, and its error names the peer
// and the wait.
#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>
#include <thrift/transport/TTransportException.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "AMTIsolationService.h"
#include "ftp/VrkFtpClient.h"
#include "jobs/model/NLEStatus.h"
#include "nle/Interplay/AvidChecker.h"
#include "plugins/effects/GfxPlayout/core/ChyronProtocol.h"
#include "plugins/effects/GfxPlayout/core/GfxLog.h"
#include "plugins/effects/GfxPlayout/core/tests/GfxTestSupport.h"
#include "reporting/notifcenter/NotificationCenter.h"
#include "sim/testpeers/scripted_peer.h"
#include "sim/testpeers/silent_peer.h"
#include "writers/avid/isolation/AmtSession.h"
#include "zokservices/muxersmooth/HttpTransport.h"

namespace {

using namespace std::chrono_literals;
using qvn::testpeers::ScriptedConnection;
using qvn::testpeers::ScriptedListener;
using qvn::testpeers::ScriptedPeer;
using qvn::testpeers::SilentPeer;

// The wait every client is given here.
constexpr std::chrono::milliseconds kWait = 200ms;

// Every log line of the process while it lives.
class LogCapture {
 public:
  // The appender hangs on the root logger because log4cxx passes an event up from its named logger
  // to the root, unless additivity is switched off there. One capture thus sees the lines of
  // whichever client is running.
  LogCapture() : m_root(log4cxx::Logger::getRootLogger()) {
    m_appender = std::make_shared<Appender>();
    m_root->addAppender(m_appender);
  }
  // The root logger shares ownership of the appender, so without this it would go on collecting
  // text after the capture is gone.
  ~LogCapture() { m_root->removeAppender(m_appender); }
  // A copy would share the appender and, on its destruction, take it off the root logger while the
  // original still captures.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::string Text() const {
    // Clients may log from threads of their own, so the text is copied out under the same lock
    // that append() takes.
    std::lock_guard lock(m_appender->mutex);
    return m_appender->text;
  }

 private:
  struct Appender : log4cxx::AppenderSkeleton {
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      std::lock_guard lock(mutex);
      // Only the message is kept, without level, time or logger name.
      text += e->getMessage() + "\n";
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    mutable std::mutex mutex;
    std::string text;
  };
  log4cxx::LoggerPtr m_root;
  std::shared_ptr<Appender> m_appender;
};

// Reports every host as having replied, without sending anything, so the FTP rows do not depend on
// whether the machine can send echo requests.
class ReachableProbe : public VrkFtpClient::IEchoProbe {
 public:
  VrkFtpClient::EchoResult Echo(const std::string&, size_t, std::chrono::milliseconds) override {
    VrkFtpClient::EchoResult r;
    r.replied = true;
    return r;
  }
};

// Only the control and data time-outs get the wait that the test looks for in the error text. The
// other steps get a full second, which sets a failure there apart from the silent wait.
FtpTimings ShortFtpTimings() {
  FtpTimings t;
  t.controlTimeout = kWait;
  t.dataTimeout = kWait;
  t.connectTimeout = 1000ms;
  t.dataHandOver = 1000ms;
  t.sendThreadStop = 1000ms;
  // With no reopening, the call makes one wait and ends; each further attempt would add another.
  t.maxReopens = 0;
  return t;
}

std::unique_ptr<CVrkFtpClient> FtpClient(uint16_t port) {
  auto client = std::make_unique<CVrkFtpClient>("silent");
  client->SetTimings(ShortFtpTimings());
  client->SetEchoProbe(std::make_shared<ReachableProbe>());
  client->AddFtpServer("127.0.0.1:" + std::to_string(port));
  return client;
}

// One client's call against a silent peer: what it ended with (its error
// text, or what its log said), and the peer the text must name.
struct Outcome {
  std::string error;
  std::string peer;
};

// The client string also becomes the last part of the test's name, so it must be unique among the
// rows and hold only letters, digits and underscores.
struct Row {
  const char* client;
  std::function<Outcome()> call;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; otherwise it
// would dump the raw bytes of the struct.
void PrintTo(const Row& r, std::ostream* os) { *os << r.client; }

// An FTP server speaks first, with its 220 greeting, so the client stalls on the very first reply.
Outcome FtpControl() {
  SilentPeer peer;
  auto client = FtpClient(peer.Port());
  EXPECT_NE(client->OpenFtp(), 0);
  return {client->LastWaitFailure(), "127.0.0.1:" + std::to_string(peer.Port())};
}

Outcome FtpData() {
  // The flag is static and shared by every client in the process, so its value is kept here and
  // put back at the end for the rows that follow.
  const bool recovery = CVrkFtpClient::IsRecoveryEnabled();
  CVrkFtpClient::SetRecoveryEnabled(false);
  ScriptedListener data;
  const uint16_t dataPort = data.Port();
  // Logs the client in and opens the transfer; the data connection then
  // stays silent until the client leaves.
  ScriptedPeer server([&data](ScriptedConnection& c, ScriptedPeer& p) {
    // Reads one command and compares only its start, so "USER" accepts whichever user name
    // follows. On a mismatch it records the failure and returns false, which stops the chain
    // below.
    auto answer = [&](const std::string& expected, const std::string& reply) {
      std::string line;
      if (!c.ReadLine(line) || line.rfind(expected, 0) != 0) {
        p.Fail("expected " + expected + ", got " + line);
        return false;
      }
      return c.Send(reply + "\r\n");
    };
    // The script fixes the exact order of the client's commands. No PASS is expected, since 230 in
    // reply to USER means already logged in. "/d/f" arrives split, as CWD /d/ and RETR f. The 227
    // reply carries the data port as two bytes: port 50000 would be 195,80, as 195 * 256 + 80 =
    // 50000.
    if (!c.Send("220 silent data\r\n") || !answer("USER", "230 in") || !answer("TYPE I", "200 binary") ||
        !answer("NOOP", "200 ok") || !answer("CWD /d/", "250 ok") || !answer("NOOP", "200 ok") ||
        !answer("PASV", "227 Entering Passive Mode (" + qvn::testpeers::PasvNumbers("127.0.0.1", data.Port()) + ")") ||
        !answer("RETR f", "150 here"))
      return;
    // Held in a variable so that the connection stays open; closing it would give the client an
    // end of data instead of a time-out.
    auto d = data.Accept();
    c.WaitClosed(10s);
  });
  Outcome out;
  {
    // The client lives in an inner scope so that it is gone before server.Join(); otherwise the
    // script would sit in WaitClosed until its 10 s ran out.
    auto client = FtpClient(server.Port());
    EXPECT_EQ(client->OpenFtp(), 0);
    EXPECT_EQ(client->FtpOpenFile("/d/f", kFtpTransferRetrieve, 0, kFtpSeekRest), 0);
    char buf[64];
    uint32_t got = 0;
    EXPECT_NE(client->FtpReadFile(buf, sizeof buf, &got), 0);
    // The expected peer is the data port, not the control port the client was given: the error
    // must name the connection that stalled.
    out = {client->LastWaitFailure(), "127.0.0.1:" + std::to_string(dataPort)};
    client->CloseFtp(true, false);
  }
  server.Join();
  CVrkFtpClient::SetRecoveryEnabled(recovery);
  return out;
}

Outcome NotificationCenterPost() {
  SilentPeer peer;
  std::ostringstream log;
  const std::string peerText = "127.0.0.1:" + std::to_string(peer.Port());
  NotificationCenter center("http://" + peerText + "/NotificationCenter", &log);
  center.SetTimeout(kWait);
  // This client reports failure by its return value and writes the reason to the stream it was
  // given, so the text is read from there.
  EXPECT_EQ(center.PostNotification({{"k", "v"}}, "J", "S"), NotificationCenter::kNotPosted);
  return {log.str(), peerText};
}

Outcome InterplayCall() {
  SilentPeer peer;
  const std::string peerText = "127.0.0.1:" + std::to_string(peer.Port());
  CVrkNLEAvidCheckerSettings settings;
  settings.timeout = kWait;
  CVrkNLEAvidChecker checker("http://" + peerText + "/services/Assets", "user", "secret", settings);
  try {
    checker.CreateNewFolder("interplay://WG1/Projects/Sport/");
  } catch (const NLEStatus& status) {
    return {status.GetExtraInfo(), peerText};
  }
  // Reached only when nothing was thrown. The empty Outcome then also stops the test at its check
  // for an empty peer.
  ADD_FAILURE() << "the call succeeded";
  return {};
}

Outcome PublishingPointState() {
  SilentPeer peer;
  // The reader hands back only a bool and a string, so the reason for the failure has to come from
  // the log.
  LogCapture log;
  HttpReader reader(L"u", L"p");
  reader.SetStepTimeout(kWait);
  // The request goes out as the connection is made; the step that waits
  // for the answer fails there or in the read.
  if (reader.Connect(L"http://127.0.0.1/pp.isml/State", kAccessNoProxy, L"", L"", peer.Port())) {
    EXPECT_EQ(reader.read(), "");
  }
  return {log.Text(), "127.0.0.1:" + std::to_string(peer.Port())};
}

Outcome GraphicsServerCommand() {
  SilentPeer peer;
  gfxtest::CSettingsRoot root;
  // The server's address reaches the protocol through this settings file, so it must be written
  // before Create.
  root.Write("ip=127.0.0.1\r\nport=" + std::to_string(peer.Port()) + "\r\noutput=1\r\n");
  LogCapture log;
  auto protocol = mmeVideoFx::Orad::Playout::Factory::CChyronProtocolFactory::Create(
      mmeVideoFx::Orad::EffectLogger(), {1000ms, kWait});
  EXPECT_FALSE(protocol->Play("1"));
  return {log.Text(), "127.0.0.1:" + std::to_string(peer.Port())};
}

Outcome AmtHostCall() {
  // The helper comes first because it determines the socket path; the silent peer then listens
  // there in place of the real host.
  AMTIsolationHelperClient_NamedPipe helper;
  SilentPeer peer(helper.SocketPath());
  helper.SetAnswerTimeout(kWait);
  helper.Connect(5);
  try {
    std::string version;
    helper.GetClient()->GetAmtVersion(version);
  } catch (const apache::thrift::transport::TTransportException& e) {
    return {e.what(), helper.PipeName()};
  }
  ADD_FAILURE() << "the call succeeded";
  return {};
}

class SilentPeers : public ::testing::TestWithParam<Row> {};

TEST_P(SilentPeers, TheCallFailsWithinItsTimeOutNamingThePeerAndTheWait) {
  // Held by shared_ptr because a blocked call outlives the test: the detached thread may still
  // write here after the test body has returned.
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Outcome outcome;
  };
  auto shared = std::make_shared<Shared>();
  std::thread call([shared, run = GetParam().call] {
    // Run without the lock, since wait_for must take the mutex again before it can return, even on
    // a time-out.
    Outcome o = run();
    std::lock_guard lock(shared->mutex);
    shared->outcome = std::move(o);
    shared->done = true;
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  // A generous bound over the wait: a client without one stays blocked.
  if (!shared->cv.wait_for(lock, kWait * 100, [&] { return shared->done; })) {
    // Destroying a thread that is still joinable would end the whole process through
    // std::terminate.
    call.detach();  // blocked for good on the silent peer
    FAIL() << GetParam().client << " did not return";
  }
  lock.unlock();
  call.join();
  const Outcome& o = shared->outcome;
  // An empty string is found in any text, so without this check the search for the peer would
  // prove nothing.
  ASSERT_FALSE(o.peer.empty());
  EXPECT_NE(o.error.find(o.peer), std::string::npos) << o.error;
  // With kWait at 200 ms the text must hold "within 200 ms".
  EXPECT_NE(o.error.find("within " + std::to_string(kWait.count()) + " ms"), std::string::npos) << o.error;
}

INSTANTIATE_TEST_SUITE_P(Clients, SilentPeers,
                         ::testing::Values(Row{"FtpControl", FtpControl}, Row{"FtpData", FtpData},
                                           Row{"NotificationCenter", NotificationCenterPost},
                                           Row{"Interplay", InterplayCall},
                                           Row{"PublishingPoint", PublishingPointState},
                                           Row{"GraphicsServer", GraphicsServerCommand},
                                           Row{"AmtHost", AmtHostCall}),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.client); });

}  // namespace

// The out-of-process toolkit session against a real amthost (the toolkit
// stand-in behind it), and the generated client's reading of reply bytes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/protocol/TProtocolException.h>
#include <thrift/transport/TBufferTransports.h>
#include <thrift/transport/TTransportException.h>

#include "AMTIsolationService.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"
#include "writers/avid/isolation/AmtSession.h"
#include "writers/avid/isolation/tests/wire_bytes.h"

namespace {

using apache::thrift::TApplicationException;
using apache::thrift::transport::TTransportException;
using qvn::testsupport::ScopedEnv;
using qvn::testsupport::TempDir;

// Drives the session through real server processes, then feeds the generated client hand-made
// replies. The tests that start a server first make a Sandbox, which points the data root and
// runtime folder into a temporary directory. A script of failures or delays, or an idle limit, is
// set before the session exists, because creating the session starts the server that acts on it.
// Once the session is destroyed, NoChildLeft shows that its process is gone. The last test needs
// no process: Failure holds the reply in memory and returns the text of what the client throws.
struct Sandbox {
  TempDir dir;
  ScopedEnv root{"QUORVANE_ROOT", dir.Path().string()};
  ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.MakeDir("run").string()};
  void Script(const std::string& lines) const { std::ofstream(dir.File("amt-standin.conf")) << lines; }
  bool RuntimeEmpty() const { return std::filesystem::is_empty(qvn::platform::RuntimeDir()); }
};

// True only when waitpid fails with ECHILD. It returns 0 while a child still runs and a pid when
// it has just reaped a finished one, so a server left running and one left unreaped both count.
bool NoChildLeft() {
  int status = 0;
  return waitpid(-1, &status, WNOHANG) < 0 && errno == ECHILD;
}

std::shared_ptr<IAMT> Session(int timeout = 10) {
  return CreateAmtSession(AMTFactoryConfig::AMTFactoryOutOfProcessConfig(QVN_AMTHOST, timeout));
}

TEST(AmtOutOfProcess, ChecksArgumentsBeforeSendingAndKeepsItsBuffers) {
  Sandbox box;
  struct Other : AMTFactoryConfig::IAMTFactoryConfig {};
  try {
    CreateAmtSession(Other{});
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Invalid configuration", e.what());
  }
  auto s = Session();
  const auto expectInvalid = [](const char* text, const std::function<void()>& call) {
    try {
      call();
      ADD_FAILURE() << text;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(text, e.what());
    }
  };
  const char* p = nullptr;
  std::uint32_t n = 0;
  const std::uint8_t* b = nullptr;
  // A null buffer is refused here because of the length 5; with length 0, further down, the same
  // call goes to the server.
  expectInvalid("buffer pointer is null", [&] { s->WriteAmtTrackSample(0, nullptr, 5); });
  expectInvalid("fileSpecification pointer is null", [&] { s->GetAmtFileSpecification(0, 0, nullptr); });
  expectInvalid("masterMobID pointer is null", [&] { s->GetMobIDs(nullptr, nullptr); });
  expectInvalid("sourceMobID pointer is null", [&] { s->CreateMobIDs(&p, nullptr); });
  expectInvalid("buf_size pointer is null", [&] { s->GetUpdatedAaf(nullptr, nullptr, false); });
  expectInvalid("buf is null", [&] { s->GetUpdatedAaf(&n, nullptr, false); });
  EXPECT_STREQ("2.0.0 (stand-in)", s->GetAmtVersion());
  const char* m = nullptr;
  s->CreateMobIDs(&m, &p);
  // Copied before the next call, which overwrites the text that m points to.
  const std::string first = m;
  s->CreateMobIDs(&m, &p);
  EXPECT_NE(first, m) << "the second call refills the same buffer";
  EXPECT_EQ(68u, std::string(m).size());
  // A toolkit failure of a sample comes back with the server's text at the
  // flush, after every answer sent before it is read; the session goes on.
  s->WriteAmtTrackSample(0, nullptr, 0);
  // Both samples are refused, but one flush raises one error and uses up both answers, so the
  // version call after it reads its own.
  s->WriteAmtTrackSample(0, nullptr, 0);
  try {
    s->FlushSamples();
    ADD_FAILURE();
  } catch (const TApplicationException& e) {
    EXPECT_STREQ("The Avid Roruv Adedkit returned with error -2 (No clip is open)", e.what());
  }
  EXPECT_STREQ("2.0.0 (stand-in)", s->GetAmtVersion());
  // Without a flush, a write waits for the oldest answer once the window is full.
  std::size_t failedAt = 0;
  // With a window of 4, writes 0 to 3 would only queue, and write 4 would wait for the answer to
  // write 0 and throw its refusal. The loop therefore runs one step past the window; failedAt
  // stays 0 until a write throws.
  for (std::size_t i = 0; i <= CAMTOutOfProcess::kSampleWindow && failedAt == 0; ++i) {
    try {
      s->WriteAmtTrackSample(0, nullptr, 0);
    } catch (const TApplicationException&) {
      failedAt = i;
    }
  }
  EXPECT_EQ(CAMTOutOfProcess::kSampleWindow, failedAt);
  EXPECT_THROW(s->GetAmtVersion(), TApplicationException) << "the later refusals are raised by the next call";
  EXPECT_STREQ("2.0.0 (stand-in)", s->GetAmtVersion());
  (void)b;
}

TEST(AmtOutOfProcess, EachSessionHasItsServerAndLeavesNothingBehind) {
  Sandbox box;
  std::string firstName;
  pid_t firstPid = -1;
  {
    auto a = Session();
    auto b = Session();
    const auto& ha = dynamic_cast<CAMTOutOfProcess&>(*a).Helper();
    const auto& hb = dynamic_cast<CAMTOutOfProcess&>(*b).Helper();
    EXPECT_NE(ha.PipeName(), hb.PipeName());
    EXPECT_EQ(49u, ha.PipeName().size()) << "AMTISOLATION_ and a 36-character UUID";
    // The prefix takes 13 characters, and the version digit has offset 14 in a UUID, after 8
    // digits, a dash, 4 digits and a dash.
    EXPECT_EQ('4', ha.PipeName()[13 + 14]) << "a version 4 UUID";
    EXPECT_TRUE(std::filesystem::exists(ha.SocketPath()));
    firstPid = ha.ServerPid();
    EXPECT_EQ(0, kill(firstPid, 0));
    firstName = ha.PipeName();
  }
  EXPECT_TRUE(NoChildLeft()) << "killed and reaped";
  EXPECT_TRUE(box.RuntimeEmpty()) << "sockets removed";
}

TEST(AmtOutOfProcess, AServerThatNeverListensFailsTheConnectAfterTheTries) {
  Sandbox box;
  const std::string silent = box.dir.FileString("silent");
  // exec puts sleep in the shell's place under the same pid, so ending the started process leaves
  // no sleep behind.
  std::ofstream(silent) << "#!/bin/sh\nexec sleep 30\n";
  std::filesystem::permissions(silent, std::filesystem::perms::owner_all);
  const auto started = std::chrono::steady_clock::now();
  try {
    CreateAmtSession(AMTFactoryConfig::AMTFactoryOutOfProcessConfig(silent, 1));
    ADD_FAILURE();
  } catch (const TTransportException& e) {
    EXPECT_STREQ("Unable to open pipe", e.what());
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900)) << "two tries 500 ms apart";
  EXPECT_TRUE(NoChildLeft());
  // A server that ends at once ends the tries early.
  try {
    CreateAmtSession(AMTFactoryConfig::AMTFactoryOutOfProcessConfig("/bin/false", 30));
    ADD_FAILURE();
  } catch (const TTransportException& e) {
    EXPECT_STREQ("Unable to open pipe", e.what());
  }
  EXPECT_TRUE(NoChildLeft());
  EXPECT_THROW(CreateAmtSession(AMTFactoryConfig::AMTFactoryOutOfProcessConfig("/nonexistent/amthost", 1)),
               std::system_error);
}

TEST(AmtOutOfProcess, AServerGoneMidSessionBreaksItAndDestroyingItIsQuiet) {
  Sandbox box;
  // A script line names a toolkit call, which occurrence of it is meant and what happens then:
  // here the first version call is answered and the second ends the server.
  box.Script("GetAmtVersion 2 crash\n");
  auto s = Session();
  s->GetAmtVersion();
  EXPECT_THROW(s->GetAmtVersion(), TTransportException);
  EXPECT_THROW(s->CloseAmtFile(), TTransportException) << "no reconnect";
  s.reset();
  EXPECT_TRUE(NoChildLeft());
}

TEST(AmtOutOfProcess, AfterATimeOutTheNextCallGetsItsOwnAnswerFromANewServer) {
  Sandbox box;
  // Each server answers its first CreateMobIDs 1.5 s late, within the wait
  // of the call after it.
  box.Script("CreateMobIDs 1 delay 1500\n");
  // Built directly, since the helper above cannot set the 1000 ms wait for an answer. The answer
  // due at 1500 ms misses it and would arrive about 500 ms into the next call, where a kept
  // connection would take it for that call's answer.
  CAMTOutOfProcess s(QVN_AMTHOST, 10, std::chrono::milliseconds(1000));
  const pid_t first = s.Helper().ServerPid();
  const char* master = nullptr;
  const char* source = nullptr;
  try {
    s.CreateMobIDs(&master, &source);
    ADD_FAILURE() << "answered in time";
  } catch (const TTransportException& e) {
    EXPECT_EQ(TTransportException::TIMED_OUT, e.getType()) << e.what();
  }
  // Signal 0 still succeeds on a zombie, so this also needs the old server to have been reaped.
  EXPECT_NE(0, kill(first, 0)) << "the server out of step is ended";
  try {
    s.CreateAmtTrack(0, 0);
    ADD_FAILURE() << "a track without a clip";
  } catch (const TApplicationException& e) {
    EXPECT_STREQ("The Avid Roruv Adedkit returned with error -2 (No clip is open)", e.what());
  }
  EXPECT_STREQ("2.0.0 (stand-in)", s.GetAmtVersion());
  EXPECT_NE(first, s.Helper().ServerPid());
}

TEST(AmtOutOfProcess, TheKeepAliveFeedsAnIdleServersWatchdog) {
  Sandbox box;
  ScopedEnv idle("QUORVANE_AMTHOST_IDLE_MS", "1000");
  auto s = Session();
  auto& oop = dynamic_cast<CAMTOutOfProcess&>(*s);
  s->GetAmtVersion();  // the idle time counts from here
  {
    // Feeds the server every 100 ms against an idle limit of 1000 ms; without it the 2500 ms sleep
    // would outlast the limit. The block ends it before the session is called again.
    CAMTOutOfProcess::KeepAlive alive(oop, std::chrono::milliseconds(100));
    // A report handler blocking for well over the server's idle time-out.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  }
  EXPECT_STREQ("2.0.0 (stand-in)", s->GetAmtVersion());
}

TEST(AmtOutOfProcess, ResolvesTheServerBesideTheRunningProgram) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  EXPECT_EQ(self + "/amthost", ResolveAmtServerProgram("AMT/amthost.exe"));
  EXPECT_EQ(self + "/amthost", ResolveAmtServerProgram("amthost.EXE"));
  EXPECT_EQ("/opt/x/amthost", ResolveAmtServerProgram("/opt/x/amthost"));
}

// Reply bytes read by the generated client.
using amtwire::I32;
std::string Str(const std::string& s) { return I32(static_cast<uint32_t>(s.size())) + s; }

template <typename F>
std::string Failure(const std::string& reply, F call) {
  using namespace apache::thrift;
  // The whole reply is in place before the call, because the client reads it straight after
  // writing its request. The request goes to a second buffer that is not looked at.
  auto in = std::make_shared<transport::TMemoryBuffer>();
  in->write(reinterpret_cast<const uint8_t*>(reply.data()), static_cast<uint32_t>(reply.size()));
  auto out = std::make_shared<transport::TMemoryBuffer>();
  AMTIsolationServiceClient client(std::make_shared<protocol::TBinaryProtocol>(in),
                                   std::make_shared<protocol::TBinaryProtocol>(out));
  try {
    call(client);
  } catch (const TException& e) {
    return e.what();
  }
  return "no failure";
}

TEST(AmtWireClient, RepliesThatDoNotHoldTogether) {
  // Version 1 in the upper half and message type 2, a reply, in the lower; then the method name
  // and sequence number 0.
  const std::string header = I32(0x80010002u) + Str("GetMobIDs") + I32(0);
  MobIDs ids;
  // The single zero byte is the stop mark of a result struct without fields, so neither a value
  // nor an error was sent.
  EXPECT_EQ("GetMobIDs failed: unknown result",
            Failure(header + std::string(1, '\0'), [&](AMTIsolationServiceClient& c) { c.GetMobIDs(ids); }));
  // Field type 12 (struct) with id 0 is the result, and type 11 (string) with id 1 a member of it.
  // The two zero bytes close the inner and the outer struct; the other identifier is absent, which
  // the reader rejects.
  const std::string onlyMaster = std::string{12, 0, 0} + std::string{11, 0, 1} + Str("M") + std::string(2, '\0');
  EXPECT_EQ("TProtocolException: Invalid data",
            Failure(header + onlyMaster, [&](AMTIsolationServiceClient& c) { c.GetMobIDs(ids); }));
  EXPECT_EQ("Bad version identifier", Failure(I32(0x80020002u) + Str("GetMobIDs") + I32(0) + std::string(1, '\0'),
                                               [&](AMTIsolationServiceClient& c) { c.GetMobIDs(ids); }));
  // Starts non-empty so that the last check proves the empty reply replaced it.
  std::string aaf = "x";
  EXPECT_EQ("no failure", Failure(I32(0x80010002u) + Str("GetUpdatedAaf") + I32(0) + std::string{11, 0, 0} + Str("") +
                                      std::string(1, '\0'),
                                  [&](AMTIsolationServiceClient& c) { c.GetUpdatedAaf(aaf, false); }));
  EXPECT_EQ("", aaf) << "an empty AAF";
}

}  // namespace

#pragma once

// Starts the Ovx server simulator for a test and reads its command log and ports.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ftp/ovx/OvxFtpClient.h"
#include "ftp/ovx/OvxFtpClientEx.h"
#include "ftp/tests/FtpTestSupport.h"
#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

namespace ovxtest {

class OvxSim {
 public:
  explicit OvxSim(std::vector<std::string> args = {}) {
    std::vector<std::string> argv{QVN_OVXFTP_SIM, "--log", m_dir.File("commands.log").string(), "--ports-file",
                                  m_dir.File("ports").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    qvn::testpeers::PeerProcess::Options options(argv);
    options.logFile = m_dir.File("sim.out");
    m_peer = qvn::testpeers::PeerProcess::StartAnnouncing(options);
    std::string ports = qvn::testsupport::ReadFile(m_dir.File("ports"));
    unsigned ftp = 0, rpc = 0;
    if (std::sscanf(ports.c_str(), "FTP %u RPC %u", &ftp, &rpc) != 2) throw std::runtime_error("bad ports file: " + ports);
    m_rpcPort = static_cast<uint16_t>(rpc);
  }
  uint16_t Port() const { return m_peer.Port(); }
  uint16_t RpcPort() const { return m_rpcPort; }
  std::string Server() const { return "ovx:ovx@127.0.0.1:" + std::to_string(Port()); }
  std::vector<std::string> Commands() const {
    std::vector<std::string> lines;
    std::ifstream in(m_dir.File("commands.log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // The commands after the login (USER, PASS, TYPE I, REST 0, NOOP).
  std::vector<std::string> CommandsAfterLogin() const {
    auto all = Commands();
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i] == "NOOP") return {all.begin() + static_cast<long>(i) + 1, all.end()};
    return all;
  }
  void Kill() { m_peer.Kill(); }

  // Stops the simulator's process for the life of the object: what is already
  // on the wire stays there, nothing new is read or answered.
  class Frozen {
   public:
    explicit Frozen(pid_t pid) : m_pid(pid) { ::kill(m_pid, SIGSTOP); }
    ~Frozen() { ::kill(m_pid, SIGCONT); }
    Frozen(const Frozen&) = delete;
    Frozen& operator=(const Frozen&) = delete;

   private:
    pid_t m_pid;
  };
  [[nodiscard]] std::unique_ptr<Frozen> Freeze() const { return std::make_unique<Frozen>(m_peer.Pid()); }

 private:
  qvn::testsupport::TempDir m_dir;
  qvn::testpeers::PeerProcess m_peer;
  uint16_t m_rpcPort = 0;
};

// Answers every echo (unless told otherwise) and records its size and wait.
class SizedEchoProbe : public VrkFtpClient::IEchoProbe {
 public:
  struct Call {
    std::string host;
    size_t size;
    std::chrono::milliseconds wait;
  };
  VrkFtpClient::EchoResult Echo(const std::string& host, size_t size, std::chrono::milliseconds wait) override {
    std::lock_guard lock(m_mutex);
    m_calls.push_back({host, size, wait});
    VrkFtpClient::EchoResult r;
    r.replied = !(failJumbo && size == 8000);
    r.error = r.replied ? 0 : ETIMEDOUT;
    return r;
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  bool failJumbo = false;

 private:
  std::mutex m_mutex;
  std::vector<Call> m_calls;
};

// Job settings whose Ovx clients try once, a millisecond after a failure.
inline OvxJobSettings OneTryJobSettings() {
  OvxJobSettings s;
  s.retryCount = 1;
  s.retryTimeoutMs = 1;
  return s;
}

// Short FTP waits and an echo probe that answers: for a processor's
// prepareClient.
inline void PrepareFastClient(COvxFtpClientEx& c) {
  c.SetTimings(ftptest::FastTimings());
  c.SetEchoProbe(std::make_shared<SizedEchoProbe>());
}

// An Ovx client with short waits and a recording echo probe.
class TestOvxClient : public COvxFtpClient {
 public:
  explicit TestOvxClient(std::shared_ptr<SizedEchoProbe> probe = std::make_shared<SizedEchoProbe>())
      : COvxFtpClient("ovx"), probe(probe) {
    SetTimings(ftptest::FastTimings());
    SetEchoProbe(probe);
    OvxFtpTimings t;
    t.keepAlivePeriod = std::chrono::milliseconds(20);
    SetOvxTimings(t);
  }
  int DataSendBuffer() {
    int size = 0;
    socklen_t len = sizeof size;
    return m_dataConnection.GetOption(SOL_SOCKET, SO_SNDBUF, &size, &len) == 0 ? size : -1;
  }
  // The lock every command takes.
  qvn::platform::CriticalSection& CommandLock() { return *m_lock.GetCriticalSection(); }
  std::shared_ptr<SizedEchoProbe> probe;
};

// A command to the simulator on a connection of its own (its SITE SIMCLOCK
// and SIMGROW move the test's clock and growing clips); the reply must be 200.
inline void SimCommand(const OvxSim& sim, const std::string& line) {
  CVrkFtpClient client("test");
  client.SetTimings(ftptest::FastTimings());
  ASSERT_EQ(client.AddFtpServer(sim.Server()), 0);
  ASSERT_EQ(client.OpenFtp(), 0);
  int code = 0;
  ASSERT_TRUE(client.SendCommand(line + "\r\n", code));
  ASSERT_EQ(code, 200) << line;
  client.CloseFtp(true, false);
}

// Until DONE (polled, 30 s at most); false when the time ran out first.
inline bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 3000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

inline size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
  size_t n = 0;
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// The clip file named by the simulator's last STOR of a ".CLP", "" when none.
inline std::string LastStoredClip(const OvxSim& sim) {
  std::string clip;
  for (const auto& c : sim.Commands())
    if (const auto at = c.find("STOR "); at != std::string::npos && c.find(".CLP") != std::string::npos)
      clip = c.substr(at + 5);
  return clip;
}

// The whole clip file NAME of /Seq/, read through the program's FTP client as
// its readers read it.
inline std::string ReadSeqClip(const OvxSim& sim, const std::string& name) {
  TestOvxClient reader;
  if (reader.OpenOvxClip(sim.Server() + "/Seq/" + name, true) != 0 || reader.OpenClipFile(kFtpTransferRetrieve, 0) != 0) {
    ADD_FAILURE() << "cannot open the clip " << name;
    return {};
  }
  std::string data(64u << 20, '\0');
  std::uint32_t read = 0;
  reader.FtpReadFileWithRate(data.data(), static_cast<std::uint32_t>(data.size()), &read, 0);
  reader.CloseClip(false);
  data.resize(read);
  return data;
}

}  // namespace ovxtest

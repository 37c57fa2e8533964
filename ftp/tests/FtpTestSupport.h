#pragma once

// Shared pieces of the FTP client tests: short waits, a scripted echo probe,
// a client that records what it is told, the process-wide flags restored,
// test data and its digest, and a capture of the client's log lines.

#include <openssl/sha.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "ftp/EchoProbe.h"
#include "ftp/VrkFtpClient.h"
#include "testsupport/LoggedLine.h"

namespace ftptest {

using namespace std::chrono_literals;

inline FtpTimings FastTimings() {
  FtpTimings t;
  t.controlTimeout = 3000ms;
  t.connectTimeout = 1000ms;
  t.dataTimeout = 5000ms;
  t.dataHandOver = 5000ms;
  t.sendThreadStop = 2000ms;
  return t;
}

// Answers per host as told (default: a reply) and records every wait asked for.
class FakeEchoProbe : public VrkFtpClient::IEchoProbe {
 public:
  void SetReachable(const std::string& host, bool reachable) {
    std::lock_guard lock(m_mutex);
    m_reachable[host] = reachable;
  }
  VrkFtpClient::EchoResult Echo(const std::string& host, size_t, std::chrono::milliseconds wait) override {
    std::lock_guard lock(m_mutex);
    m_calls.emplace_back(host, wait);
    VrkFtpClient::EchoResult r;
    auto it = m_reachable.find(host);
    r.replied = it == m_reachable.end() || it->second;
    r.error = r.replied ? 0 : ETIMEDOUT;
    r.rtt = std::chrono::microseconds(1500);
    return r;
  }
  std::vector<std::pair<std::string, std::chrono::milliseconds>> Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }

 private:
  std::mutex m_mutex;
  std::map<std::string, bool> m_reachable;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> m_calls;
};

// A client that records the codes its handlers are given.
class RecordingClient : public CVrkFtpClient {
 public:
  explicit RecordingClient(const std::string& name = "test", std::shared_ptr<VrkFtpClient::IEchoProbe> probe = nullptr)
      : CVrkFtpClient(name) {
    SetTimings(FastTimings());
    SetEchoProbe(probe ? probe : std::make_shared<FakeEchoProbe>());
  }
  int OnFtpError(int nCode) override {
    errors.push_back(nCode);
    return 0;
  }
  void OnWelcomeMsg() override { welcome = GetLastReply(); }
  std::vector<int> errors;
  std::string welcome;
};

// Restores the process-wide recovery flag.
class ScopedFtpRecovery {
 public:
  explicit ScopedFtpRecovery(bool recovery) : m_recovery(CVrkFtpClient::IsRecoveryEnabled()) {
    CVrkFtpClient::SetRecoveryEnabled(recovery);
  }
  ~ScopedFtpRecovery() { CVrkFtpClient::SetRecoveryEnabled(m_recovery); }
  ScopedFtpRecovery(const ScopedFtpRecovery&) = delete;
  ScopedFtpRecovery& operator=(const ScopedFtpRecovery&) = delete;

 private:
  bool m_recovery;
};

inline std::string RandomBytes(size_t size, uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  for (size_t i = 0; i < size; i += 8) {
    uint64_t v = rng();
    for (size_t k = 0; k < 8 && i + k < size; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
  }
  return s;
}

// Text with many line ends, bare LF and CR LF: what an ASCII-mode transfer would rewrite.
inline std::string LfRichBytes(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    uint32_t r = rng() % 16;
    s[i] = r == 0 ? '\n' : r == 1 ? '\r' : static_cast<char>('a' + r);
  }
  return s;
}

inline std::string Sha256(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : digest) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

// Captures every log line of the FTP client (all of its loggers).
class LogCapture : public log4cxx::AppenderSkeleton {
 public:
  void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
    if (e->getLoggerName().rfind("quorvane.core", 0) != 0) return;
    std::lock_guard lock(m_mutex);
    m_lines.push_back(qvn::testsupport::AsLogged(e));
  }
  void close() override {}
  bool requiresLayout() const override { return false; }
  std::vector<std::string> Lines() {
    std::lock_guard lock(m_mutex);
    return m_lines;
  }
  bool Contains(const std::string& part) {
    for (const auto& l : Lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_lines;
};

class ScopedLogCapture {
 public:
  ScopedLogCapture() { log4cxx::Logger::getRootLogger()->addAppender(capture); }
  ~ScopedLogCapture() { log4cxx::Logger::getRootLogger()->removeAppender(capture); }
  std::shared_ptr<LogCapture> capture = std::make_shared<LogCapture>();
};

// A data connection that hands every call but Configure to another; a test
// overrides the call it watches or cuts.
class ForwardingDataConnection : public VrkFtpClient::CFtpDataConnection {
 public:
  ForwardingDataConnection(std::string name, VrkFtpClient::CFtpDataConnection& inner)
      : CFtpDataConnection(std::move(name)), m_inner(inner) {}
  bool Connect(const sockaddr_in& a) override { return m_inner.Connect(a); }
  bool Listen(sockaddr_in& a) override { return m_inner.Listen(a); }
  void CloseListen() override { m_inner.CloseListen(); }
  bool Accept(const in_addr& peer, std::chrono::milliseconds wait) override { return m_inner.Accept(peer, wait); }
  void Disconnect() override { m_inner.Disconnect(); }
  bool IsConnected() override { return m_inner.IsConnected(); }
  int SendData(const void* d, uint32_t n, int& sent) override { return m_inner.SendData(d, n, sent); }
  int ReceiveData(void* buffer, uint32_t size, int& received) override {
    return m_inner.ReceiveData(buffer, size, received);
  }
  int GetOption(int level, int option, void* value, socklen_t* length) override {
    return m_inner.GetOption(level, option, value, length);
  }

 protected:
  VrkFtpClient::CFtpDataConnection& m_inner;
};

}  // namespace ftptest

#pragma once

// A scripted TCP peer on 127.0.0.1 for protocol edge cases that real servers
// never produce: each accepted connection runs a script on a thread of the
// test process, which reads lines and writes exact bytes.

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Thread.h"

namespace qvn::testpeers {

// One accepted (or made) TCP connection.
class ScriptedConnection {
 public:
  explicit ScriptedConnection(int fd) : m_fd(fd) {}
  ~ScriptedConnection();
  ScriptedConnection(const ScriptedConnection&) = delete;
  ScriptedConnection& operator=(const ScriptedConnection&) = delete;
  ScriptedConnection(ScriptedConnection&& other) noexcept : m_fd(other.m_fd), m_pending(std::move(other.m_pending)) {
    other.m_fd = -1;
  }

  // Writes all of BYTES; false when the peer is gone.
  bool Send(const std::string& bytes);
  // The next line without its CR LF; nullopt-like "" with ok=false at close or time-out.
  bool ReadLine(std::string& line, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Everything until the peer closes (or the time-out).
  std::string ReadAll(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Waits until the peer closes its side; true when it did within TIMEOUT.
  bool WaitClosed(std::chrono::milliseconds timeout);
  void Close();
  // Closes with a reset (RST) instead of an orderly end.
  void Reset();
  int Fd() const { return m_fd; }
  // Local and remote addresses.
  sockaddr_in Local() const;
  sockaddr_in Remote() const;

 private:
  int m_fd;
  std::string m_pending;
};

// Listens on 127.0.0.1 (port chosen by the system) and runs SCRIPT for each of
// the first MAXCONNECTIONS connections, one after the other on one thread.
// A script reports a fault with Fail(); Errors() lists them.
class ScriptedPeer {
 public:
  using Script = std::function<void(ScriptedConnection&, ScriptedPeer&)>;
  explicit ScriptedPeer(Script script, int maxConnections = 1);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  uint16_t Port() const { return m_port; }
  // Waits for the scripts to end (the listener stops accepting first).
  void Join();
  void Fail(const std::string& what);
  std::vector<std::string> Errors();
  // Lines the scripts recorded (e.g. the commands they read).
  void Record(const std::string& line);
  std::vector<std::string> Recorded();

 private:
  int m_listen = -1;
  uint16_t m_port = 0;
  qvn::platform::Thread m_thread;
  std::mutex m_mutex;
  std::vector<std::string> m_errors;
  std::vector<std::string> m_recorded;
};

// A listening socket on 127.0.0.1 for one data connection (the PASV side).
class ScriptedListener {
 public:
  ScriptedListener();
  ~ScriptedListener();
  ScriptedListener(const ScriptedListener&) = delete;
  ScriptedListener& operator=(const ScriptedListener&) = delete;
  uint16_t Port() const { return m_port; }
  // The next connection; its fd is -1 after TIMEOUT.
  ScriptedConnection Accept(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// Connects to 127.0.0.1:PORT from SOURCE (e.g. "127.0.0.2"; empty: any);
// the connection's fd is -1 on failure.
ScriptedConnection ConnectFrom(const std::string& source, uint16_t port);

// "h1,h2,h3,h4,p1,p2" of a loopback port, for PASV replies.
std::string PasvNumbers(const std::string& host, uint16_t port);

}  // namespace qvn::testpeers

#pragma once

// Starts the peers a test talks to (our simulators, Debian's servers) as child
// processes in their own process group on loopback, and always stops them.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qvn::testpeers {

// A free TCP port on 127.0.0.1 at the time of the call (bound to port 0, then
// closed). For servers that must be told their port.
uint16_t FreeLoopbackPort();

// A port on 127.0.0.1 that stays closed while this lives: a socket bound to
// it that never listens, so every connection is refused and no other socket
// can take the port (as one may take a free port picked and closed). For a
// peer that must not be there. Throws std::runtime_error when none is bound.
class ClosedLoopbackPort {
 public:
  ClosedLoopbackPort();
  ClosedLoopbackPort(ClosedLoopbackPort&& other) noexcept;
  ClosedLoopbackPort& operator=(ClosedLoopbackPort&& other) noexcept;
  ClosedLoopbackPort(const ClosedLoopbackPort&) = delete;
  ClosedLoopbackPort& operator=(const ClosedLoopbackPort&) = delete;
  ~ClosedLoopbackPort();

  uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
};

// True once something accepts TCP connections on 127.0.0.1:PORT.
bool WaitForListener(uint16_t port, std::chrono::milliseconds timeout);

// Where a peer that must be told its port takes the next one to try.
using PortPicker = std::function<uint16_t()>;

// True when the socket listening on PORT for connections to 127.0.0.1 (bound
// to it or to the wildcard address) is held by process PID, its process group
// or a process below it: not by another process that took the port first.
bool ListenerBelongsTo(pid_t pid, uint16_t port);

// Connects to 127.0.0.1:PORT, sends REQUEST and returns what comes back up to
// and including END (or up to the close or TIMEOUT): a server's greeting.
std::string ExchangeOnLoopback(uint16_t port, const std::string& request, const std::string& end,
                               std::chrono::milliseconds timeout);

// Sends REQUEST to the HTTP server on PORT and throws unless it answers as
// the server whose "Server:" header starts with SERVER (NAME and LOG name it
// in the message).
void RequireHttpServer(uint16_t port, const std::string& request, const std::string& server, const std::string& name,
                       const std::string& log);

class PeerProcess {
 public:
  struct Options {
    Options(std::vector<std::string> command = {}) : argv(std::move(command)) {}
    std::vector<std::string> argv;
    std::filesystem::path workDir;                  // empty: the current folder
    std::filesystem::path logFile;                  // standard output and error; empty: /dev/null
    std::chrono::milliseconds startTimeout{10000};  // for the port to appear
  };

  // Starts ARGV and waits for its first "PORT n" line on standard output (our
  // simulators print it once they listen). Throws std::runtime_error with the
  // peer's output when it exits or stays silent.
  static PeerProcess StartAnnouncing(Options options);
  // Starts ARGV and waits until it listens on PORT itself (for servers that
  // print nothing, e.g. vsftpd). Throws when it exits first or when PORT is
  // still not its own after the start timeout.
  static PeerProcess StartListening(Options options, uint16_t port);
  // For a server that must be told its port before it binds it: another
  // process may take a picked port in between. LAUNCH(port) starts the server
  // on PORT and returns it once it has shown it is the one there
  // (StartListening, then its own greeting), throwing otherwise; the failed
  // server is stopped and the next port from PICK tried, ATTEMPTS in all.
  // Throws std::runtime_error naming NAME and each port's failure.
  static PeerProcess StartOnPickedPort(const std::string& name, const PortPicker& pick, int attempts,
                                       const std::function<PeerProcess(uint16_t)>& launch);
  // Starts ARGV and returns at once, for a caller that learns the peer's
  // readiness another way (its log, say).
  static PeerProcess Start(Options options);

  PeerProcess() = default;
  PeerProcess(PeerProcess&& other) noexcept;
  PeerProcess& operator=(PeerProcess&& other) noexcept;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess();

  pid_t Pid() const { return m_pid; }
  uint16_t Port() const { return m_port; }
  // What the peer printed up to its "PORT n" line (other ports it announces).
  const std::string& Announcement() const { return m_announcement; }
  bool Running() const;
  // Sends SIGKILL to the whole process group and reaps the peer.
  void Kill();
  // SIGTERM, then SIGKILL after GRACE; returns the exit status (or -signal).
  int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));

 private:
  pid_t m_pid = -1;
  uint16_t m_port = 0;
  int m_status = -1000;
  std::string m_announcement;
};

}  // namespace qvn::testpeers

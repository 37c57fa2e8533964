#include "sim/testpeers/peer_process.h"
#include "platform/win32/Thread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace qvn::testpeers {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

int DecodeStatus(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  if (WIFSIGNALED(wstatus)) return -WTERMSIG(wstatus);
  return -1000;
}

// Forks ARGV into a new process group that dies with the test (PDEATHSIG).
// Standard output goes to OUTFD; standard error to the log file or /dev/null.
pid_t Spawn(const PeerProcess::Options& o, int outFd) {
  if (o.argv.empty()) throw std::runtime_error("peer: empty command");
  int logFd = -1;
  if (!o.logFile.empty()) {
    logFd = ::open(o.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  } else {
    logFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  if (logFd < 0) throw std::runtime_error("peer: cannot open log " + o.logFile.string());
  std::vector<char*> args;
  for (const auto& a : o.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(126);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(outFd >= 0 ? outFd : logFd, 1);
    ::dup2(logFd, 2);
    if (!o.workDir.empty() && ::chdir(o.workDir.c_str()) != 0) ::_exit(125);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(logFd);
  if (pid < 0) throw std::runtime_error("peer: fork failed");
  ::setpgid(pid, pid);  // also from here: no race with the first kill
  return pid;
}

}  // namespace

uint16_t FreeLoopbackPort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(s);
    throw std::runtime_error("cannot bind a loopback port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

bool WaitForListener(uint16_t port, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  do {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a = Loopback(port);
    bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    if (ok) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (Clock::now() < end);
  return false;
}

PeerProcess PeerProcess::StartAnnouncing(Options o) {
  int pipeFd[2];
  if (::pipe2(pipeFd, O_CLOEXEC) != 0) throw std::runtime_error("peer: pipe failed");
  PeerProcess peer;
  try {
    peer.m_pid = Spawn(o, pipeFd[1]);
  } catch (...) {
    ::close(pipeFd[0]);
    ::close(pipeFd[1]);
    throw;
  }
  ::close(pipeFd[1]);
  std::string seen;
  auto end = Clock::now() + o.startTimeout;
  while (peer.m_port == 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{pipeFd[0], POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[512];
    ssize_t n = ::read(pipeFd[0], buf, sizeof buf);
    if (n <= 0) break;
    seen.append(buf, static_cast<size_t>(n));
    size_t pos = seen.find("PORT ");
    if (pos != std::string::npos && seen.find('\n', pos) != std::string::npos) {
      peer.m_port = static_cast<uint16_t>(std::stoul(seen.substr(pos + 5)));
      peer.m_announcement = seen;
    }
  }
  // The peer keeps writing to the pipe: hand its read end to a drain thread
  // so the peer never blocks on a full pipe.
  int readFd = pipeFd[0];
  qvn::platform::Thread([readFd] {
    char buf[4096];
    while (::read(readFd, buf, sizeof buf) > 0) {
    }
    ::close(readFd);
  }).detach();
  if (peer.m_port == 0) {
    peer.Kill();
    throw std::runtime_error("peer " + o.argv[0] + " did not announce its port; it printed: " + seen);
  }
  return peer;
}

PeerProcess PeerProcess::Start(Options o) {
  PeerProcess peer;
  peer.m_pid = Spawn(o, -1);
  return peer;
}

PeerProcess PeerProcess::StartListening(Options o, uint16_t port) {
  PeerProcess peer;
  peer.m_pid = Spawn(o, -1);
  peer.m_port = port;
  auto end = Clock::now() + o.startTimeout;
  while (Clock::now() < end) {
    if (!peer.Running()) {
      throw std::runtime_error("peer " + o.argv[0] + " exited before listening (status " +
                               std::to_string(peer.m_status) + ", log " + o.logFile.string() + ")");
    }
    if (WaitForListener(port, std::chrono::milliseconds(50))) return peer;
  }
  peer.Kill();
  throw std::runtime_error("peer " + o.argv[0] + " is not listening on port " + std::to_string(port));
}

PeerProcess::PeerProcess(PeerProcess&& other) noexcept
    : m_pid(other.m_pid), m_port(other.m_port), m_status(other.m_status),
      m_announcement(std::move(other.m_announcement)) {
  other.m_pid = -1;
}

PeerProcess& PeerProcess::operator=(PeerProcess&& other) noexcept {
  if (this != &other) {
    Kill();
    m_pid = other.m_pid;
    m_port = other.m_port;
    m_status = other.m_status;
    m_announcement = std::move(other.m_announcement);
    other.m_pid = -1;
  }
  return *this;
}

PeerProcess::~PeerProcess() { Kill(); }

bool PeerProcess::Running() const {
  if (m_pid <= 0) return false;
  int wstatus = 0;
  pid_t r = ::waitpid(m_pid, &wstatus, WNOHANG);
  if (r == m_pid) {
    auto* self = const_cast<PeerProcess*>(this);
    self->m_status = DecodeStatus(wstatus);
    ::kill(-m_pid, SIGKILL);  // whatever it left behind in its group
    self->m_pid = -1;
    return false;
  }
  return true;
}

void PeerProcess::Kill() {
  if (m_pid <= 0) return;
  ::kill(-m_pid, SIGKILL);
  ::kill(m_pid, SIGKILL);
  int wstatus = 0;
  while (::waitpid(m_pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  m_status = DecodeStatus(wstatus);
  m_pid = -1;
}

int PeerProcess::Stop(std::chrono::milliseconds grace) {
  if (m_pid <= 0) return m_status;
  ::kill(-m_pid, SIGTERM);
  auto end = Clock::now() + grace;
  while (Clock::now() < end) {
    if (!Running()) return m_status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Kill();
  return m_status;
}

}  // namespace qvn::testpeers

/*
 * Runs external programs as children of the test, each in a process group of its own, and finds
 * out through /proc whether a port is really held by such a child. Spawn does the fork for every
 * way of starting: StartAnnouncing reads the port from the child's output, StartListening polls
 * until the child owns the listener, and StartOnPickedPort repeats a launch on new ports. A
 * PeerProcess owns its child through m_pid; -1 means there is nothing left to kill or reap, and
 * m_status then keeps how the child ended.
 */
#include "sim/testpeers/peer_process.h"
#include "platform/win32/Thread.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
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

// An exit code is returned as it is and a signal as its negative number: exit(3) gives 3, SIGKILL
// gives -9.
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
    // Appending keeps the output of earlier attempts when a launch is retried with the same log.
    logFd = ::open(o.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  } else {
    logFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  }
  if (logFd < 0) throw std::runtime_error("peer: cannot open log " + o.logFile.string());
  // Built before the fork, because a child of a threaded process should not allocate memory before
  // its exec. The pointers refer to the strings in o.argv, which outlive the call.
  std::vector<char*> args;
  for (const auto& a : o.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // Closes at the exec: until then the child holds all of the test's
  // descriptors, which must not pass for the peer's own.
  int execFd[2];
  if (::pipe2(execFd, O_CLOEXEC) != 0) {
    ::close(logFd);
    throw std::runtime_error("peer: pipe failed");
  }
  // Taken before the fork so that the child can tell whether its parent is still the same.
  pid_t parent = ::getpid();
  const long openMax = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The death signal covers a parent that dies after prctl. If it died earlier, the child
    // already has another parent and would never be signalled, so it leaves here.
    if (::getppid() != parent) ::_exit(126);
    // Reads from standard input hit the end at once. dup2 also clears close-on-exec on its copies,
    // so streams 0 to 2 survive the exec.
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    ::dup2(outFd >= 0 ? outFd : logFd, 1);
    ::dup2(logFd, 2);
    if (!o.workDir.empty() && ::chdir(o.workDir.c_str()) != 0) ::_exit(125);
    // Nothing of the test's but the standard streams: a listener the peer
    // inherited would pass for its own and stay open after the test closed it.
    const unsigned keep = static_cast<unsigned>(execFd[1]);
    if ((keep > 3 && ::close_range(3, keep - 1, 0) != 0) || ::close_range(keep + 1, ~0U, 0) != 0) {
      // Fallback for when close_range fails, for instance on a kernel without it.
      for (long fd = 3; fd < openMax; ++fd) {
        if (fd != execFd[1]) ::close(static_cast<int>(fd));
      }
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(logFd);
  ::close(execFd[1]);
  if (pid < 0) {
    ::close(execFd[0]);
    throw std::runtime_error("peer: fork failed");
  }
  // Nothing is ever written to this pipe. The read returns 0 when the child's write end closes, at
  // the exec or at an early _exit, so a return from Spawn doesn't prove that the program started.
  char none;
  while (::read(execFd[0], &none, 1) < 0 && errno == EINTR) {
  }
  ::close(execFd[0]);
  ::setpgid(pid, pid);  // also from here: no race with the first kill
  return pid;
}

// Inodes of the sockets listening on PORT that take connections to 127.0.0.1.
std::vector<unsigned long> LoopbackListenerInodes(uint16_t port) {
  // The kernel prints ports as four upper-case hex digits: 8080 is "1F90".
  char portHex[8];
  std::snprintf(portHex, sizeof portHex, "%04X", static_cast<unsigned>(port));
  static const char* const kAddresses[] = {"0100007F", "00000000", "00000000000000000000000000000000",
                                           "0000000000000000FFFF00000100007F"};
  std::vector<unsigned long> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      unsigned long inode = 0;
      // The inode is the tenth field; a line that is too short to reach it is skipped.
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
        continue;
      const size_t colon = local.find(':');
      if (state != "0A" || colon == std::string::npos || local.compare(colon + 1, std::string::npos, portHex) != 0)
        continue;
      const std::string address = local.substr(0, colon);
      if (std::find(std::begin(kAddresses), std::end(kAddresses), address) != std::end(kAddresses))
        inodes.push_back(inode);
    }
  }
  return inodes;
}

// True when process PID has one of INODES open.
bool HoldsSocket(pid_t pid, const std::vector<unsigned long>& inodes) {
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = ::opendir(folder.c_str());
  // The process may have ended meanwhile or belong to another user; then it counts as not holding
  // the socket.
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    char target[64];
    // A socket's link reads like "socket:[12345]". Entries that aren't links, such as "." and
    // "..", fail here and are passed over. One byte is kept back because readlinkat adds no
    // terminating zero.
    const ssize_t n = ::readlinkat(::dirfd(d), e->d_name, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    unsigned long inode = 0;
    if (std::sscanf(target, "socket:[%lu]", &inode) == 1 &&
        std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

// PID's process group and every process below PID or a member of the group
// (a server may fork its listener off or into a session of its own).
std::vector<pid_t> ProcessesOf(pid_t pid) {
  // Parent to child, collected in one pass over /proc, so that the tree can be walked afterwards
  // without reading it again.
  std::multimap<pid_t, pid_t> children;
  std::vector<pid_t> out{pid};
  if (DIR* d = ::opendir("/proc")) {
    while (dirent* e = ::readdir(d)) {
      const pid_t p = static_cast<pid_t>(std::atoi(e->d_name));
      // atoi gives 0 for names that aren't numbers, which drops the entries that are not
      // processes.
      if (p <= 0 || p == pid) continue;
      std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
      std::string text;
      std::getline(stat, text);
      // The command name stands in parentheses and may itself hold blanks or parentheses, so the
      // fields are counted from the last one. In "12 (a) b) S 1 12" the rest starts at "S", giving
      // parent 1 and group 12.
      const size_t close = text.rfind(')');
      if (close == std::string::npos || close + 2 > text.size()) continue;
      std::istringstream rest(text.substr(close + 2));
      char state = 0;
      pid_t ppid = 0, pgrp = 0;
      rest >> state >> ppid >> pgrp;
      children.emplace(ppid, p);
      if (pgrp == pid) out.push_back(p);
    }
    ::closedir(d);
  }
  // The list grows while it is walked, which reaches grandchildren too. It needs an index, as
  // push_back may invalidate iterators, and the search below keeps out those already added as
  // group members.
  for (size_t i = 0; i < out.size(); ++i) {
    auto range = children.equal_range(out[i]);
    for (auto it = range.first; it != range.second; ++it) {
      if (std::find(out.begin(), out.end(), it->second) == out.end()) out.push_back(it->second);
    }
  }
  return out;
}

}  // namespace

bool ListenerBelongsTo(pid_t pid, uint16_t port) {
  if (pid <= 0) return false;
  const std::vector<unsigned long> inodes = LoopbackListenerInodes(port);
  if (inodes.empty()) return false;
  // The usual case, tried first because the walk over all processes costs far more.
  if (HoldsSocket(pid, inodes)) return true;
  for (pid_t p : ProcessesOf(pid)) {
    if (p != pid && HoldsSocket(p, inodes)) return true;
  }
  return false;
}

std::string ExchangeOnLoopback(uint16_t port, const std::string& request, const std::string& end,
                               std::chrono::milliseconds timeout) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return {};
  std::string answer;
  sockaddr_in a = Loopback(port);
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      (request.empty() || ::send(s, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size()))) {
    const auto deadline = Clock::now() + timeout;
    // Ends at the marker, the deadline, a close or an error, and whatever has arrived by then is
    // the result. Callers must check the text, as a failed connect gives an empty string as well.
    while (answer.find(end) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) break;
      pollfd p{s, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      char buf[1024];
      const ssize_t n = ::recv(s, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(s);
  const size_t at = answer.find(end);
  // Cuts what came in the same read after the marker, such as the start of a body.
  if (at != std::string::npos) answer.resize(at + end.size());
  return answer;
}

void RequireHttpServer(uint16_t port, const std::string& request, const std::string& server, const std::string& name,
                       const std::string& log) {
  const std::string head = ExchangeOnLoopback(port, request, "\r\n\r\n", std::chrono::milliseconds(10000));
  // The status code is not looked at. The server name is matched as a prefix at the start of a
  // header line, so "lighttpd" also accepts a version after it.
  if (head.rfind("HTTP/1.0 ", 0) != 0 || head.find("\r\nServer: " + server) == std::string::npos)
    throw std::runtime_error(name + " answered \"" + head + "\" (log " + log + ")");
}

// The port is free again on return and another process may take it before the caller does;
// StartOnPickedPort exists to retry in that case.
uint16_t FreeLoopbackPort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::runtime_error("socket failed");
  // Port 0 lets the kernel choose; getsockname then writes the choice back into the same
  // structure.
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

// The socket is bound but never listens: connections to the port are refused, while holding the
// descriptor keeps the kernel from giving the port to someone else.
ClosedLoopbackPort::ClosedLoopbackPort() {
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in a = Loopback(0);
  socklen_t len = sizeof a;
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(m_fd);
    m_fd = -1;
    throw std::runtime_error("cannot bind a loopback port");
  }
  m_port = ntohs(a.sin_port);
}

ClosedLoopbackPort::ClosedLoopbackPort(ClosedLoopbackPort&& other) noexcept : m_fd(other.m_fd), m_port(other.m_port) {
  // The source gives up the descriptor, or its destructor would close it a second time.
  other.m_fd = -1;
  other.m_port = 0;
}

ClosedLoopbackPort& ClosedLoopbackPort::operator=(ClosedLoopbackPort&& other) noexcept {
  if (this != &other) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = other.m_fd;
    m_port = other.m_port;
    other.m_fd = -1;
    other.m_port = 0;
  }
  return *this;
}

ClosedLoopbackPort::~ClosedLoopbackPort() {
  if (m_fd >= 0) ::close(m_fd);
}

// Tries at least once, even with a timeout of zero. Success means that somebody accepts
// connections there, not who; ListenerBelongsTo answers that.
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
  // Spawn may throw, and no one else would close the two pipe ends then.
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
    // The announcement may arrive in pieces, so it counts only once its newline is there;
    // otherwise "PORT 80" followed by "80\n" would be taken as port 80.
    size_t pos = seen.find("PORT ");
    if (pos != std::string::npos && seen.find('\n', pos) != std::string::npos) {
      // stoul stops at the first character that is no digit, so output after the number does no
      // harm.
      peer.m_port = static_cast<uint16_t>(std::stoul(seen.substr(pos + 5)));
      peer.m_announcement = seen;
    }
  }
  // The peer keeps writing to the pipe: hand its read end to a drain thread
  // so the peer never blocks on a full pipe.
  int readFd = pipeFd[0];
  // The thread captures just the descriptor, so it may outlive the PeerProcess. It ends when the
  // last holder of the write end is gone.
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
  // No pipe: standard output joins standard error in the log. Nothing waits for the program to
  // become ready.
  peer.m_pid = Spawn(o, -1);
  return peer;
}

PeerProcess PeerProcess::StartListening(Options o, uint16_t port) {
  PeerProcess peer;
  peer.m_pid = Spawn(o, -1);
  peer.m_port = port;
  // Its own listening socket, not just a connection that is taken: another
  // process may hold the port, and then this one fails to bind it.
  auto end = Clock::now() + o.startTimeout;
  for (;;) {
    // Asked first so that a program that fails to bind and exits is reported at once with its
    // status, not after the whole timeout.
    if (!peer.Running()) {
      throw std::runtime_error("peer " + o.argv[0] + " exited before listening on port " + std::to_string(port) +
                               " (status " + std::to_string(peer.m_status) + ", log " + o.logFile.string() + ")");
    }
    if (ListenerBelongsTo(peer.m_pid, port)) return peer;
    if (Clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  peer.Kill();
  // Looked up after the kill, so a listener still found on the port is put down to another
  // process.
  const bool taken = !LoopbackListenerInodes(port).empty();
  throw std::runtime_error("peer " + o.argv[0] + " is not listening on port " + std::to_string(port) +
                           (taken ? " (another process listens there)" : ""));
}

PeerProcess PeerProcess::StartOnPickedPort(const std::string& name, const PortPicker& pick, int attempts,
                                           const std::function<PeerProcess(uint16_t)>& launch) {
  std::string failures;
  for (int i = 0; i < attempts; ++i) {
    // An empty PICK falls back to a port chosen by the kernel.
    const uint16_t port = pick ? pick() : FreeLoopbackPort();
    try {
      return launch(port);
    } catch (const std::exception& e) {
      failures += "; port " + std::to_string(port) + ": " + e.what();
    }
  }
  throw std::runtime_error(name + " got no port of its own in " + std::to_string(attempts) + " attempts" + failures);
}

PeerProcess::PeerProcess(PeerProcess&& other) noexcept
    : m_pid(other.m_pid), m_port(other.m_port), m_status(other.m_status),
      m_announcement(std::move(other.m_announcement)) {
  // Ownership moves with the pid: the source's destructor then finds nothing to kill.
  other.m_pid = -1;
}

PeerProcess& PeerProcess::operator=(PeerProcess&& other) noexcept {
  if (this != &other) {
    // The process held so far must be ended first, as its pid is overwritten below and could no
    // longer be reaped.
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
  // Doesn't block: the result is 0 while the child runs. Once it has exited this call reaps it,
  // which works a single time, so the status has to be stored here even though the method is
  // const.
  pid_t r = ::waitpid(m_pid, &wstatus, WNOHANG);
  if (r == m_pid) {
    auto* self = const_cast<PeerProcess*>(this);
    self->m_status = DecodeStatus(wstatus);
    ::kill(-m_pid, SIGKILL);  // whatever it left behind in its group
    // After reaping, the system may give the number to a new process, so it must not be signalled
    // again.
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
  // SIGKILL can't be caught, so this wait is for the child's end and leaves no zombie; a signal to
  // the test merely restarts it.
  while (::waitpid(m_pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  m_status = DecodeStatus(wstatus);
  m_pid = -1;
}

// Asks the whole group to end and returns the child's own status if that happens within GRACE.
// Otherwise Kill ends it, which normally gives -9. For a child already reaped it returns the
// stored status.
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

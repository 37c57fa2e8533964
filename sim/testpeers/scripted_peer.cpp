/*
 * Gives tests blocking loopback sockets, accepted by a worker thread, accepted on demand or
 * connected out, each wrapped in an object that closes its descriptor when destroyed. Timed reads
 * share one deadline helper, and bytes received beyond what a caller asked for wait in a buffer
 * that the next read takes first. The threaded peer runs its script away from the test's thread,
 * so errors and recorded lines cross over under a mutex; a test that needs the complete set joins
 * before it asks for them.
 */
#include "sim/testpeers/scripted_peer.h"
#include "platform/win32/Thread.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace qvn::testpeers {

namespace {

using Clock = std::chrono::steady_clock;

sockaddr_in Address(const std::string& host, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) throw std::runtime_error("bad address " + host);
  return a;
}

int ListenLoopback(uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a = Address("127.0.0.1", 0);
  socklen_t len = sizeof a;
  // Binding to port 0 lets the system choose, and getsockname then overwrites the address with the
  // port it chose.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on loopback");
  }
  port = ntohs(a.sin_port);
  return fd;
}

// Waits for FD to be readable; false on time-out.
bool WaitReadable(int fd, Clock::time_point end) {
  while (true) {
    // Worked out again on each turn, so an interrupted poll does not extend the wait. A deadline
    // already past becomes 0, which still reports data that is there; a negative value would make
    // poll wait for ever.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left < 0) left = 0;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    // Also true on a hang-up or socket error: the caller's recv or accept4 then returns at once
    // and tells which it was.
    return r > 0;
  }
}

}  // namespace

ScriptedConnection::~ScriptedConnection() { Close(); }

void ScriptedConnection::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

void ScriptedConnection::Reset() {
  if (m_fd < 0) return;
  // Lingering switched on with zero seconds makes close drop unsent data and send RST instead of
  // FIN.
  linger l{1, 0};
  ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  Close();
}

bool ScriptedConnection::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // send may take only part of the bytes, hence the loop. Without MSG_NOSIGNAL, writing to a
    // peer that has gone would raise SIGPIPE and by default end the whole test process.
    ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ScriptedConnection::ReadLine(std::string& line, std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (true) {
    // The whole buffer is searched before the socket is read, so a CR LF split over two receives
    // is still found. With "USER a\r\nPASS" buffered, the line is "USER a" and "PASS" stays for
    // the next call.
    size_t eol = m_pending.find("\r\n");
    if (eol != std::string::npos) {
      line = m_pending.substr(0, eol);
      m_pending.erase(0, eol + 2);
      return true;
    }
    // On failure an unfinished line stays in the buffer, where ReadAll can still fetch it.
    if (m_fd < 0 || !WaitReadable(m_fd, end)) return false;
    char buf[4096];
    ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    m_pending.append(buf, static_cast<size_t>(n));
  }
}

std::string ScriptedConnection::ReadAll(std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  // Starts with what an earlier ReadLine or WaitClosed received but did not hand out.
  std::string all = std::move(m_pending);
  m_pending.clear();
  while (m_fd >= 0 && WaitReadable(m_fd, end)) {
    char buf[65536];
    ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    all.append(buf, static_cast<size_t>(n));
  }
  return all;
}

bool ScriptedConnection::WaitClosed(std::chrono::milliseconds timeout) {
  auto end = Clock::now() + timeout;
  while (m_fd >= 0 && WaitReadable(m_fd, end)) {
    char buf[4096];
    ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // A reset or other receive error counts as closed, just like an orderly end.
    if (n <= 0) return true;
    // Data that arrives while waiting is kept for a later read, not lost.
    m_pending.append(buf, static_cast<size_t>(n));
  }
  return false;
}

sockaddr_in ScriptedConnection::Local() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a;
}

sockaddr_in ScriptedConnection::Remote() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
  return a;
}

ScriptedPeer::ScriptedPeer(Script script, int maxConnections) {
  m_listen = ListenLoopback(m_port);
  int listenFd = m_listen;
  m_thread = qvn::platform::Thread([this, script = std::move(script), maxConnections, listenFd] {
    for (int i = 0; i < maxConnections; ++i) {
      if (!WaitReadable(listenFd, Clock::now() + std::chrono::seconds(30))) {
        // Only a missing first connection is a fault; fewer connections than the maximum just end
        // the thread after 30 idle seconds.
        if (i == 0) Fail("no connection came");
        return;
      }
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      // Lives for one turn of the loop, so the connection is closed before the next one is
      // accepted.
      ScriptedConnection c(fd);
      try {
        script(c, *this);
      } catch (const std::exception& e) {
        // An exception leaving the thread function would terminate the process; recorded here, it
        // shows in Errors() and the next connection is still served.
        Fail(std::string("script threw: ") + e.what());
      }
    }
  });
}

ScriptedPeer::~ScriptedPeer() {
  // Shutting the listener down wakes a thread waiting in poll, and its accept4 then fails, which
  // ends the loop without the 30-second wait. The descriptor is closed only after the join, so the
  // thread cannot meet its number reused for another file.
  if (m_listen >= 0) ::shutdown(m_listen, SHUT_RDWR);
  Join();
  if (m_listen >= 0) ::close(m_listen);
}

void ScriptedPeer::Join() {
  if (m_thread.joinable()) m_thread.join();
}

void ScriptedPeer::Fail(const std::string& what) {
  std::lock_guard lock(m_mutex);
  m_errors.push_back(what);
}

std::vector<std::string> ScriptedPeer::Errors() {
  std::lock_guard lock(m_mutex);
  return m_errors;
}

void ScriptedPeer::Record(const std::string& line) {
  std::lock_guard lock(m_mutex);
  m_recorded.push_back(line);
}

std::vector<std::string> ScriptedPeer::Recorded() {
  std::lock_guard lock(m_mutex);
  return m_recorded;
}

ScriptedListener::ScriptedListener() { m_fd = ListenLoopback(m_port); }

ScriptedListener::~ScriptedListener() {
  if (m_fd >= 0) ::close(m_fd);
}

ScriptedConnection ScriptedListener::Accept(std::chrono::milliseconds timeout) {
  if (!WaitReadable(m_fd, Clock::now() + timeout)) return ScriptedConnection(-1);
  return ScriptedConnection(::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC));
}

ScriptedConnection ConnectFrom(const std::string& source, uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return ScriptedConnection(-1);
  if (!source.empty()) {
    // Port 0 fixes only the source address and leaves the source port to the system.
    sockaddr_in s = Address(source, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) != 0) {
      ::close(fd);
      return ScriptedConnection(-1);
    }
  }
  sockaddr_in t = Address("127.0.0.1", port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&t), sizeof t) != 0) {
    ::close(fd);
    return ScriptedConnection(-1);
  }
  return ScriptedConnection(fd);
}

std::string PasvNumbers(const std::string& host, uint16_t port) {
  in_addr a{};
  ::inet_pton(AF_INET, host.c_str(), &a);
  uint32_t h = ntohl(a.s_addr);
  return std::to_string(h >> 24) + "," + std::to_string((h >> 16) & 255) + "," + std::to_string((h >> 8) & 255) +
         "," + std::to_string(h & 255) + "," + std::to_string(port >> 8) + "," + std::to_string(port & 255);
}

}  // namespace qvn::testpeers

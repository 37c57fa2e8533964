/*
 * One thread polls the listener together with a pipe, and keeps each accepted descriptor in a list
 * without reading or writing it. The destructor writes to the pipe to end that thread, joins it,
 * and only then closes the descriptors. Both constructors start the thread last, once the listener
 * and pipe it uses exist.
 */
#include "sim/testpeers/silent_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "sim/testpeers/loopback_socket.h"

namespace qvn::testpeers {

SilentPeer::SilentPeer() {
  m_listen = ListenOnLoopback(0);
  if (m_listen < 0) throw std::runtime_error("silent peer: no loopback listener");
  m_port = LocalPort(m_listen);
  if (::pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("silent peer: no pipe");
  m_thread = qvn::platform::Thread([this] { Serve(); });
}

SilentPeer::SilentPeer(const std::string& unixPath) : m_path(unixPath) {
  m_listen = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path must leave room for its terminating NUL, which the copy below includes. The unlink
  // after it clears a socket file left at the path, which would make bind fail.
  if (unixPath.size() >= sizeof addr.sun_path) throw std::runtime_error("silent peer: path too long");
  std::memcpy(addr.sun_path, unixPath.c_str(), unixPath.size() + 1);
  ::unlink(unixPath.c_str());
  if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(m_listen, 16) != 0)
    throw std::runtime_error("silent peer: cannot listen on " + unixPath);
  if (::pipe2(m_wake, O_CLOEXEC) != 0) throw std::runtime_error("silent peer: no pipe");
  m_thread = qvn::platform::Thread([this] { Serve(); });
}

SilentPeer::~SilentPeer() {
  if (m_wake[1] >= 0) (void)::write(m_wake[1], "x", 1);
  if (m_thread.joinable()) m_thread.join();
  // The list has no lock; it may be touched here because the thread has been joined.
  for (int fd : m_connections) ::close(fd);
  for (int fd : {m_listen, m_wake[0], m_wake[1]})
    if (fd >= 0) ::close(fd);
  if (!m_path.empty()) ::unlink(m_path.c_str());
}

void SilentPeer::Serve() {
  for (;;) {
    // There is no time-out, so a byte in the pipe is what wakes an idle thread for its end.
    pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) continue;
    if (p[1].revents != 0) return;
    if (p[0].revents & POLLIN) {
      const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        m_connections.push_back(fd);
        ++m_accepted;
      }
    }
  }
}

}  // namespace qvn::testpeers

#pragma once

// A connected socket pair for the transport fuzzers: the far end sends the
// input's bytes, ends its half, then reads whatever comes back until the
// near end is closed (by the transport that owns it).
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <thread>

namespace amtfuzz {

class SocketPeer {
 public:
  SocketPeer(const uint8_t* data, size_t size) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return;
    m_near = fds[0];
    m_far = fds[1];
    m_thread = std::thread([this, data, size] {
      size_t sent = 0;
      while (sent < size) {
        const ssize_t n = send(m_far, data + sent, size - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      shutdown(m_far, SHUT_WR);
      char sink[4096];
      while (recv(m_far, sink, sizeof sink, 0) > 0) {
      }
    });
  }
  // The near end must be closed by now, or the far end reads on.
  ~SocketPeer() {
    if (m_thread.joinable()) m_thread.join();
    if (m_far >= 0) close(m_far);
  }
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  bool ok() const { return m_near >= 0; }
  // The end handed to the transport, which closes it.
  int NearFd() const { return m_near; }

 private:
  int m_near = -1, m_far = -1;
  std::thread m_thread;
};

}  // namespace amtfuzz

#pragma once

// A peer that accepts every connection and never writes a byte: a TCP
// listener on 127.0.0.1 or a Unix socket at a path. The connections stay
// open until the peer is destroyed.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/Thread.h"

namespace qvn::testpeers {

class SilentPeer {
 public:
  // TCP on 127.0.0.1, port chosen by the system.
  SilentPeer();
  // A Unix stream socket at PATH (made here, removed at the end).
  explicit SilentPeer(const std::string& unixPath);
  ~SilentPeer();
  SilentPeer(const SilentPeer&) = delete;
  SilentPeer& operator=(const SilentPeer&) = delete;

  uint16_t Port() const { return m_port; }
  // Connections accepted so far.
  int Accepted() const { return m_accepted.load(); }

 private:
  void Serve();

  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  uint16_t m_port = 0;
  std::string m_path;
  std::atomic<int> m_accepted{0};
  std::vector<int> m_connections;  // of the serving thread
  qvn::platform::Thread m_thread;
};

}  // namespace qvn::testpeers

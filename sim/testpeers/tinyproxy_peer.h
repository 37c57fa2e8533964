#pragma once

// Debian's tinyproxy as a test peer: an HTTP proxy on a free port of
// 127.0.0.1 whose log names every request it forwards (absolute-form targets).

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/testpeers/peer_process.h"

namespace qvn::testpeers {

class TinyproxyPeer {
 public:
  // Listens on a port from PICK (free loopback ports), moving on while
  // another process holds the picked one; configuration and log go to
  // FOLDER. Throws std::runtime_error when the proxy cannot start.
  explicit TinyproxyPeer(const std::filesystem::path& folder, PortPicker pick = {});
  uint16_t Port() const { return m_port; }
  // "127.0.0.1:port".
  std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }
  // The log so far.
  std::string Log() const;

 private:
  std::filesystem::path m_log;
  uint16_t m_port = 0;
  PeerProcess m_process;
};

}  // namespace qvn::testpeers

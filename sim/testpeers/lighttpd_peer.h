#pragma once

// Debian's lighttpd as a test peer: serves the files of a folder of the test
// over plain HTTP (byte ranges included) on a free port of 127.0.0.1.

#include <cstdint>
#include <filesystem>
#include <string>

#include "sim/testpeers/peer_process.h"

namespace qvn::testpeers {

class LighttpdPeer {
 public:
  // Serves ROOT on a port from PICK (free loopback ports), moving on while
  // another process holds the picked one; configuration and logs go to
  // FOLDER. Throws std::runtime_error when the server cannot start.
  LighttpdPeer(const std::filesystem::path& folder, const std::filesystem::path& root, PortPicker pick = {});
  ~LighttpdPeer();
  LighttpdPeer(const LighttpdPeer&) = delete;
  LighttpdPeer& operator=(const LighttpdPeer&) = delete;

  uint16_t Port() const { return m_port; }
  // "http://127.0.0.1:port/RELATIVE".
  std::string Url(const std::string& relative) const;

 private:
  uint16_t m_port = 0;
  PeerProcess m_process;
};

}  // namespace qvn::testpeers

#pragma once

// A notifycenter_sim started on loopback for a test, with its control port
// and its record of posts.

#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace qvn::testpeers {

class NotifyCenterPeer {
 public:
  struct Post {
    std::string name, key, sender;
    std::vector<std::pair<std::string, std::string>> entries;
    long long timeMs = 0;
    long connection = 0;
  };

  // `extra`: further options ("--alive", "false"...). Port 0: any.
  explicit NotifyCenterPeer(std::vector<std::string> extra = {}, uint16_t port = 0);

  uint16_t Port() const { return m_process.Port(); }
  uint16_t ControlPort() const { return m_control; }
  std::string Url() const;
  // Sends one control line and returns the answer line (without end of line).
  std::string Control(const std::string& line);
  // Posts recorded so far, in arrival order.
  std::vector<Post> Posts() const;
  // Waits until at least `count` posts are recorded; false after `timeout`.
  bool WaitForPosts(std::size_t count, std::chrono::milliseconds timeout) const;
  PeerProcess& Process() { return m_process; }

 private:
  qvn::testsupport::TempDir m_dir;
  std::string m_record;
  PeerProcess m_process;
  uint16_t m_control = 0;
};

}  // namespace qvn::testpeers

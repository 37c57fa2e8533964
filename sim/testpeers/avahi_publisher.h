#pragma once

// A DNS-SD service published by avahi-publish on a test's AvahiDaemon, for
// as long as the object lives.

#include "sim/testpeers/peer_process.h"
#include "testsupport/avahi.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qvn::testpeers {

class AvahiPublisher {
 public:
  // `type` without the trailing dot ("_vrk-notif._tcp"); `txt` as
  // "key=value" texts. Returns once the daemon answers a browse with the
  // instance resolved; throws std::runtime_error when it does not.
  AvahiPublisher(const qvn::testsupport::AvahiDaemon& daemon, const std::string& name, const std::string& type,
                 uint16_t port, const std::vector<std::string>& txt);

 private:
  qvn::testsupport::TempDir m_dir;
  PeerProcess m_process;
};

}  // namespace qvn::testpeers

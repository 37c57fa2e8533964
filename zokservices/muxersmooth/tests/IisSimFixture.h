#pragma once

// iispp_sim started on loopback for a test, and what it recorded.

#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ssw::test {

struct Post {
  std::string head;  // request line and headers
  std::string wire;  // body as received
  std::string body;  // de-chunked
  std::string Path() const { return head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1); }
};

class IisSim {
 public:
  explicit IisSim(std::vector<std::string> args = {}) {
    std::vector<std::string> argv = {QVN_IISPP_SIM, "--record", m_dir.Path().string(), "--log", m_dir.FileString("sim.log")};
    argv.insert(argv.end(), args.begin(), args.end());
    qvn::testpeers::PeerProcess::Options o(argv);
    o.logFile = m_dir.File("sim.out");
    m_process = qvn::testpeers::PeerProcess::StartAnnouncing(o);
  }
  std::uint16_t Port() const { return m_process.Port(); }
  const qvn::testsupport::TempDir& Dir() const { return m_dir; }
  std::string Log() const {
    const auto p = m_dir.File("sim.log");
    return std::filesystem::exists(p) ? qvn::testsupport::ReadFile(p) : std::string();
  }
  // The path of the POST the simulator dropped, once it has been reset; empty
  // when none was dropped within TIMEOUT.
  std::string WaitForDrop(std::chrono::milliseconds timeout = std::chrono::seconds(60)) const {
    const auto marker = m_dir.File("dropped");
    return qvn::testsupport::WaitForFile(marker, timeout) ? qvn::testsupport::ReadFile(marker) : std::string();
  }
  // The POSTs recorded so far, in arrival order.
  std::vector<Post> Posts() const {
    std::vector<Post> out;
    for (int n = 0; std::filesystem::exists(m_dir.File(std::to_string(n) + ".body")); ++n) {
      const std::string base = std::to_string(n);
      out.push_back({qvn::testsupport::ReadFile(m_dir.File(base + ".head")), qvn::testsupport::ReadFile(m_dir.File(base + ".wire")),
                     qvn::testsupport::ReadFile(m_dir.File(base + ".body"))});
    }
    return out;
  }
  // The POSTs to PATH.
  std::vector<Post> PostsTo(const std::string& path) const {
    std::vector<Post> out;
    for (const Post& p : Posts())
      if (p.Path() == path) out.push_back(p);
    return out;
  }

 private:
  qvn::testsupport::TempDir m_dir;
  qvn::testpeers::PeerProcess m_process;
};

}  // namespace ssw::test

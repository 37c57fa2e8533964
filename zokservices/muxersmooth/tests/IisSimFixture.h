#pragma once

// iispp_sim started on loopback for a test, and what it recorded.

#include "sim/testpeers/peer_process.h"
#include "testsupport/testsupport.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace ssw::test {

struct Post {
  std::string head;  // request line and headers
  std::string wire;  // body as received
  std::string body;  // de-chunked
  std::string Path() const { return head.substr(head.find(' ') + 1, head.find(' ', head.find(' ') + 1) - head.find(' ') - 1); }
};

// The status each request was answered with, from the simulator's
// "<method> <path> <bytes> <status>" lines of LOG (a cut or dropped request
// has none): a search of the whole log for a number would also meet "PORT n"
// and the body sizes.
inline std::vector<std::string> AnswerStatuses(const std::string& log) {
  std::vector<std::string> out;
  std::istringstream lines(log);
  std::string line;
  const auto all = [](const std::string& w, int (*is)(int)) {
    return !w.empty() && std::all_of(w.begin(), w.end(), [is](unsigned char c) { return is(c) != 0; });
  };
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    if (f.size() == 4 && all(f[0], std::isupper) && all(f[2], std::isdigit) && all(f[3], std::isdigit))
      out.push_back(f[3]);
  }
  return out;
}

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
  // The status of each request, from its log line (AnswerStatuses below).
  std::vector<std::string> AnswerStatuses() const;
  bool AnsweredWith(const std::string& status) const {
    const auto s = AnswerStatuses();
    return std::find(s.begin(), s.end(), status) != s.end();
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

inline std::vector<std::string> IisSim::AnswerStatuses() const { return ssw::test::AnswerStatuses(Log()); }

}  // namespace ssw::test

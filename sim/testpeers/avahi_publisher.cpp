/*
 * Runs avahi-publish as a child process and holds the caller until the test's daemon reports the
 * service as resolved. The constructor does all the work: it starts the program, then browses
 * again and again and searches the output for the instance. m_dir is declared before m_process, so
 * the child is killed before the folder with its log goes away.
 */
#include "sim/testpeers/avahi_publisher.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace qvn::testpeers {

namespace {

// avahi-browse -p writes a dot or backslash of a name after a backslash and
// a blank as \032.
std::string ParsableName(const std::string& name) {
  // "A.b c" becomes "A\.b\032c"; other bytes, UTF-8 included, pass unchanged.
  std::string out;
  for (unsigned char c : name) {
    if (c == '.' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // Room for the backslash, three digits and the terminating zero.
      char buf[5];
      std::snprintf(buf, sizeof buf, "\\%03u", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

AvahiPublisher::AvahiPublisher(const qvn::testsupport::AvahiDaemon& daemon, const std::string& name,
                               const std::string& type, uint16_t port, const std::vector<std::string>& txt)
    : m_dir("qvn-avahi-publish-") {
  std::vector<std::string> argv{"avahi-publish", "-s", name, type, std::to_string(port)};
  argv.insert(argv.end(), txt.begin(), txt.end());
  PeerProcess::Options options(argv);
  options.logFile = m_dir.File("publish.log");
  m_process = PeerProcess::Start(options);
  // The bound only ends a hopeless wait: probing and announcing are slow
  // on a loaded machine.
  const std::string wanted = ";" + ParsableName(name) + ";" + type + ";local;";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(25);
  std::string seen;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = daemon.Browse(type).out;
    // The same name also appears on "+" lines, which report an instance before it is resolved, so
    // the search goes on until a match sits on a line starting with "=;".
    for (std::size_t at = seen.find(wanted); at != std::string::npos; at = seen.find(wanted, at + 1)) {
      const std::size_t lineStart = seen.rfind('\n', at);
      if (seen.compare(lineStart == std::string::npos ? 0 : lineStart + 1, 2, "=;") == 0) return;
    }
    // Once the publisher has exited, more browsing can't help; go straight to the error.
    if (!m_process.Running()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("avahi-publish of " + name + " did not show; browse gave: " + seen);
}

}  // namespace qvn::testpeers

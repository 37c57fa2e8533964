/*
 * Finds the port a service bound by running one regular expression over the program's whole log
 * text. The waiting function rereads that text every 20 ms until a port turns up, the program has
 * ended or the deadline passes, and 0 stands for no port.
 */
#include "sim/testpeers/program_ports.h"

#include <regex>
#include <thread>

namespace qvn::testpeers {

uint16_t BoundServicePort(const std::string& text, const std::string& service) {
  static const std::regex kStarted(R"(Server http://[^:/\s]+:(\d+)/Services/Morvic/(\w+) started(?=\r?\n))");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kStarted); it != std::sregex_iterator(); ++it) {
    if ((*it)[2] != service) continue;
    const std::string digits = (*it)[1];
    // Longer digit runs never reach stoul, which would throw on overflow; 70000 has five digits
    // and falls to the range check.
    const unsigned long port = digits.size() <= 5 ? std::stoul(digits) : 0;
    if (port > 0 && port <= 65535) return static_cast<uint16_t>(port);
  }
  return 0;
}

uint16_t WaitForBoundServicePort(const PeerProcess& program, const std::function<std::string()>& text,
                                 const std::string& service, std::chrono::steady_clock::time_point end) {
  for (;;) {
    // Asked before the log is read: lines written just before the end count.
    const bool running = program.Running();
    if (const uint16_t port = BoundServicePort(text(), service)) return port;
    if (!running || std::chrono::steady_clock::now() >= end) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace qvn::testpeers

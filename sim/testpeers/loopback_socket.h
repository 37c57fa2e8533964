#pragma once

// Loopback sockets shared by our simulators and the peers that script them.

#include <cstdint>
#include <string>

namespace qvn::testpeers {

// A TCP socket listening on 127.0.0.1:PORT (0: any), or -1.
int ListenOnLoopback(uint16_t port);
// The local port of a bound socket.
uint16_t LocalPort(int fd);
// Sends LINE and a newline to the control port 127.0.0.1:PORT and returns the
// answer line without its end. Throws std::runtime_error when unreachable.
std::string SendControlLine(uint16_t port, const std::string& line);

}  // namespace qvn::testpeers

#pragma once

// Loopback sockets shared by our simulators and the peers that script them.

#include <cstdint>
#include <functional>
#include <string>

namespace qvn::testpeers {

// A TCP socket listening on 127.0.0.1:PORT (0: any), or -1.
int ListenOnLoopback(uint16_t port);
// The local port of a bound socket.
uint16_t LocalPort(int fd);
// Serves a control connection until the peer closes it: each line (CR LF or
// LF, without its end) is answered with ANSWER's text and a newline. Closes FD.
void ServeControlLines(int fd, const std::function<std::string(const std::string&)>& answer);
// Sends LINE and a newline to the control port 127.0.0.1:PORT and returns the
// answer line without its end. Throws std::runtime_error when unreachable.
std::string SendControlLine(uint16_t port, const std::string& line);

}  // namespace qvn::testpeers

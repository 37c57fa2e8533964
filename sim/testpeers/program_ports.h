#pragma once

// The ports our program's SOAP services bound, as its log tells them: the
// program moves on to a higher port when the asked one is taken, so a test
// that asked for a port must read the one it got.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "sim/testpeers/peer_process.h"

namespace qvn::testpeers {

// The port SERVICE ("JobServer", "ConfigServer") was bound to, by the first
// whole "Server http://<host>:<port>/Services/Morvic/<service> started" line
// of TEXT; 0 when there is none. A port that could not be bound is logged as
// "... started error : <why>", and a line still being written may lack its
// end: neither names a bound port.
uint16_t BoundServicePort(const std::string& text, const std::string& service);

// Reads TEXT() (what the program logged so far) until it names the port
// PROGRAM bound SERVICE to; 0 when PROGRAM ends or END passes first.
uint16_t WaitForBoundServicePort(const PeerProcess& program, const std::function<std::string()>& text,
                                 const std::string& service, std::chrono::steady_clock::time_point end);

}  // namespace qvn::testpeers

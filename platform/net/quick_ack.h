#pragma once

// Acknowledging each received TCP segment at once on the program's own data
// connections: what the "TcpAckFrequency" value of 1 asks of a host's TCP
// stack, applied per socket. Linux leaves its quick-acknowledgement mode
// after a while, so the mode is set again after every receive.

namespace qvn::platform::net {

// Process-wide, like the host setting it stands for; off by default.
void SetAckEachSegment(bool on);
bool AckEachSegment();

// After a receive on FD: TCP_QUICKACK when acknowledging each segment is on;
// nothing otherwise, or for a descriptor that is not a TCP socket.
void AckAtOnce(int fd);

}  // namespace qvn::platform::net

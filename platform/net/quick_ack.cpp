/*
 * Keeps one process-wide switch and, while it is on, sets TCP_QUICKACK on the given socket;
 * relaxed ordering is enough because the flag guards no other data.
 */
#include "platform/net/quick_ack.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>

namespace qvn::platform::net {
namespace {

std::atomic<bool> g_ackEachSegment{false};

}  // namespace

void SetAckEachSegment(bool on) { g_ackEachSegment.store(on, std::memory_order_relaxed); }

bool AckEachSegment() { return g_ackEachSegment.load(std::memory_order_relaxed); }

void AckAtOnce(int fd) {
  if (!AckEachSegment()) return;
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
}

}  // namespace qvn::platform::net

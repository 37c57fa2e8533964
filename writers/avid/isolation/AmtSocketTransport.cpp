/*
 * Moves bytes between a Thrift protocol and a connected stream socket. Input comes through
 * Receive, either into m_in, where m_pos and m_end bound the unread bytes that read, borrow and
 * consume share, or straight into the caller's memory once that buffer is empty. A Receive that
 * finds nothing ready calls BeforeWait, then sleeps in WaitFor, whose limit SetWait sets. Output
 * gathers in m_held and leaves through Send, ahead of the caller's own bytes.
 */
#include "writers/avid/isolation/AmtSocketTransport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <string>
#include <thrift/transport/TTransportException.h>

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

namespace {

constexpr std::size_t kPeekSize = 4096;

}  // namespace

void AmtSocketTransport::WaitFor(int fd, short events) {
  using Clock = std::chrono::steady_clock;
  const bool bounded = m_wait.count() > 0;
  // Fixed once, so that signals interrupting poll do not stretch the total wait.
  const auto deadline = Clock::now() + m_wait;
  pollfd p{fd, events, 0};
  for (;;) {
    int left = -1;
    if (bounded) {
      // Rounded up: 0.4 ms left becomes 1, where 0 would make poll spin until the deadline. A
      // deadline already past is clamped to 0, since poll takes a negative timeout as no limit.
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      left = static_cast<int>(std::clamp<long long>(ms, 0, std::numeric_limits<int>::max()));
    }
    const int n = poll(&p, 1, left);
    if (n > 0) return;
    if (n == 0) {
      // A wait beyond what an int of milliseconds holds is slept in several polls, so an expired
      // poll alone is no time-out.
      if (bounded && Clock::now() < deadline) continue;
      throw TTransportException(TTransportException::TIMED_OUT,
                                m_peer + " did not " + (events & POLLIN ? "answer" : "take our request") + " within " +
                                    std::to_string(m_wait.count()) + " ms");
    }
    if (errno != EINTR) throw TTransportException(TTransportException::UNKNOWN, "poll failed", errno);
  }
}

void AmtSocketTransport::SetWait(std::string peer, std::chrono::milliseconds wait) {
  m_peer = std::move(peer);
  m_wait = wait;
}

// At least 64 bytes are kept: with an empty buffer peek would ask for 0 bytes and take the 0 it
// gets for the end of the stream.
AmtSocketTransport::AmtSocketTransport(std::shared_ptr<TSocket> socket, std::size_t bufferSize)
    : m_socket(std::move(socket)), m_in(std::max<std::size_t>(bufferSize, 64)) {
  if (!m_socket) throw TTransportException(TTransportException::NOT_OPEN, "no socket");
}

AmtSocketTransport::~AmtSocketTransport() = default;

int AmtSocketTransport::Fd() const { return static_cast<int>(m_socket->getSocketFD()); }

bool AmtSocketTransport::isOpen() const { return m_socket->isOpen(); }

void AmtSocketTransport::open() { m_socket->open(); }

void AmtSocketTransport::Drop() {
  m_held.clear();
  m_pos = m_end = 0;
}

bool AmtSocketTransport::peek() {
  if (m_pos < m_end) return true;
  if (!m_socket->isOpen()) return false;
  // A message's start: enough for its header. A picture's bytes behind it
  // then go straight into place rather than through the buffer.
  m_pos = 0;
  m_end = Receive(m_in.data(), static_cast<uint32_t>(std::min(m_in.size(), kPeekSize)));
  return m_end > 0;
}

uint32_t AmtSocketTransport::Receive(uint8_t* dest, uint32_t len) {
  if (!m_socket->isOpen()) throw TTransportException(TTransportException::NOT_OPEN, "Called read on non-open socket");
  const int fd = Fd();
  for (;;) {
    // MSG_DONTWAIT applies to this call alone, so even a blocking descriptor comes back with
    // EAGAIN and the sleep happens in WaitFor.
    const ssize_t n = recv(fd, dest, len, MSG_DONTWAIT);
    if (n >= 0) return static_cast<uint32_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Waiting in poll, not in recv: a blocked recv is also woken each time
      // the peer frees the bytes we sent, to find nothing and sleep again.
      BeforeWait();
      WaitFor(fd, POLLIN);
      continue;
    }
    // The peer gone: the end of its stream ("No more data to read.").
    if (errno == ECONNRESET) return 0;
    throw TTransportException(TTransportException::UNKNOWN, "Read from pipe failed", errno);
  }
}

uint32_t AmtSocketTransport::read(uint8_t* buf, uint32_t len) {
  if (m_pos == m_end) {
    // Only an empty buffer may be bypassed, or bytes would overtake older ones. With a 256-byte
    // buffer holding 10 unread bytes, a read of 300 returns those 10, and the next, for 290, goes
    // direct.
    if (len >= m_in.size()) return Receive(buf, len);
    m_pos = 0;
    m_end = Receive(m_in.data(), static_cast<uint32_t>(m_in.size()));
  }
  const auto n = static_cast<uint32_t>(std::min<std::size_t>(len, m_end - m_pos));
  std::memcpy(buf, m_in.data() + m_pos, n);
  m_pos += n;
  return n;
}

const uint8_t* AmtSocketTransport::borrow(uint8_t* /*buf*/, uint32_t* len) {
  // Never touches the socket: nullptr sends the caller to an ordinary read. On success the length
  // grows from what was asked to all that is unread, and the pointer holds until the buffer is
  // next refilled.
  if (static_cast<std::size_t>(*len) <= m_end - m_pos) {
    *len = static_cast<uint32_t>(m_end - m_pos);
    return m_in.data() + m_pos;
  }
  return nullptr;
}

void AmtSocketTransport::consume(uint32_t len) {
  // Keeps m_pos at or below m_end; past it the unsigned m_end - m_pos would wrap to a huge count.
  if (len > m_end - m_pos) throw TTransportException(TTransportException::BAD_ARGS, "consume did not follow a borrow.");
  m_pos += len;
}

void AmtSocketTransport::Send(const uint8_t* extra, std::size_t len) {
  if (m_held.empty() && len == 0) return;
  if (!m_socket->isOpen()) {
    m_held.clear();
    throw TTransportException(TTransportException::NOT_OPEN, "Called write on non-open socket");
  }
  const int fd = Fd();
  std::size_t heldSent = 0, extraSent = 0;
  while (heldSent < m_held.size() || extraSent < len) {
    iovec parts[2];
    int count = 0;
    if (heldSent < m_held.size()) parts[count++] = {m_held.data() + heldSent, m_held.size() - heldSent};
    if (extraSent < len) parts[count++] = {const_cast<uint8_t*>(extra) + extraSent, len - extraSent};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that could end
    // the process.
    const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitFor(fd, POLLOUT);
      continue;
    }
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      m_held.clear();
      throw TTransportException(TTransportException::NOT_OPEN, "Write to pipe failed", error);
    }
    const auto done = static_cast<std::size_t>(n);
    // A short send counts against the held bytes first. With 10 held, 100 extra and 30 sent, 10 go
    // to heldSent and 20 to extraSent, and the next round offers only the last 80.
    const std::size_t fromHeld = std::min(done, m_held.size() - heldSent);
    heldSent += fromHeld;
    extraSent += done - fromHeld;
  }
  m_held.clear();
}

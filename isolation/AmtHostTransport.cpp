#include "isolation/AmtHostTransport.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thrift/transport/TTransportException.h>

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

namespace {

void WaitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0) {
    if (errno != EINTR) throw TTransportException(TTransportException::UNKNOWN, "poll failed", errno);
  }
}

}  // namespace

AmtHostTransport::AmtHostTransport(std::shared_ptr<TSocket> socket, std::size_t bufferSize)
    : m_socket(std::move(socket)), m_in(std::max<std::size_t>(bufferSize, 64)), m_sendAt(m_in.size()) {
  if (!m_socket) throw TTransportException(TTransportException::NOT_OPEN, "no socket");
}

AmtHostTransport::~AmtHostTransport() = default;

int AmtHostTransport::Fd() const { return static_cast<int>(m_socket->getSocketFD()); }

bool AmtHostTransport::isOpen() const { return m_socket->isOpen(); }

void AmtHostTransport::open() { m_socket->open(); }

void AmtHostTransport::close() {
  if (m_socket->isOpen()) {
    try {
      SendHeld();
    } catch (const TTransportException&) {  // NOLINT(bugprone-empty-catch): the peer went first
    }
  }
  m_socket->close();
}

bool AmtHostTransport::peek() {
  if (m_pos < m_end) return true;
  if (!m_socket->isOpen()) return false;
  m_pos = 0;
  m_end = Receive(m_in.data(), static_cast<uint32_t>(m_in.size()));
  return m_end > 0;
}

uint32_t AmtHostTransport::Receive(uint8_t* dest, uint32_t len) {
  const int fd = Fd();
  for (;;) {
    const ssize_t n = recv(fd, dest, len, MSG_DONTWAIT);
    if (n >= 0) return static_cast<uint32_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Nothing waiting: the held answers go out before we wait, in poll
      // rather than in recv, which the client's reading of our answers
      // would wake for nothing each time it frees their bytes.
      SendHeld();
      WaitFor(fd, POLLIN);
      continue;
    }
    if (errno == ECONNRESET) return 0;
    throw TTransportException(TTransportException::UNKNOWN, "recv failed", errno);
  }
}

uint32_t AmtHostTransport::read(uint8_t* buf, uint32_t len) {
  if (m_pos == m_end) {
    if (len >= m_in.size()) return Receive(buf, len);
    m_pos = 0;
    m_end = Receive(m_in.data(), static_cast<uint32_t>(m_in.size()));
  }
  const auto n = static_cast<uint32_t>(std::min<std::size_t>(len, m_end - m_pos));
  std::memcpy(buf, m_in.data() + m_pos, n);
  m_pos += n;
  return n;
}

const uint8_t* AmtHostTransport::borrow(uint8_t* /*buf*/, uint32_t* len) {
  if (static_cast<std::size_t>(*len) <= m_end - m_pos) {
    *len = static_cast<uint32_t>(m_end - m_pos);
    return m_in.data() + m_pos;
  }
  return nullptr;
}

void AmtHostTransport::consume(uint32_t len) {
  if (len > m_end - m_pos) throw TTransportException(TTransportException::BAD_ARGS, "consume did not follow a borrow.");
  m_pos += len;
}

void AmtHostTransport::write(const uint8_t* buf, uint32_t len) { m_held.insert(m_held.end(), buf, buf + len); }

void AmtHostTransport::flush() {
  if (m_held.size() >= m_sendAt) SendHeld();
}

void AmtHostTransport::SendHeld() {
  const int fd = Fd();
  std::size_t sent = 0;
  while (sent < m_held.size()) {
    const ssize_t n = send(fd, m_held.data() + sent, m_held.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      WaitFor(fd, POLLOUT);
      continue;
    }
    m_held.clear();
    throw TTransportException(TTransportException::NOT_OPEN, "send failed", errno);
  }
  m_held.clear();
}

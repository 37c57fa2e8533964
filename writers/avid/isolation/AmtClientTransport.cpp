#include "writers/avid/isolation/AmtClientTransport.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thrift/transport/TTransportException.h>

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

namespace {

void WaitReadable(int fd) {
  pollfd p{fd, POLLIN, 0};
  while (poll(&p, 1, -1) < 0) {
    if (errno != EINTR) throw TTransportException(TTransportException::UNKNOWN, "poll failed", errno);
  }
}

}  // namespace

AmtClientTransport::AmtClientTransport(std::shared_ptr<TSocket> socket, std::size_t bufferSize)
    : m_socket(std::move(socket)), m_in(std::max<std::size_t>(bufferSize, 64)), m_bufferSize(m_in.size()) {
  if (!m_socket) throw TTransportException(TTransportException::NOT_OPEN, "no socket");
  m_held.reserve(m_bufferSize);
}

AmtClientTransport::~AmtClientTransport() = default;

int AmtClientTransport::Fd() const { return static_cast<int>(m_socket->getSocketFD()); }

bool AmtClientTransport::isOpen() const { return m_socket->isOpen(); }

void AmtClientTransport::open() { m_socket->open(); }

void AmtClientTransport::close() {
  m_held.clear();
  m_pos = m_end = 0;
  m_socket->close();
}

bool AmtClientTransport::peek() {
  if (m_pos < m_end) return true;
  if (!m_socket->isOpen()) return false;
  m_pos = 0;
  m_end = Receive(m_in.data(), static_cast<uint32_t>(m_in.size()));
  return m_end > 0;
}

uint32_t AmtClientTransport::Receive(uint8_t* dest, uint32_t len) {
  if (!m_socket->isOpen()) throw TTransportException(TTransportException::NOT_OPEN, "Called read on non-open socket");
  const int fd = Fd();
  for (;;) {
    const ssize_t n = recv(fd, dest, len, MSG_DONTWAIT);
    if (n >= 0) return static_cast<uint32_t>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // Waiting in poll, not in recv: a blocked recv is also woken each time
      // the server frees the bytes we sent, to find nothing and sleep again.
      WaitReadable(fd);
      continue;
    }
    // The server gone: the end of its stream ("No more data to read.").
    if (errno == ECONNRESET) return 0;
    throw TTransportException(TTransportException::UNKNOWN, "Read from pipe failed", errno);
  }
}

uint32_t AmtClientTransport::read(uint8_t* buf, uint32_t len) {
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

const uint8_t* AmtClientTransport::borrow(uint8_t* /*buf*/, uint32_t* len) {
  if (static_cast<std::size_t>(*len) <= m_end - m_pos) {
    *len = static_cast<uint32_t>(m_end - m_pos);
    return m_in.data() + m_pos;
  }
  return nullptr;
}

void AmtClientTransport::consume(uint32_t len) {
  if (len > m_end - m_pos) throw TTransportException(TTransportException::BAD_ARGS, "consume did not follow a borrow.");
  m_pos += len;
}

void AmtClientTransport::write(const uint8_t* buf, uint32_t len) {
  if (len >= m_bufferSize) {
    Send(buf, len);
    return;
  }
  if (m_held.size() + len > m_bufferSize) Send(nullptr, 0);
  m_held.insert(m_held.end(), buf, buf + len);
}

void AmtClientTransport::flush() {
  if (!m_held.empty()) Send(nullptr, 0);
}

void AmtClientTransport::Send(const uint8_t* extra, std::size_t len) {
  if (!m_socket->isOpen()) {
    m_held.clear();
    throw TTransportException(TTransportException::NOT_OPEN, "Called write on non-open socket");
  }
  std::size_t heldSent = 0, extraSent = 0;
  while (heldSent < m_held.size() || extraSent < len) {
    iovec parts[2];
    int count = 0;
    if (heldSent < m_held.size()) parts[count++] = {m_held.data() + heldSent, m_held.size() - heldSent};
    if (extraSent < len) parts[count++] = {const_cast<uint8_t*>(extra) + extraSent, len - extraSent};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = static_cast<std::size_t>(count);
    const ssize_t n = sendmsg(Fd(), &message, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : 0;
      m_held.clear();
      throw TTransportException(TTransportException::NOT_OPEN, "Write to pipe failed", error);
    }
    auto done = static_cast<std::size_t>(n);
    const std::size_t fromHeld = std::min(done, m_held.size() - heldSent);
    heldSent += fromHeld;
    extraSent += done - fromHeld;
  }
  m_held.clear();
}

#include "ftp/FtpDataConnection.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <log4cxx/logger.h>

#include "ftp/FtpExceptions.h"
#include "ftp/FtpLog.h"
#include "platform/net/quick_ack.h"
#include "toolbox/log/Loggers.h"

namespace VrkFtpClient {

namespace {

using Clock = std::chrono::steady_clock;

using VrkTbx::Log::FtpDataConnectionLog;

}  // namespace

CTCPDataConnection::~CTCPDataConnection() {
  Disconnect();
  CloseListen();
}

bool CTCPDataConnection::Connect(const sockaddr_in& address) {
  int fd;
  try {
    fd = CreateTcpSocket();
  } catch (const FTPConnectException&) {
    return false;
  }
  int r;
  do {
    r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (r != 0 && errno == EINTR);
  if (r != 0) {
    ::close(fd);
    return false;
  }
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  DisconnectLocked();
  m_dataSocket = fd;
  return true;
}

bool CTCPDataConnection::Listen(sockaddr_in& address) {
  CloseListen();
  int fd;
  try {
    fd = CreateTcpSocket();
  } catch (const FTPConnectException&) {
    return false;
  }
  socklen_t len = sizeof address;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &len) != 0 || ::listen(fd, 1) != 0) {
    ::close(fd);
    m_listenSocket = -1;
    return false;
  }
  m_listenSocket = fd;
  return true;
}

void CTCPDataConnection::CloseListen() {
  if (m_listenSocket >= 0) ::close(m_listenSocket);
  m_listenSocket = -1;
}

bool CTCPDataConnection::Accept(const in_addr& allowedPeer, std::chrono::milliseconds wait) {
  if (m_listenSocket < 0) return false;
  const auto end = Clock::now() + wait;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{m_listenSocket, POLLIN, 0};
    int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(m_listenSocket, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      break;
    }
    if (peer.sin_addr.s_addr != allowedPeer.s_addr) {
      char text[INET_ADDRSTRLEN] = {};
      ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
      LOG4CXX_WARN(FtpDataConnectionLog(), "Data connection from " << text << " refused: only the control peer may connect");
      ::close(fd);
      continue;
    }
    VrkTbx::CScopeCriticalSection guard(&m_lock);
    DisconnectLocked();
    m_dataSocket = fd;
    CloseListen();
    return true;
  }
  CloseListen();
  return false;
}

void CTCPDataConnection::Disconnect() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  DisconnectLocked();
}

void CTCPDataConnection::DisconnectLocked() {
  bool leak = false;
  if (m_dataSocket >= 0) {
    LOG4CXX_INFO(FtpDataConnectionLog(), "[" << Hex8(static_cast<uint32_t>(m_dataSocket)) << "] Closing Data socket !!");
    // Frees a send blocked in the sender's thread before that thread is stopped.
    ::shutdown(m_dataSocket, SHUT_RDWR);
  }
  if (m_pAsyncSender) {
    leak = !m_pAsyncSender->StopSendData();
    m_pAsyncSender.reset();
  }
  if (m_dataSocket >= 0 && !leak) ::close(m_dataSocket);
  m_dataSocket = -1;
}

bool CTCPDataConnection::IsConnected() {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  return m_dataSocket >= 0;
}

bool CTCPDataConnection::Configure(std::chrono::milliseconds timeout, bool asynchronous,
                                   std::chrono::milliseconds handOverWait) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (m_dataSocket < 0) return false;
  SetSocketTimeouts(m_dataSocket, timeout);
  m_timeout = timeout;
  m_sLastWaitFailure.clear();
  int one = 1;
  ::setsockopt(m_dataSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (asynchronous) {
    if (m_pAsyncSender) m_pAsyncSender->StopSendData();
    m_pAsyncSender = std::make_unique<CAsyncSendSocket>(m_dataSocket, handOverWait, m_sName, m_stopWait);
  }
  return true;
}

int CTCPDataConnection::SendData(const void* data, uint32_t length, int& sent) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (m_dataSocket < 0) {
    sent = -1;
    return ENOTCONN;
  }
  int err = 0;
  if (m_pAsyncSender) {
    sent = m_pAsyncSender->Send(data, length);
    if (sent < 0) err = m_pAsyncSender->LastSendError() ? m_pAsyncSender->LastSendError() : ETIMEDOUT;
  } else {
    ssize_t n;
    do {
      n = ::send(m_dataSocket, data, length, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    sent = static_cast<int>(n);
    if (n < 0) err = errno == EAGAIN ? ETIMEDOUT : errno;
  }
  if (sent >= 0) return 0;
  LOG4CXX_INFO(FtpDataConnectionLog(), "[" << Hex8(static_cast<uint32_t>(m_dataSocket)) << "] Socket write error [0x"
                          << Hex8(static_cast<uint32_t>(err)) << "] !!");
  DisconnectLocked();
  return err;
}

int CTCPDataConnection::ReceiveData(void* buffer, uint32_t size, int& received) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  if (m_dataSocket < 0) {
    received = -1;
    return ENOTCONN;
  }
  ssize_t n;
  do {
    n = ::recv(m_dataSocket, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  received = static_cast<int>(n);
  if (n > 0) qvn::platform::net::AckAtOnce(m_dataSocket);
  if (n < 0) {
    int err = errno == EAGAIN ? ETIMEDOUT : errno;
    LOG4CXX_ERROR(FtpDataConnectionLog(), "[" << Hex8(static_cast<uint32_t>(m_dataSocket)) << "] - Socket read error [0x"
                             << Hex8(static_cast<uint32_t>(err)) << "] !!");
    if (err == ETIMEDOUT) {
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      char host[INET_ADDRSTRLEN] = "?";
      if (::getpeername(m_dataSocket, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
        ::inet_ntop(AF_INET, &peer.sin_addr, host, sizeof host);
      m_sLastWaitFailure = "FTP data connection from " + std::string(host) + ":" + std::to_string(ntohs(peer.sin_port)) +
                           " sent nothing within " + std::to_string(m_timeout.count()) + " ms";
      LOG4CXX_ERROR(FtpDataConnectionLog(), "[" << Hex8(static_cast<uint32_t>(m_dataSocket)) << "] " << m_sLastWaitFailure);
    }
    DisconnectLocked();
    return err;
  }
  if (n == 0)
    LOG4CXX_INFO(FtpDataConnectionLog(), "[" << Hex8(static_cast<uint32_t>(m_dataSocket)) << "] - 0 Bytes Received, Data Socket CLOSED !!");
  return 0;
}

int CTCPDataConnection::GetOption(int level, int option, void* value, socklen_t* length) {
  VrkTbx::CScopeCriticalSection guard(&m_lock);
  return ::getsockopt(m_dataSocket, level, option, value, length);
}

}  // namespace VrkFtpClient

/*
 * Connects to a host by trying its resolved addresses in order until one accepts, then passes
 * messages through the framing object and copies its time-out flag. A socket that cannot be
 * created or connected moves on to the next address, while a failed option ends the whole attempt
 * with an exception.
 */
#include "protocol/TcpSocketConnection.h"

#include "protocol/FineException.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace Services {

namespace {

// Frees the resolved list on every way out of the constructor, the throws included.
struct AddressList {
  addrinfo* pList = nullptr;
  ~AddressList() {
    if (pList) ::freeaddrinfo(pList);
  }
};

}  // namespace

void TcpSocketConnection::SetTimeouts(int nSocket, uint32_t nTimeoutMs) {
  timeval tv{};
  // Split so that the microseconds stay below one million: 1500 ms becomes 1 s and 500000 us.
  tv.tv_sec = static_cast<time_t>(nTimeoutMs / 1000);
  tv.tv_usec = static_cast<suseconds_t>((nTimeoutMs % 1000) * 1000);
  if (::setsockopt(nSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) {
    throw FineException("Error while setting socket options (rcv timeout)");
  }
  if (::setsockopt(nSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    throw FineException("Error while setting socket options (snd timeout)");
  }
}

TcpSocketConnection::TcpSocketConnection(const std::string& sHost, uint16_t nPort, uint32_t nTimeoutMs)
    : m_sHost(sHost), m_nPort(nPort) {
  // POSIX sockets need no start-up, unlike Windows Sockets.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  AddressList addresses;
  const std::string sService = std::to_string(nPort);
  if (::getaddrinfo(sHost.c_str(), sService.c_str(), &hints, &addresses.pList) != 0) {
    throw FineException("Cannot resolve address");
  }
  for (addrinfo* p = addresses.pList; p; p = p->ai_next) {
    int nSocket = ::socket(p->ai_family, p->ai_socktype | SOCK_CLOEXEC, p->ai_protocol);
    if (nSocket < 0) {
      std::cerr << "socket failed with error: " << errno << '\n';
      continue;
    }
    // Owns the socket from here, so every throw below closes it.
    auto pConnection = std::make_unique<FileDescriptorServiceConnection>(nSocket);
    int nOne = 1;
    if (::setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof nOne) != 0) {
      throw FineException("Error while setting socket options");
    }
    // Set before connect because on Linux the send time-out bounds that call too, separately for
    // each address tried. With 0 the socket keeps its default of waiting without limit.
    if (nTimeoutMs != 0) {
      SetTimeouts(nSocket, nTimeoutMs);
    }
    // On failure pConnection goes out of scope and closes this socket before the next address is
    // tried.
    if (::connect(nSocket, p->ai_addr, p->ai_addrlen) == 0) {
      m_pConnection = std::move(pConnection);
      return;
    }
  }
  throw FineException("Failed to connect to server");
}

TcpSocketConnection::~TcpSocketConnection() = default;

std::unique_ptr<IServiceConnection> TcpSocketConnection::Clone() const {
  // Resolves the host name again, so the clone may reach another address than this connection did,
  // and it can throw like any first connection.
  return std::make_unique<TcpSocketConnection>(m_sHost, m_nPort, 0);
}

bool TcpSocketConnection::Send(const google::protobuf::Message& message) {
  m_pConnection->WriteMessage(message);
  // Not reached when WriteMessage throws, so the flag then keeps the value from the transfer
  // before.
  m_bTimedOut = m_pConnection->HasTimedOut();
  return m_bTimedOut;
}

bool TcpSocketConnection::Receive(google::protobuf::Message& message) {
  m_pConnection->ReadMessage(message);
  m_bTimedOut = m_pConnection->HasTimedOut();
  return m_bTimedOut;
}

}  // namespace Services

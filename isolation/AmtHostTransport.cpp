#include "isolation/AmtHostTransport.h"

#include <thrift/transport/TTransportException.h>

using apache::thrift::transport::TSocket;
using apache::thrift::transport::TTransportException;

AmtHostTransport::AmtHostTransport(std::shared_ptr<TSocket> socket, std::size_t bufferSize)
    : TVirtualTransport(std::move(socket), bufferSize) {}

AmtHostTransport::~AmtHostTransport() = default;

void AmtHostTransport::close() {
  if (m_socket->isOpen()) {
    try {
      Send(nullptr, 0);
    } catch (const TTransportException&) {  // NOLINT(bugprone-empty-catch): the peer went first
    }
  }
  m_socket->close();
}

void AmtHostTransport::BeforeWait() { Send(nullptr, 0); }

void AmtHostTransport::write(const uint8_t* buf, uint32_t len) { m_held.insert(m_held.end(), buf, buf + len); }

void AmtHostTransport::flush() {
  if (m_held.size() >= BufferSize()) Send(nullptr, 0);
}

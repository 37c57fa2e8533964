/*
 * Keeps small writes back until a flush, a full buffer or a large write makes Send pass them on.
 */
#include "writers/avid/isolation/AmtClientTransport.h"

using apache::thrift::transport::TSocket;

AmtClientTransport::AmtClientTransport(std::shared_ptr<TSocket> socket, std::size_t bufferSize)
    : TVirtualTransport(std::move(socket), bufferSize) {
  m_held.reserve(BufferSize());
}

AmtClientTransport::~AmtClientTransport() = default;

void AmtClientTransport::close() {
  Drop();
  m_socket->close();
}

void AmtClientTransport::write(const uint8_t* buf, uint32_t len) {
  if (len >= BufferSize()) {
    Send(buf, len);
    return;
  }
  // With a 64-byte buffer holding 60, a 4-byte write still fits; a 5-byte one sends the 60 first.
  if (m_held.size() + len > BufferSize()) Send(nullptr, 0);
  m_held.insert(m_held.end(), buf, buf + len);
}

void AmtClientTransport::flush() { Send(nullptr, 0); }

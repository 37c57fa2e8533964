#pragma once

// The session's end of its connection to amthost. Small writes are held and
// sent at the flush; a large one (a picture) goes out at once from the
// caller's buffer together with what is held before it, in one send, so the
// server wakes once for the message, not for its header and again for its
// body. Reads go through a buffer; a large one goes straight into place. The
// bytes on the wire are the same as through a buffered transport.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TVirtualTransport.h>

#include "writers/avid/isolation/AmtSocketTransport.h"

class AmtClientTransport
    : public apache::thrift::transport::TVirtualTransport<AmtClientTransport, AmtSocketTransport> {
 public:
  // Writes of at least BUFFERSIZE bytes and reads of at least BUFFERSIZE
  // bytes skip the buffers.
  AmtClientTransport(std::shared_ptr<apache::thrift::transport::TSocket> socket, std::size_t bufferSize);
  ~AmtClientTransport() override;

  // Drops what is held (the peer is being stopped) and closes the socket.
  void close() override;
  // Sends what is held.
  void flush() override;

  void write(const uint8_t* buf, uint32_t len);
};

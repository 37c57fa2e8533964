#pragma once

// amthost's end of its one connection. Requests are read through a buffer,
// but a large binary (a picture) goes straight from the socket into its
// destination. Answers are held while the next request is already waiting
// and sent together before the server would wait for input, so a run of
// pipelined sample writes is answered by one send. The bytes on the wire are
// the same as through a buffered transport.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TVirtualTransport.h>

#include "writers/avid/isolation/AmtSocketTransport.h"

class AmtHostTransport : public apache::thrift::transport::TVirtualTransport<AmtHostTransport, AmtSocketTransport> {
 public:
  // SOCKET stays open until close(). Reads of at least BUFFERSIZE bytes skip
  // the buffer; at least BUFFERSIZE held answer bytes are sent at once.
  AmtHostTransport(std::shared_ptr<apache::thrift::transport::TSocket> socket, std::size_t bufferSize);
  ~AmtHostTransport() override;

  // Sends what is held, then closes the socket.
  void close() override;
  // Holds an answer: it is sent before the next wait for input, or at once
  // when the held bytes reach the buffer size.
  void flush() override;

  void write(const uint8_t* buf, uint32_t len);

 private:
  // The held answers go out before the wait for the next request.
  void BeforeWait() override;
};

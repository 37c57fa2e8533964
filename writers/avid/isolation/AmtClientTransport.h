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
#include <vector>

class AmtClientTransport : public apache::thrift::transport::TVirtualTransport<AmtClientTransport> {
 public:
  // Writes of at least BUFFERSIZE bytes and reads of at least BUFFERSIZE
  // bytes skip the buffers.
  AmtClientTransport(std::shared_ptr<apache::thrift::transport::TSocket> socket, std::size_t bufferSize);
  ~AmtClientTransport() override;
  AmtClientTransport(const AmtClientTransport&) = delete;
  AmtClientTransport& operator=(const AmtClientTransport&) = delete;

  bool isOpen() const override;
  bool peek() override;
  void open() override;
  // Drops what is held (the peer is being stopped) and closes the socket.
  void close() override;
  // Sends what is held.
  void flush() override;

  uint32_t read(uint8_t* buf, uint32_t len);
  void write(const uint8_t* buf, uint32_t len);
  const uint8_t* borrow(uint8_t* buf, uint32_t* len);
  void consume(uint32_t len);

 private:
  // Sends the held bytes, then LEN bytes of EXTRA, as one stream of sends.
  void Send(const uint8_t* extra, std::size_t len);
  // What the socket has (at most LEN) into DEST; 0 at the end of the stream.
  uint32_t Receive(uint8_t* dest, uint32_t len);
  int Fd() const;

  std::shared_ptr<apache::thrift::transport::TSocket> m_socket;
  std::vector<uint8_t> m_in;
  std::size_t m_pos = 0, m_end = 0;
  std::vector<uint8_t> m_held;
  std::size_t m_bufferSize;
};

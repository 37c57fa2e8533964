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
#include <vector>

class AmtHostTransport : public apache::thrift::transport::TVirtualTransport<AmtHostTransport> {
 public:
  // SOCKET stays open until close(). Reads of at least BUFFERSIZE bytes skip
  // the buffer; at least BUFFERSIZE held answer bytes are sent at once.
  AmtHostTransport(std::shared_ptr<apache::thrift::transport::TSocket> socket, std::size_t bufferSize);
  ~AmtHostTransport() override;
  AmtHostTransport(const AmtHostTransport&) = delete;
  AmtHostTransport& operator=(const AmtHostTransport&) = delete;

  bool isOpen() const override;
  // Whether a request has begun: sends the held answers before it waits.
  bool peek() override;
  void open() override;
  // Sends what is held, then closes the socket.
  void close() override;
  // Holds an answer: it is sent before the next wait for input, or at once
  // when the held bytes reach the buffer size.
  void flush() override;

  uint32_t read(uint8_t* buf, uint32_t len);
  void write(const uint8_t* buf, uint32_t len);
  const uint8_t* borrow(uint8_t* buf, uint32_t* len);
  void consume(uint32_t len);

 private:
  // Reads what the socket has into DEST (at most LEN), sending held answers
  // first when nothing is ready; 0 at the end of the stream.
  uint32_t Receive(uint8_t* dest, uint32_t len);
  void SendHeld();
  int Fd() const;

  std::shared_ptr<apache::thrift::transport::TSocket> m_socket;
  std::vector<uint8_t> m_in;
  std::size_t m_pos = 0, m_end = 0;
  std::vector<uint8_t> m_held;
  std::size_t m_sendAt;
};

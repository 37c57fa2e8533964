#pragma once

// What both ends of the isolation connection share: reads through a buffer,
// a large one straight into place, waiting in poll rather than in recv; and
// held bytes sent with an optional caller's buffer after them in one stream
// of sends. The bytes on the wire are the same as through a buffered
// transport.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thrift/transport/TSocket.h>
#include <thrift/transport/TVirtualTransport.h>
#include <vector>

class AmtSocketTransport : public apache::thrift::transport::TTransportDefaults {
 public:
  ~AmtSocketTransport() override;
  AmtSocketTransport(const AmtSocketTransport&) = delete;
  AmtSocketTransport& operator=(const AmtSocketTransport&) = delete;

  bool isOpen() const override;
  bool peek() override;
  void open() override;

  uint32_t read(uint8_t* buf, uint32_t len);
  // Each wait for the peer (its answer, or room for our bytes) lasts at most
  // WAIT (0: for ever); past it the call fails with a time-out naming PEER.
  void SetWait(std::string peer, std::chrono::milliseconds wait);
  const uint8_t* borrow(uint8_t* buf, uint32_t* len);
  void consume(uint32_t len);

 protected:
  // Reads of at least BUFFERSIZE bytes skip the buffer.
  AmtSocketTransport(std::shared_ptr<apache::thrift::transport::TSocket> socket, std::size_t bufferSize);

  // Called each time nothing is ready to read, before the wait.
  virtual void BeforeWait() {}
  // Sends the held bytes, then LEN bytes of EXTRA; the held bytes are gone
  // afterwards, sent or not.
  void Send(const uint8_t* extra, std::size_t len);
  // Forgets the unread input and the held bytes.
  void Drop();
  std::size_t BufferSize() const { return m_in.size(); }

  std::shared_ptr<apache::thrift::transport::TSocket> m_socket;
  std::vector<uint8_t> m_held;

 private:
  // What the socket has (at most LEN) into DEST; 0 at the end of the stream.
  uint32_t Receive(uint8_t* dest, uint32_t len);
  int Fd() const;
  void WaitFor(int fd, short events);

  std::vector<uint8_t> m_in;
  std::size_t m_pos = 0, m_end = 0;
  std::string m_peer = "the peer";
  std::chrono::milliseconds m_wait{0};
};

#pragma once

// Connection to the gateway service: whole protocol-buffer messages, each in
// one frame of a 4-byte little-endian length and the serialised message.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace google::protobuf {
class Message;
}

namespace Services {

// A received body longer than this is refused before anything is allocated
// (a corrupt or hostile length would otherwise ask for up to 4 GiB), and
// parsing stops at this size and at this nesting depth.
constexpr uint32_t kMaxMessageBytes = 64u << 20;
constexpr int kMaxMessageDepth = 64;
// Room taken for a body before its bytes arrive; a longer one grows with them.
constexpr size_t kReadAheadBytes = 1u << 20;

// Parses SIZE bytes into MESSAGE, replacing its content, within the limits
// above. False on malformed bytes; a message that only lacks required fields
// parses (what arrived stays readable).
bool ParseMessageBody(const void* pData, size_t nSize, google::protobuf::Message& message);

class IServiceConnection {
 public:
  virtual ~IServiceConnection() = default;
  // A new connection to the same peer.
  virtual std::unique_ptr<IServiceConnection> Clone() const = 0;
  // Both return true when the transfer timed out.
  virtual bool Send(const google::protobuf::Message& message) = 0;
  virtual bool Receive(google::protobuf::Message& message) = 0;
  // Whether the last Send or Receive timed out.
  virtual bool HasTimedOut() const { return false; }
};

// The framing over a connected stream socket, which it owns and closes.
// Failures other than a time-out throw FineException (code 1); a time-out
// (the socket's receive or send time-out expiring) sets the flag instead and
// leaves the stream wherever it stopped, so the caller must give it up.
class FileDescriptorServiceConnection {
 public:
  explicit FileDescriptorServiceConnection(int nSocket);
  virtual ~FileDescriptorServiceConnection();
  FileDescriptorServiceConnection(const FileDescriptorServiceConnection&) = delete;
  FileDescriptorServiceConnection& operator=(const FileDescriptorServiceConnection&) = delete;

  // Required fields are not checked. A time-out on the length sends no body.
  virtual void WriteMessage(const google::protobuf::Message& message);
  // A time-out on the length leaves MESSAGE as it was; a body cut short by a
  // time-out is dropped unparsed. A body that does not parse throws.
  virtual void ReadMessage(google::protobuf::Message& message);
  virtual bool HasTimedOut() const { return m_bTimedOut; }

  int Socket() const { return m_nSocket; }

 private:
  // False when the socket's time-out expired first.
  bool SendAll(const uint8_t* pData, size_t nSize);
  bool ReceiveAll(uint8_t* pData, size_t nSize);

  int m_nSocket;
  bool m_bTimedOut = false;
};

}  // namespace Services

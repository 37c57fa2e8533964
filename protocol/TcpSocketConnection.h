#pragma once

#include "protocol/ServiceConnection.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Services {

// A connection to the gateway over TCP, connected by the constructor and
// never reconnected. Closing it sends nothing: the farewell request belongs
// to the client.
class TcpSocketConnection : public IServiceConnection {
 public:
  // HOST is a numeric address or a host name; TIMEOUT in milliseconds for
  // each receive and send (0: none). Throws FineException (code 1).
  TcpSocketConnection(const std::string& sHost, uint16_t nPort, uint32_t nTimeoutMs);
  ~TcpSocketConnection() override;

  // Always without time-outs, whatever this connection was given.
  std::unique_ptr<IServiceConnection> Clone() const override;
  bool Send(const google::protobuf::Message& message) override;
  bool Receive(google::protobuf::Message& message) override;
  bool HasTimedOut() const override { return m_bTimedOut; }

  const std::string& Host() const { return m_sHost; }
  uint16_t Port() const { return m_nPort; }

 private:
  static void SetTimeouts(int nSocket, uint32_t nTimeoutMs);

  std::unique_ptr<FileDescriptorServiceConnection> m_pConnection;
  std::string m_sHost;
  uint16_t m_nPort = 0;
  bool m_bTimedOut = false;
};

}  // namespace Services

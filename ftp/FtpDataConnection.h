#pragma once

// The data connection of an FTP transfer: passive (we connect) or active
// (the server connects to our listening socket).

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "ftp/AsyncSendSocket.h"
#include "toolbox/threads/CriticalSection.h"

namespace VrkFtpClient {

class CFtpDataConnection {
 public:
  explicit CFtpDataConnection(std::string name) : m_sName(std::move(name)) {}
  virtual ~CFtpDataConnection() = default;
  CFtpDataConnection(const CFtpDataConnection&) = delete;
  CFtpDataConnection& operator=(const CFtpDataConnection&) = delete;

  virtual bool Connect(const sockaddr_in& address) = 0;
  // Binds to ADDRESS, writes the bound address back, listens.
  virtual bool Listen(sockaddr_in& address) = 0;
  virtual void CloseListen() = 0;
  // Accepts the connection of ALLOWEDPEER within WAIT (connections from other
  // addresses are refused), then closes the listening socket.
  virtual bool Accept(const in_addr& allowedPeer, std::chrono::milliseconds wait) = 0;
  virtual void Disconnect() = 0;
  virtual bool IsConnected() = 0;
  virtual bool Configure(std::chrono::milliseconds timeout, bool asynchronous, std::chrono::milliseconds handOverWait) {
    (void)timeout, (void)asynchronous, (void)handOverWait;
    return false;
  }
  // 0, or the error number; SENT gets the count or -1.
  virtual int SendData(const void* data, uint32_t length, int& sent) = 0;
  // 0, or the error number; RECEIVED gets the count or -1.
  virtual int ReceiveData(void* buffer, uint32_t size, int& received) = 0;
  virtual int GetOption(int level, int option, void* value, socklen_t* length) = 0;

  const std::string& Name() const { return m_sName; }

 protected:
  std::string m_sName;
};

class CTCPDataConnection : public CFtpDataConnection {
 public:
  explicit CTCPDataConnection(std::string name) : CFtpDataConnection(std::move(name)) {}
  ~CTCPDataConnection() override;

  bool Connect(const sockaddr_in& address) override;
  bool Listen(sockaddr_in& address) override;
  void CloseListen() override;
  bool Accept(const in_addr& allowedPeer, std::chrono::milliseconds wait) override;
  void Disconnect() override;
  bool IsConnected() override;
  bool Configure(std::chrono::milliseconds timeout, bool asynchronous, std::chrono::milliseconds handOverWait) override;
  int SendData(const void* data, uint32_t length, int& sent) override;
  int ReceiveData(void* buffer, uint32_t size, int& received) override;
  int GetOption(int level, int option, void* value, socklen_t* length) override;

  // How long a send thread is given to end when the connection closes.
  void SetSendThreadStopWait(std::chrono::milliseconds wait) { m_stopWait = wait; }
  // The last receive that passed the time-out, naming the peer and the wait
  // ("" when none did since the connection was configured).
  std::string LastWaitFailure() const { return m_sLastWaitFailure; }

 private:
  void DisconnectLocked();

  int m_dataSocket = -1;
  int m_listenSocket = -1;
  std::unique_ptr<CAsyncSendSocket> m_pAsyncSender;
  VrkTbx::CCriticalSection m_lock;
  std::chrono::milliseconds m_stopWait{5000};
  std::chrono::milliseconds m_timeout{0};
  std::string m_sLastWaitFailure;
};

}  // namespace VrkFtpClient

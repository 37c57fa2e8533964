#pragma once

// Sockets of the FTP client. A send of an asynchronous send socket that the
// socket cannot take at once goes on to a thread of its own (started the first
// time one does); the caller waits for it at most the hand-over wait.

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win32/Thread.h"

namespace VrkFtpClient {

class IAsyncSocket {
 public:
  virtual ~IAsyncSocket() = default;
  // Connects with a bounded wait; throws FTPConnectException 4 on failure.
  virtual void Connect(const sockaddr_in& address) = 0;
  // Closes the socket and stops the send thread.
  virtual void Close() = 0;
  // Bytes sent, or -1 (errno set).
  virtual int Send(const void* data, uint32_t length) = 0;
  // One receive: bytes, 0 when the peer closed, -1 on error or time-out (errno set).
  virtual int Receive(void* buffer, uint32_t size) = 0;
  virtual int SetOption(int level, int option, const void* value, socklen_t length) = 0;
  virtual int GetOption(int level, int option, void* value, socklen_t* length) = 0;
  // Data waiting right now (never waits); false for a closed socket.
  virtual bool IsReadable() = 0;
  // Low 16 bits of the socket handle.
  virtual uint16_t GetHandle() = 0;
  // Local address and port (zeroed first).
  virtual void GetLocalAddress(sockaddr_in& address) = 0;
  // Address of the connected peer (zeroed first); false when not connected.
  virtual bool GetPeerAddress(sockaddr_in& address) = 0;
};

// A new IPv4 stream socket (close-on-exec); throws FTPConnectException 3.
int CreateTcpSocket();
// Send and receive time-outs of a socket.
void SetSocketTimeouts(int fd, std::chrono::milliseconds timeout);

class CAsyncSendSocket : public IAsyncSocket {
 public:
  // Takes over SOCKET (closed by Close, not by the destructor, unless
  // KeepHandleUntilDestroyed).
  CAsyncSendSocket(int socket, std::chrono::milliseconds handOverWait, std::string name,
                   std::chrono::milliseconds stopWait = std::chrono::milliseconds(5000),
                   std::chrono::milliseconds connectWait = std::chrono::milliseconds(2000));
  ~CAsyncSendSocket() override;
  CAsyncSendSocket(const CAsyncSendSocket&) = delete;
  CAsyncSendSocket& operator=(const CAsyncSendSocket&) = delete;

  void Connect(const sockaddr_in& address) override;
  void Close() override;
  int Send(const void* data, uint32_t length) override;
  int Receive(void* buffer, uint32_t size) override;
  int SetOption(int level, int option, const void* value, socklen_t length) override;
  int GetOption(int level, int option, void* value, socklen_t* length) override;
  bool IsReadable() override;
  uint16_t GetHandle() override;
  void GetLocalAddress(sockaddr_in& address) override;
  bool GetPeerAddress(sockaddr_in& address) override;

  // Ends the send thread: a send in progress is freed by shutting the socket
  // down; the thread is joined within the stop wait, else detached (it keeps
  // its own state alive) and true is not returned.
  bool StopSendData();
  // Error number of the last failed send.
  int LastSendError() const;
  uint64_t BytesSent() const;
  int Socket() const { return m_socket; }
  // Close shuts the socket down and stops the send thread but the handle is
  // released by the destructor: another thread still holding the socket then
  // fails on it instead of on a descriptor reused meanwhile.
  void KeepHandleUntilDestroyed() { m_keepHandle = true; }

 private:
  struct State;
  static void SendAsyncDataThread(std::shared_ptr<State> state);
  // Under the state's lock; false when no thread can be made.
  bool StartSendThread(std::unique_lock<std::mutex>& lock);

  std::shared_ptr<State> m_state;
  qvn::platform::Thread m_thread;
  int m_socket;
  std::chrono::milliseconds m_handOverWait;
  std::chrono::milliseconds m_stopWait;
  std::chrono::milliseconds m_connectWait;
  std::string m_name;
  bool m_leakSocket = false;  // a detached send thread may still use it
  bool m_keepHandle = false;
  std::atomic<bool> m_closed{false};
};

// The control socket: a TCP socket with send and receive time-outs and
// TCP_NODELAY, wrapped in an asynchronous send socket with the same hand-over wait.
std::shared_ptr<CAsyncSendSocket> CreateControlSocket(std::chrono::milliseconds wait, const std::string& name,
                                                      std::chrono::milliseconds stopWait,
                                                      std::chrono::milliseconds connectWait);

}  // namespace VrkFtpClient

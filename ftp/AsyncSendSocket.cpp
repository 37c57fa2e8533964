/*
 * Implements the FTP client's TCP socket, whose sends may go on in a helper thread. Send first
 * offers the bytes to the socket without waiting and hands only the rest to the thread through
 * State, then waits for the answer on the condition variable they share. Receive and Connect run
 * on the caller's thread. Close or the destructor ends the helper thread through StopSendData,
 * after which Send refuses further data.
 */
#include "ftp/AsyncSendSocket.h"

#include <fcntl.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <log4cxx/logger.h>

#include "ftp/FtpExceptions.h"
#include "ftp/FtpLog.h"
#include "platform/win32/Thread.h"
#include "toolbox/log/Loggers.h"

namespace VrkFtpClient {

namespace {

using VrkTbx::Log::AsyncSendSocketLog;

// Upper-case hex without padding: 110 gives 6E.
std::string HexErr(int e) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(e));
  return buf;
}

bool SetBlocking(int fd, bool blocking) {
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0) return false;
  flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
  return ::fcntl(fd, F_SETFL, flags) == 0;
}

// A blocking send whose SO_SNDTIMEO runs out reports EAGAIN, so that value is logged as a time-out
// too.
void LogSendError(const std::string& tag, int err) {
  if (err == EAGAIN || err == ETIMEDOUT) {
    LOG4CXX_WARN(AsyncSendSocketLog(), tag << " Socket TimedOut !! [0x" << HexErr(err) << "]");
  } else {
    LOG4CXX_WARN(AsyncSendSocketLog(), tag << " Socket Error 0x" << HexErr(err));
  }
}

}  // namespace

// Held by shared_ptr from both the socket object and the thread, so a detached thread can outlive
// the object. The mutex guards the hand-over fields; bytesSent is atomic because BytesSent reads
// it without the lock.
struct CAsyncSendSocket::State {
  std::mutex m;
  std::condition_variable cv;
  bool dataReady = false;
  bool sending = false;
  bool done = false;
  // Set by Send when it gives up on data the thread has already taken; cleared by the thread once
  // that send returns.
  bool aborted = false;
  bool running = true;
  bool exited = false;
  const char* data = nullptr;
  size_t length = 0;
  ssize_t result = 0;
  int lastError = 0;
  int socket = -1;
  long threadId = 0;
  std::atomic<uint64_t> bytesSent{0};
};

int CreateTcpSocket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    LOG4CXX_WARN(AsyncSendSocketLog(), "*** FAILED to create socket ! [0x" << errno << "]");
    throw FTPConnectException(3);
  }
  return fd;
}

void SetSocketTimeouts(int fd, std::chrono::milliseconds timeout) {
  // 2500 ms becomes 2 s and 500000 us. A wait of 0 gives a zero timeval, which means no time-out
  // at all.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::shared_ptr<CAsyncSendSocket> CreateControlSocket(std::chrono::milliseconds wait, const std::string& name,
                                                      std::chrono::milliseconds stopWait,
                                                      std::chrono::milliseconds connectWait) {
  int fd = CreateTcpSocket();
  SetSocketTimeouts(fd, wait);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto socket = std::make_shared<CAsyncSendSocket>(fd, wait, name, stopWait, connectWait);
  socket->KeepHandleUntilDestroyed();
  return socket;
}

CAsyncSendSocket::CAsyncSendSocket(int socket, std::chrono::milliseconds handOverWait, std::string name,
                                   std::chrono::milliseconds stopWait, std::chrono::milliseconds connectWait)
    : m_state(std::make_shared<State>()),
      m_socket(socket),
      m_handOverWait(handOverWait),
      m_stopWait(stopWait),
      m_connectWait(connectWait),
      m_name(std::move(name)) {
  // The thread sees only State, not this object, so it needs its own copy of the descriptor.
  m_state->socket = socket;
}

bool CAsyncSendSocket::StartSendThread(std::unique_lock<std::mutex>& lock) {
  if (m_thread.joinable()) return true;
  try {
    m_thread = qvn::platform::Thread(SendAsyncDataThread, m_state);
  } catch (const std::system_error& e) {
    LOG4CXX_WARN(AsyncSendSocketLog(), "[" << m_socket << "] No send thread: " << e.what());
    return false;
  }
  // The new thread first has to take the mutex the caller holds; this wait releases it. A thread
  // id other than 0 tells that the thread is running.
  m_state->cv.wait(lock, [&] { return m_state->threadId != 0; });
  LOG4CXX_INFO(AsyncSendSocketLog(), "[" << m_socket << "] - Async ThreadID: " << m_state->threadId);
  return true;
}

CAsyncSendSocket::~CAsyncSendSocket() {
  LOG4CXX_INFO(AsyncSendSocketLog(), "[" << m_socket << "] --- Closing Async socket ...");
  // After Close this returns at once, since the thread is already joined or detached.
  StopSendData();
  if (m_keepHandle && m_socket >= 0 && !m_leakSocket) ::close(m_socket);
}

void CAsyncSendSocket::SendAsyncDataThread(std::shared_ptr<State> s) {
  std::unique_lock lock(s->m);
  s->threadId = static_cast<long>(::syscall(SYS_gettid));
  s->cv.notify_all();
  const std::string tag = "[" + Hex8(static_cast<uint32_t>(s->socket)) + "]";
  while (true) {
    s->cv.wait(lock, [&] { return s->dataReady || !s->running; });
    // Tested before the data, so a stop request wins over a send that is still waiting to be
    // picked up.
    if (!s->running) {
      LOG4CXX_WARN(AsyncSendSocketLog(), tag << " --- Thread " << s->threadId << " END REQUESTED");
      break;
    }
    s->dataReady = false;
    s->sending = true;
    const char* data = s->data;
    const size_t length = s->length;
    // The lock is free during the blocking send, so that Send can time out and StopSendData can
    // shut the socket down meanwhile.
    lock.unlock();
    ssize_t n = ::send(s->socket, data, length, MSG_NOSIGNAL);
    // Saved at once, because locking and logging may change errno.
    int err = n < 0 ? errno : 0;
    lock.lock();
    s->sending = false;
    s->result = n;
    if (n < 0) {
      s->lastError = err;
      LogSendError(tag, err);
    } else {
      if (static_cast<size_t>(n) < length)
        LOG4CXX_WARN(AsyncSendSocketLog(), tag << " NOT ALL BYTES SENT [ " << n << " / " << length << " ] !!");
      s->bytesSent += static_cast<uint64_t>(n);
    }
    // A send its caller gave up on must not answer a later one.
    if (s->aborted) {
      s->aborted = false;
    } else {
      s->done = true;
      s->cv.notify_all();
    }
  }
  LOG4CXX_DEBUG(AsyncSendSocketLog(), tag << " --- Thread " << s->threadId << " Exit ...");
  s->exited = true;
  s->cv.notify_all();
}

// Returns the bytes sent by both steps together. Of 100000 bytes the socket may take 60000 at
// once; the thread then gets the other 40000, and its result is added to 60000. If the thread's
// send fails, the answer is 60000. A length of 0 returns 0 without starting a thread.
int CAsyncSendSocket::Send(const void* data, uint32_t length) {
  std::unique_lock lock(m_state->m);
  if (!m_state->running || m_state->exited) {
    errno = ENOTCONN;
    return -1;
  }
  if (m_state->sending || m_state->aborted) {
    // The send given up on still holds the thread.
    errno = ETIMEDOUT;
    return -1;
  }
  // What the socket takes at once is sent here; only the rest of a send that
  // would block goes to the thread, started the first time one does.
  const char* bytes = static_cast<const char*>(data);
  ssize_t n;
  do {
    // MSG_DONTWAIT applies to this call only, and the socket itself stays blocking for the thread.
    // MSG_NOSIGNAL turns a broken connection into EPIPE instead of a SIGPIPE.
    n = ::send(m_socket, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
    const int err = errno;
    m_state->lastError = err;
    LogSendError("[" + Hex8(static_cast<uint32_t>(m_socket)) + "]", err);
    errno = err;
    return -1;
  }
  // A socket that would block counts as 0 bytes taken, so the whole buffer goes to the thread.
  const size_t first = n > 0 ? static_cast<size_t>(n) : 0;
  m_state->bytesSent += first;
  if (first == length) return static_cast<int>(first);
  if (!StartSendThread(lock)) {
    if (first > 0) return static_cast<int>(first);
    m_state->lastError = EAGAIN;
    errno = EAGAIN;
    return -1;
  }
  m_state->data = bytes + first;
  m_state->length = length - first;
  m_state->done = false;
  m_state->dataReady = true;
  m_state->cv.notify_all();
  if (m_state->cv.wait_for(lock, m_handOverWait, [&] { return m_state->done; })) {
    m_state->done = false;
    ssize_t r = m_state->result;
    if (r >= 0) return static_cast<int>(first + static_cast<size_t>(r));
    // Part sent before the rest failed counts as a short send.
    if (first > 0) return static_cast<int>(first);
    errno = m_state->lastError;
    return -1;
  }
  LOG4CXX_WARN(AsyncSendSocketLog(), "[" << m_socket << "] * Send TimeOut");
  if (m_state->dataReady) {
    // Without this the thread could still send the data after the caller was told it timed out.
    m_state->dataReady = false;  // never picked up: nothing to abort
  } else {
    // Until the thread clears this, further calls fail at the top with ETIMEDOUT, and the late
    // result is dropped instead of answering a newer send.
    m_state->aborted = true;
  }
  m_state->lastError = ETIMEDOUT;
  errno = ETIMEDOUT;
  return -1;
}

bool CAsyncSendSocket::StopSendData() {
  std::unique_lock lock(m_state->m);
  m_state->running = false;
  if (!m_thread.joinable()) return true;
  m_state->cv.notify_all();
  // Waking the condition variable does not reach a thread blocked in send; shutting the socket
  // down makes that call return.
  if (m_state->sending && m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
  bool ended = m_state->cv.wait_for(lock, m_stopWait, [&] { return m_state->exited; });
  lock.unlock();
  if (ended) {
    m_thread.join();
    return true;
  }
  LOG4CXX_WARN(AsyncSendSocketLog(), "[" << m_socket << "] ---- Async Thread [" << m_state->threadId
                          << "] LOCKED -> detached, its socket is left open !!!");
  m_thread.detach();
  // Keeps Close and the destructor from releasing a descriptor the detached thread may still use,
  // whose number could otherwise go to a new socket.
  m_leakSocket = true;
  return false;
}

void CAsyncSendSocket::Close() {
  // Done first, so that a receive blocked in another thread returns and a running send ends before
  // the wait for the thread begins.
  if (m_socket >= 0) ::shutdown(m_socket, SHUT_RDWR);
  StopSendData();
  m_closed = true;
  if (m_keepHandle) return;
  if (m_socket >= 0 && !m_leakSocket) ::close(m_socket);
  m_socket = -1;
}

void CAsyncSendSocket::Connect(const sockaddr_in& address) {
  // Non-blocking only while connecting, so that poll can limit the wait. Receive and the send
  // thread count on a blocking socket with time-outs, hence the switch back at the end.
  SetBlocking(m_socket, false);
  int r = ::connect(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (r != 0 && (errno == EINPROGRESS || errno == EWOULDBLOCK)) {
    pollfd p{m_socket, POLLOUT, 0};
    int n;
    do {
      n = ::poll(&p, 1, static_cast<int>(m_connectWait.count()));
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      LOG4CXX_WARN(AsyncSendSocketLog(), "Timeout or error()");
      throw FTPConnectException(4);
    }
    // A writable socket only means that the attempt is over; SO_ERROR tells whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) {
      LOG4CXX_WARN(AsyncSendSocketLog(), "Error in connection() " << err << " - " << std::strerror(err));
      throw FTPConnectException(4);
    }
  } else if (r != 0) {
    // Shows as the failure of the first receive, as on the system this was made for.
    int err = errno;
    LOG4CXX_WARN(AsyncSendSocketLog(), "Error in connection() " << err << " - " << std::strerror(err));
  }
  SetBlocking(m_socket, true);
}

int CAsyncSendSocket::Receive(void* buffer, uint32_t size) {
  if (m_socket < 0 || m_closed) {
    errno = ENOTCONN;
    return -1;
  }
  ssize_t n;
  do {
    n = ::recv(m_socket, buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  // An expired SO_RCVTIMEO shows as EAGAIN; callers get ETIMEDOUT, the same value Send uses.
  if (n < 0 && errno == EAGAIN) errno = ETIMEDOUT;
  return static_cast<int>(n);
}

int CAsyncSendSocket::SetOption(int level, int option, const void* value, socklen_t length) {
  return ::setsockopt(m_socket, level, option, value, length);
}

int CAsyncSendSocket::GetOption(int level, int option, void* value, socklen_t* length) {
  return ::getsockopt(m_socket, level, option, value, length);
}

bool CAsyncSendSocket::IsReadable() {
  if (m_socket < 0 || m_closed) return false;
  pollfd p{m_socket, POLLIN, 0};
  // A hang-up or error counts as readable, because the next Receive then returns at once and
  // reports it.
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// Handle 70000 gives 70000 - 65536 = 4464, so two sockets can share a value; a socket number of -1
// gives 65535.
uint16_t CAsyncSendSocket::GetHandle() { return static_cast<uint16_t>(m_socket); }

void CAsyncSendSocket::GetLocalAddress(sockaddr_in& address) {
  std::memset(&address, 0, sizeof address);
  socklen_t len = sizeof address;
  ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &len);
}

bool CAsyncSendSocket::GetPeerAddress(sockaddr_in& address) {
  std::memset(&address, 0, sizeof address);
  socklen_t len = sizeof address;
  return m_socket >= 0 && !m_closed && ::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &len) == 0;
}

// No successful send resets the number, so it is meaningful only after a failure. Calls refused at
// the start of Send leave it unchanged.
int CAsyncSendSocket::LastSendError() const {
  std::lock_guard lock(m_state->m);
  return m_state->lastError;
}

uint64_t CAsyncSendSocket::BytesSent() const { return m_state->bytesSent; }

}  // namespace VrkFtpClient

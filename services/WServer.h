#pragma once

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdsoap2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "jobs/model/Log4cxxStream.h"
#include "platform/win32/Thread.h"
#include "services/IncomingRequest.h"
#include "services/ServiceHostOptions.h"

namespace vrk {

// Serves a generated SOAP service class over HTTP on one port: one accept
// thread and a pool of workers, each serving one connection at a time on its
// own copy of the service object. The accept thread holds every connection
// (in one epoll set, as many as descriptors allow) and reads each request,
// head and body, under its deadlines; a connection goes to a worker only
// once its request is whole, so slow or idle clients hold no worker. Whole
// requests wait in a queue for a worker (their deadline still running); the
// accept thread itself never waits for one. The bytes held for all
// connections together are bounded: beyond the bound, bodies are not read
// on until room is made. A kept-alive connection's next request is served
// by the same worker when it is there at once, else the connection goes back
// to the accept thread until it is whole. Each request has a whole deadline
// besides the receive time-out of each read.
template <class Service>
class WServer {
 public:
  // Takes the service object (null when it could not be made).
  WServer(std::string path, int port, std::ostream& log, jobsv2::ServiceHostOptions options, Service* service)
      : m_path(std::move(path)),
        m_port(port),
        m_log(log),
        m_logBuf(dynamic_cast<const log4cxxStreamBuf*>(log.rdbuf())),
        m_options(std::move(options)),
        m_service(service) {
    if (m_service) m_workers.resize(static_cast<size_t>(m_options.workerCount));
  }
  WServer(const WServer&) = delete;
  WServer& operator=(const WServer&) = delete;

  virtual ~WServer() { Shutdown(); }

  // Stops the server, waits for its accept thread and workers and frees the
  // service; idempotent. A derived class calls it in its own destructor, as
  // the workers call its overrides until they end.
  void Shutdown() {
    if (!m_service) return;
    if (m_running) {
      m_stopToken.acquire();
      m_running = false;
    }
    m_stopToken.acquire();  // the accept thread has ended
    delete m_service;
    m_service = nullptr;
    m_stopToken.release();
  }

  // Binds and starts the accept thread; false when it was not started.
  bool Start() {
    if (!m_service) return false;
    if (m_running) {
      m_stopToken.acquire();
      m_running = false;
    }
    m_stopToken.acquire();  // waits for a previous accept thread
    Service& s = *m_service;
    // The accept thread's poll waits for connections (at most the accept
    // time-out); the engine's accept, called once one waits, must not wait
    // itself when none is left.
    s.accept_timeout = ToSoapTimeout(std::chrono::milliseconds(1));
    s.connect_timeout = ToSoapTimeout(m_options.connectTimeout);
    s.recv_timeout = ToSoapTimeout(m_options.receiveTimeout);
    s.send_timeout = ToSoapTimeout(m_options.sendTimeout);
    s.bind_flags = SO_REUSEADDR;
    s.socket_flags = MSG_NOSIGNAL;
    s.recv_maxlength = 0;  // counted by the request limits, which answer with a fault
    s.maxlevel = m_options.maxXmlDepth;
    s.user = this;
    if (m_options.keepAlive) {
      soap_set_mode(&s, SOAP_IO_KEEPALIVE);
    } else {
      soap_clr_mode(&s, SOAP_IO_KEEPALIVE);
    }
    const char* host = m_options.bindAddress.empty() ? nullptr : m_options.bindAddress.c_str();
    bool started = false;
    if (!soap_valid_socket(s.bind(host, m_port, m_options.backlog))) {
      std::ostringstream fault;
      s.soap_stream_fault(fault);
      Log("Server " + GetUrl() + " started error : " + Trim(fault.str()));
    } else {
      (void)GetUrl();  // keeps the bound port of port 0
      m_running = true;
      m_acceptThread = std::make_unique<qvn::platform::Thread>([this] { AcceptLoop(); });
      started = true;
      Log("Server " + GetUrl() + " started");
    }
    Log("disable inherit " + std::to_string(CloseOnExec(s.master) ? 1 : 0));
    m_stopToken.release();
    return started;
  }

  // Asks the accept thread to end; does not wait for it.
  void Stop() {
    if (!m_service || !m_running) return;
    m_stopToken.acquire();
    m_running = false;
  }

  bool isRunning() const { return m_running; }
  bool HasService() const { return m_service != nullptr; }
  // A line of the server's owner, written as the workers write theirs (they
  // may still be logging while the server stops).
  void LogLine(const std::string& line) { Log(line); }
  int Port() const { return m_port; }

  std::string GetUrl() {
    std::string host = "localhost";
    char name[256] = {};
    if (m_service && gethostname(name, sizeof name - 1) == 0 && name[0]) host = name;
    if (m_port == 0 && m_service && soap_valid_socket(m_service->master)) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      if (getsockname(m_service->master, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        if (addr.ss_family == AF_INET) m_port = ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
        if (addr.ss_family == AF_INET6) m_port = ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
      }
    }
    return "http://" + host + ":" + std::to_string(m_port) + m_path;
  }

  // The listening socket, invalid while not bound.
  SOAP_SOCKET ListeningSocket() const { return m_service ? m_service->master : SOAP_INVALID_SOCKET; }

  // Workers whose thread was started so far (for diagnostics and tests).
  int StartedWorkers() const { return m_startedWorkers; }

 protected:
  // Hook for the served copy before each connection (tests and services).
  virtual void OnServed(Service&, int) {}

 private:
  struct Worker {
    WServer* owner = nullptr;
    Service* copy = nullptr;
    std::unique_ptr<qvn::platform::Thread> thread;
    // Set by the accept thread when it hands a connection over, cleared by
    // the worker when it is done with it.
    std::unique_ptr<std::atomic<bool>> busy = std::make_unique<std::atomic<bool>>(false);
    // Wakes this worker alone: one hand-off per connection, no shared lock;
    // the exit's wake-up may come on top of a connection's.
    std::unique_ptr<std::counting_semaphore<>> wake = std::make_unique<std::counting_semaphore<>>(0);
    // With the connection: the bytes the accept thread read of it, when its
    // request started and when its head ended, and whether it is a kept-alive
    // connection's next request.
    std::string handed;
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point headEnd;
    bool continued = false;
    bool stalled = false;
  };

  // A connection held by the accept thread: its request is coming, or it is
  // whole and waits for a worker, or it was answered by the accept thread
  // and what the peer still sends is read away until it closes.
  struct Arrival {
    explicit Arrival(const jobsv2::ServiceHostOptions& o) : head(o.maxRequestBytes, o.maxXmlDepth) {}
    SOAP_SOCKET fd = SOAP_INVALID_SOCKET;
    unsigned int ip = 0;
    int port = 0;
    std::string host;
    std::string bytes;
    jobsv2::IncomingRequest head;  // the request's head and body as they come
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point headEnd;
    // The request's deadline, the end of a kept-alive connection's idle
    // wait, or the end of the reading away.
    std::chrono::steady_clock::time_point until;
    bool closing = false;
    size_t readAway = 0;
    // A kept-alive connection between requests: IDLE until the first byte
    // of its next request.
    bool continued = false;
    bool idle = false;
    bool paused = false;      // not read while the held bytes are at their bound
    bool continueSent = false;  // the interim answer a client asked for before its body
    // Its body's last bytes came a receive time-out ago: handed over to be refused.
    std::chrono::steady_clock::time_point lastBytes;
    bool stalled = false;
  };
  // A kept-alive connection a worker gives back between requests.
  struct Returned {
    SOAP_SOCKET fd = SOAP_INVALID_SOCKET;
    unsigned int ip = 0;
    int port = 0;
    std::string host;
    std::string bytes;  // the start of its next request
  };
  // What becomes of a held connection.
  enum class Fate { Held, Whole, Closed };

  // The request being read on a worker's connection; the next one of a
  // kept-alive connection replaces it.
  struct Connection {
    WServer* server = nullptr;
    std::optional<jobsv2::IncomingRequest> request;
    bool continued = false;  // a request was answered before the current one
    // Bytes of the current request that came with the one before (the
    // engine's buffer is reused for the answer): read before the socket.
    std::string pending;
    size_t pendingAt = 0;
    // The current request's start (the connection's, for its first one), and
    // when its head ended.
    std::chrono::steady_clock::time_point since;
    std::chrono::steady_clock::time_point headEnd;
    bool late = false;  // refused for its deadline: the rest of its bytes is not waited for
    // Its body sent nothing for a receive time-out on the accept side: not waited for again.
    bool stalled = false;
    // Its next request was not whole at once: the connection goes back to
    // the accept thread with PENDING, the start of that request.
    bool handBack = false;
  };

  static int ToSoapTimeout(std::chrono::milliseconds ms) {
    // Negative values are microseconds for the engine.
    return -static_cast<int>(std::chrono::duration_cast<std::chrono::microseconds>(ms).count());
  }
  // FD_CLOEXEC is the only descriptor flag: set without reading the others.
  static bool CloseOnExec(SOAP_SOCKET fd) { return soap_valid_socket(fd) && fcntl(fd, F_SETFD, FD_CLOEXEC) != -1; }
  static std::string Trim(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    for (auto& c : text) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
  }

  // False when the log is a logger's stream whose lines reach no appender:
  // the lines of each connection are then not made.
  bool LogWrites() const { return m_logBuf == nullptr || m_logBuf->Writes(); }

  void Log(const std::string& line) {
    std::lock_guard<std::mutex> lock(m_logLock);
    m_log << line << std::endl;
  }

  static constexpr const char* kForbidden =
      "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  static constexpr const char* kHeadTimeout =
      "HTTP/1.1 408 Request Timeout\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  static constexpr const char* kNoWorker =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  static constexpr const char* kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
  static constexpr std::chrono::milliseconds kReadAway{1000};
  static constexpr size_t kMaxReadAway = 256 * 1024;

  Worker* IdleWorker() {
    for (auto& w : m_workers) {
      if (!w.owner || !w.busy->load(std::memory_order_seq_cst)) return &w;
    }
    return nullptr;
  }

  // An idle worker for a whole request, or null. The flag that a request
  // waits is set before the last look: a worker clears its busy flag before
  // it looks at this one, so one of the two sees the other.
  Worker* FindWorker() {
    if (Worker* w = IdleWorker()) return w;
    m_acceptWaits.store(true, std::memory_order_seq_cst);
    return IdleWorker();
  }

  // A new connection as the accept thread holds it; an invalid socket when
  // none was accepted. A peer that is not an allowed client is answered
  // "forbidden" and not served.
  Arrival Accept(const std::string& prefix, std::chrono::steady_clock::time_point now) {
    Service& s = *m_service;
    Arrival a(m_options);
    const SOAP_SOCKET fd = s.accept();
    if (!soap_valid_socket(fd)) {
      const int err = s.errnum;
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) {
        NoDescriptor(prefix, err, now);
      } else if (err != 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR && err != ECONNABORTED) {
        std::ostringstream fault;
        s.soap_stream_fault(fault);
        Log(prefix + " " + Trim(fault.str()));
      }
      return a;
    }
    if (m_shortage) {
      // Said once the listener has gone a while without a shortage.
      m_shortage = false;
      m_recovered = now;
    }
    CloseOnExec(fd);
    a.fd = fd;
    a.ip = s.ip;
    a.port = s.port;
    a.host = s.host;
    a.since = std::chrono::steady_clock::now();
    a.until = a.since + m_options.headDeadline;
    if (LogWrites()) Log(prefix + " accepts connection from " + a.host);
    s.socket = SOAP_INVALID_SOCKET;  // the connection belongs to a worker (or is refused) from here
    if (!jobsv2::IsAllowedClient(a.host, m_options.allowedClients)) {
      Log(prefix + " refuses connection from " + a.host + " (not an allowed client)");
      AnswerAndClose(a, kForbidden, a.since);
    }
    return a;
  }

  // The process (or the system) has no descriptor left for a connection.
  // Said once until the listener has taken connections for a while again;
  // meanwhile each waiting connection is taken on the descriptor kept in
  // reserve and closed at once, and when even that fails the listener rests
  // a little: no turn of the loop without a wait, no line for each
  // connection. Each descriptor the program frees lets one connection in: a
  // shortage back soon after one is the same shortage going on.
  void NoDescriptor(const std::string& prefix, int err, std::chrono::steady_clock::time_point now) {
    const SOAP_SOCKET master = m_service->master;
    if (!m_shortage) {
      m_shortage = true;
      SayShortageOver(prefix, now, false);  // one that ended a while ago
      if (m_recovered.has_value()) {
        m_recovered.reset();
      } else {
        m_refused = 0;
        rlimit limit{};
        const std::string open =
            getrlimit(RLIMIT_NOFILE, &limit) == 0 ? " (open-file limit " + std::to_string(limit.rlim_cur) + ")" : "";
        Log(prefix + " cannot take connections: " + std::strerror(err) + open +
            "; new connections are closed unserved until a descriptor is free");
      }
    }
    bool refused = false;
    if (m_reserve >= 0) {
      close(m_reserve);
      m_reserve = -1;
      const int fd = accept4(master, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        close(fd);
        ++m_refused;
        refused = true;
      }
      m_reserve = eventfd(0, EFD_CLOEXEC);
    }
    if (!refused) PauseAccepting(now + kNoDescriptorRest);
  }
  static constexpr std::chrono::milliseconds kNoDescriptorRest{100};
  static constexpr std::chrono::seconds kShortageOverAfter{2};

  // The end of a shortage, once connections have been taken for a while.
  void SayShortageOver(const std::string& prefix, std::chrono::steady_clock::time_point now, bool stopping) {
    if (!m_recovered.has_value() || (!stopping && now < *m_recovered + kShortageOverAfter)) return;
    m_recovered.reset();
    Log(prefix + " accepts connections again: " + std::to_string(m_refused) +
        " connections were closed unserved while no descriptor was free");
  }

  void PauseAccepting(std::chrono::steady_clock::time_point until) {
    m_acceptPaused = true;
    m_acceptResume = until;
    epoll_event e{};
    e.data.fd = m_service->master;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_service->master, &e);
  }
  void ResumeAccepting() {
    m_acceptPaused = false;
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = m_service->master;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_service->master, &e);
  }

  // A request the accept thread has read whole: its body is complete, or it
  // has none (a method other than POST without a length).
  static bool Whole(const jobsv2::IncomingRequest& r) {
    return r.HeadComplete() && (r.BodyComplete() || (r.BodyFraming() == jobsv2::IncomingRequest::Framing::UntilClose &&
                                                     !r.IsPost()));
  }

  // When a request must have come whole up to where it is (see Deadline).
  std::chrono::steady_clock::time_point RequestDeadline(const Arrival& a) const {
    if (!a.head.HeadComplete()) return a.since + m_options.headDeadline;
    if (m_options.bodyFloorRate == 0) return std::chrono::steady_clock::time_point::max();
    return a.headEnd + m_options.headDeadline +
           std::chrono::microseconds(a.head.BodyBytes() * 1000000 / m_options.bodyFloorRate);
  }

  // The most bytes held for all connections together (0: no bound); never
  // below one request of the largest size.
  uint64_t HeldBound() const {
    if (m_options.maxHeldBytes == 0) return UINT64_MAX;
    return std::max<uint64_t>(m_options.maxHeldBytes,
                              m_options.maxRequestBytes == 0 ? 0 : m_options.maxRequestBytes + kHeadRoom);
  }
  static constexpr uint64_t kHeadRoom = 64 * 1024;

  void Forget(Arrival& a) {
    m_heldBytes -= std::min<uint64_t>(m_heldBytes, a.bytes.size());
    a.bytes.clear();
    a.bytes.shrink_to_fit();
  }

  // Answers a connection the accept thread ends itself; what the peer still
  // sends is then read away for a while (see KeepArrival), so that the
  // peer sees the answer rather than a reset.
  void AnswerAndClose(Arrival& a, const char* answer, std::chrono::steady_clock::time_point now) {
    (void)send(a.fd, answer, std::strlen(answer), MSG_NOSIGNAL | MSG_DONTWAIT);
    shutdown(a.fd, SHUT_WR);
    a.closing = true;
    a.paused = false;
    a.until = now + kReadAway;
    Forget(a);
  }

  // Takes what came on a held connection (READABLE) and looks at its
  // deadlines: whether it is still held, its request whole (or to be
  // refused by a worker), or to be closed. A connection whose peer has
  // stopped sending (ENDING) is read to its end whatever the bound: what is
  // left of it is in the kernel's buffer already.
  Fate KeepArrival(Arrival& a, bool readable, std::chrono::steady_clock::time_point now, const std::string& prefix,
                   bool ending = false) {
    if (a.closing) {
      char sink[16384];
      ssize_t n = 1;
      while (readable && a.readAway < kMaxReadAway && (n = recv(a.fd, sink, sizeof sink, MSG_DONTWAIT)) > 0)
        a.readAway += static_cast<size_t>(n);
      const bool open = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
      if ((readable && !open) || a.readAway >= kMaxReadAway || now >= a.until) return Fate::Closed;
      return Fate::Held;
    }
    if (readable && !a.paused) {
      // Read until the request is whole (what came after it goes with it),
      // nothing more is there or this connection's turn is used. A request
      // the watch refuses, or a connection that ended, goes to a worker as
      // well: it answers or ends it as for any request.
      bool ended = false;
      for (size_t turn = 0; turn < kReadTurn && !Whole(a.head) && !a.head.Refused();) {
        if (!ending && a.head.HeadComplete() && m_heldBytes >= HeldBound()) {
          PauseReading(a);
          break;
        }
        const ssize_t n = recv(a.fd, m_readBuffer.data(), m_readBuffer.size(), MSG_DONTWAIT);
        if (n > 0) {
          if (a.idle) {
            // The next request of a kept-alive connection: its deadline runs from its first byte.
            a.idle = false;
            a.since = now;
          }
          const bool head = a.head.HeadComplete();
          a.lastBytes = now;
          a.bytes.append(m_readBuffer.data(), static_cast<size_t>(n));
          m_heldBytes += static_cast<uint64_t>(n);
          turn += static_cast<size_t>(n);
          a.head.Take(m_readBuffer.data(), static_cast<size_t>(n));
          if (!head && a.head.HeadComplete()) a.headEnd = now;
          continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EINTR) continue;
        ended = true;  // the peer closed, or the connection failed
        break;
      }
      // A kept-alive connection closed between its requests ends here.
      if (ended) return a.continued && a.bytes.empty() ? Fate::Closed : Fate::Whole;
      if (a.head.Refused() || Whole(a.head)) return Fate::Whole;
      if (a.head.HeadComplete() && a.head.ExpectsContinue() && !a.continueSent) {
        a.continueSent = true;
        (void)send(a.fd, kContinue, std::strlen(kContinue), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
    }
    if (a.idle) return now >= a.until ? Fate::Closed : Fate::Held;
    a.until = RequestDeadline(a);
    // A body that stops coming is refused after the receive time-out, as a
    // worker reading it would.
    const bool stall = a.head.HeadComplete() && !a.paused;
    if (stall) a.until = std::min(a.until, a.lastBytes + m_options.receiveTimeout);
    if (now < a.until) return Fate::Held;
    if (stall && now < RequestDeadline(a)) {
      a.stalled = true;
      return Fate::Whole;
    }
    if (!a.head.HeadComplete() && !a.continued) {
      Log(prefix + " closes connection from " + a.host + ": its request's head did not come whole within " +
          std::to_string(m_options.headDeadline.count()) + " ms");
      AnswerAndClose(a, kHeadTimeout, now);
      return Fate::Held;
    }
    return Fate::Whole;  // late: a worker refuses it with a fault naming the deadline
  }
  // Bytes read from one connection before the others get their turn.
  static constexpr size_t kReadTurn = 256 * 1024;

  // Meanwhile only the peer's end of sending is looked for.
  void PauseReading(Arrival& a) {
    a.paused = true;
    m_pausedReading.push_back(a.fd);
    epoll_event e{};
    e.events = EPOLLRDHUP;
    e.data.fd = a.fd;
    epoll_ctl(m_epoll, EPOLL_CTL_MOD, a.fd, &e);
  }
  void ResumeReading() {
    for (const int fd : m_pausedReading) {
      const auto it = m_held.find(fd);
      if (it == m_held.end() || !it->second.paused) continue;
      it->second.paused = false;
      epoll_event e{};
      e.events = EPOLLIN;
      e.data.fd = fd;
      epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &e);
    }
    m_pausedReading.clear();
  }

  void Schedule(std::chrono::steady_clock::time_point when) { m_nextSweep = std::min(m_nextSweep, when); }

  // Puts a connection where its fate says: held (polled), queued for a
  // worker, or closed.
  void Place(Arrival&& a, Fate fate, std::chrono::steady_clock::time_point now) {
    if (fate == Fate::Held) {
      epoll_event e{};
      e.events = a.paused ? static_cast<uint32_t>(EPOLLRDHUP) : static_cast<uint32_t>(EPOLLIN);
      e.data.fd = a.fd;
      if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, a.fd, &e) != 0) {
        Forget(a);
        close(a.fd);
        return;
      }
      Schedule(a.until);
      const int fd = a.fd;
      m_held.insert_or_assign(fd, std::move(a));
      return;
    }
    if (fate == Fate::Whole) {
      // Its deadline goes on running while it waits; one refused or late
      // gets as long again to find a worker that answers it.
      if (a.until <= now) a.until = now + m_options.headDeadline;
      Schedule(a.until);
      m_queued.push_back(std::move(a));
      return;
    }
    Forget(a);
    close(a.fd);
  }

  // Moves a held connection as its fate says.
  void Settle(typename std::unordered_map<int, Arrival>::iterator it, Fate fate,
              std::chrono::steady_clock::time_point now) {
    if (fate == Fate::Held) {
      Schedule(it->second.until);
      return;
    }
    epoll_ctl(m_epoll, EPOLL_CTL_DEL, it->first, nullptr);
    Arrival a = std::move(it->second);
    m_held.erase(it);
    Place(std::move(a), fate, now);
  }

  // Every deadline that has come: of the held connections and of the whole
  // requests no worker has taken in time (answered "unavailable").
  void Sweep(std::chrono::steady_clock::time_point now, const std::string& prefix) {
    m_nextSweep = now + m_options.acceptTimeout;
    for (auto it = m_held.begin(); it != m_held.end();) {
      const auto next = std::next(it);
      Settle(it, KeepArrival(it->second, false, now, prefix), now);
      it = next;
    }
    std::deque<Arrival> waiting;
    while (!m_queued.empty()) {
      Arrival a = std::move(m_queued.front());
      m_queued.pop_front();
      if (now < a.until) {
        Schedule(a.until);
        waiting.push_back(std::move(a));
        continue;
      }
      Log(prefix + " closes connection from " + a.host + ": no worker was free within its request's deadline");
      AnswerAndClose(a, kNoWorker, now);
      Place(std::move(a), Fate::Held, now);
    }
    m_queued = std::move(waiting);
  }

  // Hands the whole requests, oldest first, to the idle workers.
  void DispatchQueued(const std::string& prefix) {
    while (!m_queued.empty()) {
      Worker* w = FindWorker();
      if (w == nullptr) return;
      Arrival a = std::move(m_queued.front());
      m_queued.pop_front();
      Dispatch(*w, a, prefix);
    }
    m_acceptWaits.store(false, std::memory_order_seq_cst);
  }

  // Hands a connection to an idle worker.
  void Dispatch(Worker& worker, Arrival& a, const std::string& prefix) {
    Service& s = *m_service;
    Worker* w = &worker;
    m_heldBytes -= std::min<uint64_t>(m_heldBytes, a.bytes.size());
    if (!w->owner) {
      w->copy = s.copy();
      if (!w->copy) {
        Log(prefix + " could not allocate a new client thread");
        close(a.fd);
        return;
      }
      w->owner = this;
      ++m_startedWorkers;
      w->thread = std::make_unique<qvn::platform::Thread>([this, w] { WorkerLoop(*w); });
    }
    w->copy->socket = a.fd;
    w->copy->ip = a.ip;
    w->copy->port = a.port;
    const size_t hostLength = std::min(a.host.size(), sizeof w->copy->host - 1);
    std::memcpy(w->copy->host, a.host.data(), hostLength);
    w->copy->host[hostLength] = '\0';
    w->handed = std::move(a.bytes);
    w->since = a.since;
    w->headEnd = a.head.HeadComplete() ? a.headEnd : std::chrono::steady_clock::time_point{};
    w->continued = a.continued;
    w->stalled = a.stalled;
    w->busy->store(true, std::memory_order_seq_cst);
    w->wake->release();
  }

  // Kept-alive connections the workers gave back: held until their next
  // request is whole (idle for at most the receive time-out).
  void TakeReturned(std::chrono::steady_clock::time_point now, const std::string& prefix) {
    std::vector<Returned> returned;
    {
      std::lock_guard<std::mutex> lock(m_returnLock);
      returned.swap(m_returned);
    }
    for (Returned& r : returned) {
      Arrival a(m_options);
      a.fd = r.fd;
      a.ip = r.ip;
      a.port = r.port;
      a.host = std::move(r.host);
      a.continued = true;
      a.idle = r.bytes.empty();
      a.since = now;
      a.lastBytes = now;
      a.until = a.idle ? now + m_options.receiveTimeout : now + m_options.headDeadline;
      if (!r.bytes.empty()) {
        a.head.Take(r.bytes.data(), r.bytes.size());
        if (a.head.HeadComplete()) a.headEnd = now;
        m_heldBytes += r.bytes.size();
        a.bytes = std::move(r.bytes);
      }
      const Fate fate = KeepArrival(a, true, now, prefix);
      Place(std::move(a), fate, now);
    }
  }

  // Wakes the accept thread: a connection was given back, or a worker is
  // idle while whole requests wait.
  void WakeAcceptThread() const {
    const int fd = m_wake.load(std::memory_order_acquire);
    if (fd < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
  }

  // What the accept thread polls; false (said in the log) when the process
  // has no descriptor for it.
  bool OpenPoller(const std::string& prefix) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_reserve = eventfd(0, EFD_CLOEXEC);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = m_service->master;
    bool ok = m_epoll >= 0 && wake >= 0 && epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_service->master, &e) == 0;
    e.data.fd = wake;
    ok = ok && epoll_ctl(m_epoll, EPOLL_CTL_ADD, wake, &e) == 0;
    if (!ok) {
      Log(prefix + " cannot poll its connections: " + std::strerror(errno));
      if (wake >= 0) close(wake);
      ClosePoller();
      return false;
    }
    m_wake.store(wake, std::memory_order_release);
    // Taken only when the poll says one waits; never a wait in accept itself.
    const int flags = fcntl(m_service->master, F_GETFL);
    if (flags != -1) fcntl(m_service->master, F_SETFL, flags | O_NONBLOCK);
    return true;
  }
  void ClosePoller() {
    const int wake = m_wake.exchange(-1);
    if (wake >= 0) close(wake);
    if (m_epoll >= 0) close(m_epoll);
    if (m_reserve >= 0) close(m_reserve);
    m_epoll = -1;
    m_reserve = -1;
  }

  // The accept thread: takes new connections and the bytes of the requests
  // coming on the connections it holds, in one epoll set, and hands each
  // connection to a worker once its request is whole.
  void AcceptLoop() {
    Service& s = *m_service;
    const std::string prefix = "Server " + GetUrl();
    m_readBuffer.resize(64 * 1024);
    bool polling = false;
    while (m_running && !(polling = OpenPoller(prefix)))
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<epoll_event> events(256);
    m_nextSweep = std::chrono::steady_clock::now() + m_options.acceptTimeout;
    while (polling && m_running) {
      DispatchQueued(prefix);
      auto now = std::chrono::steady_clock::now();
      if (m_acceptPaused && now >= m_acceptResume) ResumeAccepting();
      auto until = std::min(m_nextSweep, now + m_options.acceptTimeout);
      if (m_acceptPaused) until = std::min(until, m_acceptResume);
      if (m_recovered.has_value()) until = std::min(until, *m_recovered + kShortageOverAfter);
      // Rounded up: a deadline is not polled for in a loop of zero waits.
      const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(until - now).count();
      const int ms = static_cast<int>(std::max<int64_t>(0, (wait + 999) / 1000));
      const int ready = epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), ms);
      if (!m_running) break;
      if (ready < 0 && errno != EINTR) {
        Log(prefix + " poll failed: " + std::strerror(errno));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      now = std::chrono::steady_clock::now();
      bool waiting = false;
      for (int i = 0; i < ready; ++i) {
        const int fd = events[static_cast<size_t>(i)].data.fd;
        const uint32_t what = events[static_cast<size_t>(i)].events;
        if (fd == s.master) {
          waiting = true;
          continue;
        }
        if (fd == m_wake.load(std::memory_order_relaxed)) {
          uint64_t count = 0;
          [[maybe_unused]] const ssize_t n = read(fd, &count, sizeof count);
          TakeReturned(now, prefix);
          continue;
        }
        const auto it = m_held.find(fd);
        if (it == m_held.end()) continue;
        if (it->second.paused) {
          // Not read meanwhile, unless its peer stopped sending.
          if ((what & (EPOLLRDHUP | EPOLLERR | EPOLLHUP)) == 0) continue;
          it->second.paused = false;
          epoll_event e{};
          e.events = EPOLLIN;
          e.data.fd = fd;
          epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &e);
          Settle(it, KeepArrival(it->second, true, now, prefix, true), now);
          continue;
        }
        Settle(it, KeepArrival(it->second, true, now, prefix), now);
      }
      // New connections: a few at a time, so that the held ones keep their turn.
      for (int i = 0; waiting && m_running && !m_acceptPaused && i < kAcceptTurn; ++i) {
        pollfd p{s.master, POLLIN, 0};
        if (i > 0 && poll(&p, 1, 0) <= 0) break;
        Arrival a = Accept(prefix, now);
        if (!soap_valid_socket(a.fd)) break;
        const Fate fate = KeepArrival(a, true, std::chrono::steady_clock::now(), prefix);
        Place(std::move(a), fate, now);
      }
      if (now >= m_nextSweep) Sweep(now, prefix);
      SayShortageOver(prefix, now, false);
      if (!m_pausedReading.empty() && m_heldBytes < HeldBound()) ResumeReading();
    }
    for (auto& held : m_held) close(held.first);
    m_held.clear();
    for (Arrival& a : m_queued) close(a.fd);
    m_queued.clear();
    m_pausedReading.clear();
    m_heldBytes = 0;
    SayShortageOver(prefix, std::chrono::steady_clock::now(), true);
    m_shortage = false;
    m_acceptPaused = false;
    // Exit: every worker finishes its request, then the pool is made anew.
    for (auto& w : m_workers) {
      if (w.owner) w.wake->release();
    }
    for (auto& w : m_workers) {
      if (w.thread) {
        w.thread->join();
        w.thread.reset();
      }
      if (w.copy) {
        w.copy->destroy();
        delete w.copy;
      }
    }
    {
      std::lock_guard<std::mutex> lock(m_returnLock);
      for (const Returned& r : m_returned) close(r.fd);
      m_returned.clear();
    }
    ClosePoller();
    m_workers.clear();
    m_workers.resize(static_cast<size_t>(m_options.workerCount));
    m_acceptThread->detach();
    m_acceptThread.reset();
    s.destroy();
    if (soap_valid_socket(s.master)) {
      close(s.master);
      s.master = SOAP_INVALID_SOCKET;
    }
    m_stopToken.release();  // last: the server may be deleted from here on
  }
  static constexpr int kAcceptTurn = 64;

  // The bytes of the request being served on this thread pass through these
  // hooks of the engine: they are watched as they arrive, a length-framed
  // body is not read past its end, and a request that is cut short or not
  // well-formed is refused with a fault the worker sends itself.
  static size_t Receive(struct soap* soap, char* data, size_t size) {
    jobsv2::IncomingRequest* r = t_request;
    if (r == nullptr) return t_recv(soap, data, size);
    if (r->Refused()) return 0;
    Connection* c = t_connection;
    const bool pending = c != nullptr && c->pendingAt < c->pending.size();
    if (!pending && !r->Started() && c != nullptr && c->continued) {
      if (!AwaitNextRequest(soap->socket)) return 0;
      c->since = std::chrono::steady_clock::now();  // its head's deadline runs from its first byte
    }
    if (r->HeadComplete() && r->BodyFraming() == jobsv2::IncomingRequest::Framing::Length) {
      const uint64_t left = r->RemainingLength();
      if (left == 0) {
        // The engine reads past the end of the body: the XML is not complete.
        if (r->Limits().InsideDocument()) r->Refuse(kEndsInsideXml);
        return 0;
      }
      size = static_cast<size_t>(std::min<uint64_t>(size, left));
    }
    size_t n;
    if (pending) {
      n = std::min(size, c->pending.size() - c->pendingAt);
      std::memcpy(data, c->pending.data() + c->pendingAt, n);
      c->pendingAt += n;
    } else {
      n = c != nullptr ? ReceiveInTime(soap, *r, *c, data, size) : ReceiveReady(soap, data, size);
      if (r->Refused()) return 0;
    }
    if (n == 0) {
      // The connection gave no more bytes: closed by the peer, or the receive
      // time-out passed. A body that is not whole then is refused.
      const bool framed = r->BodyFraming() != jobsv2::IncomingRequest::Framing::UntilClose;
      if (r->HeadComplete() && !r->BodyComplete() && (framed || r->Limits().InsideDocument()))
        r->Refuse(CutShort(*r, PeerClosed(soap->socket)));
      return 0;
    }
    const bool head = r->HeadComplete();
    if (!r->Take(data, n)) return 0;
    // The accept thread may have seen the head end already (it read the request whole).
    if (!head && r->HeadComplete() && c != nullptr && c->headEnd == std::chrono::steady_clock::time_point{})
      c->headEnd = std::chrono::steady_clock::now();
    return n;
  }

  // When the request must have come whole up to where it is: its head within
  // the head deadline of its start, its body at the floor rate after as long
  // again from the head's end.
  std::chrono::steady_clock::time_point Deadline(const jobsv2::IncomingRequest& r, const Connection& c) const {
    if (!r.HeadComplete()) return c.since + m_options.headDeadline;
    if (m_options.bodyFloorRate == 0) return std::chrono::steady_clock::time_point::max();
    return c.headEnd + m_options.headDeadline +
           std::chrono::microseconds(r.BodyBytes() * 1000000 / m_options.bodyFloorRate);
  }

  void RefuseLate(jobsv2::IncomingRequest& r, Connection& c) const {
    c.late = true;
    if (!r.HeadComplete()) {
      r.Refuse("The request's head did not come whole within " + std::to_string(m_options.headDeadline.count()) +
               " ms");
    } else {
      r.Refuse("The request's body came slower than " + std::to_string(m_options.bodyFloorRate) +
               " bytes a second (" + Received(r) + ")");
    }
  }

  // Reads from the socket: the bytes that are there at once; a wait for more
  // ends at the request's deadline (which refuses it) as well as after the
  // receive time-out. The next request of a kept-alive connection whose head
  // is not whole gives its worker up to a connection that waits for one, as
  // an idle connection does.
  static size_t ReceiveInTime(struct soap* soap, jobsv2::IncomingRequest& r, Connection& c, char* data,
                              size_t size) {
    if (soap_valid_socket(soap->socket) && size > 0 && soap->transfer_timeout == 0) {
      const ssize_t n = recv(soap->socket, data, size, MSG_DONTWAIT | soap->socket_flags);
      if (n > 0) {
        soap->errnum = 0;
        return static_cast<size_t>(n);
      }
    }
    if (c.stalled) {
      // The accept thread waited the receive time-out for these bytes already.
      c.stalled = false;
      return 0;
    }
    const WServer& server = *c.server;
    const auto deadline = server.Deadline(r, c);
    if (!r.HeadComplete() && c.continued) {
      if (server.AwaitBytes(soap->socket, deadline)) return ReceiveReady(soap, data, size);
      if (std::chrono::steady_clock::now() >= deadline) {
        server.RefuseLate(r, c);
      } else if (server.m_running) {
        c.late = true;
        r.Refuse("The request's head was not whole when another connection needed the worker");
      }
      return 0;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      server.RefuseLate(r, c);
      return 0;
    }
    const auto perRead = std::chrono::duration_cast<std::chrono::microseconds>(server.m_options.receiveTimeout);
    if (left >= perRead) return t_recv(soap, data, size);
    const int saved = soap->recv_timeout;
    soap->recv_timeout = -static_cast<int>(left.count());
    const size_t n = t_recv(soap, data, size);
    soap->recv_timeout = saved;
    if (n == 0 && std::chrono::steady_clock::now() >= deadline && !PeerClosed(soap->socket)) server.RefuseLate(r, c);
    return n;
  }

  // Waits until bytes come on FD, at most until DEADLINE; false as well at a
  // stop and while a new connection waits for a worker.
  bool AwaitBytes(SOAP_SOCKET fd, std::chrono::steady_clock::time_point deadline) const {
    constexpr std::chrono::microseconds kStopCheck{100000};
    for (;;) {
      if (!m_running || m_acceptWaits.load(std::memory_order_relaxed)) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int n = poll(&p, 1, static_cast<int>((std::min(left, kStopCheck).count() + 999) / 1000));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
  }

  // Between the requests of a kept-alive connection: waits for the next
  // one's first bytes for at most the receive time-out, and not past a stop.
  // Connections are served in turn: an idle one gives its worker up to a
  // connection that waits for a worker.
  static bool AwaitNextRequest(SOAP_SOCKET fd) {
    const WServer& server = *t_connection->server;
    const auto deadline = std::chrono::steady_clock::now() + server.m_options.receiveTimeout;
    // Awake a little first, as after a connection (a failed look falls to
    // the waiting below, which reports it).
    if (server.StayAwake([fd] {
          pollfd p{fd, POLLIN, 0};
          return poll(&p, 1, 0) > 0;
        }))
      return true;
    return server.AwaitBytes(fd, deadline);
  }

  static int Send(struct soap* soap, const char* data, size_t size) {
    jobsv2::IncomingRequest* r = t_request;
    // The worker answers a refused request; what the engine would send is dropped.
    if (r != nullptr && r->Refused() && !t_answering) return SOAP_OK;
    const int result = SendReady(soap, data, size);
    if (r != nullptr && result == SOAP_OK) r->NoteSent(data, size);
    return result;
  }

  // The engine waits for the socket in a select before each receive and
  // send when a time-out is set. Bytes that are there already are taken at
  // once, room that is there is used at once; only otherwise does the engine
  // wait (with its time-out) and report. A transfer time-out, which the
  // engine checks on each call, keeps every call with the engine.
  static size_t ReceiveReady(struct soap* soap, char* data, size_t size) {
    if (soap_valid_socket(soap->socket) && size > 0 && soap->transfer_timeout == 0) {
      const ssize_t n = recv(soap->socket, data, size, MSG_DONTWAIT | soap->socket_flags);
      if (n > 0) {
        soap->errnum = 0;
        return static_cast<size_t>(n);
      }
    }
    return t_recv(soap, data, size);
  }
  static int SendReady(struct soap* soap, const char* data, size_t size) {
    if (soap_valid_socket(soap->socket) && size > 0 && soap->transfer_timeout == 0) {
      const ssize_t n = send(soap->socket, data, size, MSG_DONTWAIT | soap->socket_flags);
      if (n > 0) {
        if (static_cast<size_t>(n) == size) return SOAP_OK;
        data += n;
        size -= static_cast<size_t>(n);
      }
    }
    return t_send(soap, data, size);
  }

  // At the end of the envelope: the rest of a length-framed body must still
  // come (it may only be blanks) before the request is served.
  static int CheckWholeBody(struct soap* soap) {
    jobsv2::IncomingRequest* r = t_request;
    if (r != nullptr) {
      char sink[4096];
      while (!r->Refused() && r->RemainingLength() > 0 && Receive(soap, sink, sizeof sink) > 0) {
      }
      if (!r->Refused() && r->Limits().InsideDocument()) r->Refuse(kEndsInsideXml);
      if (r->Refused()) return SOAP_EOF;
      t_readWhole = true;
    }
    return t_finalRecv ? t_finalRecv(soap) : SOAP_OK;
  }

  // The engine closes the connection when it stops reading; it stays open
  // for the worker's fault.
  static int KeepOpenForFault(struct soap* soap) {
    const jobsv2::IncomingRequest* r = t_request;
    if (r != nullptr && (r->Refused() || Unanswered(*r))) return SOAP_OK;
    return t_close ? t_close(soap) : SOAP_OK;
  }

  // A request whose head came but which the engine neither read whole nor
  // answered (a body that is not XML, for instance).
  static bool Unanswered(const jobsv2::IncomingRequest& r) {
    return r.HeadComplete() && !r.Answered() && !t_readWhole;
  }

  static bool PeerClosed(SOAP_SOCKET fd) {
    if (!soap_valid_socket(fd)) return true;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    char c;
    const ssize_t n = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
  }

  // How much of the body came: "40 of its 300 bytes".
  static std::string Received(const jobsv2::IncomingRequest& r) {
    const bool length = r.BodyFraming() == jobsv2::IncomingRequest::Framing::Length;
    return std::to_string(r.BodyBytes()) +
           (length ? " of its " + std::to_string(r.DeclaredLength()) : std::string()) + " bytes";
  }

  static std::string CutShort(const jobsv2::IncomingRequest& r, bool closed) {
    const std::string got = Received(r);
    return closed ? "The request's body ends after " + got + ": the client closed the connection"
                  : "The request's body was not received whole within the receive time-out (" + got + ")";
  }

  static constexpr const char* kEndsInsideXml = "The request is not well-formed XML: its body ends inside an element";
  static constexpr const char* kNotSoap = "The request is not a SOAP message";

  // A refused request is answered with a sender fault naming the reason,
  // then the rest of its bytes is read away (bounded by the receive
  // time-out; only what is there when AWAITREST is false) so that the peer
  // sees the answer rather than a reset.
  int AnswerRequestFault(Service& copy, const std::string& error, bool awaitRest) {
    copy.error = SOAP_OK;
    copy.keep_alive = 0;
    if (copy.version == 0) copy.version = 1;
    soap_sender_fault(&copy, error.c_str(), nullptr);
    t_answering = true;
    soap_send_fault(&copy);
    t_answering = false;
    if (soap_valid_socket(copy.socket)) {
      shutdown(copy.socket, SHUT_WR);
      const auto deadline = std::chrono::steady_clock::now() + m_options.receiveTimeout;
      char sink[65536];
      for (size_t readAway = 0; awaitRest || readAway < kMaxReadAway;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{copy.socket, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, awaitRest ? static_cast<int>(left.count()) : 0) <= 0) break;
        const ssize_t n = recv(copy.socket, sink, sizeof sink, 0);
        if (n <= 0) break;
        readAway += static_cast<size_t>(n);
      }
    }
    t_request = nullptr;
    soap_closesock(&copy);
    return SOAP_FAULT;
  }

  // After each answered request: a kept-alive connection goes on with a new
  // request (the bytes that came after the body are its start). A body
  // whose end the host did not see closes the connection.
  static int NextRequest(struct soap* soap) {
    Connection* c = t_connection;
    if (c != nullptr && c->request && soap->keep_alive && !c->server->m_running) soap->keep_alive = 0;
    if (c != nullptr && c->request && soap->keep_alive) {
      const jobsv2::IncomingRequest& done = *c->request;
      const bool framed = done.BodyFraming() == jobsv2::IncomingRequest::Framing::Length ||
                          done.BodyFraming() == jobsv2::IncomingRequest::Framing::Chunked;
      if (!framed || !done.BodyComplete() || !t_readWhole) {
        soap->keep_alive = 0;
      } else {
        // What came after the body, then what of the earlier bytes the engine did not ask for.
        std::string following = done.Following() + c->pending.substr(std::min(c->pendingAt, c->pending.size()));
        if (!c->server->NextComesWhole(soap->socket, following)) {
          // The worker is not held while the next request comes.
          c->handBack = true;
          c->pending = std::move(following);
          c->pendingAt = 0;
          soap->keep_alive = 0;
          return t_serveLoop ? t_serveLoop(soap) : SOAP_OK;
        }
        // What the answered request read is freed now, not when the connection ends.
        soap_destroy(soap);
        soap_dealloc(soap, nullptr);
        c->request.emplace(c->server->m_options.maxRequestBytes, c->server->m_options.maxXmlDepth);
        c->continued = true;
        c->pending = std::move(following);
        c->pendingAt = 0;
        c->since = std::chrono::steady_clock::now();
        c->headEnd = {};
        t_request = &*c->request;
        t_readWhole = false;
      }
    }
    return t_serveLoop ? t_serveLoop(soap) : SOAP_OK;
  }

  // Whether the next request of a kept-alive connection is whole (or ends
  // the connection) with what came of it and what comes within a short
  // stay awake: a client posting its requests one after the other is
  // served on by the same worker. FOLLOWING gets what was read.
  bool NextComesWhole(SOAP_SOCKET fd, std::string& following) const {
    jobsv2::IncomingRequest next(m_options.maxRequestBytes, m_options.maxXmlDepth);
    next.Take(following.data(), following.size());
    if (Whole(next) || next.Refused()) return true;
    if (!StayAwake([fd] {
          pollfd p{fd, POLLIN, 0};
          return poll(&p, 1, 0) > 0;
        }))
      return false;
    char buffer[16384];
    for (size_t turn = 0; turn < kReadTurn && !Whole(next) && !next.Refused();) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        following.append(buffer, static_cast<size_t>(n));
        next.Take(buffer, static_cast<size_t>(n));
        turn += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
      return true;  // closed: the worker ends the connection as before
    }
    return Whole(next) || next.Refused();
  }

  // The engine's functions that the hooks above wrap (the same for every
  // copy; kept per worker thread like the request).
  template <class F>
  static void Wrap(F& slot, F& original, F hook) {
    if (slot != hook) {
      original = slot;
      slot = hook;
    }
  }

  // After a connection, a worker stays awake a little before it sleeps: the
  // next connection handed to it then needs no wake-up of a processor that
  // went idle (the same after each request of a kept-alive connection, see
  // AwaitNextRequest). About one request's round trip: a client posting its
  // requests one after the other is back within it (50 us was too short on
  // a virtual machine: most connections still found the worker asleep). It
  // gives way to every other thread meanwhile, and does not wait while the
  // accept thread waits for a worker or the server stops.
  // True once READY says so within the time.
  template <class Ready>
  bool StayAwake(Ready ready) const {
    const auto until = std::chrono::steady_clock::now() + kStayAwake;
    do {
      if (ready()) return true;
      if (!m_running || m_acceptWaits.load(std::memory_order_relaxed)) return false;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return false;
  }
  bool AwaitHandOff(Worker& w) const {
    return StayAwake([&w] { return w.wake->try_acquire(); });
  }
  static constexpr std::chrono::microseconds kStayAwake{150};

  void WorkerLoop(Worker& w) {
    for (bool served = false;; served = true) {
      if (!served || !AwaitHandOff(w)) w.wake->acquire();
      if (!w.busy->load(std::memory_order_acquire)) return;  // the server stops
      Service& copy = *w.copy;
      Connection connection;
      connection.server = this;
      connection.request.emplace(m_options.maxRequestBytes, m_options.maxXmlDepth);
      connection.pending = std::move(w.handed);
      connection.since = w.since;
      connection.headEnd = w.headEnd;
      connection.continued = w.continued;
      connection.stalled = w.stalled;
      t_connection = &connection;
      t_request = &*connection.request;
      t_readWhole = false;
      Wrap(copy.frecv, t_recv, &WServer::Receive);
      Wrap(copy.fsend, t_send, &WServer::Send);
      Wrap(copy.fclose, t_close, &WServer::KeepOpenForFault);
      Wrap(copy.fpreparefinalrecv, t_finalRecv, &WServer::CheckWholeBody);
      Wrap(copy.fserveloop, t_serveLoop, &WServer::NextRequest);
      // A fault also reaches a peer that has only closed its sending side.
      copy.fpoll = nullptr;
      int result = copy.serve();
      jobsv2::IncomingRequest& request = *connection.request;
      // A kept-alive connection that ends (closed or idle) before a next request.
      if (result == SOAP_EOF && connection.continued && !request.Started()) result = SOAP_OK;
      if (!request.Refused() && Unanswered(request)) request.Refuse(kNotSoap);
      if (request.Refused()) result = AnswerRequestFault(copy, request.Reason(), !connection.late);
      if (connection.handBack && result == SOAP_OK && soap_valid_socket(copy.socket) && m_running) {
        Returned back;
        back.fd = copy.socket;
        back.ip = copy.ip;
        back.port = copy.port;
        back.host = copy.host;
        back.bytes = std::move(connection.pending);
        copy.socket = SOAP_INVALID_SOCKET;
        {
          std::lock_guard<std::mutex> lock(m_returnLock);
          m_returned.push_back(std::move(back));
        }
        WakeAcceptThread();
      }
      t_request = nullptr;
      t_connection = nullptr;
      OnServed(copy, result);
      copy.soap_force_close_socket();
      if (LogWrites())
        Log(result != 0 ? "process_pool_request soap_serve failed (returned " + std::to_string(result) + ")"
                        : std::string("process_pool_request soap_serve success (returned 0)"));
      copy.destroy();
      w.busy->store(false, std::memory_order_seq_cst);
      if (m_acceptWaits.load(std::memory_order_seq_cst)) WakeAcceptThread();
    }
  }

  std::string m_path;
  int m_port;
  std::ostream& m_log;
  const log4cxxStreamBuf* m_logBuf;  // null for any other stream
  std::mutex m_logLock;
  jobsv2::ServiceHostOptions m_options;
  Service* m_service;
  std::atomic<bool> m_running{false};
  std::binary_semaphore m_stopToken{1};
  std::unique_ptr<qvn::platform::Thread> m_acceptThread;
  std::vector<Worker> m_workers;
  // Whole requests wait for a worker (set by the accept thread, read by the workers).
  std::atomic<bool> m_acceptWaits{false};
  // The accept thread's own: what it polls and holds.
  int m_epoll = -1;
  int m_reserve = -1;  // a descriptor kept to take and close a connection when none is left
  std::atomic<int> m_wake{-1};  // written by the workers to wake it
  std::unordered_map<int, Arrival> m_held;
  std::deque<Arrival> m_queued;  // whole requests waiting for a worker
  std::vector<int> m_pausedReading;
  uint64_t m_heldBytes = 0;
  std::vector<char> m_readBuffer;
  std::chrono::steady_clock::time_point m_nextSweep;
  bool m_acceptPaused = false;
  std::chrono::steady_clock::time_point m_acceptResume;
  bool m_shortage = false;
  // When a connection was last taken after a shortage, until the end of
  // that shortage is said.
  std::optional<std::chrono::steady_clock::time_point> m_recovered;
  uint64_t m_refused = 0;  // connections closed unserved in the shortage
  // Kept-alive connections the workers give back.
  std::mutex m_returnLock;
  std::vector<Returned> m_returned;
  std::atomic<int> m_startedWorkers{0};
  static inline thread_local Connection* t_connection = nullptr;
  static inline thread_local jobsv2::IncomingRequest* t_request = nullptr;
  static inline thread_local bool t_readWhole = false;  // the engine read the request to its end
  static inline thread_local bool t_answering = false;  // the worker sends its fault
  static inline thread_local size_t (*t_recv)(struct soap*, char*, size_t) = nullptr;
  static inline thread_local int (*t_send)(struct soap*, const char*, size_t) = nullptr;
  static inline thread_local int (*t_close)(struct soap*) = nullptr;
  static inline thread_local int (*t_finalRecv)(struct soap*) = nullptr;
  static inline thread_local int (*t_serveLoop)(struct soap*) = nullptr;
};

}  // namespace vrk

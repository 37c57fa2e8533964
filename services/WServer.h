#pragma once

#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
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
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <semaphore>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "jobs/model/Log4cxxStream.h"
#include "platform/win32/Thread.h"
#include "services/IncomingRequest.h"
#include "services/ServiceHostOptions.h"

namespace vrk {

// Serves a generated SOAP service class over HTTP on one port: one accept
// thread and a pool of workers, each serving one connection at a time on its
// own copy of the service object. A kept-alive connection's requests are
// served in turn by its worker, each one read and checked on its own.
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
    s.accept_timeout = ToSoapTimeout(m_options.acceptTimeout);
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
  };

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

  static void Refuse(SOAP_SOCKET fd) {
    static const char kForbidden[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)send(fd, kForbidden, sizeof kForbidden - 1, MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    timeval tv{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char sink[4096];
    for (int i = 0; i < 64 && recv(fd, sink, sizeof sink, 0) > 0; ++i) {
    }
    close(fd);
  }

  Worker* IdleWorker() {
    for (auto& w : m_workers) {
      if (!w.owner || !w.busy->load(std::memory_order_acquire)) return &w;
    }
    return nullptr;
  }

  Worker* FindWorker() {
    if (Worker* w = IdleWorker()) return w;
    // Every worker is busy: wait until one is done (it looks at the flag
    // after clearing its busy flag, so a wake-up is not missed).
    std::unique_lock<std::mutex> lock(m_poolLock);
    m_acceptWaits.store(true, std::memory_order_seq_cst);
    Worker* w = nullptr;
    m_poolSignal.wait(lock, [&] { return (w = IdleWorker()) != nullptr; });
    m_acceptWaits.store(false, std::memory_order_relaxed);
    return w;
  }

  void AcceptLoop() {
    Service& s = *m_service;
    const std::string prefix = "Server " + GetUrl();
    while (m_running) {
      SOAP_SOCKET fd = s.accept();
      if (!m_running) {
        if (soap_valid_socket(fd)) s.soap_force_close_socket();
        break;
      }
      if (!soap_valid_socket(fd)) {
        if (s.errnum != 0) {
          std::ostringstream fault;
          s.soap_stream_fault(fault);
          Log(prefix + " " + Trim(fault.str()));
        }
        continue;
      }
      CloseOnExec(fd);
      const std::string peer = s.host;
      if (LogWrites()) Log(prefix + " accepts connection from " + peer);
      s.socket = SOAP_INVALID_SOCKET;  // the connection belongs to a worker (or is refused) from here
      if (!jobsv2::IsAllowedClient(peer, m_options.allowedClients)) {
        Log(prefix + " refuses connection from " + peer + " (not an allowed client)");
        Refuse(fd);
        continue;
      }
      Worker* w = FindWorker();
      if (!w->owner) {
        w->copy = s.copy();
        if (!w->copy) {
          Log(prefix + " could not allocate a new client thread");
          close(fd);
          continue;
        }
        w->owner = this;
        ++m_startedWorkers;
        w->thread = std::make_unique<qvn::platform::Thread>([this, w] { WorkerLoop(*w); });
      }
      w->copy->socket = fd;
      w->copy->ip = s.ip;
      w->copy->port = s.port;
      soap_strcpy(w->copy->host, sizeof w->copy->host, s.host);
      w->busy->store(true, std::memory_order_release);
      w->wake->release();
    }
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
    if (!pending && !r->Started() && c != nullptr && c->continued && !AwaitNextRequest(soap->socket)) return 0;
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
      n = ReceiveReady(soap, data, size);
    }
    if (n == 0) {
      // The connection gave no more bytes: closed by the peer, or the receive
      // time-out passed. A body that is not whole then is refused.
      const bool framed = r->BodyFraming() != jobsv2::IncomingRequest::Framing::UntilClose;
      if (r->HeadComplete() && !r->BodyComplete() && (framed || r->Limits().InsideDocument()))
        r->Refuse(CutShort(*r, PeerClosed(soap->socket)));
      return 0;
    }
    return r->Take(data, n) ? n : 0;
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
    constexpr std::chrono::milliseconds kStopCheck{100};
    for (;;) {
      if (!server.m_running || server.m_acceptWaits.load(std::memory_order_relaxed)) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd, POLLIN, 0};
      const int n = poll(&p, 1, static_cast<int>(std::min(left, kStopCheck).count()));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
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

  static std::string CutShort(const jobsv2::IncomingRequest& r, bool closed) {
    const bool length = r.BodyFraming() == jobsv2::IncomingRequest::Framing::Length;
    const std::string got = std::to_string(r.BodyBytes()) +
                            (length ? " of its " + std::to_string(r.DeclaredLength()) : std::string()) + " bytes";
    return closed ? "The request's body ends after " + got + ": the client closed the connection"
                  : "The request's body was not received whole within the receive time-out (" + got + ")";
  }

  static constexpr const char* kEndsInsideXml = "The request is not well-formed XML: its body ends inside an element";
  static constexpr const char* kNotSoap = "The request is not a SOAP message";

  // A refused request is answered with a sender fault naming the reason,
  // then the rest of its bytes is read away (bounded by the receive
  // time-out) so that the peer sees the answer rather than a reset.
  int AnswerRequestFault(Service& copy, const std::string& error) {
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
      for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{copy.socket, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        if (recv(copy.socket, sink, sizeof sink, 0) <= 0) break;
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
        // What the answered request read is freed now, not when the connection ends.
        soap_destroy(soap);
        soap_dealloc(soap, nullptr);
        c->request.emplace(c->server->m_options.maxRequestBytes, c->server->m_options.maxXmlDepth);
        c->continued = true;
        c->pending = std::move(following);
        c->pendingAt = 0;
        t_request = &*c->request;
        t_readWhole = false;
      }
    }
    return t_serveLoop ? t_serveLoop(soap) : SOAP_OK;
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
      if (request.Refused()) result = AnswerRequestFault(copy, request.Reason());
      t_request = nullptr;
      t_connection = nullptr;
      OnServed(copy, result);
      copy.soap_force_close_socket();
      if (LogWrites())
        Log(result != 0 ? "process_pool_request soap_serve failed (returned " + std::to_string(result) + ")"
                        : std::string("process_pool_request soap_serve success (returned 0)"));
      copy.destroy();
      w.busy->store(false, std::memory_order_seq_cst);
      if (m_acceptWaits.load(std::memory_order_seq_cst)) {
        { std::lock_guard<std::mutex> lock(m_poolLock); }
        m_poolSignal.notify_one();
      }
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
  std::mutex m_poolLock;  // with the signal, for the accept thread's wait while every worker is busy
  std::condition_variable m_poolSignal;
  std::atomic<bool> m_acceptWaits{false};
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

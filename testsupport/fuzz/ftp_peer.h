// A scripted FTP server on loopback for fuzz targets: answers each command
// with the next answer of a script taken from the fuzz input.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qvn::testsupport {

inline int FuzzListenLoopback(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) std::abort();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    std::abort();
  port = ntohs(a.sin_port);
  return fd;
}

// Makes the close of C reset the connection.
inline void FuzzResetOnClose(int c) {
  const linger l{1, 0};
  ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

// FD has a connection or bytes waiting right now.
inline bool FuzzPending(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// A listener on loopback taken from a pool kept for the whole run. Each
// connection a peer closes first stays in TIME-WAIT on its listener's port
// for a minute: listeners made per input would each hold a port of their own
// that long, and a target of more than a few hundred inputs a second would
// use up the machine's ephemeral ports. Peers that run at once each take a
// listener of their own. A connection still waiting when a listener is taken
// or given back (one a client of an earlier input opened late) is reset.
class FuzzLoopbackListener {
 public:
  FuzzLoopbackListener() {
    Pool& pool = ThePool();
    {
      std::lock_guard lock(pool.m);
      if (!pool.idle.empty()) {
        m_fd = pool.idle.back().first;
        m_port = pool.idle.back().second;
        pool.idle.pop_back();
      }
    }
    if (m_fd < 0) m_fd = FuzzListenLoopback(m_port);
    DropPending();
  }
  ~FuzzLoopbackListener() {
    DropPending();
    Pool& pool = ThePool();
    std::lock_guard lock(pool.m);
    pool.idle.emplace_back(m_fd, m_port);
  }
  FuzzLoopbackListener(const FuzzLoopbackListener&) = delete;
  FuzzLoopbackListener& operator=(const FuzzLoopbackListener&) = delete;
  int Fd() const { return m_fd; }
  uint16_t Port() const { return m_port; }

 private:
  struct Pool {
    std::mutex m;
    std::vector<std::pair<int, uint16_t>> idle;
  };
  static Pool& ThePool() {
    static Pool* pool = new Pool;  // kept to the process's end
    return *pool;
  }
  void DropPending() {
    while (FuzzPending(m_fd)) {
      const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      FuzzResetOnClose(c);
      ::close(c);
    }
  }

  int m_fd = -1;
  uint16_t m_port = 0;
};

// A connection from LISTEN, with Nagle off: a peer that writes two answers
// without a command between them would otherwise hold the second until the
// client's delayed acknowledgement, tens of milliseconds later.
inline int FuzzAccept(int listen) {
  const int fd = ::accept4(listen, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd >= 0) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  return fd;
}

// The end of a peer's run: every wait of its threads on a socket also waits
// on this, so that the peer stops at once when its client is done.
class FuzzStopSignal {
 public:
  FuzzStopSignal() : m_fd(::eventfd(0, EFD_CLOEXEC)) {
    if (m_fd < 0) std::abort();
  }
  ~FuzzStopSignal() { ::close(m_fd); }
  FuzzStopSignal(const FuzzStopSignal&) = delete;
  FuzzStopSignal& operator=(const FuzzStopSignal&) = delete;
  void Raise() {
    m_raised = true;
    const uint64_t one = 1;
    if (::write(m_fd, &one, sizeof one) != sizeof one) std::abort();
  }
  bool Raised() const { return m_raised; }
  int Fd() const { return m_fd; }

 private:
  int m_fd;
  std::atomic<bool> m_raised{false};
};

// Waits up to MS for FD to be readable (or to have hung up); false on
// time-out or once STOP is raised.
inline bool FuzzReadable(int fd, const FuzzStopSignal& stop, int ms) {
  pollfd p[2] = {{fd, POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
  for (;;) {
    const int r = ::poll(p, 2, ms);
    if (r < 0 && errno == EINTR) continue;
    return r > 0 && p[1].revents == 0 && p[0].revents != 0;
  }
}

// The client's end of a loopback connection a peer accepted, looked up among
// this process's descriptors: the clients of the fuzz targets run in the
// fuzzer's process.
class FuzzClientEnd {
 public:
  explicit FuzzClientEnd(int c) : m_c(c) {}

  // A thread of this process is inside a receive on the client's end and has
  // read everything sent on C: it waits for an answer the script does not
  // give, and would otherwise wait out its time-out. False where the kernel
  // does not tell (the peer then waits as long as it would anyway).
  bool Waiting() {
    if (!Matches(m_fd) && !Find()) return false;
    int unread = 0;
    if (::ioctl(m_fd, FIONREAD, &unread) != 0 || unread > 0) return false;
    DIR* tasks = Tasks();
    if (!tasks) return false;
    ::rewinddir(tasks);
    bool waiting = false;
    char path[64];
    while (const dirent* e = ::readdir(tasks)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      std::snprintf(path, sizeof path, "%.40s/syscall", e->d_name);
      const int f = ::openat(::dirfd(tasks), path, O_RDONLY | O_CLOEXEC);
      if (f < 0) continue;
      char text[64] = {};
      const ssize_t n = ::read(f, text, sizeof text - 1);
      ::close(f);
      if (n <= 0) continue;
      // "NUMBER FIRST-ARGUMENT ..." while the thread is in a system call.
      char* end = nullptr;
      const long call = std::strtol(text, &end, 10);
      if (end == text || (call != SYS_recvfrom && call != SYS_read && call != SYS_recvmsg)) continue;
      if (std::strtol(end, nullptr, 16) == m_fd) {
        waiting = true;
        break;
      }
    }
    return waiting;
  }

 private:
  // This process's thread list, kept open by each thread that looks (a look
  // rewinds it, which reads the list afresh).
  static DIR* Tasks() {
    struct Dir {
      DIR* d = ::opendir("/proc/self/task");
      ~Dir() {
        if (d) ::closedir(d);
      }
    };
    thread_local Dir dir;
    return dir.d;
  }

  bool Matches(int fd) const {
    if (fd < 0) return false;
    sockaddr_in a{}, b{};
    socklen_t la = sizeof a, lb = sizeof b;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &la) == 0 &&
           ::getpeername(fd, reinterpret_cast<sockaddr*>(&b), &lb) == 0 && a.sin_port == m_client.sin_port &&
           a.sin_addr.s_addr == m_client.sin_addr.s_addr && b.sin_port == m_server.sin_port &&
           b.sin_addr.s_addr == m_server.sin_addr.s_addr;
  }
  bool Find() {
    m_fd = -1;
    socklen_t ls = sizeof m_server, lc = sizeof m_client;
    if (::getsockname(m_c, reinterpret_cast<sockaddr*>(&m_server), &ls) != 0 ||
        ::getpeername(m_c, reinterpret_cast<sockaddr*>(&m_client), &lc) != 0)
      return false;
    DIR* fds = ::opendir("/proc/self/fd");
    if (!fds) return false;
    while (const dirent* e = ::readdir(fds)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const int fd = std::atoi(e->d_name);
      if (fd != m_c && Matches(fd)) {
        m_fd = fd;
        break;
      }
    }
    ::closedir(fds);
    return m_fd >= 0;
  }

  int m_c;
  int m_fd = -1;
  sockaddr_in m_server{}, m_client{};
};

enum class FuzzWait { Ready, ClientWaiting, Over };

// Waits up to MS for bytes on C from the client whose end is END. Looks, at
// intervals growing from 50 microseconds, whether the client itself
// waits on C: then neither side would send again until a time-out, and the
// caller resets C instead, which the client reads as its receive failing, at
// once. The client counts as waiting when two looks in a row find it so with
// nothing arrived on C, so that a request still on its way is not taken for
// silence. (The intervals grow so that a client busy for long is not slowed
// by the looks.)
inline FuzzWait FuzzAwait(int c, FuzzClientEnd& end, const FuzzStopSignal& stop, int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  pollfd p[2] = {{c, POLLIN, 0}, {stop.Fd(), POLLIN, 0}};
  timespec slice{0, 50000};
  int looks = 0;
  for (;;) {
    const int r = ::ppoll(p, 2, &slice, nullptr);
    if (slice.tv_nsec < 3200000) slice.tv_nsec *= 2;
    if (r < 0 && errno != EINTR) return FuzzWait::Over;
    if (p[1].revents != 0 || stop.Raised()) return FuzzWait::Over;
    if (r > 0 && p[0].revents != 0) return FuzzWait::Ready;
    looks = end.Waiting() && !FuzzPending(c) ? looks + 1 : 0;
    if (looks >= 2) return FuzzWait::ClientWaiting;
    if (std::chrono::steady_clock::now() >= deadline) return FuzzWait::Over;
  }
}

inline bool FuzzSendAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

// Reads and drops what the client still sends on C until it closes (or the
// run ends): closing with unread bytes would reset the connection instead of
// ending it.
inline void FuzzDrain(int c, const FuzzStopSignal& stop) {
  char buf[4096];
  while (FuzzReadable(c, stop, 2000) && ::recv(c, buf, sizeof buf, 0) > 0) {
  }
}

// The answers of a script: DATA split at every SEPARATOR.
inline std::vector<std::string> FuzzSplitAnswers(const uint8_t* data, size_t size, uint8_t separator = 0x7F) {
  std::vector<std::string> answers;
  const uint8_t* at = data;
  const uint8_t* const end = data + size;
  for (;;) {
    const void* hit = size > 0 ? std::memchr(at, separator, static_cast<size_t>(end - at)) : nullptr;
    const uint8_t* stop = hit ? static_cast<const uint8_t*>(hit) : end;
    answers.emplace_back(reinterpret_cast<const char*>(at), static_cast<size_t>(stop - at));
    if (!hit) return answers;
    at = stop + 1;
  }
}

// A thread kept for the whole run that serves one peer after another: a
// thread started and joined per input costs more than most inputs'
// conversations. Peers that run at once each take a worker of their own.
class FuzzWorker {
 public:
  // An idle worker (a new one when none is); Release gives it back.
  static FuzzWorker& Acquire() {
    Pool& pool = ThePool();
    std::lock_guard lock(pool.m);
    if (pool.idle.empty()) return *new FuzzWorker;  // kept to the process's end
    FuzzWorker* w = pool.idle.back();
    pool.idle.pop_back();
    return *w;
  }
  // Waits for the worker's job to end, then makes it idle again.
  static void Release(FuzzWorker& w) {
    w.Wait();
    Pool& pool = ThePool();
    std::lock_guard lock(pool.m);
    pool.idle.push_back(&w);
  }
  void Run(std::function<void()> job) {
    std::lock_guard lock(m_m);
    m_job = std::move(job);
    m_busy = true;
    m_cv.notify_all();
  }

 private:
  struct Pool {
    std::mutex m;
    std::vector<FuzzWorker*> idle;
  };
  static Pool& ThePool() {
    static Pool* pool = new Pool;
    return *pool;
  }
  FuzzWorker() {
    std::thread([this] { Loop(); }).detach();
  }
  void Wait() {
    std::unique_lock lock(m_m);
    m_cv.wait(lock, [this] { return !m_busy; });
  }
  void Loop() {
    std::unique_lock lock(m_m);
    for (;;) {
      m_cv.wait(lock, [this] { return static_cast<bool>(m_job); });
      std::function<void()> job = std::move(m_job);
      m_job = nullptr;
      lock.unlock();
      job();
      lock.lock();
      m_busy = false;
      m_cv.notify_all();
    }
  }

  std::mutex m_m;
  std::condition_variable m_cv;
  std::function<void()> m_job;
  bool m_busy = false;
};

// The peer answers every command with the next answer except PASV, which
// always points at the peer's own data listener (the client never connects
// elsewhere). An answer to "SITE RPCP" has the number after its "Port:"
// replaced by the peer's own RPC listener, which answers whatever arrives on
// it with the next answer. After an answer to a transfer command that starts
// with '1', the data connection carries the next answer (a download or a
// listing) or is read to its end (an upload), and the answer after that is
// sent as the transfer's end; after any other answer a data connection the
// client opened is closed unused. An empty answer sends nothing. A client
// that waits for an answer the script does not give (after an empty or
// unfinished one, or a second answer to one command) is reset at once, which
// it reads as its receive failing, as at its time-out. Once the last answer
// is sent the peer ends every connection (the client reads the end at once
// instead of waiting for more) and closes the ones the client opens after
// that as soon as it accepts them.
class FuzzFtpPeer {
 public:
  explicit FuzzFtpPeer(std::vector<std::string> answers)
      : m_answers(std::move(answers)),
        m_listen(m_listener.Fd()),
        m_data(m_dataListener.Fd()),
        m_rpc(m_rpcListener.Fd()),
        m_port(m_listener.Port()),
        m_dataPort(m_dataListener.Port()),
        m_rpcPort(m_rpcListener.Port()) {
    m_control = &FuzzWorker::Acquire();
    m_control->Run([this] { Serve(); });
  }
  ~FuzzFtpPeer() {
    m_stop.Raise();
    FuzzWorker::Release(*m_control);
    if (m_rpcWorker) FuzzWorker::Release(*m_rpcWorker);
  }
  FuzzFtpPeer(const FuzzFtpPeer&) = delete;
  FuzzFtpPeer& operator=(const FuzzFtpPeer&) = delete;
  uint16_t Port() const { return m_port; }

 private:
  bool Next(std::string& answer) {
    std::lock_guard lock(m_mutex);
    if (m_next >= m_answers.size()) return false;
    answer = m_answers[m_next++];
    return true;
  }
  bool Done() {
    std::lock_guard lock(m_mutex);
    return m_next >= m_answers.size();
  }

  // The control and RPC connections open now: once the script is spent their
  // sending sides are ended, whichever thread spent it. A connection leaves
  // the list before it is closed, under the lock that ends it.
  void Open(int c) {
    std::lock_guard lock(m_mutex);
    m_open.push_back(c);
    if (m_next >= m_answers.size()) ::shutdown(c, SHUT_WR);
  }
  void Close(int c) {
    {
      std::lock_guard lock(m_mutex);
      std::erase(m_open, c);
    }
    ::close(c);
  }
  void EndIfSpent() {
    std::lock_guard lock(m_mutex);
    if (m_next < m_answers.size()) return;
    for (int c : m_open) ::shutdown(c, SHUT_WR);
  }

  bool Answer(int c, const std::string& answer) {
    if (!FuzzSendAll(c, answer)) return false;
    EndIfSpent();
    return true;
  }

  // One command line from the client, without its line end. A client that
  // waits for an answer the script did not give is reset; one silent for
  // kCommandWait is left.
  static constexpr int kCommandWait = 500;
  bool ReadLine(int fd, FuzzClientEnd& end, std::string& pending, std::string& line) {
    for (;;) {
      const size_t lf = pending.find('\n');
      if (lf != std::string::npos) {
        line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (pending.size() > 4096) return false;
      const FuzzWait w = FuzzAwait(fd, end, m_stop, kCommandWait);
      // (A client told the end since is not waiting.)
      if (w == FuzzWait::ClientWaiting && !Done()) FuzzResetOnClose(fd);
      if (w != FuzzWait::Ready) return false;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
  }

  // The data connection of one transfer.
  void Transfer(bool upload) {
    if (!FuzzReadable(m_data, m_stop, 300)) return;
    const int d = FuzzAccept(m_data);
    if (d < 0) return;
    if (upload) {
      FuzzDrain(d, m_stop);
    } else {
      std::string bytes;
      if (Next(bytes)) FuzzSendAll(d, bytes);
    }
    ::close(d);
    EndIfSpent();
  }

  // Data connections the client opened for a transfer the answer did not
  // start.
  void CloseUnusedData() {
    while (FuzzPending(m_data)) {
      const int d = FuzzAccept(m_data);
      if (d < 0) return;
      ::close(d);
    }
  }

  // Accepts the connections of LISTEN until the run ends, each served by
  // SERVE while answers are left and closed at once after that.
  template <typename Serve>
  void Accept(int listen, Serve serve) {
    while (FuzzReadable(listen, m_stop, -1)) {
      const int c = FuzzAccept(listen);
      if (c < 0) return;
      Open(c);
      if (!Done()) serve(c);
      Close(c);
    }
  }

  void Serve() {
    Accept(m_listen, [this](int c) {
      Converse(c);
      // A client that went silent is left at once; one that was told the end
      // is given until it closes C or opens its next connection.
      if (!Done()) return;
      EndIfSpent();
      pollfd p[3] = {{c, POLLIN, 0}, {m_listen, POLLIN, 0}, {m_stop.Fd(), POLLIN, 0}};
      char buf[4096];
      while (::poll(p, 3, 2000) > 0 && p[0].revents != 0 && p[1].revents == 0 && p[2].revents == 0 &&
             ::recv(c, buf, sizeof buf, 0) > 0) {
      }
    });
  }

  void ServeRpc() {
    Accept(m_rpc, [this](int c) {
      FuzzClientEnd end(c);
      std::string answer;
      char buf[4096];
      for (;;) {
        const FuzzWait w = FuzzAwait(c, end, m_stop, kCommandWait);
        if (w == FuzzWait::ClientWaiting) FuzzResetOnClose(c);
        if (w != FuzzWait::Ready || ::recv(c, buf, sizeof buf, 0) <= 0) return;
        if (!Next(answer) || !Answer(c, answer) || Done()) break;
      }
      EndIfSpent();
      FuzzDrain(c, m_stop);
    });
  }

  // Called by the control thread only; the RPC listener is served from the
  // first answer that names it (most runs never get that far).
  void PointAtRpc(std::string& answer) {
    const size_t at = answer.find("Port:");
    if (at == std::string::npos) return;
    if (!m_rpcWorker) {
      m_rpcWorker = &FuzzWorker::Acquire();
      m_rpcWorker->Run([this] { ServeRpc(); });
    }
    size_t end = at + 5;
    while (end < answer.size() && (answer[end] == ' ' || std::isdigit(static_cast<unsigned char>(answer[end])))) ++end;
    answer.replace(at + 5, end - at - 5, std::to_string(m_rpcPort));
  }

  void Converse(int c) {
    FuzzClientEnd end(c);
    std::string answer, pending, line;
    if (!Next(answer) || !Answer(c, answer) || Done()) return;
    while (ReadLine(c, end, pending, line)) {
      // QVN_FTP_FUZZ_TRACE=1 shows the conversation (for writing seeds).
      if (std::getenv("QVN_FTP_FUZZ_TRACE")) std::fprintf(stderr, "<- %s\n", line.c_str());
      std::string verb = line.substr(0, line.find(' '));
      for (char& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (verb == "PASV") {
        const std::string reply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(m_dataPort >> 8) + "," +
                                  std::to_string(m_dataPort & 0xFF) + ")\r\n";
        if (!FuzzSendAll(c, reply)) return;
        continue;
      }
      if (!Next(answer)) return;
      if (verb == "SITE" && line.size() >= 9 && line.compare(5, 4, "RPCP") == 0) PointAtRpc(answer);
      const bool transfer = verb == "RETR" || verb == "LIST" || verb == "NLST" || verb == "STOR" || verb == "APPE";
      const bool starts = transfer && !answer.empty() && answer[0] == '1';
      if (transfer && !starts) CloseUnusedData();
      if (!Answer(c, answer)) return;
      if (starts) {
        Transfer(verb == "STOR" || verb == "APPE");
        if (!Next(answer) || !Answer(c, answer)) return;
      }
      if (Done()) return;
    }
  }

  std::vector<std::string> m_answers;
  size_t m_next = 0;
  std::mutex m_mutex;
  std::vector<int> m_open;
  FuzzLoopbackListener m_listener, m_dataListener, m_rpcListener;
  const int m_listen, m_data, m_rpc;
  const uint16_t m_port, m_dataPort, m_rpcPort;
  FuzzStopSignal m_stop;
  FuzzWorker* m_control = nullptr;
  FuzzWorker* m_rpcWorker = nullptr;
};

}  // namespace qvn::testsupport

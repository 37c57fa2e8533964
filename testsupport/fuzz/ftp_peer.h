// A scripted FTP server on loopback for fuzz targets: answers each command
// with the next answer of a script taken from the fuzz input.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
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

// Waits for FD to be readable; false on time-out or when STOP is set (looked
// at every 2 ms, so that a peer stops at once when its run is over).
inline bool FuzzReadable(int fd, const std::atomic<bool>& stop, int ms) {
  for (int waited = 0; waited < ms && !stop; waited += 2) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 2);
    if (r > 0) return true;
    if (r < 0) return false;
  }
  return false;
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

// The answers of a script: DATA split at every SEPARATOR.
inline std::vector<std::string> FuzzSplitAnswers(const uint8_t* data, size_t size, uint8_t separator = 0x7F) {
  std::vector<std::string> answers(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == separator) {
      answers.emplace_back();
    } else {
      answers.back() += static_cast<char>(data[i]);
    }
  }
  return answers;
}

// The peer answers every command with the next answer except PASV, which
// always points at the peer's own data listener (the client never connects
// elsewhere). An answer to "SITE RPCP" has the number after its "Port:"
// replaced by the peer's own RPC listener, which answers whatever arrives on
// it with the next answer. After an answer to a transfer command that starts
// with '1', the data connection carries the next answer (a download or a
// listing) or is read to its end (an upload), and the answer after that is
// sent as the transfer's end. When the answers run out the peer closes the
// connection; it accepts reconnections until the client is done.
class FuzzFtpPeer {
 public:
  explicit FuzzFtpPeer(std::vector<std::string> answers) : m_answers(std::move(answers)) {
    m_listen = FuzzListenLoopback(m_port);
    m_data = FuzzListenLoopback(m_dataPort);
    m_rpc = FuzzListenLoopback(m_rpcPort);
    m_thread = std::thread([this] { Serve(); });
    m_rpcThread = std::thread([this] { ServeRpc(); });
  }
  ~FuzzFtpPeer() {
    m_stop = true;
    m_thread.join();
    m_rpcThread.join();
    ::close(m_listen);
    ::close(m_data);
    ::close(m_rpc);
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

  // One command line from the client, without its line end.
  bool ReadLine(int fd, std::string& pending, std::string& line) {
    for (;;) {
      const size_t lf = pending.find('\n');
      if (lf != std::string::npos) {
        line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      if (pending.size() > 4096 || !FuzzReadable(fd, m_stop, 500)) return false;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
  }

  // The data connection of one transfer.
  void Transfer(bool upload) {
    if (!FuzzReadable(m_data, m_stop, 300)) return;
    const int d = ::accept4(m_data, nullptr, nullptr, SOCK_CLOEXEC);
    if (d < 0) return;
    if (upload) {
      char buf[4096];
      while (FuzzReadable(d, m_stop, 200) && ::recv(d, buf, sizeof buf, 0) > 0) {
      }
    } else {
      std::string bytes;
      if (Next(bytes)) FuzzSendAll(d, bytes);
    }
    ::close(d);
  }

  void Serve() {
    while (!m_stop && !Done()) {
      if (!FuzzReadable(m_listen, m_stop, 2000)) return;
      const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      Converse(c);
      ::close(c);
    }
  }

  void ServeRpc() {
    while (!m_stop && !Done()) {
      if (!FuzzReadable(m_rpc, m_stop, 200)) continue;
      const int c = ::accept4(m_rpc, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      std::string answer;
      char buf[4096];
      while (FuzzReadable(c, m_stop, 500) && ::recv(c, buf, sizeof buf, 0) > 0) {
        if (!Next(answer) || !FuzzSendAll(c, answer)) break;
      }
      ::close(c);
    }
  }

  void PointAtRpc(std::string& answer) const {
    const size_t at = answer.find("Port:");
    if (at == std::string::npos) return;
    size_t end = at + 5;
    while (end < answer.size() && (answer[end] == ' ' || std::isdigit(static_cast<unsigned char>(answer[end])))) ++end;
    answer.replace(at + 5, end - at - 5, std::to_string(m_rpcPort));
  }

  void Converse(int c) {
    std::string answer, pending, line;
    if (!Next(answer) || !FuzzSendAll(c, answer)) return;
    while (ReadLine(c, pending, line)) {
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
      if (!FuzzSendAll(c, answer)) return;
      const bool transfer = verb == "RETR" || verb == "LIST" || verb == "NLST" || verb == "STOR" || verb == "APPE";
      if (transfer && !answer.empty() && answer[0] == '1') {
        Transfer(verb == "STOR" || verb == "APPE");
        if (!Next(answer) || !FuzzSendAll(c, answer)) return;
      }
    }
  }

  std::vector<std::string> m_answers;
  size_t m_next = 0;
  std::mutex m_mutex;
  int m_listen = -1, m_data = -1, m_rpc = -1;
  uint16_t m_port = 0, m_dataPort = 0, m_rpcPort = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread, m_rpcThread;
};

}  // namespace qvn::testsupport

// A whole FTP conversation against a scripted peer on loopback: login
// (multi-line and odd replies), SIZE, REST and a download with its recovery
// after a broken transfer, a listing, and an Ovx clip opened for writing (the
// clip name the server's GNFN reply gives).
//
// Input: one byte of choices, then the server's answers in order, separated
// by 0x7F bytes, each sent as it is. The peer answers every command with the
// next answer except PASV, which always points at the peer's own data
// listener (the client never connects elsewhere). After an answer to a
// transfer command that starts with '1', the data connection carries the
// next answer (a download or a listing) or is read to its end (an upload),
// and the answer after that is sent as the transfer's end. When the answers
// run out the peer closes the connection; it accepts reconnections until the
// client is done.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ftp/VrkFtpClient.h"
#include "ftp/ovx/OvxFtpClient.h"

namespace {

using namespace std::chrono_literals;

class AlwaysEcho : public VrkFtpClient::IEchoProbe {
 public:
  VrkFtpClient::EchoResult Echo(const std::string&, size_t, std::chrono::milliseconds) override {
    VrkFtpClient::EchoResult r;
    r.replied = true;
    return r;
  }
};

int ListenLoopback(uint16_t& port) {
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

// Waits for FD to be readable; false on time-out or when STOP is set.
bool Readable(int fd, const std::atomic<bool>& stop, int ms) {
  for (int waited = 0; waited < ms && !stop; waited += 20) {
    pollfd p{fd, POLLIN, 0};
    const int r = ::poll(&p, 1, 20);
    if (r > 0) return true;
    if (r < 0) return false;
  }
  return false;
}

bool SendAll(int fd, const std::string& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
  }
  return true;
}

class Peer {
 public:
  explicit Peer(std::vector<std::string> answers) : m_answers(std::move(answers)) {
    m_listen = ListenLoopback(m_port);
    m_data = ListenLoopback(m_dataPort);
    m_thread = std::thread([this] { Serve(); });
  }
  ~Peer() {
    m_stop = true;
    m_thread.join();
    ::close(m_listen);
    ::close(m_data);
  }
  uint16_t Port() const { return m_port; }

 private:
  bool Next(std::string& answer) {
    if (m_next >= m_answers.size()) return false;
    answer = m_answers[m_next++];
    return true;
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
      if (pending.size() > 4096 || !Readable(fd, m_stop, 2000)) return false;
      char buf[512];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending.append(buf, static_cast<size_t>(n));
    }
  }

  // The data connection of one transfer.
  void Transfer(bool upload) {
    if (!Readable(m_data, m_stop, 1000)) return;
    const int d = ::accept4(m_data, nullptr, nullptr, SOCK_CLOEXEC);
    if (d < 0) return;
    if (upload) {
      char buf[4096];
      while (Readable(d, m_stop, 500) && ::recv(d, buf, sizeof buf, 0) > 0) {
      }
    } else {
      std::string bytes;
      if (Next(bytes)) SendAll(d, bytes);
    }
    ::close(d);
  }

  void Serve() {
    while (!m_stop && m_next < m_answers.size()) {
      if (!Readable(m_listen, m_stop, 2000)) return;
      const int c = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      Converse(c);
      ::close(c);
    }
  }

  void Converse(int c) {
    std::string answer, pending, line;
    if (!Next(answer) || !SendAll(c, answer)) return;
    while (ReadLine(c, pending, line)) {
      // QVN_FTP_FUZZ_TRACE=1 shows the conversation (for writing seeds).
      if (std::getenv("QVN_FTP_FUZZ_TRACE")) std::fprintf(stderr, "<- %s (answer %zu next)\n", line.c_str(), m_next);
      std::string verb = line.substr(0, line.find(' '));
      for (char& ch : verb) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (verb == "PASV") {
        const std::string reply = "227 Entering Passive Mode (127,0,0,1," + std::to_string(m_dataPort >> 8) + "," +
                                  std::to_string(m_dataPort & 0xFF) + ")\r\n";
        if (!SendAll(c, reply)) return;
        continue;
      }
      if (!Next(answer) || !SendAll(c, answer)) return;
      const bool transfer = verb == "RETR" || verb == "LIST" || verb == "NLST" || verb == "STOR" || verb == "APPE";
      if (transfer && !answer.empty() && answer[0] == '1') {
        Transfer(verb == "STOR" || verb == "APPE");
        if (!Next(answer) || !SendAll(c, answer)) return;
      }
    }
  }

  std::vector<std::string> m_answers;
  size_t m_next = 0;
  int m_listen = -1, m_data = -1;
  uint16_t m_port = 0, m_dataPort = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

FtpTimings ShortTimings() {
  FtpTimings t;
  // Short: an answer the script does not give is waited for on every run.
  t.controlTimeout = 40ms;
  t.connectTimeout = 100ms;
  t.dataTimeout = 40ms;
  t.dataHandOver = 100ms;
  t.sendThreadStop = 300ms;
  t.firstEcho = 1ms;
  t.secondEcho = 1ms;
  t.maxReopens = 2;
  return t;
}

template <typename Client>
void Prepare(Client& client, uint16_t port) {
  client.SetTimings(ShortTimings());
  client.SetEchoProbe(std::make_shared<AlwaysEcho>());
  if (client.AddFtpServer("user:secret@127.0.0.1:" + std::to_string(port)) != 0) std::abort();
}

void Download(uint16_t port, bool sizeFirst) {
  CVrkFtpClient client("fuzz");
  Prepare(client, port);
  const std::string url = "ftp://user:secret@127.0.0.1:" + std::to_string(port) + "/clips/a.bin";
  int64_t size = -1;
  if (sizeFirst && client.OpenFtp() == 0) client.FtpGetFileSize("/clips/a.bin", &size);
  if (client.FtpOpenFile(url, kFtpTransferRetrieve, sizeFirst ? 0 : 100, kFtpSeekRest) == 0) {
    char buffer[1024];
    for (int i = 0; i < 8; ++i) {
      uint32_t got = 0;
      if (client.FtpReadFile(buffer, sizeof buffer, &got) != 0 || got == 0) break;
      if (got > sizeof buffer) std::abort();
    }
    client.FtpCloseFile(false);
  }
  client.CloseFtp(true, false);
}

void Listing(uint16_t port) {
  CVrkFtpClient client("fuzz");
  Prepare(client, port);
  std::string text;
  if (client.OpenFtp() == 0) client.ListDirectory(text);
  client.CloseFtp(true, false);
}

void OvxClip(uint16_t port) {
  COvxFtpClient client("fuzz");
  Prepare(client, port);
  OvxFtpTimings t;
  t.keepAlivePeriod = 20ms;
  t.jumboPingWait = 1ms;
  t.rateTimerWait = 50ms;
  t.keepAliveStopDefault = 300ms;
  t.rpcTimeout = 40ms;
  t.rpcOnlinePause = 1ms;
  client.SetOvxTimings(t);
  const std::string address = "user:secret@127.0.0.1:" + std::to_string(port) + "\\clips\\110A_NEWS.MXF";
  if (client.OpenOvxClip(address, true) == 0) {
    std::string path;
    client.GetFullClipPath(path, false);
    if (client.OpenClipFile(kFtpTransferStore, 0) == 0) {
      const char bytes[64] = {};
      client.WriteOvxData(bytes, sizeof bytes);
      client.CloseClip(false);
    }
  }
  client.CloseFtp(true, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 8192) return 0;
  const uint8_t choices = data[0];
  std::vector<std::string> answers(1);
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0x7F) {
      answers.emplace_back();
    } else {
      answers.back() += static_cast<char>(data[i]);
    }
  }
  if (answers.size() > 64) return 0;
  CVrkFtpClient::SetRecoveryEnabled((choices & 1) != 0);
  CVrkFtpClient::SetPassiveMode(true);
  Peer peer(std::move(answers));
  switch ((choices >> 1) % 4) {
    case 0: Download(peer.Port(), false); break;
    case 1: Download(peer.Port(), true); break;
    case 2: Listing(peer.Port()); break;
    default: OvxClip(peer.Port()); break;
  }
  return 0;
}

// Request bytes arriving in pieces, with pauses between them, on a real
// loopback connection to the job service host, whose accept thread reads
// each request under its head deadline and body floor rate before a worker
// takes it. Each connection must be answered or closed within its
// deadlines, every answer must be HTTP, and a whole request sent right after
// must still be answered: no input wedges the host or keeps a worker.
//
// Input: pieces of [length][pause in ms][length bytes]; the first byte's
// low bit half-closes the connection after the last piece.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "services/JobServer.h"
#include "services/OvxGbSOAPMessagesHandler.h"
#include "services/WebService.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kHeadDeadline = 150ms;
constexpr auto kReceiveTimeout = 200ms;
constexpr uint32_t kFloorRate = 64 * 1024;
constexpr auto kMostPause = 400ms;  // of all pauses of one input

class EchoService : public jobsv2::WebService<COvxGbSOAPMessagesHandler, vrk::JobServer> {
 public:
  explicit EchoService(jobsv2::ServiceHostOptions options) : WebService(0, "fuzz.arrival", options) {}
  int Transfer(job::_qvnservices__Transfer*, job::_qvnservices__TransferResponse*) override { return 0; }
};

jobsv2::ServiceHostOptions Options() {
  jobsv2::ServiceHostOptions o;
  o.acceptTimeout = 100ms;
  o.receiveTimeout = kReceiveTimeout;
  o.sendTimeout = 1000ms;
  o.headDeadline = kHeadDeadline;
  o.bodyFloorRate = kFloorRate;
  o.maxRequestBytes = 16 * 1024;
  o.maxHeldBytes = 1;  // the least: one request of the largest size
  o.workerCount = 2;
  return o;
}

EchoService& Service() {
  static EchoService* service = [] {
    auto* s = new EchoService(Options());
    s->StartService();
    if (!s->IsRunning()) std::abort();
    vrk::JobServer::SetCurrentHandler(s);
    return s;
  }();
  return *service;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads what the server sends until it closes; false when it is still open at END.
bool ReadToClose(int fd, Clock::time_point end, std::string& answer) {
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return true;
    if (answer.size() < 65536) answer.append(buffer, static_cast<size_t>(n));
  }
}

const std::string kIsServed =
    "POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: text/xml\r\n"
    "Content-Length: 5\r\n\r\n<a/> ";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int port = Service().GetServer()->Port();
  if (size == 0) return 0;
  const bool halfClose = (data[0] & 1) != 0;
  const int fd = Connect(port);
  if (fd < 0) return 0;
  size_t sent = 0;
  auto paused = Clock::duration::zero();
  for (size_t at = 1; at + 2 <= size;) {
    const size_t length = data[at];
    const auto pause = std::chrono::milliseconds(data[at + 1]);
    at += 2;
    const size_t piece = std::min(length, size - at);
    if (piece > 0 && send(fd, data + at, piece, MSG_NOSIGNAL) != static_cast<ssize_t>(piece)) break;
    sent += piece;
    at += piece;
    if (paused + pause <= kMostPause) {
      std::this_thread::sleep_for(pause);
      paused += pause;
    }
  }
  const auto lastByte = Clock::now();
  if (halfClose) shutdown(fd, SHUT_WR);
  // Its deadlines from the last byte at the latest: the head's, the body's
  // at the floor rate, a receive time-out, and room for a busy machine.
  const auto bound = lastByte + kHeadDeadline + kReceiveTimeout + std::chrono::milliseconds(sent * 1000 / kFloorRate) +
                     3s;
  std::string answer;
  if (!ReadToClose(fd, bound, answer)) {
    close(fd);
    std::abort();  // a connection held past its deadlines
  }
  close(fd);
  if (!answer.empty() && answer.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  // The host still serves a whole request at once.
  const int next = Connect(port);
  if (next < 0) std::abort();
  if (send(next, kIsServed.data(), kIsServed.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kIsServed.size())) std::abort();
  std::string served;
  if (!ReadToClose(next, Clock::now() + 5s, served) || served.rfind("HTTP/1.1 ", 0) != 0) std::abort();
  close(next);
  return 0;
}

// Clients that send their request heads one byte a second hold none of the
// services' workers: beside 60 of them on each service (more than a pool's
// 50 workers), an IsAlive and a Transfer from a normal client are answered at
// once, and each slow connection is answered 408 and closed at the head
// deadline. A declared length above "SOAP Max Request Bytes" is refused at
// the head, whatever the request line, and the services go on answering.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Not the default (5 s): the setting is what closes them.
constexpr auto kHeadDeadline = 6000ms;
constexpr int kSlowPerService = 60;

ProgramOptions WithHeadDeadline() {
  ProgramOptions o;
  o.settings.emplace_back("SOAP Head Deadline", static_cast<uint32_t>(kHeadDeadline.count()));
  return o;
}

class SlowClientsCase : public E2eCase {
 protected:
  SlowClientsCase() : E2eCase(WithHeadDeadline()) {}
};

const std::string kIsAlive =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:c=\"http://www.vrksystems.example/XMLSchema/QvnConfig/\"><e:Body><c:IsAlive/></e:Body></e:Envelope>";

int Connect(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A client sending its request head one byte a second.
struct SlowClient {
  int fd = -1;
  std::string head;
  size_t sent = 0;
  Clock::time_point connected;
  Clock::time_point closed;
  std::string answer;
  bool open = true;
};

// Runs the slow clients on their own thread: once a second each reads what
// the server sent and sends its next byte, until the server has closed every
// connection (or a minute has passed).
class SlowClients {
 public:
  SlowClients(const std::vector<std::pair<uint16_t, std::string>>& targets, int each) {
    for (const auto& [port, path] : targets) {
      for (int i = 0; i < each; ++i) {
        SlowClient c;
        c.fd = Connect(port);
        c.connected = Clock::now();
        c.head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
                 "Content-Length: 100\r\n\r\n";
        m_clients.push_back(c);
      }
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~SlowClients() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (auto& c : m_clients)
      if (c.fd >= 0) ::close(c.fd);
  }
  // Rounds of one byte each sent so far.
  int Rounds() const { return m_rounds; }
  int Closed() const { return m_closed; }
  // Waits for the thread's end (every connection closed, or its minute).
  const std::vector<SlowClient>& Finish() {
    if (m_thread.joinable()) m_thread.join();
    return m_clients;
  }

 private:
  void Run() {
    const auto end = Clock::now() + 60s;
    while (!m_stop && m_closed < static_cast<int>(m_clients.size()) && Clock::now() < end) {
      for (auto& c : m_clients) {
        if (!c.open) continue;
        if (c.fd < 0) {
          c.open = false;
          ++m_closed;
          continue;
        }
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) c.answer.append(buf, static_cast<size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
          c.open = false;
          c.closed = Clock::now();
          ++m_closed;
        } else if (c.answer.empty() && c.sent < c.head.size()) {
          if (::send(c.fd, c.head.data() + c.sent, 1, MSG_NOSIGNAL) == 1) ++c.sent;
        } else if (!c.answer.empty()) {
          ::shutdown(c.fd, SHUT_WR);  // answered: the server may close
        }
      }
      ++m_rounds;
      // A byte a second; an answer is looked for ten times a second.
      for (int i = 0; i < 10 && !m_stop && !AnyReadable(); ++i) std::this_thread::sleep_for(100ms);
    }
  }
  bool AnyReadable() {
    std::vector<pollfd> p;
    for (const auto& c : m_clients)
      if (c.open && c.fd >= 0) p.push_back({c.fd, POLLIN, 0});
    return !p.empty() && ::poll(p.data(), p.size(), 0) > 0;
  }

  std::vector<SlowClient> m_clients;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_rounds{0};
  std::atomic<int> m_closed{0};
  std::thread m_thread;
};

TEST_F(SlowClientsCase, SlowHeadsHoldNoWorkerAndAreClosedAtTheHeadDeadline) {
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  SlowClients slow({{program.ConfigPort(), "/Services/Morvic/ConfigServer"},
                    {program.JobPort(), "/Services/Morvic/JobServer"}},
                   kSlowPerService);
  // Each slow client has sent a few bytes: the server holds every connection.
  for (const auto end = Clock::now() + 30s; slow.Rounds() < 2 && Clock::now() < end;)
    std::this_thread::sleep_for(50ms);
  ASSERT_GE(slow.Rounds(), 2);

  const auto start = Clock::now();
  const SoapReply alive = program.PostConfig(kIsAlive);
  const auto aliveTook = Clock::now() - start;
  EXPECT_EQ(alive.httpStatus, 200) << alive.body;
  EXPECT_NE(alive.body.find("IsAliveResult>true<"), std::string::npos) << alive.body;
  const auto transferStart = Clock::now();
  const int64_t id = NextId();
  const SoapReply transfer = program.PostJob(TransferEnvelope(
      id, Source::File(Windows(source)), {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "beside")}));
  const auto transferTook = Clock::now() - transferStart;
  EXPECT_EQ(transfer.httpStatus, 200) << transfer.body;
  EXPECT_FALSE(transfer.IsFault()) << transfer.body;
  // Served while the slow connections were still open: none of them had to
  // give its worker up first.
  EXPECT_EQ(slow.Closed(), 0);
  EXPECT_LT(aliveTook, kHeadDeadline + 1s);
  EXPECT_LT(transferTook, kHeadDeadline + 1s);

  const auto& clients = slow.Finish();
  for (const auto& c : clients) {
    ASSERT_GE(c.fd, 0);
    EXPECT_FALSE(c.open) << "a slow connection is still open after a minute";
    EXPECT_EQ(c.answer.rfind("HTTP/1.1 408 ", 0), 0u) << c.answer;
    EXPECT_LT(c.sent, c.head.size());
    // Closed at the deadline (counted by the server from its accept, after
    // the client's connect), with a generous margin for a busy machine.
    if (!c.open) {
      EXPECT_GE(c.closed - c.connected, kHeadDeadline);
      EXPECT_LT(c.closed - c.connected, kHeadDeadline + 10s);
    }
  }
  EXPECT_EQ(program.PostConfig(kIsAlive).httpStatus, 200);
  EXPECT_TRUE(program.Running());
  const auto outcome = WaitForJob(program, id);
  ASSERT_TRUE(outcome.has_value()) << Report();
  EXPECT_TRUE(outcome->Done()) << Report();
}

// What the services answer to RAW, the connection kept open: up to the end
// of the answer's envelope, or the server's close.
std::string Exchange(uint16_t port, const std::string& raw) {
  const int fd = Connect(port);
  std::string answer;
  if (fd >= 0 && ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(raw.size())) {
    char buf[4096];
    for (const auto end = Clock::now() + 30s;
         Clock::now() < end && answer.find("</SOAP-ENV:Envelope>") == std::string::npos;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 1000) == 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
    }
  }
  if (fd >= 0) ::close(fd);
  return answer;
}

TEST_F(SlowClientsCase, DeclaredLengthsAboveTheLimitAreRefusedAtTheHead) {
  const std::string heads[] = {
      "C 486\nContent-Length: 200333333333333333\n",
      "C 486\nContent-Length: 4294967296\n",
      "POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 67108865\r\n\r\n",
  };
  for (const uint16_t port : {program.ConfigPort(), program.JobPort()}) {
    for (const std::string& head : heads) {
      SCOPED_TRACE(std::to_string(port) + ": " + head);
      const std::string answer = Exchange(port, head);
      // A fault naming the limit, not the head deadline's 408.
      EXPECT_EQ(answer.rfind("HTTP/1.1 500 ", 0), 0u) << answer;
      EXPECT_NE(answer.find("SOAP-ENV:Client"), std::string::npos) << answer;
      EXPECT_NE(answer.find("exceeds the limit of 67108864 bytes"), std::string::npos) << answer;
      ASSERT_TRUE(program.Running()) << program.ConsoleText();
    }
  }
  const SoapReply alive = program.PostConfig(kIsAlive);
  EXPECT_EQ(alive.httpStatus, 200) << alive.body;
  EXPECT_NE(alive.body.find("IsAliveResult>true<"), std::string::npos) << alive.body;
}

}  // namespace

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "services/tests/ServiceFixture.h"

namespace {

using namespace svc_test;
using namespace std::chrono_literals;

// Five ports base + 50 * i on 127.0.0.1, held by sockets of the test from
// the search to the end. The base is the kernel's choice. Each port is bound
// without address sharing (so the bind fails when anything else holds it),
// then marked as shared: the service's server, which binds sharing
// addresses, may then bind and listen on a held port as long as the test's
// socket does not listen, while the kernel never hands a held port to
// another socket (its own choices skip bound ports) and another search's
// exclusive bind still fails on it. Take(i) makes port i taken (listening);
// the others stay free for the service with no moment where they are not held.
class RetryPorts {
 public:
  RetryPorts() {
    for (int tries = 0; tries < 1000 && m_fds.empty(); ++tries) {
      const int first = Hold(0);
      if (first < 0) continue;
      m_fds.push_back(first);
      const int base = BoundPort(first);
      for (int i = 1; i < 5 && !m_fds.empty(); ++i) {
        const int fd = base > 0 && base <= 65535 - 200 ? Hold(base + 50 * i) : -1;
        if (fd < 0)
          Release();
        else
          m_fds.push_back(fd);
      }
      if (!m_fds.empty()) m_base = base;
    }
  }
  RetryPorts(const RetryPorts&) = delete;
  RetryPorts& operator=(const RetryPorts&) = delete;
  ~RetryPorts() { Release(); }

  int Base() const { return m_base; }  // -1 when no five ports were free
  // Listens on port i: the service cannot bind it any more.
  bool Take(int i) { return Held(i) && listen(m_fds[static_cast<size_t>(i)], 1) == 0; }

 private:
  bool Held(int i) const { return i >= 0 && i < static_cast<int>(m_fds.size()) && m_fds[static_cast<size_t>(i)] >= 0; }
  // Port 0 lets the kernel choose.
  static int Hold(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
      if (fd >= 0) close(fd);
      return -1;
    }
    return fd;
  }
  static int BoundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) return -1;
    return ntohs(a.sin_port);
  }
  void Release() {
    for (int fd : m_fds)
      if (fd >= 0) close(fd);
    m_fds.clear();
  }

  int m_base = -1;
  std::vector<int> m_fds;
};

int Connect(const char* address, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendRequest(int fd, const std::string& body) {
  std::string req = "POST /Services/Morvic/ConfigServer HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                    "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
  ASSERT_EQ(send(fd, req.data(), req.size(), MSG_NOSIGNAL), static_cast<ssize_t>(req.size()));
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

// One answer, read to the end of its Content-Length; empty when the
// connection ends first.
std::string ReadAnswer(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const size_t headEnd = out.find("\r\n\r\n");
    if (headEnd != std::string::npos) {
      const size_t at = out.find("Content-Length: ");
      if (at == std::string::npos || at > headEnd) return {};
      const size_t total = headEnd + 4 + std::stoul(out.substr(at + 16));
      if (out.size() >= total) return out;
    }
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return {};
    out.append(buf, static_cast<size_t>(n));
  }
}

bool ConnectionEnds(int fd) {
  timeval tv{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char c;
  return recv(fd, &c, 1, 0) == 0;
}

template <class Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 2000 && !pred(); ++i) std::this_thread::sleep_for(5ms);
  return pred();
}

TEST(ServiceHost, RetriesOnHigherPortsAndLogsWithTheOriginalPort) {
  RetryPorts ports;
  const int base = ports.Base();
  ASSERT_GT(base, 0);
  ASSERT_TRUE(ports.Take(0));
  ASSERT_TRUE(ports.Take(1));
  {
    SharedLogCapture log("quorvane.config");
    RecordingConfigService service(base, FastOptions());
    service.StartService();
    EXPECT_TRUE(service.IsRunning());
    EXPECT_EQ(service.Port(), base + 100);
    EXPECT_EQ(service.statusChanges, 1);
    const std::string prefix = "Webserver original port " + std::to_string(base) + " : ";
    std::vector<std::string> starts, errors, started;
    for (const auto& l : log.Lines()) {
      EXPECT_EQ(l.rfind(prefix, 0), 0u) << l;
      if (l.find("StartService on port ") != std::string::npos) starts.push_back(l);
      if (l.find(" started error : ") != std::string::npos) errors.push_back(l);
      if (l.size() > 8 && l.compare(l.size() - 8, 8, " started") == 0) started.push_back(l);
    }
    ASSERT_EQ(starts.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(starts[i], prefix + "StartService on port " + std::to_string(base + 50 * i));
    EXPECT_EQ(errors.size(), 2u);
    ASSERT_EQ(started.size(), 1u);
    char name[256] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    EXPECT_EQ(started[0], prefix + "Server http://" + name + ":" + std::to_string(base + 100) +
                              "/Services/Morvic/ConfigServer started");
    auto a = Post(base + 100, Envelope("<c:IsAlive/>"));
    EXPECT_EQ(a.http, 200);
  }
}

TEST(ServiceHost, AllFivePortsTakenLeavesItStopped) {
  RetryPorts ports;
  const int base = ports.Base();
  ASSERT_GT(base, 0);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ports.Take(i)) << i;
  RecordingConfigService service(base, FastOptions());
  service.StartService();
  EXPECT_FALSE(service.IsRunning());
  EXPECT_EQ(service.statusChanges, 1);
  EXPECT_EQ(service.Port(), base + 200);
}

TEST(ServiceHost, StopThenStartServesAgainOnLoopbackOnly) {
  LoadStatusTable();
  RecordingConfigService service(0, FastOptions());
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const int port = service.Port();

  // Bound to 127.0.0.1 only, and the listening socket is not inherited.
  int other = Connect("127.0.0.2", port);
  EXPECT_LT(other, 0);
  if (other >= 0) close(other);
  const int master = service.GetServer()->ListeningSocket();
  ASSERT_GE(master, 0);
  EXPECT_TRUE(fcntl(master, F_GETFD) & FD_CLOEXEC);

  service.StopService();
  EXPECT_FALSE(service.IsRunning());
  EXPECT_EQ(service.statusChanges, 2);
  service.StartService();  // waits for the old accept thread
  ASSERT_TRUE(service.IsRunning());
  EXPECT_EQ(service.Port(), port);
  EXPECT_EQ(Post(port, Envelope("<c:IsAlive/>")).http, 200);
}

TEST(ServiceHost, UnlistedPeerGetsForbiddenUnserved) {
  auto o = FastOptions();
  o.allowedClients = {"127.0.0.9"};
  SharedLogCapture log("quorvane.config");
  RecordingConfigService service(0, o);
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  auto a = Post(service.Port(), Envelope("<c:IsAlive/>"));
  EXPECT_EQ(a.http, 403);
  EXPECT_TRUE(service.Calls().empty());
  EXPECT_EQ(log.Count("refuses connection from 127.0.0.1"), 1u);
}

TEST(ServiceHost, IPv6PeersAreLoggedByTheirAddress) {
  auto o = FastOptions();
  o.bindAddress = "::1";
  SharedLogCapture log("quorvane.config");
  RecordingConfigService service(0, o);
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  auto a = Post(service.Port(), Envelope("<c:IsAlive/>"), "text/xml; charset=utf-8", "[::1]");
  EXPECT_EQ(a.http, 200) << a.body;
  EXPECT_EQ(log.Count(" accepts connection from ::1"), 1u);
}

TEST(ServiceHost, FiftyWorkersThenTheNextConnectionWaits) {
  RecordingConfigService service(0, FastOptions());
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const int port = service.Port();
  service.Block();
  std::vector<int> fds;
  for (int i = 0; i < 51; ++i) {
    int fd = Connect("127.0.0.1", port);
    ASSERT_GE(fd, 0);
    SendRequest(fd, Envelope("<c:IsAlive/>"));
    fds.push_back(fd);
  }
  ASSERT_TRUE(service.AwaitWaiting(50));
  std::this_thread::sleep_for(300ms);  // the 51st stays in the backlog meanwhile
  EXPECT_EQ(service.Calls().size(), 50u);
  EXPECT_EQ(service.GetServer()->StartedWorkers(), 50);
  service.Unblock();
  for (int fd : fds) {
    const std::string answer = ReadAll(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer.substr(0, 200);
  }
  EXPECT_EQ(service.Calls().size(), 51u);
  EXPECT_EQ(service.GetServer()->StartedWorkers(), 50);  // the 51st reused a worker
}

TEST(ServiceHost, RequestInProgressIsAnsweredAcrossAStop) {
  RecordingConfigService service(0, FastOptions());
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  service.Block();
  int fd = Connect("127.0.0.1", service.Port());
  ASSERT_GE(fd, 0);
  SendRequest(fd, Envelope("<c:IsAlive/>"));
  ASSERT_TRUE(service.AwaitWaiting(1));
  service.StopService();
  EXPECT_FALSE(service.IsRunning());
  service.Unblock();
  const std::string answer = ReadAll(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
  EXPECT_NE(answer.find("<config:IsAliveResult>true</config:IsAliveResult>"), std::string::npos);
}

TEST(ServiceHost, OversizedAndDeepRequestsGetSenderFaults) {
  LoadStatusTable();
  RecordingConfigService service(0, FastOptions());
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const int port = service.Port();

  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<d>";
  for (int i = 0; i < 10000; ++i) deep += "</d>";
  auto d = Post(port, Envelope("<c:IsAlive>" + deep + "</c:IsAlive>"));
  EXPECT_EQ(d.http, 500);
  EXPECT_NE(d.body.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << d.body;
  EXPECT_NE(d.body.find("128"), std::string::npos) << d.body;

  const std::string pad(65u * 1024 * 1024, ' ');
  auto b = Post(port, Envelope("<c:IsAlive/>" + pad));
  EXPECT_EQ(b.http, 500) << b.body.substr(0, 300);
  EXPECT_NE(b.body.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << b.body.substr(0, 600);
  EXPECT_NE(b.body.find("67108864"), std::string::npos) << b.body.substr(0, 600);
  EXPECT_TRUE(service.Calls().empty());
  EXPECT_EQ(Post(port, Envelope("<c:IsAlive/>")).http, 200);  // still serving
}

// Each request of a kept-alive connection is read and limited on its own:
// two that fit the request limit one by one but not together are both
// served, also when they come in one send.
TEST(ServiceHost, KeptAliveConnectionServesItsRequestsInTurn) {
  const std::string body = Envelope("<c:IsAlive/>");
  auto o = FastOptions();
  o.maxRequestBytes = body.size() + 16;
  SharedLogCapture log("quorvane.config");
  RecordingConfigService service(0, o);
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const int fd = Connect("127.0.0.1", service.Port());
  ASSERT_GE(fd, 0);
  const auto expectServed = [](const std::string& answer) {
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    EXPECT_NE(answer.find("<config:IsAliveResult>true</config:IsAliveResult>"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("Connection: close"), std::string::npos) << answer;
  };
  for (int i = 0; i < 3; ++i) {
    SendRequest(fd, body);
    expectServed(ReadAnswer(fd));
  }
  const std::string request = "POST /Services/Morvic/ConfigServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                              "text/xml; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body;
  const std::string twice = request + request;
  ASSERT_EQ(send(fd, twice.data(), twice.size(), MSG_NOSIGNAL), static_cast<ssize_t>(twice.size()));
  // The answers may come in one read: the second is what follows the first.
  std::string both;
  char buf[8192];
  while (both.find("</SOAP-ENV:Envelope>") == both.rfind("</SOAP-ENV:Envelope>")) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << both;
    both.append(buf, static_cast<size_t>(n));
  }
  const size_t second = both.find("HTTP/1.1", 1);
  ASSERT_NE(second, std::string::npos) << both;
  expectServed(both.substr(0, second));
  expectServed(both.substr(second));

  close(fd);  // between requests: the connection ends well
  // Between requests the connection waits on the accept side unless its
  // next request is already there, so it is handed to a worker once per
  // request at most, however the client's requests and the workers meet.
  // (A serve's line is written as it ends.)
  ASSERT_TRUE(WaitFor([&] { return log.Count("process_pool_request soap_serve") >= 1; }));
  EXPECT_LE(log.Count("process_pool_request soap_serve"), 5u);
  EXPECT_EQ(log.Count("process_pool_request soap_serve failed"), 0u);
  EXPECT_EQ(log.Count(" accepts connection from "), 1u);
  EXPECT_EQ(service.Calls().size(), 5u);
}

TEST(ServiceHost, ConnectionCloseOrTheHostOptionEndsTheConnectionAfterItsAnswer) {
  for (const bool keepAlive : {true, false}) {
    SCOPED_TRACE(keepAlive);
    auto o = FastOptions();
    o.keepAlive = keepAlive;
    RecordingConfigService service(0, o);
    service.StartService();
    ASSERT_TRUE(service.IsRunning());
    const int fd = Connect("127.0.0.1", service.Port());
    ASSERT_GE(fd, 0);
    const std::string body = Envelope("<c:IsAlive/>");
    const std::string request = std::string("POST /Services/Morvic/ConfigServer HTTP/1.1\r\nHost: 127.0.0.1\r\n") +
                                (keepAlive ? "Connection: close\r\n" : "") +
                                "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    const std::string answer = ReadAnswer(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    EXPECT_TRUE(ConnectionEnds(fd));
    close(fd);
  }
}

// An idle kept-alive connection does not hold a stop for its receive time-out.
TEST(ServiceHost, StopEndsAnIdleKeptAliveConnection) {
  auto o = FastOptions();
  o.receiveTimeout = std::chrono::milliseconds(120000);
  RecordingConfigService service(0, o);
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const int fd = Connect("127.0.0.1", service.Port());
  ASSERT_GE(fd, 0);
  SendRequest(fd, Envelope("<c:IsAlive/>"));
  EXPECT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200 OK", 0), 0u);
  service.StopService();
  EXPECT_TRUE(ConnectionEnds(fd));
  close(fd);
  service.StartService();  // waits for the old accept thread and its workers
  EXPECT_TRUE(service.IsRunning());
}

// An idle kept-alive connection holds no worker: with a single worker, a
// new connection is served at once, and the idle one is served again when
// its next request comes.
TEST(ServiceHost, IdleKeptAliveConnectionHoldsNoWorker) {
  auto o = FastOptions();
  o.workerCount = 1;
  o.receiveTimeout = std::chrono::milliseconds(120000);
  RecordingConfigService service(0, o);
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const int idle = Connect("127.0.0.1", service.Port());
  ASSERT_GE(idle, 0);
  timeval tv{20, 0};
  setsockopt(idle, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  SendRequest(idle, Envelope("<c:IsAlive/>"));
  ASSERT_EQ(ReadAnswer(idle).rfind("HTTP/1.1 200 OK", 0), 0u);
  for (int i = 0; i < 2; ++i) {
    const int next = Connect("127.0.0.1", service.Port());
    ASSERT_GE(next, 0);
    setsockopt(next, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    SendRequest(next, Envelope("<c:IsAlive/>"));
    EXPECT_EQ(ReadAnswer(next).rfind("HTTP/1.1 200 OK", 0), 0u) << i;
    close(next);
  }
  SendRequest(idle, Envelope("<c:IsAlive/>"));
  EXPECT_EQ(ReadAnswer(idle).rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(service.Calls().size(), 4u);
  close(idle);
}

// Bytes sent one at a time every 50 ms (STEADY, then what the server sends
// read before each), until the server closes the connection or 20 s pass;
// what it answered.
std::string Trickle(int fd, const std::string& steady, const std::string& slow) {
  if (send(fd, steady.data(), steady.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(steady.size())) return {};
  std::string answer;
  size_t sent = 0;
  for (const auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) > 0) {
      char buf[4096];
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      answer.append(buf, static_cast<size_t>(n));
      continue;
    }
    // Answered: the server may close (it reads away what still comes).
    if (answer.find("\r\n\r\n") != std::string::npos && answer.rfind("HTTP/1.1 200", 0) != 0) {
      shutdown(fd, SHUT_WR);
    } else if (sent < slow.size() && send(fd, slow.data() + sent, 1, MSG_NOSIGNAL) == 1) {
      ++sent;
    }
  }
  close(fd);
  return answer;
}

std::string Head(size_t length) {
  return "POST /Services/Morvic/ConfigServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; "
         "charset=utf-8\r\nContent-Length: " +
         std::to_string(length) + "\r\n\r\n";
}

// Each request has a whole deadline besides the receive time-out of each
// read (here far longer than the test): its head within the head deadline,
// also the next one of a kept-alive connection, and its body at the floor
// rate.
TEST(ServiceHost, SlowRequestsAreEndedAtTheirDeadline) {
  LoadStatusTable();
  auto o = FastOptions();
  o.receiveTimeout = std::chrono::milliseconds(120000);
  o.headDeadline = std::chrono::milliseconds(300);
  o.bodyFloorRate = 1000;
  SharedLogCapture log("quorvane.config");
  RecordingConfigService service(0, o);
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const std::string body = Envelope("<c:IsAlive/>");
  const std::string request = Head(body.size()) + body;
  const struct {
    const char* label;
    std::string steady;
    std::string slow;
    std::string answer;  // its start
    std::string reason;
  } cases[] = {
      {"head", "POST /Services/Morvic/ConfigServer HTTP/1.1\r\n", std::string(400, 'x'), "HTTP/1.1 408 ", ""},
      {"next head of a kept-alive connection", request, Head(body.size()), "HTTP/1.1 200 ",
       "The request's head did not come whole within 300 ms"},
      {"body", Head(100000), std::string(400, ' '), "HTTP/1.1 500 ",
       "The request's body came slower than 1000 bytes a second ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const int fd = Connect("127.0.0.1", service.Port());
    ASSERT_GE(fd, 0);
    const std::string answer = Trickle(fd, c.steady, c.slow);
    EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;
    EXPECT_NE(answer.find(c.reason), std::string::npos) << answer;
    if (!c.reason.empty()) {
      EXPECT_NE(answer.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << answer;
    }
  }
  EXPECT_EQ(log.Count("its request's head did not come whole within 300 ms"), 1u);
  EXPECT_EQ(service.Calls().size(), 1u);  // the kept-alive connection's first request
  EXPECT_EQ(Post(service.Port(), body).http, 200);
}

// Connections whose requests are still coming, heads or bodies, hold no
// worker: with more than every worker's worth of them open, whole requests
// are served at once, and a kept-alive connection sending its next head
// gives its worker up.
TEST(ServiceHost, RequestsStillComingHoldNoWorker) {
  auto o = FastOptions();
  o.workerCount = 2;
  o.receiveTimeout = std::chrono::milliseconds(120000);
  o.headDeadline = std::chrono::milliseconds(120000);
  RecordingConfigService service(0, o);
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const std::string body = Envelope("<c:IsAlive/>");
  const std::string part = "POST /Services/Morvic/ConfigServer HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  std::vector<int> slow;
  const auto sendPart = [&](int fd) {
    EXPECT_EQ(send(fd, part.data(), part.size(), MSG_NOSIGNAL), static_cast<ssize_t>(part.size()));
    slow.push_back(fd);
  };
  for (int i = 0; i < 5; ++i) sendPart(Connect("127.0.0.1", service.Port()));
  // Three whose bodies are coming (part of one sent).
  const std::string bodyPart = Head(body.size()) + body.substr(0, body.size() / 2);
  for (int i = 0; i < 3; ++i) {
    const int fd = Connect("127.0.0.1", service.Port());
    ASSERT_GE(fd, 0);
    EXPECT_EQ(send(fd, bodyPart.data(), bodyPart.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bodyPart.size()));
    slow.push_back(fd);
  }
  // Two kept-alive connections, each sending part of its next head.
  for (int i = 0; i < 2; ++i) {
    const int fd = Connect("127.0.0.1", service.Port());
    SendRequest(fd, body);
    ASSERT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200 OK", 0), 0u);
    sendPart(fd);
  }
  for (int i = 0; i < 3; ++i) {
    const int fd = Connect("127.0.0.1", service.Port());
    ASSERT_GE(fd, 0);
    SendRequest(fd, body);
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    EXPECT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200 OK", 0), 0u) << i;
    close(fd);
  }
  EXPECT_EQ(service.Calls().size(), 5u);
  // The connections of the first heads and of the bodies are still open.
  for (size_t i = 0; i < 8; ++i) {
    pollfd p{slow[i], POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << i;
  }
  for (int fd : slow) close(fd);
}

// The bytes held for all connections together are bounded: beyond the
// bound, a body is not read on (its request not served) until room is
// made, here by the clients that hold the room going away.
TEST(ServiceHost, HeldBytesAreBoundedForAllConnectionsTogether) {
  LoadStatusTable();
  const std::string body = Envelope("<c:IsAlive/>");
  constexpr size_t kLength = 20000;
  for (const uint64_t bound : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(bound);
    auto o = FastOptions();
    o.receiveTimeout = std::chrono::milliseconds(120000);
    o.headDeadline = std::chrono::milliseconds(120000);
    o.maxRequestBytes = kLength;
    o.maxHeldBytes = bound;  // 1: one request of the largest size and a head (84 KiB)
    RecordingConfigService service(0, o);
    service.StartService();
    ASSERT_TRUE(service.IsRunning());
    // Six bodies of nearly 20,000 bytes each take the room.
    std::vector<int> holders;
    const std::string held = Head(kLength) + std::string(kLength - 10, ' ');
    for (int i = 0; i < 6; ++i) {
      const int fd = Connect("127.0.0.1", service.Port());
      ASSERT_GE(fd, 0);
      ASSERT_EQ(send(fd, held.data(), held.size(), MSG_NOSIGNAL), static_cast<ssize_t>(held.size()));
      holders.push_back(fd);
      // Read by the server before the next one (its answer would come at once).
      pollfd p{fd, POLLIN, 0};
      EXPECT_EQ(poll(&p, 1, 50), 0);
    }
    const int fd = Connect("127.0.0.1", service.Port());
    ASSERT_GE(fd, 0);
    const std::string head = Head(body.size());
    ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 100), 0);  // the head is read: the body comes after it
    ASSERT_EQ(send(fd, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
    timeval tv{20, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (bound != 0) {
      EXPECT_EQ(poll(&p, 1, 500), 0) << "served although the held bytes are at their bound";
      for (const int h : holders) close(h);
      holders.clear();
    }
    EXPECT_EQ(ReadAnswer(fd).rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_EQ(service.Calls().size(), 1u);
    close(fd);
    for (const int h : holders) close(h);
  }
}

// Whole requests wait for a worker with their deadline running: one that
// no worker takes in time is answered "unavailable" and closed.
TEST(ServiceHost, AWholeRequestNoWorkerTakesInTimeIsAnsweredUnavailable) {
  auto o = FastOptions();
  o.workerCount = 1;
  o.headDeadline = std::chrono::milliseconds(300);
  RecordingConfigService service(0, o);
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  service.Block();
  const int first = Connect("127.0.0.1", service.Port());
  ASSERT_GE(first, 0);
  SendRequest(first, Envelope("<c:IsAlive/>"));
  ASSERT_TRUE(service.AwaitWaiting(1));
  const int queued = Connect("127.0.0.1", service.Port());
  ASSERT_GE(queued, 0);
  SendRequest(queued, Envelope("<c:IsAlive/>"));
  timeval tv{20, 0};
  setsockopt(queued, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  const auto start = std::chrono::steady_clock::now();
  const std::string answer = ReadAll(queued);
  EXPECT_EQ(answer.rfind("HTTP/1.1 503 ", 0), 0u) << answer;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  service.Unblock();
  EXPECT_EQ(ReadAnswer(first).rfind("HTTP/1.1 200 OK", 0), 0u);
  close(first);
  EXPECT_EQ(service.Calls().size(), 1u);
  EXPECT_EQ(Post(service.Port(), Envelope("<c:IsAlive/>")).http, 200);
}

// A client that waits for the interim answer before it sends its body
// gets it while the request is still read before any worker takes it.
TEST(ServiceHost, AClientAskingToContinueGetsTheInterimAnswerBeforeItsBody) {
  RecordingConfigService service(0, FastOptions());
  service.StartService();
  ASSERT_TRUE(service.IsRunning());
  const std::string body = Envelope("<c:IsAlive/>");
  const std::string head = "POST /Services/Morvic/ConfigServer HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\n"
                           "Content-Type: text/xml; charset=utf-8\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  const int fd = Connect("127.0.0.1", service.Port());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 10000), 1) << "no interim answer";
  char buf[256];
  const ssize_t n = recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(n)).rfind("HTTP/1.1 100 Continue\r\n\r\n", 0), 0u);
  ASSERT_EQ(send(fd, body.data(), body.size(), MSG_NOSIGNAL), static_cast<ssize_t>(body.size()));
  std::string answer;
  for (ssize_t got; answer.find("</SOAP-ENV:Envelope>") == std::string::npos && (got = recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<size_t>(got));
  EXPECT_NE(answer.find("HTTP/1.1 200 OK"), std::string::npos) << answer;
  EXPECT_EQ(service.Calls().size(), 1u);
  close(fd);
}

}  // namespace

// Transfer requests per second through the job service host (the real
// Transfer operation, jobs handed to a recording submission) against a plain
// server of the engine over the same generated service class whose Transfer
// answers at once: an accept thread handing sockets to a small pool through
// a queue. Both over one kept-alive connection and over a new connection per
// request. The ratio counter is ours / plain in requests per second;
// host_ratio is the same for the host alone (its Transfer answering at once);
// time_ratio is ours / plain in time per request; time_vs_own_loop is ours /
// the engine's own serve loop (accept and serve on one thread) in time per
// request.
// Each is the median over the rounds, the three servers timed in turn in
// every round. Logging as installed by default (INFO), the request dump off.
// BM_TransferBesideWaves: the Transfers a second a normal client gets (a new
// connection per request, each given a second at most) from ours and from
// the engine's own serve loop, alone and beside a wave of 1,000 idle
// connections, 300 heads sent a byte a second or 60 bodies sent at 72,000
// bytes a second.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jobH.h"
#include "jobs/model/XStatus.h"
#include "services/JobServer.h"
#include "services/testdoubles/RecordingJobSubmission.h"
#include "services/OvxGbSOAPServer.h"
#include "services/WebService.h"
#include "testsupport/testsupport.h"

namespace {

const std::string kBody =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<env:Body><qs:Transfer xmlns:qs=\"http://www.vrksystems.example/XMLSchema/Quorvane/Services/\"><qs:job "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:qvn=\"http://www.vrksystems.example/XMLSchema/"
    "Quorvane/\" xmlns:entities=\"http://www.vrksystems.example/XMLSchema/Entities/\" xsi:type=\"qvn:TransferJob\">"
    "<CreationDateTime>2026-12-27T10:00:00Z</CreationDateTime><Agents><Agent xsi:type=\"entities:JobInitiator\">"
    "<Name>bench</Name><MachineName>m</MachineName></Agent></Agents><Source xsi:type=\"entities:MediaSources\"><Media "
    "xsi:type=\"entities:SourceMediaFile\" location=\"C:/media/in.mxf\"/></Source><Dests><Dest "
    "xsi:type=\"entities:DestFile\" path=\"C:/out\" filename=\"copy\"><Format xsi:type=\"entities:"
    "FormatFileWrapperProfile\"><VrkWrapper xsi:type=\"MXFOP1aWrapper\"/></Format></Dest></Dests></qs:job>"
    "<qs:jobId>0</qs:jobId><qs:maxRunningDestinations>1</qs:maxRunningDestinations><qs:maxTranscodingDestinations>1"
    "</qs:maxTranscodingDestinations></qs:Transfer></env:Body></env:Envelope>";

std::string Request(bool keepAlive) {
  return std::string("POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; "
                     "charset=utf-8\r\nConnection: ") +
         (keepAlive ? "keep-alive" : "close") + "\r\nContent-Length: " + std::to_string(kBody.size()) + "\r\n\r\n" +
         kBody;
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A client of one connection at a time: sends each request on the open
// connection (a new one when the server closed it) and reads the answer to
// the end of its Content-Length.
class Client {
 public:
  Client(int port, bool keepAlive) : m_port(port), m_keepAlive(keepAlive), m_request(Request(keepAlive)) {}
  ~Client() { Drop(); }

  // False when the answer is not a 200 with a length.
  bool Post() {
    if (m_fd < 0) m_fd = Connect(m_port);
    if (m_fd < 0 || send(m_fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(m_request.size()))
      return false;
    std::string answer;
    char buffer[8192];
    size_t headEnd = std::string::npos;
    size_t total = 0;
    bool close = !m_keepAlive;
    for (;;) {
      const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      answer.append(buffer, static_cast<size_t>(n));
      if (headEnd == std::string::npos && (headEnd = answer.find("\r\n\r\n")) != std::string::npos) {
        const size_t length = answer.find("Content-Length: ");
        if (length == std::string::npos || length > headEnd) return false;
        total = headEnd + 4 + std::stoul(answer.substr(length + 16));
        close = close || answer.find("Connection: close") < headEnd;
      }
      if (headEnd != std::string::npos && answer.size() >= total) break;
    }
    if (close) Drop();
    return answer.rfind("HTTP/1.1 200", 0) == 0;
  }

 private:
  void Drop() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
  }
  int m_port;
  bool m_keepAlive;
  std::string m_request;
  int m_fd = -1;
};

// The same generated class, its Transfer answering the empty response.
class EmptyService : public job::BasicHttpBinding_USCOREIMorvicServiceService {
 public:
  EmptyService()
      : BasicHttpBinding_USCOREIMorvicServiceService(SOAP_C_UTFSTRING | SOAP_XML_TREE | SOAP_IO_KEEPALIVE,
                                                     SOAP_C_UTFSTRING | SOAP_XML_TREE | SOAP_IO_KEEPALIVE) {}
  int Transfer(job::_qvnservices__Transfer*, job::_qvnservices__TransferResponse*) override { return SOAP_OK; }
};

// The plain server: accept thread, socket queue, pool of workers.
class PlainServer {
 public:
  PlainServer() {
    m_master.bind_flags = SO_REUSEADDR;
    m_master.accept_timeout = -100000;  // 100 ms, to see the stop
    if (!soap_valid_socket(m_master.bind("127.0.0.1", 0, 100))) return;
    sockaddr_in address{};
    socklen_t len = sizeof address;
    getsockname(m_master.master, reinterpret_cast<sockaddr*>(&address), &len);
    m_port = ntohs(address.sin_port);
    for (int i = 0; i < kWorkers; ++i) m_workers.emplace_back([this] { Work(); });
    m_accept = std::thread([this] { Accept(); });
  }
  ~PlainServer() {
    m_stop = true;
    if (m_accept.joinable()) m_accept.join();
    {
      std::lock_guard<std::mutex> lock(m_lock);
    }
    m_signal.notify_all();
    for (auto& t : m_workers) t.join();
  }
  int Port() const { return m_port; }

 private:
  static constexpr int kWorkers = 8;
  void Accept() {
    while (!m_stop) {
      const SOAP_SOCKET fd = m_master.accept();
      if (!soap_valid_socket(fd)) continue;
      m_master.socket = SOAP_INVALID_SOCKET;
      {
        std::lock_guard<std::mutex> lock(m_lock);
        m_queue.push_back(fd);
      }
      m_signal.notify_one();
    }
  }
  void Work() {
    EmptyService service;
    service.recv_timeout = -5000000;
    service.send_timeout = -5000000;
    for (;;) {
      SOAP_SOCKET fd;
      {
        std::unique_lock<std::mutex> lock(m_lock);
        m_signal.wait(lock, [this] { return !m_queue.empty() || m_stop; });
        if (m_queue.empty()) return;
        fd = m_queue.front();
        m_queue.pop_front();
      }
      service.socket = fd;
      service.serve();
      service.destroy();
      service.soap_force_close_socket();
    }
  }
  EmptyService m_master;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::mutex m_lock;
  std::condition_variable m_signal;
  std::deque<SOAP_SOCKET> m_queue;
  std::vector<std::thread> m_workers;
  std::thread m_accept;
};

// gSOAP's own serve loop: accept and serve on one thread, one connection
// after the other, the same time-outs and linger as the host.
class OwnLoopServer {
 public:
  OwnLoopServer() {
    m_master.bind_flags = SO_REUSEADDR;
    m_master.accept_flags = SO_LINGER;
    m_master.linger_time = 0;
    m_master.accept_timeout = -100000;  // 100 ms, to see the stop
    m_master.recv_timeout = -5000000;
    m_master.send_timeout = -5000000;
    if (!soap_valid_socket(m_master.bind("127.0.0.1", 0, 100))) return;
    sockaddr_in address{};
    socklen_t len = sizeof address;
    getsockname(m_master.master, reinterpret_cast<sockaddr*>(&address), &len);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop) {
        if (!soap_valid_socket(m_master.accept())) continue;
        m_master.serve();
        m_master.destroy();
      }
    });
  }
  ~OwnLoopServer() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
  }
  int Port() const { return m_port; }

 private:
  EmptyService m_master;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The job service host with a Transfer that only answers.
class EchoService : public jobsv2::WebService<COvxGbSOAPMessagesHandler, vrk::JobServer> {
 public:
  explicit EchoService(jobsv2::ServiceHostOptions options) : WebService(0, "bench.echo", options) {}
  int Transfer(job::_qvnservices__Transfer*, job::_qvnservices__TransferResponse*) override { return 0; }
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// What the job service runs on in these benchmarks: a data root of its own,
// the status table, a recording submission, no advertising peer, any port.
struct JobServiceSetup {
  JobServiceSetup() {
    log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getInfo());
    log4cxx::Logger::getLogger("quorvane.soap.jobsdump")->setLevel(log4cxx::Level::getOff());
    XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE);
    options.port = 0;
    options.host.acceptTimeout = std::chrono::milliseconds(100);
    options.registration = &registration;
    options.canProcessJobs = [] { return true; };
  }
  qvn::testsupport::ScopedRoot root;
  jobsv2::RecordingJobSubmission submission;
  jobsv2::BonjourRegistration registration;
  jobsv2::JobServiceOptions options;
};

void BM_TransferAgainstPlainServer(benchmark::State& state) {
  const bool keepAlive = state.range(0) != 0;
  JobServiceSetup setup;
  jobsv2::RecordingJobSubmission& submission = setup.submission;
  const jobsv2::JobServiceOptions& options = setup.options;
  PlainServer plain;
  OwnLoopServer own;
  if (plain.Port() == 0 || own.Port() == 0) {
    state.SkipWithError("the plain server did not start");
    return;
  }
  constexpr int kBatch = 200;
  double oursSeconds = 0, hostSeconds = 0, plainSeconds = 0, ownSeconds = 0;
  std::vector<double> ratios, hostRatios, timeRatios, ownRatios;
  int64_t requests = 0;
  const auto timeBatch = [&](int port, double& seconds) {
    Client client(port, keepAlive);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (!client.Post()) state.SkipWithError("a Transfer was not answered with 200");
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    seconds += took;
    return took;
  };
  // Both job services run throughout; the binding has one registered
  // handler, set to the service being timed.
  EchoService echo(options.host);
  echo.StartService();
  jobsv2::COvxGbSOAPServer ours(&submission, options);
  ours.StartService();
  if (!ours.IsRunning() || !echo.IsRunning()) {
    state.SkipWithError("a job service did not start");
    return;
  }
  for (auto _ : state) {
    vrk::JobServer::SetCurrentHandler(&ours);
    const double oursRound = timeBatch(ours.GetServer()->Port(), oursSeconds);
    submission.FinishAll();
    vrk::JobServer::SetCurrentHandler(&echo);
    const double host = timeBatch(echo.GetServer()->Port(), hostSeconds);
    const double plainRound = timeBatch(plain.Port(), plainSeconds);
    const double ownRound = timeBatch(own.Port(), ownSeconds);
    ownRatios.push_back(oursRound / ownRound);
    ratios.push_back(plainRound / oursRound);
    timeRatios.push_back(oursRound / plainRound);
    hostRatios.push_back(plainRound / host);
    requests += kBatch;
  }
  if (oursSeconds > 0 && plainSeconds > 0) {
    state.counters["ours_per_s"] = static_cast<double>(requests) / oursSeconds;
    state.counters["plain_per_s"] = static_cast<double>(requests) / plainSeconds;
    state.counters["host_per_s"] = static_cast<double>(requests) / hostSeconds;
    state.counters["ratio"] = Median(ratios);
    state.counters["host_ratio"] = Median(hostRatios);
    state.counters["time_ratio"] = Median(timeRatios);
    state.counters["own_loop_per_s"] = static_cast<double>(requests) / ownSeconds;
    state.counters["time_vs_own_loop"] = Median(ownRatios);
  }
}
BENCHMARK(BM_TransferAgainstPlainServer)->ArgName("keep_alive")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(15);


// A connection that gives up after TIMEOUT (a full listen backlog drops the attempt).
int ConnectWithin(int port, timeval timeout) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A wave of clients on one port, sending on its own thread until it ends.
class Wave {
 public:
  enum Kind { kNone, kIdle, kSlowHeads, kSlowBodies };
  Wave(Kind kind, int port) : m_kind(kind) {
    const int count = kind == kIdle ? 1000 : kind == kSlowHeads ? 300 : kind == kSlowBodies ? 60 : 0;
    const std::string head = std::string("POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: ") +
                             (kind == kSlowBodies ? "16777216" : "100") + "\r\n\r\n";
    for (int i = 0; i < count; ++i) {
      const int fd = ConnectWithin(port, {0, 50000});
      if (fd < 0) continue;
      if (kind == kSlowBodies) (void)send(fd, head.data(), head.size(), MSG_NOSIGNAL);
      m_fds.push_back(fd);
    }
    m_head = head;
    if (count > 0) m_thread = std::thread([this] { Run(); });
  }
  ~Wave() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (const int fd : m_fds) close(fd);
  }

 private:
  void Run() {
    const std::string body(7200, ' ');
    for (int tick = 0; !m_stop; ++tick) {
      for (const int fd : m_fds) {
        char sink[4096];
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        if (m_kind == kSlowHeads && tick % 10 == 0 && static_cast<size_t>(tick / 10) < m_head.size())
          (void)send(fd, m_head.data() + tick / 10, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (m_kind == kSlowBodies) (void)send(fd, body.data(), body.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  Kind m_kind;
  std::string m_head;
  std::vector<int> m_fds;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Transfers answered within WINDOW, each on a new connection given a second.
double AnsweredPerSecond(int port, std::chrono::milliseconds window) {
  const std::string request = Request(false);
  int answered = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < window) {
    const int fd = ConnectWithin(port, {1, 0});
    if (fd < 0) continue;
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string answer;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[8192];
      ssize_t n;
      while (answer.find("</SOAP-ENV:Envelope>") == std::string::npos && (n = recv(fd, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (answer.rfind("HTTP/1.1 200", 0) == 0) ++answered;
  }
  return answered / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_TransferBesideWaves(benchmark::State& state) {
  const auto kind = static_cast<Wave::Kind>(state.range(0));
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  JobServiceSetup setup;
  jobsv2::RecordingJobSubmission& submission = setup.submission;
  const jobsv2::JobServiceOptions& options = setup.options;
  jobsv2::COvxGbSOAPServer ours(&submission, options);
  ours.StartService();
  OwnLoopServer own;
  if (!ours.IsRunning() || own.Port() == 0) {
    state.SkipWithError("a server did not start");
    return;
  }
  vrk::JobServer::SetCurrentHandler(&ours);
  constexpr std::chrono::milliseconds kWindow{2000};
  std::vector<double> oursRates, ownRates;
  for (auto _ : state) {
    {
      Wave wave(kind, ours.GetServer()->Port());
      oursRates.push_back(AnsweredPerSecond(ours.GetServer()->Port(), kWindow));
    }
    submission.FinishAll();
    {
      Wave wave(kind, own.Port());
      ownRates.push_back(AnsweredPerSecond(own.Port(), kWindow));
    }
  }
  state.counters["ours_per_s"] = Median(oursRates);
  state.counters["own_loop_per_s"] = Median(ownRates);
  const double ownRate = Median(ownRates);
  state.counters["ratio"] = ownRate > 0 ? Median(oursRates) / ownRate : 0;
}
BENCHMARK(BM_TransferBesideWaves)
    ->ArgName("wave")
    ->Arg(Wave::kNone)
    ->Arg(Wave::kIdle)
    ->Arg(Wave::kSlowHeads)
    ->Arg(Wave::kSlowBodies)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace

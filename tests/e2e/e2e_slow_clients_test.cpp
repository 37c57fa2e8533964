// Clients that send their request heads one byte a second hold none of the
// services' workers: beside 60 of them on each service (more than a pool's
// 50 workers), an IsAlive and a Transfer from a normal client are answered at
// once, and each slow connection is answered 408 and closed at the head
// deadline. So do waves of a thousand idle connections, of 300 slow heads and
// of 60 slow 16 MiB bodies on each service. A declared length above "SOAP Max
// Request Bytes" is refused at the head, whatever the request line, and the
// services go on answering. Under a low open-file limit, as many connections
// as the program may open leave its listeners idle and its log short, and
// the services answer again once the connections go.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/E2eCase.h"
#include "testsupport/Sanitizers.h"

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

// A loopback connection; with a send time-out, an attempt that gives up
// after that while (a full listen backlog drops the attempt).
int Connect(uint16_t port, std::chrono::microseconds giveUpAfter = std::chrono::microseconds(0)) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (giveUpAfter.count() > 0) {
    const timeval tv{static_cast<time_t>(giveUpAfter.count() / 1000000),
                     static_cast<suseconds_t>(giveUpAfter.count() % 1000000)};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }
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


// The waves hold thousands of connections: this process may open as many
// descriptors as its hard limit allows.
void RaiseOwnOpenFileLimit() {
  rlimit l{};
  if (::getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < l.rlim_max) {
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
  }
}

uint64_t ResidentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

enum class Kind { Idle, SlowHead, SlowBody };

// One wave of clients against the services, on its own thread until Stop:
// idle connections send nothing, slow heads a byte a second, slow bodies a
// 16 MiB body at 72,000 bytes a second after a whole head. A connection the
// server closes is opened again at once (repeating costs such a client
// nothing); the life of each one the server closed is kept.
class Wave {
 public:
  Wave(Kind kind, const std::vector<std::pair<uint16_t, std::string>>& targets, int each) : m_kind(kind) {
    for (const auto& [port, path] : targets) {
      for (int i = 0; i < each; ++i) {
        Client c;
        c.port = port;
        c.head = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
                 "Content-Length: " + std::to_string(kind == Kind::SlowBody ? kBody : 100) + "\r\n\r\n";
        Open(c);
        m_clients.push_back(std::move(c));
      }
    }
    m_thread = std::thread([this] { Run(); });
  }
  ~Wave() { Stop(); }
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    for (auto& c : m_clients) {
      if (c.fd >= 0) ::close(c.fd);
      c.fd = -1;
    }
  }
  // Connections the server closed, and how long each had been open.
  std::vector<Clock::duration> Lives() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lives;
  }
  int OpenNow() const { return m_open; }

 private:
  static constexpr size_t kBody = 16u * 1024 * 1024;
  static constexpr size_t kBodyPerTick = 7200;  // every 100 ms

  struct Client {
    uint16_t port = 0;
    int fd = -1;
    std::string head;
    size_t sent = 0;
    Clock::time_point connected;
  };

  void Open(Client& c) {
    c.fd = Connect(c.port);
    c.connected = Clock::now();
    c.sent = 0;
    if (c.fd < 0) return;
    if (m_kind == Kind::SlowBody &&
        ::send(c.fd, c.head.data(), c.head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(c.head.size()))
      c.sent = c.head.size();
  }

  void Run() {
    const std::string body(kBodyPerTick, ' ');
    std::vector<pollfd> polled;
    for (int tick = 0; !m_stop; ++tick) {
      polled.clear();
      for (const auto& c : m_clients) polled.push_back({c.fd, POLLIN, 0});
      ::poll(polled.data(), polled.size(), 0);
      int open = 0;
      // Closed ones are opened again after every close was seen: a connect
      // may wait, and a close seen late would count as a late close.
      std::vector<Client*> closed;
      for (size_t i = 0; i < m_clients.size(); ++i) {
        Client& c = m_clients[i];
        if (c.fd < 0) {
          closed.push_back(&c);
          continue;
        }
        if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
          char buf[4096];
          ssize_t n;
          while ((n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0) {
          }
          if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            {
              std::lock_guard<std::mutex> lock(m_lock);
              m_lives.push_back(Clock::now() - c.connected);
            }
            ::close(c.fd);
            c.fd = -1;
            closed.push_back(&c);
            continue;
          }
        }
        ++open;
        if (m_kind == Kind::SlowHead && tick % 10 == 0 && c.sent < c.head.size() &&
            ::send(c.fd, c.head.data() + c.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
          ++c.sent;
        if (m_kind == Kind::SlowBody) (void)::send(c.fd, body.data(), body.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      m_open = open;
      for (Client* c : closed)
        if (!m_stop) Open(*c);
      std::this_thread::sleep_for(100ms);
    }
  }

  Kind m_kind;
  std::vector<Client> m_clients;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_open{0};
  std::mutex m_lock;
  std::vector<Clock::duration> m_lives;
  std::thread m_thread;
};

// Beside each wave, on both services, a normal client's IsAlive and
// Transfer are answered within a second every time and each Transfer's job
// is Done; the idle connections and slow heads are closed at the head
// deadline; the program's resident memory stays within its start's plus
// 512 MiB (the bodies held are 120 x 720 KB by the end of their wave).
TEST_F(SlowClientsCase, WavesOfIdleAndSlowClientsLeaveBothServicesAnswering) {
  RaiseOwnOpenFileLimit();
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const std::vector<std::pair<uint16_t, std::string>> targets = {
      {program.ConfigPort(), "/Services/Morvic/ConfigServer"}, {program.JobPort(), "/Services/Morvic/JobServer"}};
  const uint64_t residentAtStart = ResidentBytes(program.Pid());
  ASSERT_GT(residentAtStart, 0u);
  constexpr uint64_t kMoreResident = 512ull * 1024 * 1024;
  // The answers the issue asks for; far below a service taken by the wave
  // (no answer within the head deadline, or none at all).
  constexpr auto kAnswerWithin = 1000ms;
  constexpr auto kWave = 10s;
  const struct {
    const char* label;
    Kind kind;
    int each;
  } waves[] = {{"idle", Kind::Idle, 1000}, {"slow heads", Kind::SlowHead, 300}, {"slow bodies", Kind::SlowBody, 60}};
  std::vector<int64_t> jobs;
  for (const auto& w : waves) {
    SCOPED_TRACE(w.label);
    Wave wave(w.kind, targets, w.each);
    uint64_t resident = 0;
    int rounds = 0;
    for (const auto end = Clock::now() + kWave; Clock::now() < end; ++rounds) {
      auto start = Clock::now();
      const SoapReply alive = program.PostConfig(kIsAlive);
      const auto aliveTook = Clock::now() - start;
      EXPECT_EQ(alive.httpStatus, 200) << alive.body;
      EXPECT_LT(aliveTook, kAnswerWithin) << std::chrono::duration_cast<std::chrono::milliseconds>(aliveTook).count();
      const int64_t id = NextId();
      start = Clock::now();
      const SoapReply transfer = program.PostJob(TransferEnvelope(
          id, Source::File(Windows(source)),
          {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "wave" + std::to_string(id))}));
      const auto transferTook = Clock::now() - start;
      EXPECT_EQ(transfer.httpStatus, 200) << transfer.body;
      EXPECT_FALSE(transfer.IsFault()) << transfer.body;
      EXPECT_LT(transferTook, kAnswerWithin)
          << std::chrono::duration_cast<std::chrono::milliseconds>(transferTook).count();
      jobs.push_back(id);
      resident = std::max(resident, ResidentBytes(program.Pid()));
      std::this_thread::sleep_for(300ms);
    }
    EXPECT_GE(rounds, 5);
    EXPECT_LT(resident, residentAtStart + kMoreResident) << resident;
    const auto lives = wave.Lives();
    if (w.kind == Kind::SlowBody) {
      // Their rate is above the floor: none was closed.
      EXPECT_TRUE(lives.empty()) << lives.size();
      EXPECT_EQ(wave.OpenNow(), 2 * w.each);
    } else {
      // Every connection of the wave met its deadline within the wave.
      EXPECT_GE(lives.size(), static_cast<size_t>(2 * w.each)) << lives.size();
      for (const auto life : lives) {
        EXPECT_GE(life, kHeadDeadline - 200ms);
        EXPECT_LT(life, kHeadDeadline + 1s) << std::chrono::duration_cast<std::chrono::milliseconds>(life).count();
      }
    }
    ASSERT_TRUE(program.Running()) << program.ConsoleText();
  }
  for (const int64_t id : jobs) {
    const auto outcome = WaitForJob(program, id);
    ASSERT_TRUE(outcome.has_value()) << Report();
    EXPECT_TRUE(outcome->Done()) << outcome->line;
  }
}

// CPU time (user and system, in clock ticks) of each thread of PID.
std::map<std::string, uint64_t> ThreadTimes(pid_t pid) {
  std::map<std::string, uint64_t> times;
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(tasks, ec)) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    uint64_t utime = 0;
    uint64_t stime = 0;
    // Fields 3 to 15: state ... utime (14), stime (15).
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    }
    times[task.path().filename().string()] = utime + stime;
  }
  return times;
}

constexpr uint64_t kLowOpenFiles = 512;
constexpr std::chrono::milliseconds kGiveUp{300};

ProgramOptions UnderALowOpenFileLimit() {
  ProgramOptions o;
  o.openFilesSoft = 256;
  o.openFilesHard = kLowOpenFiles;
  // Long: the connections stay until the test closes them.
  o.settings.emplace_back("SOAP Head Deadline", 120000u);
  return o;
}

class LowOpenFileLimitCase : public E2eCase {
 protected:
  LowOpenFileLimitCase() : E2eCase(UnderALowOpenFileLimit()) {}
};

// Not under a sanitizer: the undefined-behaviour sanitizer checks a vtable
// through a pipe it opens, so a program with no descriptor left reports
// every type it has not checked before as an invalid object and stops.
TEST_F(LowOpenFileLimitCase, NoDescriptorLeftKeepsTheListenersIdleAndTheLogShort) {
  if (qvn::testsupport::kUnderSanitizer) GTEST_SKIP() << "no descriptor left for the sanitizer's own checks";
  RaiseOwnOpenFileLimit();
  // The soft limit was raised to the hard one at the start.
  EXPECT_NE(program.LogText().find("Open-file limit 512 (raised from 256; hard limit 512)"), std::string::npos)
      << program.LogText().substr(0, 4000);
  const fs::path source = Fixture("src.mxf", MakeD10, 250);
  const int64_t meanwhile = NextId();
  const SoapReply started = program.PostJob(
      TransferEnvelope(meanwhile, Source::File(Windows(source)), {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "meanwhile")}));
  ASSERT_EQ(started.httpStatus, 200) << started.body;
  // As many connections as the program may open, and more, on both services.
  std::vector<int> held;
  for (int i = 0; i < static_cast<int>(kLowOpenFiles) + 200; ++i) {
    const int fd = Connect(i % 2 == 0 ? program.JobPort() : program.ConfigPort(), kGiveUp);
    if (fd >= 0) held.push_back(fd);
  }
  // The program says it has no descriptor left.
  ASSERT_TRUE(WaitForText(program.MainLog(), "Too many open files", 30000ms)) << program.LogText().substr(0, 4000);
  const auto logBefore = fs::file_size(program.MainLog());
  const auto before = ThreadTimes(program.Pid());
  const auto window = 2s;
  const auto windowStart = Clock::now();
  // Meanwhile new clients keep trying.
  for (const auto end = windowStart + window; Clock::now() < end;) {
    const int fd = Connect(program.JobPort(), kGiveUp);
    if (fd >= 0) ::close(fd);
    std::this_thread::sleep_for(20ms);
  }
  const auto after = ThreadTimes(program.Pid());
  const double seconds = std::chrono::duration<double>(Clock::now() - windowStart).count();
  const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
  for (const auto& [tid, time] : after) {
    const auto was = before.find(tid);
    const uint64_t used = time - (was == before.end() ? 0 : was->second);
    // A spinning listener takes a whole processor.
    EXPECT_LT(static_cast<double>(used) / ticks / seconds, 0.2) << "thread " << tid;
  }
  // A few lines at most, not one per failed accept: each service says it
  // once, though every descriptor the job frees lets one connection in.
  const auto logAfter = fs::file_size(program.MainLog());
  EXPECT_LT(logAfter - logBefore, 8192u);
  size_t said = 0;
  const std::string log = program.LogText();
  for (size_t at = log.find("Too many open files"); at != std::string::npos; at = log.find("Too many open files", at + 1))
    ++said;
  EXPECT_LE(said, 2u) << log.substr(0, 8000);

  for (const int fd : held) ::close(fd);
  held.clear();
  // Both services answer again, and say how many connections they turned away.
  const auto answers = [&] {
    return program.PostConfig(kIsAlive).httpStatus == 200;
  };
  bool answered = false;
  for (const auto end = Clock::now() + 30s; !answered && Clock::now() < end;) {
    answered = answers();
    if (!answered) std::this_thread::sleep_for(200ms);
  }
  EXPECT_TRUE(answered) << program.ConsoleText();
  const auto after2 = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                          {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "after")}));
  EXPECT_TRUE(after2.Done()) << Report();
  // Said once the service has taken connections for a while, with every
  // connection it closed meanwhile.
  EXPECT_TRUE(WaitForText(program.MainLog(), "accepts connections again: ", 10000ms));
  size_t over = 0;
  const std::string later = program.LogText();
  for (size_t at = later.find("accepts connections again"); at != std::string::npos;
       at = later.find("accepts connections again", at + 1))
    ++over;
  EXPECT_LE(over, 2u) << later.substr(0, 8000);
  // The job started before the connections came ended, Done or failed with a status that says why.
  const auto outcome = WaitForJob(program, meanwhile);
  ASSERT_TRUE(outcome.has_value()) << Report();
  if (!outcome->Done()) {
    EXPECT_NE(outcome->statusCode, 0) << outcome->line;
    EXPECT_FALSE(outcome->errorMessage.empty()) << outcome->line;
  }
  EXPECT_TRUE(program.Running());
}

}  // namespace

// Transfer requests per second on loopback through the real job operations
// (parser included, jobs handed to a recording submission), against the same
// service host and binding with an operation that only answers. The ratio
// counter is real / echo. BM_TransferServedFromMemory times the same request
// served from memory on one thread, real operation against echo: the
// operation's own cost, in microseconds a request.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <log4cxx/logger.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "jobH.h"
#include "jobs/model/XStatus.h"
#include "services/JobServer.h"
#include "services/OvxGbSOAPServer.h"
#include "services/WebService.h"
#include "testsupport/testsupport.h"
#include "services/testdoubles/RecordingJobSubmission.h"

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

// The Transfer as one HTTP request that closes its connection.
std::string Request() {
  return "POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(kBody.size()) + "\r\n\r\n" + kBody;
}

// One request per connection, as the service host serves them; false when
// the answer is not 200.
bool Post(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = Request();
    if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      std::string answer;
      char buffer[4096];
      for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<size_t>(n));
      ok = answer.rfind("HTTP/1.1 200", 0) == 0;
    }
  }
  close(fd);
  return ok;
}

class EchoService : public jobsv2::WebService<COvxGbSOAPMessagesHandler, vrk::JobServer> {
 public:
  explicit EchoService(jobsv2::ServiceHostOptions options) : WebService(0, "bench.echo", options) {}
  int Transfer(job::_qvnservices__Transfer*, job::_qvnservices__TransferResponse*) override { return 0; }
};

// What both benchmarks serve with: a data root, the status table, a
// recording submission and the service options.
struct Fixture {
  Fixture() {
    XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE);
    host.acceptTimeout = std::chrono::milliseconds(100);
    options.port = 0;
    options.host = host;
    options.registration = &registration;
    options.canProcessJobs = [] { return true; };
  }
  qvn::testsupport::ScopedRoot root;
  jobsv2::ServiceHostOptions host;
  jobsv2::RecordingJobSubmission submission;
  jobsv2::BonjourRegistration registration;
  jobsv2::JobServiceOptions options;
};

void BM_TransferAgainstEcho(benchmark::State& state) {
  Fixture fixture;
  auto& [root, host, submission, registration, options] = fixture;
  constexpr int kBatch = 50;
  double realSeconds = 0, echoSeconds = 0;
  int64_t requests = 0;
  {
    // One service at a time: the job binding has one registered handler.
    for (auto _ : state) {
      {
        jobsv2::COvxGbSOAPServer server(&submission, options);
        server.StartService();
        const int port = server.GetServer()->Port();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
          if (!Post(port)) state.SkipWithError("a Transfer was refused");
        }
        realSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        submission.FinishAll();
      }
      {
        EchoService echo(host);
        echo.StartService();
        const int port = echo.GetServer()->Port();
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kBatch; ++i) {
          if (!Post(port)) state.SkipWithError("the echo service refused");
        }
        echoSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      requests += kBatch;
    }
  }
  if (realSeconds > 0 && echoSeconds > 0) {
    state.counters["transfer_per_s"] = static_cast<double>(requests) / realSeconds;
    state.counters["echo_per_s"] = static_cast<double>(requests) / echoSeconds;
    state.counters["ratio"] = echoSeconds / realSeconds;
  }
}
BENCHMARK(BM_TransferAgainstEcho)->Unit(benchmark::kMillisecond)->Iterations(5);

// One request read from a string and answered into one, on this thread.
bool ServeFromMemory(job::BasicHttpBinding_USCOREIMorvicServiceService& service, const std::string& request) {
  std::istringstream in(request);
  std::ostringstream out;
  service.is = &in;
  service.os = &out;
  service.serve();
  service.destroy();
  service.is = nullptr;
  service.os = nullptr;
  return out.str().rfind("HTTP/1.1 200", 0) == 0;
}

void BM_TransferServedFromMemory(benchmark::State& state) {
  // Logging as installed by default (INFO), the request dump off.
  log4cxx::Logger::getRootLogger()->setLevel(log4cxx::Level::getInfo());
  log4cxx::Logger::getLogger("quorvane.soap.jobsdump")->setLevel(log4cxx::Level::getOff());
  Fixture fixture;
  auto& [root, host, submission, registration, options] = fixture;
  jobsv2::COvxGbSOAPServer real(&submission, options);
  EchoService echo(host);
  std::unique_ptr<job::BasicHttpBinding_USCOREIMorvicServiceService> service(vrk::NewJobService());
  const std::string request = Request();
  constexpr int kBatch = 500;
  double realSeconds = 0, echoSeconds = 0;
  int64_t requests = 0;
  const auto timeBatch = [&](COvxGbSOAPMessagesHandler* handler, double& seconds) {
    vrk::JobServer::SetCurrentHandler(handler);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kBatch; ++i) {
      if (!ServeFromMemory(*service, request)) state.SkipWithError("a Transfer was not answered with 200");
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  for (auto _ : state) {
    timeBatch(&real, realSeconds);
    state.PauseTiming();
    submission.FinishAll();
    state.ResumeTiming();
    timeBatch(&echo, echoSeconds);
    requests += kBatch;
  }
  vrk::JobServer::SetCurrentHandler(nullptr);
  if (requests > 0) {
    state.counters["real_us"] = 1e6 * realSeconds / static_cast<double>(requests);
    state.counters["echo_us"] = 1e6 * echoSeconds / static_cast<double>(requests);
    state.counters["operation_us"] = 1e6 * (realSeconds - echoSeconds) / static_cast<double>(requests);
  }
}
BENCHMARK(BM_TransferServedFromMemory)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

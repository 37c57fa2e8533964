#pragma once

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>
#include <log4cxx/spi/loggingevent.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "configH.h"
#include "jobs/model/XStatus.h"
#include "services/ConfigurationServer.h"
#include "services/ParsingError.h"
#include "services/WebService.h"
#include "testsupport/testsupport.h"

namespace svc_test {

// Collects the lines of one logger from any thread.
class SharedLogCapture {
 public:
  explicit SharedLogCapture(std::string logger) : m_app(std::make_shared<Appender>(std::move(logger))) {
    log4cxx::Logger::getRootLogger()->addAppender(m_app);
  }
  ~SharedLogCapture() { log4cxx::Logger::getRootLogger()->removeAppender(m_app); }
  SharedLogCapture(const SharedLogCapture&) = delete;
  SharedLogCapture& operator=(const SharedLogCapture&) = delete;
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_app->lock);
    return m_app->lines;
  }
  size_t Count(const std::string& part) const {
    size_t n = 0;
    for (const auto& l : Lines()) n += l.find(part) != std::string::npos;
    return n;
  }

 private:
  class Appender : public log4cxx::AppenderSkeleton {
   public:
    explicit Appender(std::string n) : name(std::move(n)) {}
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      if (e->getLoggerName() != name) return;
      std::lock_guard<std::mutex> l(lock);
      lines.push_back(e->getMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::string name;
    mutable std::mutex lock;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Appender> m_app;
};

inline void LoadStatusTable() {
  static bool loaded = XStatusMap::Instance().PopulateXStatusList(QVN_STATUS_TABLE);
  (void)loaded;
}

// What one call of the recording handler saw.
struct Call {
  explicit Call(std::string o) : op(std::move(o)) {}
  std::string op;
  bool hasRequest = false;
  std::optional<std::string> hostName;  // MorvicHostName, or morvicHostName of Release
  std::string schemaVersion;
  std::optional<std::string> nickname;
  std::optional<int> encodingMode;
  std::optional<int> reportingFrequency;
  std::optional<bool> fileReader;
  int64_t securityCode = -1;
};

// The configuration service with a handler that records every call and can
// refuse, block or answer.
class RecordingConfigService
    : public jobsv2::WebService<OvxGbConfigMessagesHandler, vrk::ConfigurationServer> {
 public:
  RecordingConfigService(int port, jobsv2::ServiceHostOptions options)
      : WebService(port, "quorvane.config", std::move(options)) {}
  // The workers record into members of this class: they end first.
  ~RecordingConfigService() override { EndServer(); }

  int Configure(config::_config__Configure* request, config::_config__ConfigureResponse* response) override {
    Call c("Configure");
    if (request && request->request) {
      const auto& r = *request->request;
      c.hasRequest = true;
      if (r.MorvicHostName) c.hostName = *r.MorvicHostName;
      c.schemaVersion = r.SchemaVersion;
      if (r.ReportingNickname) c.nickname = *r.ReportingNickname;
      if (r.FilenameEncodingMode) c.encodingMode = static_cast<int>(*r.FilenameEncodingMode);
      if (r.ReportingFrequency) c.reportingFrequency = *r.ReportingFrequency;
      if (r.FileReader) c.fileReader = *r.FileReader;
    }
    Record(c);
    if (!c.hasRequest) {
      return jobsv2::BuildStatusFaultXml(jobsv2::ParsingError(30000, "Request object could not be parsed", ""),
                                         response->soap);
    }
    return 0;
  }
  int Release(config::_config__Release* request, config::_config__ReleaseResponse*) override {
    Call c("Release");
    if (request && request->morvicHostName) c.hostName = *request->morvicHostName;
    Record(c);
    return 0;
  }
  int Shutdown(config::_config__Shutdown* request, config::_config__ShutdownResponse* response) override {
    Call c("Shutdown");
    c.securityCode = request ? request->SecurityCode : -1;
    Record(c);
    if (c.securityCode != kShutdownCode) {
      return jobsv2::BuildStatusFaultXml(
          jobsv2::ParsingError(30011, "Shutdown/@SecurityCode", "Invalid shutdown security code"), response->soap);
    }
    return 0;
  }
  int IsAlive(config::_config__IsAlive*, config::_config__IsAliveResponse* response) override {
    Record(Call("IsAlive"));
    WaitIfBlocked();
    response->IsAliveResult = &m_alive;
    return 0;
  }
  int GetCurrentSessionId(config::_config__GetCurrentSessionId*,
                          config::_config__GetCurrentSessionIdResponse* response) override {
    Record(Call("GetCurrentSessionId"));
    response->GetCurrentSessionIdResult = &m_session;
    return 0;
  }
  void OnServiceStatusChanged() override { ++statusChanges; }

  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
  }
  // IsAlive waits while blocked; Block/Unblock steer the pool tests.
  void Block() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_blocked = true;
  }
  void Unblock() {
    {
      std::lock_guard<std::mutex> lock(m_lock);
      m_blocked = false;
    }
    m_signal.notify_all();
  }
  int Waiting() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_waiting;
  }
  // Until N calls wait while blocked, woken by each that comes (the minute
  // only stops a hung service).
  bool AwaitWaiting(int n) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_signal.wait_for(lock, std::chrono::minutes(1), [&] { return m_waiting == n; });
  }
  int Port() { return GetServer()->Port(); }

  static constexpr int64_t kShutdownCode = 424242;
  std::atomic<int> statusChanges{0};

 private:
  void Record(Call c) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(std::move(c));
  }
  void WaitIfBlocked() {
    std::unique_lock<std::mutex> lock(m_lock);
    ++m_waiting;
    m_signal.notify_all();
    m_signal.wait(lock, [&] { return !m_blocked; });
    --m_waiting;
  }

  std::mutex m_lock;
  std::condition_variable m_signal;
  std::vector<Call> m_calls;
  bool m_blocked = false;
  int m_waiting = 0;
  bool m_alive = true;
  std::string m_session = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
};

inline jobsv2::ServiceHostOptions FastOptions() {
  jobsv2::ServiceHostOptions o;
  o.acceptTimeout = std::chrono::milliseconds(100);
  o.receiveTimeout = std::chrono::milliseconds(2000);
  o.sendTimeout = std::chrono::milliseconds(2000);
  return o;
}

inline std::string ConfigUrl(int port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/Services/Morvic/ConfigServer";
}

struct HttpAnswer {
  int curlStatus = -1;
  int http = 0;
  std::string body;
};

// Posts a body with curl; the HTTP status is taken from curl's own report.
inline HttpAnswer Post(int port, const std::string& body, const std::string& contentType = "text/xml; charset=utf-8",
                       const std::string& host = "127.0.0.1") {
  const std::string url = "http://" + host + ":" + std::to_string(port) + "/Services/Morvic/ConfigServer";
  auto r = qvn::testsupport::RunCommand({"curl", "-s", "-S", "--max-time", "20", "-H", "Content-Type: " + contentType,
                                         "-H", "Expect:", "--data-binary", "@-", "-w", "\n%{http_code}", url},
                                        body);
  HttpAnswer a;
  a.curlStatus = r.status;
  auto nl = r.out.rfind('\n');
  if (nl != std::string::npos) {
    a.body = r.out.substr(0, nl);
    a.http = std::atoi(r.out.c_str() + nl + 1);
  }
  return a;
}

inline const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
inline const char* kSoap12 = "http://www.w3.org/2003/05/soap-envelope";

inline std::string Envelope(const std::string& body, const std::string& header = "", const char* ns = kSoap11) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<e:Envelope xmlns:e=\"") + ns +
         "\" xmlns:c=\"http://www.vrksystems.example/XMLSchema/QvnConfig/\">" + header + "<e:Body>" + body +
         "</e:Body></e:Envelope>";
}

}  // namespace svc_test

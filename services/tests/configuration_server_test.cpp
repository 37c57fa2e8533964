#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "configBasicHttpBinding_USCOREIQvnConfigServiceProxy.h"
#include "jobs/handler/JobHandler.h"
#include "platform/registry/registry.h"
#include "qvn_lib/settings/Settings.h"
#include "mediavocab/settings/reporting/ReportingSettings.h"
#include "services/OvxGbConfigurationServer.h"
#include "services/tests/ServiceFixture.h"

namespace {

using namespace jobsv2;
using svc_test::SharedLogCapture;

class ReporterObserver : public QvnJobHelpers::IJobNotif {
 public:
  int OnNewJob(QUORVANE_JOB*) override { return 0; }
  void OnJobStatus(QUORVANE_JOB*, JobEvent, int32_t) override {}
  void OnJobFinished(QUORVANE_JOB*) override {}
  void OnJobRemoved(QUORVANE_JOB*) override {}
  void OnJobReporterChanged() override { ++changes; }
  std::atomic<int> changes{0};
};

// The values of one Configure request; a field left empty is left out.
struct Args {
  std::optional<std::string> host = std::string("quadrel-a");
  std::optional<bool> enableRetry = true;
  std::optional<bool> fileReader = true;
  std::optional<bool> fileWriter = false;
  std::optional<int> ipRetry = 7;
  std::optional<int> ipRetryTimeout = 1500;
  std::string schema = "1.04.00";
  std::optional<int> maxLogSize = 4242;
  std::optional<int> maxTransferRate = 0;
  std::optional<bool> qtRef = true;
  std::optional<int> frequency = 30;
  std::optional<std::string> group = std::string("Ingest");
  std::optional<std::string> nickname = std::string("Studio 3");
  std::optional<std::string> uri = std::string("http://center.example:8080/notify");
  std::optional<int> encoding;
  std::optional<int> amt;
  std::optional<int> amtRead;
};

struct Answer {
  int rc = -100;
  std::string fault;   // the fault string
  std::string detail;  // the status detail
};

// One engine context standing for a connection from PEER.
class Connection {
 public:
  explicit Connection(const char* peer) : m_soap(soap_new1(SOAP_C_UTFSTRING)) {
    const std::string text = peer;
    text.copy(m_soap->host, sizeof m_soap->host - 1);
    m_soap->host[std::min(text.size(), sizeof m_soap->host - 1)] = '\0';
  }
  ~Connection() {
    soap_destroy(m_soap);
    soap_end(m_soap);
    soap_free(m_soap);
  }
  struct soap* get() { return m_soap; }
  Answer Result(int rc) {
    Answer a;
    a.rc = rc;
    if (rc != SOAP_OK) {
      const char* s = soap_fault_string(m_soap);
      const char* d = soap_fault_detail(m_soap);
      a.fault = s ? s : "";
      a.detail = d ? d : "";
    }
    return a;
  }

 private:
  struct soap* m_soap;
};

template <class T>
T* Ptr(std::optional<T>& v) {
  return v ? &*v : nullptr;
}

class ConfigServer : public ::testing::Test {
 protected:
  void SetUp() override {
    svc_test::LoadStatusTable();
    qvn::platform::Registry registry;
    ASSERT_TRUE(registry.CreateKey(qvn::platform::RegHive::CurrentUser, "Software\\Vrk Systems\\Quorvane"));
    qvn::Settings::InitializeFromRegistryValues();
    ASSERT_FALSE(qvn::Settings::GetSessionUUID().empty());
    server = MakeServer();
  }
  void TearDown() override {
    server.reset();
    if (qvn::Settings::IsRemotelyConfigured()) {
      qvn::Settings::ReleaseRemoteConfiguration(qvn::Settings::GetConfiguratorHost());
    }
  }
  std::unique_ptr<COvxGbConfigurationServer> MakeServer() {
    ConfigurationServiceOptions o;
    o.port = 0;
    o.host = svc_test::FastOptions();
    o.host.allowedClients = {"127.0.0.1", "127.0.0.2", "::1"};
    o.registration = &registration;
    o.now = [this] { return clock; };
    o.settings = qvn::ProgramRemoteConfiguration();
    return std::make_unique<COvxGbConfigurationServer>(handler, [this] { ++changedCalls; }, o);
  }

  Answer Configure(Args a, const char* peer = "127.0.0.1") {
    Connection c(peer);
    config::config__ConfigureRequest r;
    r.soap_default(c.get());
    r.MorvicHostName = Ptr(a.host);
    r.EnableRetry = Ptr(a.enableRetry);
    r.FileReader = Ptr(a.fileReader);
    r.FileWriter = Ptr(a.fileWriter);
    r.IPRetry = Ptr(a.ipRetry);
    r.IPRetryTimeout = Ptr(a.ipRetryTimeout);
    r.SchemaVersion = a.schema;
    r.MaxLogSize = Ptr(a.maxLogSize);
    r.MaxTransferRate = Ptr(a.maxTransferRate);
    r.QTRef = Ptr(a.qtRef);
    r.ReportingFrequency = Ptr(a.frequency);
    r.ReportingGroup = Ptr(a.group);
    r.ReportingNickname = Ptr(a.nickname);
    r.ReportingSoapUri = Ptr(a.uri);
    // Stored as bytes, so that a value outside the enumeration can be sent.
    config::config__FilenameEncodingMode mode{};
    if (a.encoding) {
      static_assert(sizeof mode == sizeof(int));
      std::memcpy(&mode, &*a.encoding, sizeof mode);
    }
    r.FilenameEncodingMode = a.encoding ? &mode : nullptr;
    r.AMTBufferSize = Ptr(a.amt);
    r.AMTReadBufferSize = Ptr(a.amtRead);
    config::_config__Configure req;
    req.soap_default(c.get());
    req.request = &r;
    config::_config__ConfigureResponse resp;
    resp.soap_default(c.get());
    return c.Result(server->Configure(&req, &resp));
  }
  Answer Release(std::optional<std::string> host, const char* peer = "127.0.0.1") {
    Connection c(peer);
    config::_config__Release req;
    req.soap_default(c.get());
    req.morvicHostName = Ptr(host);
    config::_config__ReleaseResponse resp;
    resp.soap_default(c.get());
    return c.Result(server->Release(&req, &resp));
  }
  Answer Shutdown(int64_t code, const char* peer = "127.0.0.1") {
    Connection c(peer);
    config::_config__Shutdown req;
    req.soap_default(c.get());
    req.SecurityCode = code;
    config::_config__ShutdownResponse resp;
    resp.soap_default(c.get());
    return c.Result(server->Shutdown(&req, &resp));
  }
  std::string Quadrel() {
    auto v = registration.Values();
    auto it = v.find(kTxtQuadrelHostname);
    return it == v.end() ? "<absent>" : it->second;
  }
  static reporting::ReportingSettings Reporting() {
    reporting::ReportingSettings r;
    r.LoadCurrent();
    return r;
  }

  qvn::testsupport::ScopedRoot root;
  ReporterObserver observer;
  COvxGbJobHandler handler{&observer};
  BonjourRegistration registration;
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};
  std::atomic<int> changedCalls{0};
  std::unique_ptr<COvxGbConfigurationServer> server;
};

TEST_F(ConfigServer, RefusedRequestsChangeNothing) {
  struct Case {
    const char* name;
    void (*change)(Args&);
    const char* extraInfo;
  } cases[] = {
      {"no group", [](Args& a) { a.group.reset(); }, "[ReportingGroup] is missing from the request."},
      {"no host", [](Args& a) { a.host.reset(); }, "[MorvicHostName] is missing from the request."},
      {"empty host", [](Args& a) { a.host = ""; }, "[MorvicHost] is missing from the request."},
      {"schema 1.05.00", [](Args& a) { a.schema = "1.05.00"; },
       "Received schema version: [1.05.00]; Expected schema version: [1.04.*]."},
      {"schema without dots", [](Args& a) { a.schema = "104"; },
       "Received schema version: [104]; Expected schema version: [1.04.*]."},
      {"frequency 181", [](Args& a) { a.frequency = 181; },
       "[ReportingFrequency] has an invalid value; Value exceeds acceptable range."},
      {"frequency 0", [](Args& a) { a.frequency = 0; },
       "[ReportingFrequency] has an invalid value; Value exceeds acceptable range."},
      {"IP retry 0", [](Args& a) { a.ipRetry = 0; }, "[IPRetry] has an invalid value; Value exceeds acceptable range."},
      {"IP retry timeout -1", [](Args& a) { a.ipRetryTimeout = -1; },
       "[IPRetryTimeout] has an invalid value; Value exceeds acceptable range."},
      {"transfer rate -1", [](Args& a) { a.maxTransferRate = -1; },
       "[MaxTransferRate] has an invalid value; Value exceeds acceptable range."},
      {"encoding 2", [](Args& a) { a.encoding = 2; },
       "[FilenameEncodingMode] has an invalid value; Value exceeds acceptable range."},
      {"AMT above 256 MiB", [](Args& a) { a.amt = 256 * 1024 * 1024 + 1; },
       "[AMTBufferSize] has an invalid value; Value exceeds acceptable range."},
      {"AMT read above 256 MiB", [](Args& a) { a.amtRead = 256 * 1024 * 1024 + 1; },
       "[AMTReadBufferSize] has an invalid value; Value exceeds acceptable range."},
      {"reports to a file", [](Args& a) { a.uri = "file:///etc/passwd"; },
       "[ReportingSoapUri] has an invalid value; Only http and https addresses are accepted."},
  };
  const auto before = Reporting();
  for (const auto& c : cases) {
    SharedLogCapture log("quorvane.config");
    Args a;
    c.change(a);
    const Answer answer = Configure(a);
    EXPECT_NE(answer.rc, SOAP_OK) << c.name;
    EXPECT_NE(answer.detail.find(std::string("<ExtraInfo>") + c.extraInfo + "</ExtraInfo>"), std::string::npos)
        << c.name << "\n" << answer.detail;
    EXPECT_EQ(log.Count(std::string("Config request failed, exception caught: ") + c.extraInfo), 1u) << c.name;
    EXPECT_FALSE(qvn::Settings::IsRemotelyConfigured()) << c.name;
  }
  EXPECT_EQ(Reporting(), before);
  EXPECT_EQ(observer.changes, 0);
  EXPECT_EQ(changedCalls, 0);
  EXPECT_EQ(Quadrel(), "<absent>");

  Connection c("127.0.0.1");
  config::_config__Configure empty;
  empty.soap_default(c.get());
  config::_config__ConfigureResponse resp;
  resp.soap_default(c.get());
  const Answer none = c.Result(server->Configure(&empty, &resp));
  EXPECT_NE(none.detail.find("<ExtraInfo>Configure/request; Request object could not be parsed.</ExtraInfo>"),
            std::string::npos)
      << none.detail;
}

TEST_F(ConfigServer, ConfigureAppliesOnceAndLogsTheRequest) {
  SharedLogCapture log("quorvane.config");
  Args a;
  a.schema = "1.04.99";
  a.encoding = 1;
  a.amt = 1 << 20;
  ASSERT_EQ(Configure(a).rc, SOAP_OK);
  EXPECT_TRUE(qvn::Settings::IsRemotelyConfigured());
  EXPECT_TRUE(qvn::Settings::CanProcessSoapJobs());
  EXPECT_EQ(qvn::Settings::GetConfiguratorHost(), "quadrel-a");
  EXPECT_EQ(qvn::Settings::GetMaxTransferRate(), 0);
  EXPECT_EQ(qvn::Settings::GetIPRetryCount(), 7);
  EXPECT_EQ(qvn::Settings::GetIPRetryTimeout(), 1500);
  EXPECT_EQ(qvn::Settings::GetFilenameEncodingMode(), 1);
  EXPECT_TRUE(qvn::Settings::GetUseTbxReader());
  const auto rep = Reporting();
  EXPECT_EQ(rep.ReportMode, 2);
  EXPECT_EQ(rep.SOAPBonjourEnabed, 0);
  EXPECT_EQ(rep.Group, "Ingest");
  EXPECT_EQ(rep.Nickname, "Studio 3");
  EXPECT_EQ(rep.SOAPManualFrequency, 30);
  EXPECT_EQ(rep.SOAPManualServer, "http://center.example:8080/notify");
  EXPECT_EQ(handler.GetJobReporter().GetMode(), 2);
  EXPECT_EQ(observer.changes, 1);
  EXPECT_EQ(changedCalls, 1);
  EXPECT_EQ(Quadrel(), "quadrel-a");
  EXPECT_EQ(log.Count("Resetting job reporter with mode : 2"), 1u);
  EXPECT_EQ(log.Count("Config request successful ---> return SOAP_OK"), 1u);
  // EnableRetry and MaxLogSize are only logged, with the values received.
  EXPECT_EQ(log.Count("Received JobsV2 configuration request:\r\n\tFileReader: 1\r\n\tFileWriter: 0\r\n\tQTRef: 1"
                      "\r\n\tMaxTransferRate: 0\r\n\tMaxLogSize: 4242\r\n\tIPRetry: 7\r\n\tIPRetryTimeout: 1500"
                      "\r\n\tEnableRetry: 1\r\n\tReportingNickname: Studio 3\r\n\tReportingGroup: Ingest"
                      "\r\n\tReportingSoapUri: http://center.example:8080/notify\r\n\tReportingFrequency: 30"
                      "\r\n\tSchemaVersion: 1.04.99\r\n\tMorvicHostname: quadrel-a\r\n"),
            1u);

  // The same again: accepted, nothing reset.
  a.enableRetry = false;
  a.maxLogSize = -5;
  ASSERT_EQ(Configure(a).rc, SOAP_OK);
  EXPECT_EQ(log.Count("No setting change"), 1u);
  EXPECT_EQ(log.Count("\tMaxLogSize: -5\r\n"), 1u);
  EXPECT_EQ(log.Count("\tEnableRetry: 0\r\n"), 1u);
  EXPECT_EQ(observer.changes, 1);
  EXPECT_EQ(changedCalls, 2);
}

TEST_F(ConfigServer, OneConfiguratorUntilReleased) {
  ASSERT_EQ(Configure(Args{}).rc, SOAP_OK);
  Args b;
  b.host = "quadrel-b";
  b.group = "Other";
  const Answer refused = Configure(b);
  EXPECT_NE(refused.detail.find(
                "<ExtraInfo>Received configuration request from wrong configurator; Expected [quadrel-a].</ExtraInfo>"),
            std::string::npos)
      << refused.detail;
  EXPECT_EQ(Reporting().Group, "Ingest");
  EXPECT_NE(Release(std::string("quadrel-b")).rc, SOAP_OK);
  EXPECT_NE(Release(std::nullopt).rc, SOAP_OK);  // naming no host is no match
  EXPECT_TRUE(qvn::Settings::IsRemotelyConfigured());

  // The right host from another address is refused too.
  EXPECT_NE(Configure(Args{}, "127.0.0.2").rc, SOAP_OK);
  const Answer other = Release(std::string("quadrel-a"), "127.0.0.2");
  EXPECT_NE(other.detail.find("Expected [quadrel-a]"), std::string::npos) << other.detail;
  EXPECT_EQ(server->ConfiguratorAddress(), "127.0.0.1");

  SharedLogCapture log("quorvane.config");
  ASSERT_EQ(Release(std::string("quadrel-a")).rc, SOAP_OK);
  EXPECT_FALSE(qvn::Settings::IsRemotelyConfigured());
  EXPECT_EQ(Quadrel(), "");
  EXPECT_EQ(handler.GetJobReporter().GetMode(), 0);
  EXPECT_EQ(Reporting().ReportMode, 2);  // stored settings stay
  EXPECT_EQ(log.Count("JobReporter stopped by config release"), 1u);
  ASSERT_EQ(Configure(b, "127.0.0.2").rc, SOAP_OK);
  EXPECT_EQ(qvn::Settings::GetConfiguratorHost(), "quadrel-b");
  EXPECT_EQ(Quadrel(), "quadrel-b");
}

TEST_F(ConfigServer, ReleaseWhenNotConfigured) {
  registration.ResetDetail(kTxtQuadrelHostname, "stale");
  const int before = observer.changes;
  ASSERT_EQ(Release(std::nullopt).rc, SOAP_OK);
  EXPECT_EQ(Quadrel(), "");
  EXPECT_EQ(handler.GetJobReporter().GetMode(), 0);
  EXPECT_EQ(observer.changes, before + 1);
  EXPECT_EQ(changedCalls, 1);
}

TEST_F(ConfigServer, ShutdownCodeAndLockout) {
  SharedLogCapture log("quorvane.config");
  const int64_t code = qvn::Settings::GetShutdownSecurityCode();
  EXPECT_GE(code, 1000000);
  EXPECT_LE(code, 9999999);
  qvn::platform::Registry registry;
  auto key = registry.OpenKey(qvn::platform::RegHive::LocalMachine, "SOFTWARE\\Vrk Systems\\Quorvane");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadQword("Shutdown Security Code", 0), static_cast<uint64_t>(code));

  // No shutdown handler: a receiver fault, not success.
  const Answer noHandler = Shutdown(code);
  EXPECT_EQ(noHandler.rc, SOAP_FAULT);
  EXPECT_EQ(noHandler.detail.find("<Status"), std::string::npos);

  int shutdowns = 0;
  server->SetShutdownCallback([&shutdowns] { ++shutdowns; });
  const Answer wrong = Shutdown(code + 1);
  EXPECT_NE(wrong.detail.find(
                "<ExtraInfo>[Shutdown/@SecurityCode] has an invalid value; Invalid shutdown security code.</ExtraInfo>"),
            std::string::npos)
      << wrong.detail;
  EXPECT_EQ(log.Count("Config Shutdown request failed, exception caught: [Shutdown/@SecurityCode] has an invalid "
                      "value; Invalid shutdown security code."),
            1u);
  EXPECT_NE(Shutdown(0).rc, SOAP_OK);
  EXPECT_EQ(Shutdown(code).rc, SOAP_OK);
  EXPECT_EQ(shutdowns, 1);

  // Five wrong codes within a minute lock that address out for a minute.
  for (int i = 0; i < 5; ++i) {
    clock += std::chrono::seconds(5);
    EXPECT_NE(Shutdown(code - 1 - i).rc, SOAP_OK);
  }
  EXPECT_NE(Shutdown(code).rc, SOAP_OK);
  EXPECT_EQ(Shutdown(code, "127.0.0.2").rc, SOAP_OK);  // another address is not locked
  clock += std::chrono::seconds(61);
  EXPECT_EQ(Shutdown(code).rc, SOAP_OK);
  EXPECT_EQ(shutdowns, 3);
  // Wrong codes spread over more than a minute do not lock.
  for (int i = 0; i < 8; ++i) {
    clock += std::chrono::seconds(20);
    EXPECT_NE(Shutdown(1).rc, SOAP_OK);
  }
  EXPECT_EQ(Shutdown(code).rc, SOAP_OK);

  // While configured, only the configurator's address may shut down.
  ASSERT_EQ(Configure(Args{}, "127.0.0.2").rc, SOAP_OK);
  EXPECT_NE(Shutdown(code).rc, SOAP_OK);
  EXPECT_EQ(Shutdown(code, "127.0.0.2").rc, SOAP_OK);
  EXPECT_EQ(shutdowns, 5);
  for (const auto& line : log.Lines()) EXPECT_EQ(line.find(std::to_string(code)), std::string::npos) << line;
}

TEST_F(ConfigServer, AliveAndSessionFromTheResponseContext) {
  auto ask = [this] {
    Connection c("127.0.0.1");
    config::_config__IsAliveResponse alive;
    alive.soap_default(c.get());
    config::_config__GetCurrentSessionIdResponse session;
    session.soap_default(c.get());
    EXPECT_EQ(server->IsAlive(nullptr, &alive), SOAP_OK);
    EXPECT_EQ(server->GetCurrentSessionId(nullptr, &session), SOAP_OK);
    EXPECT_TRUE(alive.IsAliveResult && session.GetCurrentSessionIdResult);
    return std::make_pair(alive.IsAliveResult ? *alive.IsAliveResult : false,
                          session.GetCurrentSessionIdResult ? *session.GetCurrentSessionIdResult : "");
  };
  EXPECT_EQ(ask(), std::make_pair(true, qvn::Settings::GetSessionUUID()));
  server->SetAlive(false);
  EXPECT_EQ(ask(), std::make_pair(false, std::string("00000000-0000-0000-0000-000000000000")));
}

// Over HTTP: curl with SOAP 1.1 and 1.2, a second source address, and the
// generated client.
TEST_F(ConfigServer, OverTheWire) {
  server->StartService();
  ASSERT_TRUE(server->IsRunning());
  const std::string url = server->GetServer()->GetUrl();
  EXPECT_EQ(registration.Values().at(kTxtConfigSoapEndpoint), url);
  const int port = server->GetServer()->Port();

  const std::string configure =
      "<c:Configure><c:request><c:MorvicHostName>quadrel-a</c:MorvicHostName><c:EnableRetry>true</c:EnableRetry>"
      "<c:FileReader>false</c:FileReader><c:FileWriter>true</c:FileWriter><c:IPRetry>3</c:IPRetry>"
      "<c:IPRetryTimeout>2000</c:IPRetryTimeout><c:SchemaVersion>1.04.00</c:SchemaVersion>"
      "<c:MaxLogSize>10</c:MaxLogSize><c:MaxTransferRate>50</c:MaxTransferRate><c:QTRef>false</c:QTRef>"
      "<c:ReportingFrequency>60</c:ReportingFrequency><c:ReportingGroup>G</c:ReportingGroup>"
      "<c:ReportingNickname>N</c:ReportingNickname><c:ReportingSoapUri>https://center/notify</c:ReportingSoapUri>"
      "</c:request></c:Configure>";
  auto a = svc_test::Post(port, svc_test::Envelope(configure));
  EXPECT_EQ(a.http, 200) << a.body;
  EXPECT_NE(a.body.find("ConfigureResponse"), std::string::npos) << a.body;
  EXPECT_EQ(qvn::Settings::GetMaxTransferRate(), 50);
  EXPECT_EQ(server->ConfiguratorAddress(), "127.0.0.1");

  // From 127.0.0.2 the same configurator is refused.
  auto other = qvn::testsupport::RunCommand(
      {"curl", "-s", "--max-time", "20", "--interface", "127.0.0.2", "-H", "Content-Type: text/xml; charset=utf-8",
       "--data-binary", "@-", "http://127.0.0.1:" + std::to_string(port) + "/Services/Morvic/ConfigServer"},
      svc_test::Envelope(configure));
  EXPECT_NE(other.out.find("Received configuration request from wrong configurator; Expected [quadrel-a]."),
            std::string::npos)
      << other.out << other.err;

  auto alive = svc_test::Post(port, svc_test::Envelope("<c:IsAlive/>", "", svc_test::kSoap12),
                              "application/soap+xml; charset=utf-8");
  EXPECT_EQ(alive.http, 200) << alive.body;
  EXPECT_NE(alive.body.find(">true</"), std::string::npos) << alive.body;
  EXPECT_NE(alive.body.find(svc_test::kSoap12), std::string::npos) << alive.body;
  auto refused = svc_test::Post(port, svc_test::Envelope("<c:Release/>", "", svc_test::kSoap12),
                                "application/soap+xml; charset=utf-8");
  EXPECT_NE(refused.body.find("Sender"), std::string::npos) << refused.body;
  EXPECT_NE(refused.body.find("Expected [quadrel-a]"), std::string::npos) << refused.body;

  {
    const std::string endpoint = svc_test::ConfigUrl(port);  // the proxy keeps the pointer
    config::BasicHttpBinding_USCOREIQvnConfigServiceProxy proxy(endpoint.c_str(), SOAP_C_UTFSTRING);
    config::_config__Release rel;
    rel.soap_default(&proxy);
    std::string host = "quadrel-a";
    rel.morvicHostName = &host;
    config::_config__ReleaseResponse done;
    const int released = proxy.Release(&rel, done);
    ASSERT_EQ(released, SOAP_OK) << (soap_fault_string(&proxy) ? soap_fault_string(&proxy) : "") << " " << (soap_fault_detail(&proxy) ? soap_fault_detail(&proxy) : "");
    config::_config__GetCurrentSessionId ask;
    ask.soap_default(&proxy);
    config::_config__GetCurrentSessionIdResponse session;
    ASSERT_EQ(proxy.GetCurrentSessionId(&ask, session), SOAP_OK);
    ASSERT_NE(session.GetCurrentSessionIdResult, nullptr);
    EXPECT_EQ(*session.GetCurrentSessionIdResult, qvn::Settings::GetSessionUUID());
  }
  EXPECT_FALSE(qvn::Settings::IsRemotelyConfigured());

  server->StopService();
  EXPECT_EQ(registration.Values().at(kTxtConfigSoapEndpoint), "");
}

TEST_F(ConfigServer, ConcurrentConfigureAndRecordChanges) {
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 20; ++i) {
        Args a;
        a.frequency = 1 + (t * 20 + i) % 180;
        if (Configure(a).rc != SOAP_OK) ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    while (!go) std::this_thread::yield();
    for (int i = 0; i < 50; ++i) {
      registration.ResetDetail(kTxtProcessorHostname, "host-" + std::to_string(i));
      registration.SetServicePort(i % 2 ? 0 : 9000 + i);  // no daemon: the record never registers
    }
  });
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(qvn::Settings::GetConfiguratorHost(), "quadrel-a");
  EXPECT_EQ(Quadrel(), "quadrel-a");
  EXPECT_EQ(handler.GetJobReporter().GetMode(), 2);
}

}  // namespace

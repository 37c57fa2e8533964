#include <gtest/gtest.h>

#include <log4cxx/appenderskeleton.h>
#include <log4cxx/logger.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/BonjourRegistration.h"
#include "services/tests/ServiceFixture.h"
#include "testsupport/avahi.h"

namespace {

using namespace jobsv2;
using svc_test::SharedLogCapture;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Resolved lines of the program's service type, once WANT holds (the daemon
// publishes a change a moment after accepting it) or after five seconds.
template <class Want>
std::string Browse(const qvn::testsupport::AvahiDaemon& daemon, Want want) {
  std::string lines;
  for (int i = 0; i < 50; ++i) {
    const auto r = daemon.Browse("_vrk-qvnjobs._tcp");
    EXPECT_TRUE(r.started) << r.err;
    lines.clear();
    size_t at = 0;
    while (at < r.out.size()) {
      size_t end = r.out.find('\n', at);
      if (end == std::string::npos) end = r.out.size();
      if (r.out.compare(at, 2, "=;") == 0) lines += r.out.substr(at, end - at) + "\n";
      at = end + 1;
    }
    if (want(lines)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return lines;
}

// Every required value but the port, as the main window and the services
// give them.
void SetIdentity(BonjourRegistration& r, const std::string& jobsEndpoint = "http://host:9000/Services/Morvic/JobServer") {
  r.ResetDetail(kTxtProcessorSerialNumber, "12001");
  r.ResetDetail(kTxtProcessorUuid, "8c4f3a56-0000-4000-8000-000000000001");
  r.ResetDetail(kTxtProcessorSessionUuid, "8c4f3a56-0000-4000-8000-000000000002");
  r.ResetDetail(kTxtProcessorHostname, "host");
  r.ResetDetail(kTxtJobsSoapEndpoint, jobsEndpoint);
  r.ResetDetail(kTxtConfigSoapEndpoint, "http://host:9005/Services/Morvic/ConfigServer");
}

// Records what the status callback was told.
struct StatusLog {
  std::mutex lock;
  std::vector<bool> seen;
  std::function<void(bool)> Callback() {
    return [this](bool ok) {
      std::lock_guard<std::mutex> l(lock);
      seen.push_back(ok);
    };
  }
  std::vector<bool> Seen() {
    std::lock_guard<std::mutex> l(lock);
    return seen;
  }
};

// The level and text of each line of one logger.
class LevelCapture {
 public:
  explicit LevelCapture(std::string logger) : m_app(std::make_shared<Appender>(std::move(logger))) {
    log4cxx::Logger::getRootLogger()->addAppender(m_app);
  }
  ~LevelCapture() { log4cxx::Logger::getRootLogger()->removeAppender(m_app); }
  LevelCapture(const LevelCapture&) = delete;
  LevelCapture& operator=(const LevelCapture&) = delete;
  // Lines holding `part`, each as "LEVEL text".
  std::vector<std::string> With(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_app->lock);
    std::vector<std::string> out;
    for (const auto& l : m_app->lines) {
      if (l.find(part) != std::string::npos) out.push_back(l);
    }
    return out;
  }

 private:
  struct Appender : log4cxx::AppenderSkeleton {
    explicit Appender(std::string n) : name(std::move(n)) {}
    void append(const log4cxx::spi::LoggingEventPtr& e, log4cxx::helpers::Pool&) override {
      if (e->getLoggerName() != name) return;
      std::lock_guard<std::mutex> l(lock);
      lines.push_back(e->getLevel()->toString() + " " + e->getMessage());
    }
    void close() override {}
    bool requiresLayout() const override { return false; }
    std::string name;
    mutable std::mutex lock;
    std::vector<std::string> lines;
  };
  std::shared_ptr<Appender> m_app;
};

template <class Cond>
bool WaitUntil(Cond cond) {
  for (int i = 0; i < 1000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return cond();
}

TEST(BonjourRegistration, ValuesWithoutRegistering) {
  SharedLogCapture log("quorvane.bonjour");
  BonjourRegistration r;
  EXPECT_EQ(r.Values().at(kTxtProcessorName), "Quorvane");
  EXPECT_EQ(r.Values().at(kTxtProcessorVersion), "3.2.7.119");
  EXPECT_EQ(log.Count("BonjourRegistration initialized [ local. / _vrk-qvnjobs._tcp. / Quorvane ]"), 1u);

  r.ResetDetail(kTxtProcessorName, "Quorvane");
  EXPECT_EQ(log.Count("BonjourRegistration [processor_name] = [Quorvane] send twice !"), 1u);
  r.ResetDetail("unknown_key", "x");
  EXPECT_EQ(r.Values().count("unknown_key"), 0u);
  r.ResetDetail(kTxtQuadrelHostname, "");
  EXPECT_EQ(log.Count("BonjourRegistration [quadrel_hostname] empty value replacing empty value."), 1u);
  EXPECT_EQ(r.Values().count(kTxtQuadrelHostname), 1u);

  EXPECT_FALSE(r.Initialized());
  EXPECT_GE(log.Count("BonjourRegistration Initialized : config_soap_endpoint is still empty."), 1u);
  SetIdentity(r);
  EXPECT_FALSE(r.Initialized());  // port still 0
  EXPECT_GE(log.Count("BonjourRegistration Initialized : trying to use port 0"), 1u);
  EXPECT_FALSE(r.IsRegistered());
  EXPECT_EQ(log.Count("Registered with Bonjour"), 0u);
}

TEST(BonjourRegistration, AdvertisesUpdatesWithdrawsAgainstAvahi) {
  qvn::testsupport::AvahiDaemon daemon;
  SharedLogCapture log("quorvane.bonjour");
  StatusLog status;
  BonjourRegistration r;
  r.SetStatusCallback(status.Callback());
  r.SetServiceName("QuorvaneTestInstance");
  SetIdentity(r);
  EXPECT_EQ(Browse(daemon, [](const std::string&) { return true; }), "");

  r.SetServicePort(9000);
  ASSERT_TRUE(WaitUntil([&] { return r.IsRegistered(); }));
  EXPECT_EQ(status.Seen(), std::vector<bool>{true});
  EXPECT_EQ(log.Count("Registration performed with exit code: 0"), 1u);
  std::string seen = Browse(daemon, [](const std::string& s) { return Has(s, "processor_uuid="); });
  EXPECT_TRUE(Has(seen, ";QuorvaneTestInstance;_vrk-qvnjobs._tcp;local;")) << seen;
  EXPECT_TRUE(Has(seen, ";9000;")) << seen;
  for (const char* pair : {"\"config_soap_endpoint=http://host:9005/Services/Morvic/ConfigServer\"",
                           "\"jobs_soap_endpoint=http://host:9000/Services/Morvic/JobServer\"",
                           "\"processor_hostname=host\"", "\"processor_name=Quorvane\"",
                           "\"processor_serialnumber=12001\"", "\"processor_version=3.2.7.119\"",
                           "\"processor_session_uuid=8c4f3a56-0000-4000-8000-000000000002\""}) {
    EXPECT_TRUE(Has(seen, pair)) << pair << "\n" << seen;
  }

  // Once registered, a new name is ignored and values go into the live record.
  r.SetServiceName("Renamed");
  EXPECT_EQ(r.ServiceName(), "QuorvaneTestInstance");
  r.ResetDetail(kTxtQuadrelHostname, "quadrel-a");
  r.ResetDetail(kTxtConfigSoapEndpoint, "http://host:9055/Services/Morvic/ConfigServer");
  seen = Browse(daemon, [](const std::string& s) { return Has(s, "quadrel_hostname=quadrel-a") && Has(s, ":9055/"); });
  EXPECT_TRUE(Has(seen, "\"quadrel_hostname=quadrel-a\"")) << seen;
  EXPECT_TRUE(Has(seen, "\"config_soap_endpoint=http://host:9055/Services/Morvic/ConfigServer\"")) << seen;
  r.ResetDetail(kTxtQuadrelHostname, "");
  seen = Browse(daemon, [](const std::string& s) { return Has(s, "\"quadrel_hostname=\""); });
  EXPECT_TRUE(Has(seen, "\"quadrel_hostname=\"")) << seen;
  EXPECT_EQ(log.Count("Registration performed with exit code"), 1u);  // no new registration

  // The job service stops: the record goes; it starts again elsewhere.
  r.ResetDetail(kTxtJobsSoapEndpoint, "");
  r.SetServicePort(0);
  EXPECT_FALSE(r.IsRegistered());
  EXPECT_EQ(log.Count("BonjourRegistration: Unregistered with Bonjour"), 1u);
  EXPECT_EQ(Browse(daemon, [](const std::string& s) { return s.empty(); }), "");
  r.ResetDetail(kTxtJobsSoapEndpoint, "http://host:9050/Services/Morvic/JobServer");
  r.SetServicePort(9050);
  ASSERT_TRUE(WaitUntil([&] { return r.IsRegistered(); }));
  seen = Browse(daemon, [](const std::string& s) { return Has(s, ";9050;"); });
  EXPECT_TRUE(Has(seen, "\"jobs_soap_endpoint=http://host:9050/Services/Morvic/JobServer\"")) << seen;
  EXPECT_TRUE(Has(seen, ";9050;")) << seen;
}

TEST(BonjourRegistration, RetriesWhileTheDaemonIsAway) {
  qvn::testsupport::AvahiDaemon daemon;
  daemon.StopAvahi();
  LevelCapture log("quorvane.bonjour");
  StatusLog status;
  BonjourRegistration r(BonjourRegistrationOptions{std::chrono::milliseconds(20), std::chrono::milliseconds(2000)});
  r.SetStatusCallback(status.Callback());
  r.SetServiceName("QuorvaneRetry");
  SetIdentity(r);
  r.SetServicePort(9000);
  // Five attempts told: the fourth one's log line is written.
  ASSERT_TRUE(WaitUntil([&] { return status.Seen().size() >= 5; }));
  EXPECT_FALSE(r.IsRegistered());
  for (bool ok : status.Seen()) EXPECT_FALSE(ok);
  // The absent daemon is reported once, as a fact of this host; the retries are quiet.
  const auto reported = log.With("Can't register Bonjour : error ");
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported.front().rfind("INFO ", 0), 0u) << reported.front();
  EXPECT_TRUE(Has(reported.front(), "retrying every 20 ms")) << reported.front();
  EXPECT_TRUE(log.With("ERROR").empty());
  EXPECT_TRUE(log.With("WARN").empty());

  daemon.StartAvahi();
  ASSERT_TRUE(WaitUntil([&] { return r.IsRegistered(); }));
  EXPECT_TRUE(status.Seen().back());
  EXPECT_EQ(log.With("Can't register Bonjour : error ").size(), 1u);
  const auto back = log.With("Registered with Bonjour after ");
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.front().rfind("INFO ", 0), 0u) << back.front();
  const std::string seen = Browse(daemon, [](const std::string& s) { return Has(s, "QuorvaneRetry"); });
  EXPECT_TRUE(Has(seen, ";QuorvaneRetry;")) << seen;
}

TEST(BonjourRegistration, DestructionEndsARetryWait) {
  qvn::testsupport::AvahiDaemon daemon;
  daemon.StopAvahi();
  SharedLogCapture log("quorvane.bonjour");
  {
    // An hour between attempts: the test ends only if destruction interrupts it.
    BonjourRegistration r(BonjourRegistrationOptions{std::chrono::hours(1), std::chrono::milliseconds(2000)});
    SetIdentity(r);
    r.SetServicePort(9000);
    ASSERT_TRUE(WaitUntil([&] { return log.Count("Can't register Bonjour : error ") >= 1; }));
  }
  EXPECT_EQ(log.Count("Can't register Bonjour : error "), 1u);
}

TEST(BonjourRegistration, ConcurrentChanges) {
  qvn::testsupport::AvahiDaemon daemon;
  BonjourRegistration r;
  r.SetServiceName("QuorvaneConcurrent");
  SetIdentity(r);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 30; ++i) {
        r.ResetDetail(kTxtQuadrelHostname, "host-" + std::to_string(t) + "-" + std::to_string(i));
        if (t == 0) r.SetServicePort(i % 3 == 2 ? 0 : 9000 + i % 2);
        (void)r.Initialized();
      }
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  r.SetServicePort(9007);
  ASSERT_TRUE(WaitUntil([&] { return r.IsRegistered(); }));
  const std::string seen = Browse(daemon, [](const std::string& s) { return Has(s, ";9007;"); });
  EXPECT_TRUE(Has(seen, ";QuorvaneConcurrent;")) << seen;
  EXPECT_TRUE(Has(seen, ";9007;")) << seen;
}

}  // namespace

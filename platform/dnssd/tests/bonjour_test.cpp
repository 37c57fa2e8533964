/*
 * Runs Bonjour registrations against an Avahi daemon and checks them from outside. Register,
 * UpdateTxtValue and ReleaseService act through the object, while Resolved and ResolvedWhen browse
 * through the daemon and return what it shows as text. The object's own state is checked at once,
 * the published state only after polling. The identity test alone needs no daemon.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/dnssd/Bonjour.h"
#include "testsupport/avahi.h"

namespace {

constexpr const char* kServiceType = "_qvn-dnssd-test._tcp.";
constexpr std::chrono::seconds kPatience{25};  // per wait, within the test time-out

// The resolved lines ("=;...") of a browse for the test type.
std::string Resolved(const qvn::testsupport::AvahiDaemon& daemon) {
  const auto r = daemon.Browse("_qvn-dnssd-test._tcp");
  // A failed start is recorded without leaving the function, because the fatal ASSERT form cannot
  // be used where a value is returned.
  EXPECT_TRUE(r.started) << r.err;
  std::string lines;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    // Output without a final newline still yields its last line: end becomes the size, and at =
    // end + 1 then stops the loop.
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(at, end - at);
    if (line.rfind("=;", 0) == 0) lines += line + "\n";
    at = end + 1;
  }
  return lines;
}

// Browses until WANT says yes (the daemon publishes changes a moment after
// it accepts them); the last browse either way.
template <class Want>
std::string ResolvedWhen(const qvn::testsupport::AvahiDaemon& daemon, Want want) {
  // The bound only ends a hopeless wait: a loaded machine may take long to
  // probe, announce and resolve.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  std::string seen = Resolved(daemon);
  // The deadline is tested between browses, so one browse runs in any case, and one begun just
  // before the deadline may end after it.
  while (!want(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = Resolved(daemon);
  }
  return seen;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Bonjour, IdentityAndUnregisteredUpdate) {
  Bonjour service(kServiceType, "Name", "");
  EXPECT_EQ(service.Domain(), "local.");
  EXPECT_EQ(service.UpdateTxtValue("a", "b"), Bonjour::kNotInitialized);
  EXPECT_FALSE(service.IsRegistered());
  service.Reset("Other", "example.", "_x._tcp.");
  EXPECT_EQ(service.Name(), "Other");
  EXPECT_EQ(service.Domain(), "example.");
  EXPECT_EQ(service.Type(), "_x._tcp.");
  service.Reset("Other", "", "_x._tcp.");
  EXPECT_EQ(service.Domain(), "local.");
  service.Clear();
  EXPECT_EQ(service.Type(), "_x._tcp.");
  EXPECT_EQ(service.Port(), 0);
}

TEST(Bonjour, RegistersUpdatesAndReleasesAgainstAvahi) {
  qvn::testsupport::AvahiDaemon daemon;
  Bonjour service(kServiceType, "QvnDnssdTest", "");
  service.SetAnswerTimeout(kPatience);  // probing the name is slow under load
  int callbacks = 0;
  // The count rises only if the user pointer comes back non-null, so the 1 expected below covers
  // the pointer's passage as well as the call.
  service.SetRegisteredCallback([&callbacks](Bonjour&, void* user) { callbacks += user != nullptr; }, &callbacks);
  const Bonjour::TxtMap txt = {{"", "dropped"},
                               {"big", std::string(254 - 3 + 1, 'x')},  // 255 together: left out
                               {"edge", std::string(250, 'e')},         // 254 together: kept
                               {"empty", ""},
                               {"key", "value"}};
  ASSERT_EQ(service.Register(4321, txt), 0);
  EXPECT_TRUE(service.IsRegistered());
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(service.Name(), "QvnDnssdTest");
  EXPECT_EQ(service.Port(), 4321);
  EXPECT_FALSE(service.Host().empty());
  // The map holds all five entries as given, even the two left out of the published record.
  EXPECT_EQ(service.Txt(), txt);

  // One TXT record carries all the entries, so once key=value shows, the rest can be checked in
  // the same text, and an absent entry was left out rather than late.
  std::string seen = ResolvedWhen(daemon, [](const std::string& s) { return Has(s, "key=value"); });
  EXPECT_NE(seen.find(";QvnDnssdTest;_qvn-dnssd-test._tcp;local;"), std::string::npos) << seen;
  EXPECT_NE(seen.find(";4321;"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"key=value\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"empty=\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"edge=" + std::string(250, 'e') + "\""), std::string::npos) << seen;
  EXPECT_EQ(seen.find("big="), std::string::npos) << seen;
  EXPECT_EQ(seen.find("dropped"), std::string::npos) << seen;

  EXPECT_EQ(service.UpdateTxtValue("key", std::string(251, 'k')), 0);  // 254 together
  // 3 + 252 makes 255, one over kMaxTxtPair. A refused update leaves the record alone: the browse
  // below still finds the 251 k's.
  EXPECT_EQ(service.UpdateTxtValue("key", std::string(252, 'k')), Bonjour::kBadParam);
  EXPECT_EQ(service.UpdateTxtValue("", "v"), Bonjour::kBadParam);
  // A key that was not registered is added to the live record.
  EXPECT_EQ(service.UpdateTxtValue("fresh", "new"), 0);
  seen = ResolvedWhen(daemon, [](const std::string& s) { return Has(s, "fresh=new"); });
  EXPECT_NE(seen.find("\"key=" + std::string(251, 'k') + "\""), std::string::npos) << seen;
  EXPECT_NE(seen.find("\"fresh=new\""), std::string::npos) << seen;
  EXPECT_EQ(service.Txt(), txt);  // the map keeps what was registered

  service.ReleaseService();
  EXPECT_FALSE(service.IsRegistered());
  EXPECT_EQ(service.UpdateTxtValue("key", "v"), Bonjour::kNotInitialized);
  // The withdrawal may take a moment to show; comparing the last browse with "" prints whatever
  // was still listed if the wait runs out.
  EXPECT_EQ(ResolvedWhen(daemon, [](const std::string& s) { return s.empty(); }), "");
}

TEST(Bonjour, EmptyNameTakesTheAnsweredName) {
  qvn::testsupport::AvahiDaemon daemon;
  Bonjour service(kServiceType, "", "");
  service.SetAnswerTimeout(kPatience);
  ASSERT_EQ(service.Register(4322, {{"k", "v"}}), 0);
  EXPECT_FALSE(service.Name().empty());
  const std::string seen = ResolvedWhen(daemon, [](const std::string& s) { return Has(s, "k=v"); });
  EXPECT_NE(seen.find(";" + service.Name() + ";"), std::string::npos) << seen;
}

TEST(Bonjour, RegistrationWithoutDaemonFailsClean) {
  qvn::testsupport::AvahiDaemon daemon;
  daemon.StopAvahi();
  Bonjour service(kServiceType, "QvnDnssdTest", "");
  const int32_t code = service.Register(4323, {{"k", "v"}});
  EXPECT_NE(code, 0);
  EXPECT_EQ(service.LastError(), code);
  EXPECT_FALSE(service.IsRegistered());
  EXPECT_EQ(service.UpdateTxtValue("k", "w"), Bonjour::kNotInitialized);
  daemon.StartAvahi();
  // Reusing the same object shows that the failed Register left no state behind that blocks a
  // later one.
  EXPECT_EQ(service.Register(4323, {{"k", "v"}}), 0);  // the next attempt starts clean
}

}  // namespace

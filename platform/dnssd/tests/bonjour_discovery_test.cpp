/*
 * Checks name handling, TXT parsing and discovery in Bonjour. The name and TXT cases feed fixed
 * strings to the static parsers and need no daemon. The discovery cases each start an AvahiDaemon
 * of their own before any Bonjour call, then list, resolve or browse what AvahiPublisher has
 * announced. Answers come back through result maps, the resolver's own fields or callbacks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dnssd/Bonjour.h"
#include "sim/testpeers/avahi_publisher.h"
#include "testsupport/avahi.h"

namespace {

using qvn::testpeers::AvahiPublisher;

constexpr const char* kType = "_qvn-disc-test._tcp";
const std::string kTypeDot = std::string(kType) + ".";

TEST(BonjourNames, EscapeAndInstanceNameRoundTrip) {
  const struct {
    std::string name, escaped;
  } cases[] = {
      {"Center", "Center"},
      {"My Center", "My Center"},
      {"a.b", "a\\.b"},
      {"back\\slash", "back\\\\slash"},
      {std::string("t\tab", 4), "t\\009ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bonjour::EscapeInstanceName(c.name), c.escaped);
    EXPECT_EQ(Bonjour::InstanceNameOf(c.escaped + "._vrk-notif._tcp.local."), c.name) << c.escaped;
  }
  // Decimal escapes are read for printable bytes too: \046 is byte 46, a dot, so the label runs on
  // to the unescaped dot before "rest".
  EXPECT_EQ(Bonjour::InstanceNameOf("x\\046y.rest"), "x.y");
  EXPECT_EQ(Bonjour::InstanceNameOf("dangling\\"), "dangling");
}

TEST(BonjourNames, TxtParsing) {
  // The explicit length 20 (5 + 1 + 5 + 5 + 4) keeps the zero length byte inside the string;
  // without it the copy would end after the first entry. The second ID loses to the first, and
  // "flag", having no "=", gets an empty value.
  const std::string record = std::string("\x04" "ID=A" "\x00" "\x04" "ID=B" "\x04" "flag" "\x03" "e=x", 20);
  const auto map = Bonjour::ParseTxt(record.data(), record.size());
  EXPECT_EQ(map, (Bonjour::TxtMap{{"ID", "A"}, {"e", "x"}, {"flag", ""}}));
  // The length byte 9 promises more than the 3 bytes left, so the walk ends there and keeps a=1.
  const std::string truncated = "\x03" "a=1" "\x09" "b=2";
  EXPECT_EQ(Bonjour::ParseTxt(truncated.data(), truncated.size()), (Bonjour::TxtMap{{"a", "1"}}));
  EXPECT_TRUE(Bonjour::ParseTxt(nullptr, 5).empty());
}

TEST(BonjourDiscovery, ListsAndResolvesPublishedInstances) {
  qvn::testsupport::AvahiDaemon daemon;
  AvahiPublisher b(daemon, "B Center", kType, 4401, {"ID=NotificationCenter", "Address=/Services/Notification"});
  AvahiPublisher a(daemon, "A.dotted", kType, 4402, {"ID=other", "Address=http://127.0.0.1:1/x"});

  Bonjour::ServiceMap services;
  ASSERT_EQ(Bonjour::ListServices("", services, kTypeDot), 0);
  ASSERT_EQ(services.size(), 2u);
  EXPECT_EQ(services.begin()->first, "A.dotted");
  EXPECT_EQ(services["A.dotted"].at("ID"), "other");
  EXPECT_EQ(services["B Center"].at("Address"), "/Services/Notification");

  Bonjour resolver(kTypeDot, "A.dotted", "");
  ASSERT_EQ(resolver.Resolve(), 0);
  EXPECT_EQ(resolver.Port(), 4402);
  EXPECT_FALSE(resolver.Host().empty());
  EXPECT_EQ(resolver.Txt().at("Address"), "http://127.0.0.1:1/x");
  EXPECT_FALSE(resolver.IsResolving());
}

TEST(BonjourDiscovery, NothingPublishedListsEmptyAndResolveTimesOut) {
  qvn::testsupport::AvahiDaemon daemon;
  // The stale entry shows that a listing replaces the caller's map instead of adding to it.
  Bonjour::ServiceMap services{{"stale", {}}};
  EXPECT_EQ(Bonjour::ListServices("", services, kTypeDot), 0);
  EXPECT_TRUE(services.empty());

  Bonjour resolver(kTypeDot, "Nobody", "");
  resolver.SetAnswerTimeout(std::chrono::milliseconds(300));
  EXPECT_EQ(resolver.Resolve(), Bonjour::kTimedOut);
  EXPECT_EQ(resolver.LastError(), Bonjour::kTimedOut);
}

TEST(BonjourDiscovery, BrowseReportsInstancesUntilStopped) {
  qvn::testsupport::AvahiDaemon daemon;
  AvahiPublisher one(daemon, "One", kType, 4403, {"k=v"});
  Bonjour browser(kTypeDot, "", "");
  std::mutex lock;
  std::condition_variable seen;
  std::map<std::string, Bonjour::TxtMap> txts;
  int filtered = 0;
  browser.SetTxtCallback(
      [&](Bonjour& child, const Bonjour::TxtMap& txt, void*) {
        std::lock_guard<std::mutex> g(lock);
        txts[child.Name()] = txt;
        seen.notify_all();
      },
      nullptr);
  // The published k=v lacks "nope", so the first filter is passed over and the empty predicate's
  // action adds 1; a total of 100 or more would mean the first action ran.
  std::vector<Bonjour::Filter> filters{
      {[](const Bonjour::TxtMap& t) { return t.count("nope") > 0; }, [&](Bonjour&, void*) { filtered += 100; }},
      {nullptr, [&](Bonjour&, void*) { ++filtered; }}};
  ASSERT_EQ(browser.Browse(filters), 0);
  EXPECT_TRUE(browser.IsBrowsing());
  {
    std::unique_lock<std::mutex> g(lock);
    ASSERT_TRUE(seen.wait_for(g, std::chrono::seconds(25), [&] { return txts.count("One") > 0; }));
  }
  // The lock must be released by now: Stop joins the browse thread, whose callback takes the same
  // lock. After the join, filtered can be read without it.
  browser.Stop();
  EXPECT_FALSE(browser.IsBrowsing());
  EXPECT_EQ(txts["One"], (Bonjour::TxtMap{{"k", "v"}}));
  EXPECT_GE(filtered, 1);
  EXPECT_LT(filtered, 100);
}

}  // namespace

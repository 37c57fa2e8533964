/*
 * Tests the client against a simulated center and, for discovery, against a DNS-SD daemon with
 * published instances. The first group passes a URL to the constructor and checks the return
 * values, the posts the simulator received and the fault lines in the log stream. The discovery
 * group passes an empty string or an instance name and checks which server and endpoint the
 * constructor settled on. Since the client throws nothing, failures show only in return values,
 * empty endpoints and log text.
 */
#include "reporting/notifcenter/NotificationCenter.h"
#include "sim/notifycenter/NotifyCenterPeer.h"
#include "sim/testpeers/avahi_publisher.h"
#include "testsupport/avahi.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using qvn::testpeers::AvahiPublisher;
using qvn::testpeers::NotifyCenterPeer;

// Counts occurrences by searching again one character after each hit, so overlapping ones count
// too: "aa" is found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// An answer without a result counts as not alive, the same as an explicit false.
TEST(NotificationCenterClient, IsAliveFollowsTheAnswer) {
  const struct {
    const char* alive;
    bool expected;
  } cases[] = {{"true", true}, {"false", false}, {"missing", false}};
  for (const auto& c : cases) {
    NotifyCenterPeer sim({"--alive", c.alive});
    std::ostringstream log;
    NotificationCenter center(sim.Url(), &log);
    EXPECT_EQ(center.EndPoint(), sim.Url());
    EXPECT_EQ(center.IsAlive(), c.expected) << c.alive << ": " << log.str();
    EXPECT_EQ(center.GetEndPointHost(), "127.0.0.1");
  }
}

TEST(NotificationCenterClient, PostsEntriesInOrderUnderTheFixedName) {
  NotifyCenterPeer sim;
  std::ostringstream log;
  NotificationCenter center(sim.Url(), &log);
  const NotificationCenter::Entries entries{{"jobid_morvic", "J1"}, {"state", "Started"}, {"a", "\xC3\xA9t\xC3\xA9"}};
  ASSERT_EQ(center.PostNotification(entries, "J1", "host"), NotificationCenter::kPosted) << log.str();
  // An empty entry list is a valid post, and the same client can post again after the first one.
  ASSERT_EQ(center.PostNotification({}, "J2", "host"), NotificationCenter::kPosted) << log.str();
  auto posts = sim.Posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].name, "Qvn_Jobs_Monitoring");
  EXPECT_EQ(posts[0].key, "J1");
  EXPECT_EQ(posts[0].sender, "host");
  EXPECT_EQ(posts[0].entries, entries);
  EXPECT_TRUE(posts[1].entries.empty());
  EXPECT_TRUE(log.str().empty()) << log.str();
}

// Goes through refusals by fault, an HTTP error and broken or absent answers; each must end in
// kNotPosted with a single fault report in the log.
TEST(NotificationCenterClient, EveryFailureIsOneAttemptWithAFaultReport) {
  NotifyCenterPeer sim;
  const char* modes[] = {"fault 0", "fault 4", "fault 7", "http500", "drop", "garbage", "down"};
  for (const char* mode : modes) {
    // Back to normal first, so that one mode does not carry over into the next.
    ASSERT_EQ(sim.Control("ok"), "ok");
    ASSERT_EQ(sim.Control(mode), "ok");
    std::ostringstream log;
    NotificationCenter center(sim.Url(), &log);
    // The int overload takes seconds, so this sets 2000 ms in place of the default 5000 ms.
    center.SetTimeout(2);
    EXPECT_EQ(center.PostNotification({{"k", "v"}}, "J", "S"), NotificationCenter::kNotPosted) << mode;
    // A URL is never looked up again, so the call is tried once.
    EXPECT_EQ(Count(log.str(), "Detail:"), 1u) << mode << ": " << log.str();
  }
  ASSERT_EQ(sim.Control("ok"), "ok");
  std::ostringstream log;
  NotificationCenter center(sim.Url(), &log);
  EXPECT_EQ(center.PostNotification({{"k", "v"}}, "J", "S"), NotificationCenter::kPosted) << log.str();
  // One post in total, the last: none of the failed attempts above left a notification at the
  // center.
  EXPECT_EQ(sim.Posts().size(), 1u);
}

// A client set to another service namespace speaks it: the center, which
// serves the standard one, does not know its elements; the standard client
// is served.
TEST(NotificationCenterClient, TheServiceNamespaceSetsTheElements) {
  NotifyCenterPeer sim;
  std::ostringstream log;
  NotificationCenter configured(sim.Url(), &log, "urn:example:center");
  EXPECT_FALSE(configured.IsAlive());
  // The center's own fault text has to reach the owner's log, not just the false result.
  EXPECT_NE(log.str().find("namespace not recognized"), std::string::npos) << log.str();
  EXPECT_EQ(configured.PostNotification({{"k", "v"}}, "J", "S"), NotificationCenter::kNotPosted);
  EXPECT_TRUE(sim.Posts().empty());
  std::ostringstream other;
  NotificationCenter standard(sim.Url(), &other);
  EXPECT_TRUE(standard.IsAlive()) << other.str();
}

TEST(NotificationCenterClient, HostOfAUrl) {
  const struct {
    const char* url;
    const char* host;
  } cases[] = {{"http://h:48888/Services/Notification/NotificationCenter", "h"},
               {"http://h/x", "h"},
               {"http://h", ""},
               {"h:1/x", ""},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(NotificationCenter::HostOf(c.url), c.host) << c.url;
}

TEST(NotificationCenterDiscovery, FindsTheFirstCenterByNameAndItsAddress) {
  // Declared before the publishers and so destroyed after them, as they register with this daemon.
  qvn::testsupport::AvahiDaemon daemon;
  NotifyCenterPeer sim;
  const std::string type = "_vrk-notif._tcp";
  // Its name sorts before the others, so it would be chosen if the ID were compared without regard
  // to case.
  AvahiPublisher wrongCase(daemon, "0 Lookalike", type, 1, {"ID=notificationcenter", "Address=" + sim.Url()});
  // Published before "A center.v2" but sorted after it, which shows that the name decides and not
  // the order of publishing.
  AvahiPublisher b(daemon, "B", type, 48888, {"ID=NotificationCenter", "Address=/Services/Notification"});
  // The space and the dot in the name check that an instance name survives the lookup unchanged.
  AvahiPublisher a(daemon, "A center.v2", type, sim.Port(), {"ID=NotificationCenter", "Address=" + sim.Url()});

  std::ostringstream log;
  // The empty server makes the constructor search, so server and endpoint are already settled in
  // the checks that follow.
  NotificationCenter center("", &log);
  EXPECT_EQ(center.Server(), "A center.v2") << log.str();
  EXPECT_EQ(center.EndPoint(), sim.Url()) << log.str();
  EXPECT_NE(log.str().find("NotificationCenter::searchNotificationCenterName : found A center.v2\n"),
            std::string::npos);
  EXPECT_TRUE(center.IsAlive()) << log.str();

  // A path address lies under the resolved host and port.
  std::ostringstream logB;
  NotificationCenter byName("B", &logB);
  const std::string url = byName.EndPoint();
  EXPECT_EQ(url.rfind("http://", 0), 0u) << url;
  EXPECT_NE(url.find(".:48888/Services/Notification/NotificationCenter"), std::string::npos) << url;
  // 47 is the length of the expected ending (6 for the port with its colon, then 9, 13 and 19 for
  // the path parts), so nothing may follow it in the URL.
  EXPECT_EQ(url.substr(url.size() - 47), ":48888/Services/Notification/NotificationCenter");
}

// Two instances that are found by name but give no usable address: one has no Address entry, the
// other has a URL that is not HTTP.
TEST(NotificationCenterDiscovery, UnusableAnswersLeaveNoEndpoint) {
  qvn::testsupport::AvahiDaemon daemon;
  const std::string type = "_vrk-notif._tcp";
  AvahiPublisher noAddress(daemon, "Bare", type, 2, {"ID=NotificationCenter"});
  AvahiPublisher ftp(daemon, "Ftp", type, 3, {"ID=NotificationCenter", "Address=ftp://127.0.0.1/x"});

  std::ostringstream log;
  NotificationCenter bare("Bare", &log);
  EXPECT_EQ(bare.EndPoint(), "");
  EXPECT_NE(log.str().find("NotificationCenter::getEndPoint : problem to find the NotificationCenter address (0)\n"),
            std::string::npos)
      << log.str();
  // Without an endpoint both calls report failure through their return values.
  EXPECT_FALSE(bare.IsAlive());
  EXPECT_EQ(bare.PostNotification({}, "J", "S"), NotificationCenter::kNotPosted);

  std::ostringstream logFtp;
  NotificationCenter viaFtp("Ftp", &logFtp);
  EXPECT_EQ(viaFtp.EndPoint(), "") << logFtp.str();
}

// The daemon runs but nothing is published, so the search itself succeeds and finds nothing;
// server, endpoint and host stay empty.
TEST(NotificationCenterDiscovery, NoCenterOnline) {
  qvn::testsupport::AvahiDaemon daemon;
  std::ostringstream log;
  NotificationCenter center("", &log);
  EXPECT_EQ(center.Server(), "");
  EXPECT_EQ(center.EndPoint(), "");
  EXPECT_NE(log.str().find("NotificationCenter::searchNotificationCenterName : there is no notification center online\n"),
            std::string::npos)
      << log.str();
  EXPECT_EQ(center.GetEndPointHost(), "");
}

}  // namespace

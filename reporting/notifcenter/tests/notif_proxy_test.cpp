/*
 * Drives the SOAP proxy directly against a simulated center and checks what goes over the wire in
 * both directions. Each test starts its own simulator and wraps a proxy pointed at its URL; the
 * simulator's options or control commands choose the answer, and its list of received posts shows
 * what arrived. Covered are the action and result of IsAlive, a result left out, and a post with
 * its entries and its fault.
 */
#include "notifBasicHttpBinding_USCOREINotificationCenterProxy.h"
#include "reporting/notifcenter/NotifNamespaces.h"
#include "sim/notifycenter/NotifyCenterPeer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using qvn::testpeers::NotifyCenterPeer;

// Sets up a proxy with the namespace table, UTF-8 strings and the endpoint. The proxy keeps plain
// pointers into `table` and `endpoint`, so `p` is declared last and is destroyed before them.
struct Proxy {
  explicit Proxy(const std::string& url) : endpoint(url) {
    soap_set_namespaces(p.soap, table.Table());
    soap_set_mode(p.soap, SOAP_C_UTFSTRING);
    // Positive gSOAP timeouts count in seconds, so a silent peer fails the call after 5 s.
    p.soap->connect_timeout = p.soap->send_timeout = p.soap->recv_timeout = 5;
    p.soap_endpoint = endpoint.c_str();
  }
  std::string Report() {
    std::ostringstream out;
    p.soap_stream_fault(out);
    return out.str();
  }
  notif::NamespaceTable table;
  std::string endpoint;
  notif::BasicHttpBinding_USCOREINotificationCenterProxy p;
};

TEST(NotifProxy, IsAliveCarriesTheOperationsActionAndReadsTheAnswer) {
  NotifyCenterPeer sim({"--alive", "false"});
  Proxy proxy(sim.Url());
  notif::_ns1__IsAlive req;
  notif::_ns1__IsAliveResponse resp;
  ASSERT_EQ(proxy.p.IsAlive(&req, resp), SOAP_OK) << proxy.Report();
  ASSERT_NE(resp.IsAliveResult, nullptr);
  EXPECT_FALSE(*resp.IsAliveResult);
  // Frees what the proxy deserialised, so resp.IsAliveResult must not be read after this.
  proxy.p.destroy();

  // The simulator refuses any other action with a Client fault.
  notif::_ns1__IsAliveResponse resp2;
  const std::string wrong = proxy.table.Action("IsAliveV2");
  // The null endpoint keeps the one set in soap_endpoint; only the action differs from the first
  // call.
  EXPECT_EQ(proxy.p.IsAlive(nullptr, wrong.c_str(), &req, resp2), SOAP_CLI_FAULT);
  EXPECT_NE(std::string(proxy.p.soap_fault_string()).find("Unexpected SOAPAction"), std::string::npos);
  EXPECT_EQ(resp2.IsAliveResult, nullptr);
}

// A response without the element is still SOAP_OK; the null pointer is what tells "no result" from
// an explicit false.
TEST(NotifProxy, MissingResultIsReadAsAbsent) {
  NotifyCenterPeer sim({"--alive", "missing"});
  Proxy proxy(sim.Url());
  notif::_ns1__IsAlive req;
  notif::_ns1__IsAliveResponse resp;
  ASSERT_EQ(proxy.p.IsAlive(&req, resp), SOAP_OK) << proxy.Report();
  EXPECT_EQ(resp.IsAliveResult, nullptr);
}

TEST(NotifProxy, PostCarriesEntriesInOrderAndFaultsComeBackWithTheirDetail) {
  NotifyCenterPeer sim;
  Proxy proxy(sim.Url());
  std::string name = "N", key = "K", sender = "S";
  // The keys are out of alphabetical order so that sorting would show, and the values cover a
  // two-byte UTF-8 letter, characters XML must escape, and an empty string.
  std::string k[3] = {"b", "a", "c"}, v[3] = {"1", "caf\xC3\xA9 & <x>", ""};
  notif::ns1__Entry entries[3];
  notif::ns1__ArrayOfEntry info;
  for (int i = 0; i < 3; ++i) {
    entries[i].Key = &k[i];
    entries[i].Value = &v[i];
    // The request holds only pointers, so the strings and entries have to stay alive through both
    // calls below.
    info.Entry.push_back(&entries[i]);
  }
  notif::_ns1__PostNotification req;
  req._USCOREName = &name;
  req._USCOREKey = &key;
  req._USCORESender = &sender;
  req._USCOREInfo = &info;
  notif::_ns1__PostNotificationResponse resp;
  ASSERT_EQ(proxy.p.PostNotification(&req, resp), SOAP_OK) << proxy.Report();
  proxy.p.destroy();
  auto posts = sim.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].name, "N");
  EXPECT_EQ(posts[0].key, "K");
  EXPECT_EQ(posts[0].sender, "S");
  EXPECT_EQ(posts[0].entries, (std::vector<std::pair<std::string, std::string>>{
                                  {"b", "1"}, {"a", "caf\xC3\xA9 & <x>"}, {"c", ""}}));

  EXPECT_EQ(sim.Control("fault 7"), "ok");
  EXPECT_EQ(proxy.p.PostNotification(&req, resp), SOAP_SVR_FAULT);
  EXPECT_STREQ(proxy.p.soap_fault_string(), "The center refused the notification");
  ASSERT_NE(proxy.p.soap_fault_detail(), nullptr);
  EXPECT_NE(std::string(proxy.p.soap_fault_detail()).find(">7<"), std::string::npos) << proxy.p.soap_fault_detail();
  proxy.p.destroy();
  // Still the one post from before: the refused one was not recorded.
  EXPECT_EQ(sim.Posts().size(), 1u);
}

}  // namespace

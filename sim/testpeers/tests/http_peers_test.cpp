/*
 * Checks that the lighttpd and tinyproxy peers do not mistake another listener for their own
 * server. An impostor held by the test answers with the expected Server header on the port handed
 * out first, so a matching greeting alone cannot prove ownership. The tests then look at the ports
 * picked and at content that only the real server, or an origin behind the real proxy, could
 * deliver.
 */
#include "sim/testpeers/lighttpd_peer.h"
#include "sim/testpeers/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <memory>

#include "sim/testpeers/scripted_peer.h"
#include "testsupport/testsupport.h"

using namespace qvn::testpeers;

namespace {

// A listener of the test's that answers every connection like the real server
// would, on the port a peer is made to pick first; later picks are free ports.
struct HeldFirstPort {
  // The large connection limit keeps the impostor answering through repeated probes, since its
  // thread stops accepting once the limit is reached.
  explicit HeldFirstPort(const std::string& answer)
      : impostor(std::make_unique<ScriptedPeer>([answer](ScriptedConnection& c, ScriptedPeer&) { c.Send(answer); },
                                                1000)) {}
  // The returned function keeps a pointer to this object, which must stay in place while a peer
  // may still pick. ALWAYS hands out the held port each time, leaving no port that could work.
  PortPicker Picker(bool always = false) {
    return [this, always] {
      const uint16_t port = picks.empty() || always ? impostor->Port() : FreeLoopbackPort();
      picks.push_back(port);
      return port;
    };
  }
  std::unique_ptr<ScriptedPeer> impostor;
  std::vector<uint16_t> picks;
};

std::string HttpExchange(uint16_t port, const std::string& request) {
  auto c = ConnectFrom("", port);
  if (c.Fd() < 0) return "no connection";
  c.Send(request);
  return c.ReadAll();
}

}  // namespace

TEST(LighttpdPeer, MovesOnFromAPortAnotherProcessHolds) {
  qvn::testsupport::TempDir dir("qvn-lighttpd-");
  const auto root = dir.Path() / "www";
  std::filesystem::create_directories(root);
  qvn::testsupport::WriteFile(root / "clip.txt", "the peer's own file");
  HeldFirstPort held("HTTP/1.0 200 OK\r\nServer: lighttpd/1.4.69\r\nContent-Length: 8\r\n\r\nimpostor");
  LighttpdPeer peer(dir.Path() / "conf", root, held.Picker());
  // At least two, not exactly two: a free port may also be lost to another process before the
  // server binds it.
  ASSERT_GE(held.picks.size(), 2u);
  EXPECT_EQ(held.picks.front(), held.impostor->Port());
  EXPECT_NE(peer.Port(), held.impostor->Port());
  EXPECT_EQ(peer.Url("clip.txt"), "http://127.0.0.1:" + std::to_string(peer.Port()) + "/clip.txt");
  const std::string answer = HttpExchange(peer.Port(), "GET /clip.txt HTTP/1.0\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\r\n", 0), 0u) << answer;
  // The impostor's body is "impostor", so finding the file's text shows that the real server
  // answered.
  EXPECT_NE(answer.find("\r\n\r\nthe peer's own file"), std::string::npos) << answer;
}

TEST(LighttpdPeer, GivesUpWithTheHeldPortNamedWhenEveryPickIsTaken) {
  qvn::testsupport::TempDir dir("qvn-lighttpd-");
  HeldFirstPort held("HTTP/1.0 200 OK\r\nServer: lighttpd/1.4.69\r\n\r\n");
  try {
    LighttpdPeer peer(dir.Path(), dir.Path(), held.Picker(true));
    ADD_FAILURE() << "started on port " << peer.Port() << ", which the test holds";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("no port of its own"), std::string::npos) << what;
    EXPECT_NE(what.find("port " + std::to_string(held.impostor->Port()) + ": "), std::string::npos) << what;
  }
  // With no usable port on offer, the count of picks equals the count of attempts, which shows
  // that the search ends.
  EXPECT_EQ(held.picks.size(), 5u) << "a bounded number of attempts";
}

TEST(TinyproxyPeer, MovesOnFromAPortAnotherProcessHoldsAndForwardsThroughItsOwn) {
  qvn::testsupport::TempDir dir("qvn-tinyproxy-");
  HeldFirstPort held("HTTP/1.0 400 Bad Request\r\nServer: tinyproxy/1.11.1\r\n\r\n");
  TinyproxyPeer proxy(dir.Path(), held.Picker());
  ASSERT_GE(held.picks.size(), 2u);
  EXPECT_EQ(held.picks.front(), held.impostor->Port());
  EXPECT_NE(proxy.Port(), held.impostor->Port());
  ScriptedPeer origin([](ScriptedConnection& c, ScriptedPeer& self) {
    std::string line;
    if (c.ReadLine(line)) self.Record(line);
    // Reads up to the blank line that ends the headers. Closing the connection with unread input
    // could send a reset, and the proxy might then lose the answer.
    while (c.ReadLine(line) && !line.empty()) {
    }
    c.Send("HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\norigin");
  });
  const std::string target = "http://127.0.0.1:" + std::to_string(origin.Port()) + "/via-proxy";
  const std::string answer = HttpExchange(proxy.Port(), "GET " + target + " HTTP/1.0\r\n\r\n");
  // Waits for the script to end, so that the recorded request line is complete before it is
  // compared.
  origin.Join();
  EXPECT_NE(answer.find("\r\n\r\norigin"), std::string::npos) << answer;
  // The client sent the absolute URL; the origin sees only the path, so the request was rewritten
  // by a proxy on its way.
  EXPECT_EQ(origin.Recorded(), std::vector<std::string>{"GET /via-proxy HTTP/1.0"});
  EXPECT_NE(proxy.Log().find("GET " + target + " HTTP/1.0"), std::string::npos) << proxy.Log();
}

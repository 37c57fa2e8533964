// The HTTP transport against iispp_sim, tinyproxy and a TLS peer.

#include "zokservices/muxersmooth/HttpTransport.h"
#include "zokservices/muxersmooth/tests/IisSimFixture.h"

#include "sim/testpeers/tinyproxy_peer.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <cstdlib>

namespace {

using ssw::test::IisSim;
using ssw::test::Post;

std::wstring Url(const std::string& path) { return L"http://127.0.0.1" + std::wstring(path.begin(), path.end()); }

// A clock that moves one second every time it is read, so a step that waits
// for an answer that never comes reaches its limit after ten readings.
struct RunawayClock : zok::http::IStepClock {
  std::chrono::steady_clock::time_point t{};
  std::chrono::steady_clock::time_point Now() override { return t += std::chrono::seconds(1); }
};

struct EnvScope {
  EnvScope(const char* name, const std::string& value) : m_name(name) { setenv(name, value.c_str(), 1); }
  ~EnvScope() { unsetenv(m_name); }
  const char* m_name;
};

std::string PatternBytes(std::size_t n, char seed) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + i * 7);
  return s;
}

bool WriteText(HttpWriter& w, const std::string& s) {
  return w.write(reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::uint32_t>(s.size()));
}

// A writer that can wait until the server's answer has reached it: libcurl
// has taken it and ended the request (and may have closed the connection), or
// it waits on the connection.
struct AnsweredWriter : HttpWriter {
  using HttpWriter::HttpWriter;
  bool WaitForAnswer() const {
    if (Finished()) return true;
    if (m_sockets.size() != 1) return false;
    pollfd p{m_sockets.front(), POLLIN, 0};
    return ::poll(&p, 1, 60000) == 1;
  }
};

// Holds every step's clock reading after the first until the server's answer
// is there, so that the transfer sees the answer before the writer's next turn.
struct AnswerLatchClock : zok::http::IStepClock {
  explicit AnswerLatchClock(const AnsweredWriter& w) : writer(w) {}
  std::chrono::steady_clock::time_point Now() override {
    if (readings++ > 0) writer.WaitForAnswer();
    return std::chrono::steady_clock::now();
  }
  const AnsweredWriter& writer;
  int readings = 0;
};

TEST(HttpTransport, ChunkedPostFramesEveryPieceAndEndsWithTheLastChunk) {
  IisSim sim({"--user", "feed", "--password", "p:w@1"});
  HttpWriter w(L"feed", L"p:w@1", 1);
  ASSERT_TRUE(w.Connect(Url("/live/pp.isml/Streams(a)"), kAccessNoProxy, L"", L"", sim.Port()));
  const std::string a = PatternBytes(255, 'a'), b = PatternBytes(4096, 'b');
  ASSERT_TRUE(WriteText(w, a));
  ASSERT_TRUE(WriteText(w, b));
  ASSERT_TRUE(w.write(nullptr, 0));
  ASSERT_TRUE(w.Close());
  EXPECT_EQ(w.Status(), 200);
  const auto posts = sim.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].Path(), "/live/pp.isml/Streams(a)");
  // libcurl writes the size lines in lower case; HTTP reads hex either way.
  EXPECT_EQ(posts[0].wire, "ff\r\n" + a + "\r\n1000\r\n" + b + "\r\n0\r\n\r\n");
  EXPECT_EQ(posts[0].body, a + b);
  EXPECT_NE(posts[0].head.find("User-Agent: Vrk_Quorvane\r\n"), std::string::npos) << posts[0].head;
  EXPECT_NE(posts[0].head.find("Transfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_EQ(posts[0].head.find("Content-Length"), std::string::npos);
}

TEST(HttpTransport, AnEmptyBodyIsExactlyTheLastChunk) {
  IisSim sim;
  HttpWriter w(L"u", L"p", 1);
  ASSERT_TRUE(w.Connect(Url("/pp.isml"), kAccessNoProxy, L"", L"", sim.Port()));
  ASSERT_TRUE(w.write(nullptr, 0));
  ASSERT_TRUE(w.Close());
  ASSERT_EQ(sim.Posts().size(), 1u);
  EXPECT_EQ(sim.Posts()[0].wire, "0\r\n\r\n");
}

TEST(HttpTransport, RawModeSendsTheBytesWithoutFraming) {
  IisSim sim({"--raw-body", "255"});
  HttpWriter w(L"u", L"p", 0);
  ASSERT_TRUE(w.Connect(Url("/pp.isml"), kAccessNoProxy, L"", L"", sim.Port()));
  const std::string a = PatternBytes(255, 'r');
  ASSERT_TRUE(WriteText(w, a));
  ASSERT_TRUE(w.write(nullptr, 0));  // sends nothing
  ASSERT_TRUE(w.Close());
  const auto posts = sim.Posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].wire, a);
  EXPECT_EQ(posts[0].head.find("Transfer-Encoding"), std::string::npos) << posts[0].head;
}

// The server may answer as soon as it has the body it needs, before the writer
// ends the body: the end of the body then carries the answer (success on 2xx),
// and a piece written after the answer fails, since it would be lost.
TEST(HttpTransport, EndOfBodyAfterTheAnswerCarriesTheAnswer) {
  {
    // Raw: the answer arrives while the last bytes are being handed over.
    IisSim sim({"--raw-body", "255"});
    AnsweredWriter w(L"u", L"p", 0);
    ASSERT_TRUE(w.Connect(Url("/pp.isml"), kAccessNoProxy, L"", L"", sim.Port()));
    AnswerLatchClock clock(w);
    w.SetStepClock(&clock);
    const std::string a = PatternBytes(255, 'r');
    ASSERT_TRUE(WriteText(w, a));
    ASSERT_EQ(w.Status(), 200) << "the answer was not taken during the last write";
    EXPECT_TRUE(w.write(nullptr, 0));
    EXPECT_TRUE(w.Close());
    ASSERT_EQ(sim.Posts().size(), 1u);
    EXPECT_EQ(sim.Posts()[0].wire, a);
  }
  // Chunked: the server answers before the last chunk.
  struct Case {
    const char* answer;
    bool ok;
    long status;
  } cases[] = {{"200", true, 200}, {"503", false, 503}};
  for (const Case& c : cases) {
    IisSim sim({"--drop-after", "3", "--drop-answer", c.answer});
    AnsweredWriter w(L"u", L"p", 1);
    ASSERT_TRUE(w.Connect(Url("/pp.isml/Streams(x)"), kAccessNoProxy, L"", L"", sim.Port()));
    ASSERT_TRUE(WriteText(w, "abc"));
    ASSERT_FALSE(sim.WaitForDrop().empty());
    ASSERT_TRUE(w.WaitForAnswer());
    EXPECT_EQ(w.write(nullptr, 0), c.ok) << c.answer;
    EXPECT_EQ(w.Status(), c.status);
    EXPECT_FALSE(WriteText(w, "late")) << c.answer;
    EXPECT_EQ(w.Close(), c.ok) << c.answer;
  }
}

// Close succeeds only on a 2xx answer; wrong credentials are refused by the
// server before the body.
TEST(HttpTransport, CloseSucceedsOnlyOnSuccessStatus) {
  struct Case {
    std::vector<std::string> sim;
    std::wstring password;
    bool ok;
    long status;
  } cases[] = {
      {{"--user", "u", "--password", "p"}, L"p", true, 200},
      {{"--end-status", "500"}, L"p", false, 500},
      {{"--end-status", "401"}, L"p", false, 401},
  };
  for (const Case& c : cases) {
    IisSim sim(c.sim);
    HttpWriter w(L"u", c.password, 1);
    ASSERT_TRUE(w.Connect(Url("/pp.isml/Streams(x)"), kAccessNoProxy, L"", L"", sim.Port()));
    ASSERT_TRUE(WriteText(w, "abc"));
    ASSERT_TRUE(w.write(nullptr, 0));
    EXPECT_EQ(w.Close(), c.ok) << c.status;
    EXPECT_EQ(w.Status(), c.status);
  }
  IisSim sim({"--user", "u", "--password", "p"});
  HttpWriter w(L"u", L"wrong", 1);
  const bool connected = w.Connect(Url("/pp.isml/Streams(x)"), kAccessNoProxy, L"", L"", sim.Port());
  EXPECT_FALSE(connected && WriteText(w, "abc") && w.write(nullptr, 0) && w.Close());
  EXPECT_NE(sim.Log().find("/pp.isml/Streams(x) 0 401"), std::string::npos) << sim.Log();
}

TEST(HttpTransport, ReaderReturnsTheWholeBody) {
  IisSim sim({"--state", "Started"});
  HttpReader r(L"u", L"p");
  ASSERT_TRUE(r.Connect(Url("/pp.isml/State"), kAccessNoProxy, L"", L"", sim.Port()));
  EXPECT_NE(r.read().find("<Value>Started</Value>"), std::string::npos);
  IisSim empty({"--state-doc", "empty"});
  ASSERT_TRUE(r.Connect(Url("/pp.isml/State"), kAccessNoProxy, L"", L"", empty.Port()));
  EXPECT_EQ(r.read(), "");
  // A state body is read up to 1 MiB.
  IisSim huge({"--state-doc", "huge"});
  r.Connect(Url("/pp.isml/State"), kAccessNoProxy, L"", L"", huge.Port());
  const std::string big = r.read();
  EXPECT_GT(big.size(), 0u);
  EXPECT_LE(big.size(), HttpReader::kMaxBody);
  // Nobody listening: Connect fails.
  const qvn::testpeers::ClosedLoopbackPort closed;
  EXPECT_FALSE(r.Connect(Url("/pp.isml/State"), kAccessNoProxy, L"", L"", closed.Port()));
  EXPECT_EQ(r.read(), "");
}

TEST(HttpTransport, StepsThatGetNoAnswerEndAtTheLimitOnTheStepClock) {
  IisSim sim({"--hold", "post"});
  HttpWriter w(L"u", L"p", 1);
  ASSERT_TRUE(w.Connect(Url("/pp.isml/Streams(x)"), kAccessNoProxy, L"", L"", sim.Port()));
  ASSERT_TRUE(WriteText(w, "abc"));
  RunawayClock clock;
  w.SetStepClock(&clock);
  EXPECT_FALSE(w.Close());
  IisSim state({"--hold", "state"});
  HttpReader r(L"u", L"p");
  r.SetStepClock(&clock);
  EXPECT_FALSE(r.Connect(Url("/pp.isml/State"), kAccessNoProxy, L"", L"", state.Port()));
}

TEST(HttpTransport, AddressHelpersAndErrorTexts) {
  struct Case {
    std::wstring address, server, target;
  } cases[] = {
      {L"http://host/pp.isml/Streams(a)", L"host", L"/pp.isml/Streams(a)"},
      {L"http://h.example:8080", L"h.example:8080", L""},
      {L"https://h/x", L"h", L"/x"},
      {L"ftp://h/x", L"", L""},
      {L"host/x", L"", L""},
      {L"http://" + std::wstring(5000, L'a') + L"/x", L"", L""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BaseHttp::getServerName(c.address), c.server);
    EXPECT_EQ(BaseHttp::getTarget(c.address), c.target);
  }
  EXPECT_EQ(HttpErrorText(12002), " Http error : The request has timed out. ");
  EXPECT_EQ(HttpErrorText(12030), " Http error : The connection with the server has been reset or terminated. ");
  EXPECT_EQ(HttpErrorText(8),
            " Http error : Not enough memory was available to complete the requested operation. (Windows error code). ");
  EXPECT_EQ(HttpErrorText(12029), " Http error : . ");
}

// Access type 3 goes through the named proxy unless the bypass list names the
// host; 0 follows the environment; 1 ignores it.
TEST(HttpTransport, ProxyChoiceFollowsTheAccessType) {
  qvn::testsupport::TempDir dir;
  qvn::testpeers::TinyproxyPeer proxy(dir.Path());
  IisSim sim;
  const std::string proxyAddress = proxy.Address();
  const std::wstring proxyName(proxyAddress.begin(), proxyAddress.end());
  auto post = [&](std::int32_t access, const std::wstring& name, const std::wstring& bypass, const std::string& path) {
    HttpWriter w(L"u", L"p", 1);
    return w.Connect(Url(path), access, name, bypass, sim.Port()) && WriteText(w, "x") && w.write(nullptr, 0) && w.Close();
  };
  const std::string target = "http://127.0.0.1:" + std::to_string(sim.Port());
  ASSERT_TRUE(post(kAccessNamedProxy, proxyName, L"", "/named.isml"));
  EXPECT_NE(proxy.Log().find("POST " + target + "/named.isml HTTP/1.1"), std::string::npos) << proxy.Log();
  ASSERT_TRUE(post(kAccessNamedProxy, proxyName, L"<local>;127.0.0.1", "/bypassed.isml"));
  {
    EnvScope env("http_proxy", "http://" + proxy.Address());
    ASSERT_TRUE(post(kAccessDefaultProxy, L"", L"", "/environment.isml"));
    ASSERT_TRUE(post(kAccessNoProxy, proxyName, L"", "/direct.isml"));
  }
  const std::string log = proxy.Log();
  EXPECT_NE(log.find(target + "/environment.isml"), std::string::npos) << log;
  EXPECT_EQ(log.find("/bypassed.isml"), std::string::npos) << log;
  EXPECT_EQ(log.find("/direct.isml"), std::string::npos) << log;
  EXPECT_EQ(sim.Posts().size(), 4u);
}

// https: a peer whose certificate chains to no trusted authority is refused;
// with the test authority trusted the post goes through.
TEST(HttpTransport, HttpsChecksThePeerCertificate) {
  qvn::testsupport::TempDir dir;
  const std::string ca = dir.FileString("ca.pem"), caKey = dir.FileString("ca.key");
  const std::string key = dir.FileString("srv.key"), csr = dir.FileString("srv.csr"), crt = dir.FileString("srv.pem");
  const std::string ext = dir.WriteFile("ext.cnf", "subjectAltName=IP:127.0.0.1\n").string();
  for (const std::string& cmd :
       {"openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=test-ca -keyout " + caKey + " -out " + ca,
        "openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout " + key + " -out " + csr,
        "openssl x509 -req -in " + csr + " -CA " + ca + " -CAkey " + caKey + " -CAcreateserial -days 2 -extfile " + ext +
            " -out " + crt}) {
    const auto r = qvn::testsupport::RunShell(cmd + " 2>&1");
    ASSERT_TRUE(r.Ok()) << cmd << "\n" << r.out;
  }
  IisSim sim({"--tls", crt, key});
  const std::wstring url = L"https://127.0.0.1/pp.isml";
  {
    HttpWriter w(L"u", L"p", 1);
    EXPECT_FALSE(w.Connect(url, kAccessNoProxy, L"", L"", sim.Port()));
  }
  HttpWriter w(L"u", L"p", 1);
  w.SetTrustedAuthorityFile(ca);
  const bool ok = w.Connect(url, kAccessNoProxy, L"", L"", sim.Port()) && WriteText(w, "secure") && w.write(nullptr, 0) &&
                  w.Close();
  ASSERT_TRUE(ok);
  ASSERT_EQ(sim.Posts().size(), 1u);
  EXPECT_EQ(sim.Posts()[0].body, "secure");
}

}  // namespace

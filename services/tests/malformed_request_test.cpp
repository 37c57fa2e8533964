// Requests that are not whole XML, sent over a raw loopback socket to both
// SOAP services: each gets a Client fault as soon as the server has all the
// bytes it will get. The server's receive time-out is set far beyond the
// test's own patience, so an answer that only comes after it fails the test.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "services/tests/JobServiceFixture.h"
#include "services/tests/ServiceFixture.h"

namespace {

using namespace svc_test;
using namespace std::chrono_literals;

// Far longer than any answer may take here.
constexpr auto kLongReceiveTimeout = 10min;
constexpr int kPatienceMs = 60000;

struct Target {
  const char* name;
  const char* path;
  const char* ns;  // the namespace of the operation element
  const char* operation;
};

const Target kTargets[] = {
    {"job", "/Services/Morvic/JobServer", "http://www.vrksystems.example/XMLSchema/Quorvane/Services/",
     "<s:Cancel><s:jobId>1</s:jobId></s:Cancel>"},
    {"config", "/Services/Morvic/ConfigServer", "http://www.vrksystems.example/XMLSchema/QvnConfig/",
     "<s:IsAlive/>"},
};

std::string Whole(const Target& t) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><e:Envelope xmlns:e=\"") + kSoap11 +
         "\" xmlns:s=\"" + t.ns + "\"><e:Body>" + t.operation + "</e:Body></e:Envelope>";
}

int Connect(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

struct Reply {
  bool complete = false;  // the server closed the connection within the test's patience
  std::string text;
};

// Reads until the server closes the connection.
Reply ReadToEnd(int fd) {
  Reply r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
  char buf[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.complete = true;
      break;
    }
    r.text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return r;
}

// Sends a POST of the target's path with the extra head lines and the body
// bytes; the client then closes its sending side when asked.
Reply Exchange(int port, const Target& t, const std::string& headLines, const std::string& body, bool halfClose) {
  const int fd = Connect(port);
  if (fd < 0) return {};
  const std::string request = std::string("POST ") + t.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                              "Content-Type: text/xml; charset=utf-8\r\n" + headLines + "\r\n" + body;
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
    close(fd);
    return {};
  }
  if (halfClose) shutdown(fd, SHUT_WR);
  return ReadToEnd(fd);
}

std::string Length(size_t n) { return "Content-Length: " + std::to_string(n) + "\r\n"; }

std::string Chunked(const std::string& body, bool lastChunk) {
  std::ostringstream o;
  o << std::hex << 20 << "\r\n" << body.substr(0, 20) << "\r\n" << (body.size() - 20) << "\r\n" << body.substr(20)
    << "\r\n";
  if (lastChunk) o << "0\r\n\r\n";
  return o.str();
}

const std::string kChunkedHead = "Transfer-Encoding: chunked\r\n";

template <class Service>
std::unique_ptr<Service> Start(jobsv2::ServiceHostOptions o) {
  auto s = std::make_unique<Service>(0, o);
  s->StartService();
  if (!s->IsRunning()) return nullptr;
  return s;
}

jobsv2::ServiceHostOptions WithReceiveTimeout(std::chrono::milliseconds timeout) {
  auto o = FastOptions();
  o.receiveTimeout = timeout;
  return o;
}

std::string FaultString(const std::string& reply) {
  const size_t a = reply.find("<faultstring>");
  const size_t b = reply.find("</faultstring>");
  return a == std::string::npos || b == std::string::npos ? "<no fault>" : reply.substr(a + 13, b - a - 13);
}

void ExpectClientFault(const Reply& r, const std::string& reason, const std::string& what) {
  EXPECT_TRUE(r.complete) << what << ": no answer before the test gave up\n" << r.text;
  EXPECT_EQ(r.text.rfind("HTTP/1.1 500 ", 0), 0u) << what << "\n" << r.text;
  EXPECT_NE(r.text.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << what << "\n" << r.text;
  EXPECT_NE(FaultString(r.text).find(reason), std::string::npos) << what << "\n" << r.text;
}

class MalformedRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadStatusTable();
    jobs = Start<RecordingJobService>(WithReceiveTimeout(kLongReceiveTimeout));
    configs = Start<RecordingConfigService>(WithReceiveTimeout(kLongReceiveTimeout));
    ASSERT_TRUE(jobs && configs);
  }

  int PortOf(const Target& t) const {
    return std::string(t.name) == "job" ? jobs->GetServer()->Port() : configs->GetServer()->Port();
  }

  std::unique_ptr<RecordingJobService> jobs;
  std::unique_ptr<RecordingConfigService> configs;
};

TEST_F(MalformedRequests, GetAClientFaultAtOnce) {
  for (const Target& t : kTargets) {
    const std::string whole = Whole(t);
    const std::string cut = whole.substr(0, whole.find("<e:Body>") + 12);  // inside the operation's start tag
    std::string mismatched = whole;
    mismatched.replace(mismatched.find("</e:Body>"), 9, "</e:Bodi>");
    const struct {
      std::string label;
      std::string head;
      std::string body;
      bool halfClose;
      std::string reason;
    } cases[] = {
        {"not XML", Length(13), "hello, server", false, "The request is not a SOAP message"},
        {"XML cut, whole length", Length(cut.size()), cut, false, "its body ends inside an element"},
        {"XML cut, whole length, peer half-closed", Length(cut.size()), cut, true, "its body ends inside an element"},
        {"XML cut, longer length, peer half-closed", Length(whole.size()), cut, true,
         "body ends after " + std::to_string(cut.size()) + " of its " + std::to_string(whole.size()) +
             " bytes: the client closed the connection"},
        {"whole XML, longer length, peer half-closed", Length(whole.size() + 100), whole, true,
         "body ends after " + std::to_string(whole.size()) + " of its " + std::to_string(whole.size() + 100) +
             " bytes"},
        {"head only, peer half-closed", Length(whole.size()), "", true, "body ends after 0 of its"},
        {"end tags that do not match", Length(whole.size()), mismatched, false,
         "the end tag &lt;/e:Bodi&gt; does not close &lt;e:Body&gt;"},
        {"chunked without its last chunk, peer half-closed", kChunkedHead, Chunked(whole, false), true,
         "body ends after " + std::to_string(whole.size()) + " bytes: the client closed the connection"},
        {"two lengths", Length(whole.size()) + Length(whole.size() + 1), whole, false,
         "Content-Length is not one valid length"},
        // The engine would read this as its Content-Length.
        {"a length whose name ends in a quote", "Content-Length\": " + std::to_string(whole.size()) + "\r\n", whole,
         false, "field name with a quote"},
    };
    for (const auto& c : cases) {
      const std::string what = std::string(t.name) + ": " + c.label;
      ExpectClientFault(Exchange(PortOf(t), t, c.head, c.body, c.halfClose), c.reason, what);
    }
    // Whole requests are still served, with a length or chunked, and with
    // blanks after the document inside the length.
    for (const auto& [head, body] : {std::pair{Length(whole.size()), whole},
                                     std::pair{kChunkedHead, Chunked(whole, true)},
                                     std::pair{Length(whole.size() + 2), whole + "\r\n"}}) {
      const Reply ok = Exchange(PortOf(t), t, head, body, true);
      EXPECT_EQ(ok.text.rfind("HTTP/1.1 200 ", 0), 0u) << t.name << "\n" << head << body << "\n" << ok.text;
    }
  }
  EXPECT_EQ(jobs->Calls().size(), 3u);  // only the whole requests reached the handlers
  EXPECT_EQ(configs->Calls().size(), 3u);
}

// A peer that keeps its side open and sends no more is given the receive
// time-out, then the same fault.
TEST_F(MalformedRequests, AnOpenPeerThatStopsSendingGetsTheFaultAfterTheReceiveTimeout) {
  auto config = Start<RecordingConfigService>(WithReceiveTimeout(200ms));
  ASSERT_TRUE(config);
  const Target& t = kTargets[1];
  const std::string whole = Whole(t);
  ExpectClientFault(Exchange(config->GetServer()->Port(), t, Length(whole.size()), whole.substr(0, 40), false),
                    "body was not received whole within the receive time-out (40 of its " +
                        std::to_string(whole.size()) + " bytes)",
                    "open peer");
  EXPECT_TRUE(config->Calls().empty());
}

// Over a limit the request is refused with a fault naming the limit: a
// declared length at the head, a body without one in its first bytes.
TEST_F(MalformedRequests, RequestsOverTheLimitsGetTheirFault) {
  auto o = WithReceiveTimeout(kLongReceiveTimeout);
  o.maxRequestBytes = 1000;
  o.maxXmlDepth = 6;
  auto config = Start<RecordingConfigService>(o);
  ASSERT_TRUE(config);
  const Target& t = kTargets[1];
  const std::string whole = Whole(t);
  const std::string large = whole + std::string(1200, ' ');
  std::string deep = whole;
  deep.replace(deep.find("<s:IsAlive/>"), 12, "<s:IsAlive><a><b><c><d><e/></d></c></b></a></s:IsAlive>");
  ExpectClientFault(Exchange(config->GetServer()->Port(), t, Length(large.size()), large, false),
                    "The request's Content-Length " + std::to_string(large.size()) + " exceeds the limit of 1000 bytes",
                    "large");
  ExpectClientFault(Exchange(config->GetServer()->Port(), t, kChunkedHead, Chunked(large, true), false),
                    "Request exceeds the limit of 1000 bytes", "large, chunked");
  ExpectClientFault(Exchange(config->GetServer()->Port(), t, Length(deep.size()), deep, true),
                    "XML nesting exceeds the limit of 6 levels", "deep");
  EXPECT_TRUE(config->Calls().empty());
}

}  // namespace

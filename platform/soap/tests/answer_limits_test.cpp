#include "platform/soap/AnswerLimits.h"

#include "stdsoap2.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

struct Answer {
  int rc;
  std::string body;
};

// One answer read as a client engine reads it: the head, then the body whole.
// soap_fault_detail needs the envelope unit linked, which the library does.
Answer Read(const std::string& bytes, bool limited, uint64_t limit = qvn::soapenv::kDefaultAnswerLimit) {
  struct soap* soap = soap_new();
  if (limited) {
    EXPECT_EQ(qvn::soapenv::LimitAnswers(soap, limit), SOAP_OK);
  }
  std::istringstream in(bytes);
  soap->is = &in;
  Answer answer{soap_begin_recv(soap), {}};
  if (answer.rc == SOAP_OK) {
    size_t size = 0;
    const char* body = soap_http_get_body(soap, &size);
    if (body != nullptr) answer.body.assign(body, size);
  } else if (const char* detail = soap_fault_detail(soap); detail != nullptr && *detail != '\0') {
    // The engine reads an HTTP error's body itself, as the fault's detail.
    answer.body = detail;
  }
  soap->is = nullptr;
  soap_destroy(soap);
  soap_end(soap);
  soap_free(soap);
  return answer;
}

std::string Head(const std::string& status, const std::string& fields) {
  return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\n" + fields + "\r\n";
}

TEST(AnswerLimits, ContentLengthValues) {
  struct Case {
    const char* value;
    uint64_t max;
    bool ok;
    uint64_t length;
  } cases[] = {
      {"0", 10, true, 0},
      {" 10\t", 10, true, 10},
      {"11", 10, false, 0},
      {"11111111111111 3", ~0ull, false, 0},
      {"", 10, false, 0},
      {"-1", 10, false, 0},
      {"0x10", 100, false, 0},
      {"18446744073709551615", ~0ull, false, 0},  // 20 digits
      {"999999999999999999", ~0ull, true, 999999999999999999ull},
      {"0000000000000000001", ~0ull, false, 0},  // 19 digits
  };
  for (const Case& c : cases) {
    uint64_t length = 0;
    EXPECT_EQ(qvn::soapenv::ContentLengthWithin(c.value, c.max, &length), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(length, c.length) << c.value;
    }
  }
}

// An error answer's body is read whole into one buffer of the declared size:
// a length the peer makes up must not size it (under ASan the engine alone
// fails here on the allocation). The read fails with the answer's status,
// its body unread.
TEST(AnswerLimits, ImpossibleLengthsAreRefusedBeforeTheyAreUsed) {
  struct Case {
    const char* status;
    const char* fields;
    int rc;
    const char* refused;
  } cases[] = {
      {"404 Not Found", "Content-Length:11111111111111 3\r\n", 404, "11111111111111 3"},
      {"404 Not Found", "Content-Length: 4000000000\r\n", 404, "4000000000"},
      {"404 Not Found", "content/LENGTH: 4000000000\r\n", 404, "4000000000"},
      {"500 Internal Server Error", "Content-Length: 3\r\nContent-Length: 4\r\n", 500, "4"},
      {"200 OK", "Content-Length: nine\r\n", 200, "nine"},
      {"200 OK", "Content-Length: 99999999999\r\n", 200, "99999999999"},
  };
  for (const Case& c : cases) {
    const Answer answer = Read(Head(c.status, c.fields) + "no!", true);
    EXPECT_EQ(answer.rc, c.rc) << c.fields;
    // The refused value is the fault's detail, where the body would be.
    EXPECT_EQ(answer.body, c.refused) << c.fields;
  }
}

TEST(AnswerLimits, AnswersWithinTheLimitReadAsBefore) {
  const std::string error = Head("404 Not Found", "Content-Length: 3\r\n") + "no!";
  const std::string twice = Head("404 Not Found", "Content-Length: 3\r\nContent-Length: 3\r\n") + "no!";
  for (bool limited : {false, true}) {
    const Answer a = Read(error, limited);
    EXPECT_EQ(a.rc, 404) << limited;
    EXPECT_EQ(a.body, "no!") << limited;
    const Answer b = Read(twice, limited);
    EXPECT_EQ(b.rc, 404) << limited;
    EXPECT_EQ(b.body, "no!") << limited;
  }
  const std::string ok = Head("200 OK", "Content-Length: 5\r\n") + "<a/>\n";
  const Answer c = Read(ok, true, 1024);
  EXPECT_EQ(c.rc, SOAP_OK);
  EXPECT_EQ(c.body, "<a/>\n");
}

// The limit bounds the message itself too, whatever its head says.
TEST(AnswerLimits, BodyBeyondTheLimitIsCutOff) {
  const std::string chunked = Head("404 Not Found", "Transfer-Encoding: chunked\r\n") + "10\r\n0123456789abcdef\r\n0\r\n\r\n";
  const Answer within = Read(chunked, true, 1024);
  EXPECT_EQ(within.body, "0123456789abcdef");
  const Answer beyond = Read(Head("200 OK", "") + std::string(4096, 'x'), true, 1024);
  EXPECT_LT(beyond.body.size(), 4096u);
}

}  // namespace

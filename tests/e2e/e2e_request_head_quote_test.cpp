// A request whose length field is named "Content-Length\"" (the SOAP engine
// ends a field name at a quote, so it is the engine's Content-Length) is
// refused at the door: the engine never acts on a length the door did not
// check, no job starts, and the next request is served.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/e2e/E2eCase.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// The bytes the program answers to RAW on PORT, up to its close.
std::string Exchange(uint16_t port, const std::string& raw) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::send(fd, raw.data(), raw.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(raw.size())) {
    ::shutdown(fd, SHUT_WR);
    char buf[4096];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return answer;
}

TEST_F(E2eCase, ALengthFieldNamedWithAQuoteIsRefusedAtTheDoor) {
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const int64_t refusedId = NextId();
  const std::string envelope = TransferEnvelope(refusedId, Source::File(Windows(source)),
                                                {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "refused")});
  const std::string raw = "POST /Services/Morvic/JobServer HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: text/xml; charset=utf-8\r\nContent-Length\": " +
                          std::to_string(envelope.size()) + "\r\n\r\n" + envelope;
  const std::string answer = Exchange(program.JobPort(), raw);
  EXPECT_EQ(answer.rfind("HTTP/1.1 500 ", 0), 0u) << answer;
  EXPECT_NE(answer.find("SOAP-ENV:Client"), std::string::npos) << answer;
  EXPECT_NE(answer.find("field name with a quote"), std::string::npos) << answer;

  const auto next = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "next")}));
  ASSERT_TRUE(next.Done()) << Report();
  // The refused request left no job: its id has no line and its file was never written.
  const std::string csv = qvn::testsupport::ReadFile(program.StatusCsv());
  EXPECT_EQ(csv.find(";" + std::to_string(refusedId) + ";"), std::string::npos) << csv;
  const auto written = FilesIn("C:\\e2e\\out");
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0].stem().string(), "next");
}

}  // namespace

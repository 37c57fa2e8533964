// Inputs the fuzzers found, through the program: a request head the SOAP
// engine would read otherwise than the door's watch is refused at the door,
// and the next job still runs.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/e2e/E2eCase.h"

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

TEST_F(E2eCase, ARequestLineReadAsAnInterimStatusIsRefusedAtTheDoor) {
  // The engine takes "100" after the first blank for a 100 Continue and reads
  // a second head, with a length the watch took for body bytes.
  const std::string raw = "POST 100 HTTP/1.1\r\nHost: x\r\n\r\nPOST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello";
  for (const uint16_t port : {program.JobPort(), program.ConfigPort()}) {
    const std::string answer = Exchange(port, raw);
    EXPECT_NE(answer.find("interim status line"), std::string::npos) << port << "\n" << answer;
  }
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const auto next = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "next")}));
  EXPECT_TRUE(next.Done()) << Report();
}

}  // namespace

// Files and request heads whose own numbers would send the program round for
// ever or past its own checks: a job naming such a file fails and the next
// one runs; such a head is refused at the door.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "tests/e2e/E2eCase.h"

namespace fs = std::filesystem;
using namespace qvn::e2e;

namespace {

// A header partition pack alone (105 bytes) whose HeaderByteCount, 2^64 - 105,
// takes the walk round past the end of the offsets to the pack itself.
std::string WrappingHeaderPartition() {
  std::string f("\x06\x0e\x2b\x34\x02\x05\x01\x01\x0d\x01\x02\x01\x01\x02\x04\x00\x58", 17);
  auto be = [&f](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) f += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  be(1, 2), be(3, 2), be(1, 4), be(0, 8), be(0, 8), be(0, 8);
  be(~uint64_t{0} - 104, 8);
  be(0, 8), be(0, 4), be(0, 8), be(1, 4);
  f += std::string("\x06\x0e\x2b\x34\x04\x01\x01\x01\x0d\x01\x02\x01\x01\x01\x09\x00", 16);
  be(0, 4), be(16, 4);
  return f;
}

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

TEST_F(E2eCase, AnMxfFileWhoseHeaderLengthWrapsFailsItsJobAndTheNextRuns) {
  const fs::path folder = program.Mapped("C:\\e2e\\in");
  fs::create_directories(folder);
  {
    std::ofstream out(folder / "wrap.mxf", std::ios::binary);
    out << WrappingHeaderPartition();
  }
  const auto bad = Run(TransferEnvelope(NextId(), Source::File("C:\\e2e\\in\\wrap.mxf"),
                                        {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "bad")}));
  EXPECT_EQ(bad.status, "Failed") << Report();
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const auto next = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "next")}));
  EXPECT_TRUE(next.Done()) << Report();
}

TEST_F(E2eCase, AHeadWithACrInsideALineIsRefusedAtTheDoor) {
  // The engine ends the line at the CR, drops the byte after it and reads a
  // Content-Length of -34 the watch never saw.
  for (const uint16_t port : {program.JobPort(), program.ConfigPort()}) {
    const std::string answer = Exchange(port, std::string("C 486\n\rxContent-Length:-34\n", 27));
    EXPECT_NE(answer.find("CR that does not end a line"), std::string::npos) << port << "\n" << answer;
  }
  const fs::path source = Fixture("src.mxf", MakeD10, 10);
  const auto next = Run(TransferEnvelope(NextId(), Source::File(Windows(source)),
                                         {Dest::File("C:\\e2e\\out\\", "MXF_OP1A_SMPTE", "next")}));
  EXPECT_TRUE(next.Done()) << Report();
}

}  // namespace

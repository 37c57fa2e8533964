// Inputs the fuzzers found, through the program: a request head the SOAP
// engine would read otherwise than the door's watch is refused at the door,
// and the next job still runs; a movie whose sample table claims gigabytes
// for one picture fails its job where the claim is read.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "testsupport/testsupport.h"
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

// The H.264 source's own seed with its third picture claiming 2 GiB (and one
// a quarter of that) in "stsz": the source reads the two before it and stops
// at the claim, and the job fails as a source that cannot be read and leaves
// no file.
TEST_F(E2eCase, ASampleTableClaimingGigabytesFailsTheJobAtTheSourceRead) {
  const std::string seed =
      qvn::testsupport::ReadFile(std::string(QVN_SOURCE_DIR) + "/plugins/sources/vsrc_h264/fuzz/corpus/vsrc_h264_source/clip.mp4");
  constexpr size_t kThirdEntry = 8146;
  ASSERT_GT(seed.size(), kThirdEntry + 4);
  ASSERT_EQ(seed.compare(kThirdEntry - 24, 4, "stsz"), 0);
  const fs::path in = program.Mapped("C:\\e2e\\in");
  fs::create_directories(in);
  const std::string dest =
      "<Dest xsi:type=\"entities:DestFile\" path=\"C:\\e2e\\out\\\" filename=\"ours\"><Format "
      "xsi:type=\"entities:FormatFileEncoderProfile\"><Profile><VrkEncoder><DllName>enc_h264.dll</DllName>"
      "<Extension>.mp4</Extension><VrkEncoderCfg><VPreset>H264_MAIN</VPreset>"
      "<VRate>2000000</VRate><VKeyFrameInterval>4</VKeyFrameInterval><FType>MP4</FType></VrkEncoderCfg>"
      "</VrkEncoder></Profile></Format></Dest>";
  for (const uint32_t claim : {0x80000121u, 256u << 20}) {
    SCOPED_TRACE(claim);
    std::string bytes = seed;
    for (int i = 0; i < 4; ++i) bytes[kThirdEntry + i] = static_cast<char>(claim >> (24 - 8 * i));
    const fs::path source = in / ("claim" + std::to_string(claim) + ".mp4");
    qvn::testsupport::WriteFile(source, bytes);
    const auto outcome = Run(TransferEnvelope(NextId(), Source::File(Windows(source)), {Dest{dest}}));
    EXPECT_EQ(outcome.status, "Failed") << outcome.line;
    // The source's file could not be read: not a stop of the transcoder.
    EXPECT_EQ(outcome.statusCode, 4510) << outcome.line << "\n" << Report();
    EXPECT_TRUE(FilesIn("C:\\e2e\\out\\").empty()) << Report();
  }
  // The source's log says where the claim was refused, the mixer's that the
  // render lacked the source's first picture.
  const std::string log = program.LogText();
  for (const char* claim : {"of 2147483937 bytes runs past the end of the file (8296 bytes)",
                            "of 268435456 bytes runs past the end of the file (8296 bytes)",
                            "Video Error: the source's file could not be read at 00:00:00:00"})
    EXPECT_NE(log.find(claim), std::string::npos) << claim << "\n" << Report();
}

}  // namespace

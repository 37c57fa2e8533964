#include "vrkdatareader/ovx/OvxVideoFormat.h"

#include <gtest/gtest.h>

namespace {

uint32_t Word(uint32_t standard, uint32_t system, bool progressive, uint32_t aspect) {
  return (standard << 28) | (system << 24) | (progressive ? 1u << 22 : 0u) | (aspect << 16);
}

TEST(OvxVideoFormat, FormatWordAndCodecs) {
  struct Case {
    uint32_t word;
    int codec;
    int type, resolution;
    uint32_t width, height;
    int aspect, progressive;
  };
  const Case cases[] = {
      {Word(1, 2, false, 2), 1, 1, 2, 720, 576, 2, 0},
      {Word(0, 1, false, 3), 4, 8, 1, 720, 480, 3, 0},
      {Word(3, 4, true, 2), 6, 2, 4, 1920, 1080, 3, 1},
      {Word(2, 8, true, 1), 23, 11, 3, 960, 720, 3, 1},
      {Word(3, 3, false, 0), 23, 10, 4, 1440, 1080, 3, 0},
      {Word(3, 4, false, 0), 23, 10, 4, 1280, 1080, 3, 0},
      {Word(1, 3, false, 2), 7, 21, 18, 720, 576, 2, 0},
      {Word(1, 2, false, 2), 7777, 21, 17, 720, 576, 2, 0},
      {Word(5, 9, true, 0), 34, 43, 5, 3840, 2160, 3, 1},
      {Word(7, 4, false, 0), 10, 27, 4, 1920, 1080, 3, 0},
      {Word(3, 4, false, 0), 31, 13, 4, 1920, 1080, 3, 0},
      {Word(3, 4, false, 0), 99, 0, 4, 1920, 1080, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.word << std::dec << " codec " << c.codec);
    VrkDataReader::VideoInfo info;
    EXPECT_TRUE(FillVideoInfoFromFormatWord(info, c.word, qvn::media::ClipCodecOf(c.codec)));
    EXPECT_EQ(info.videoDataType, qvn::media::VideoDataTypeOf(c.type));
    EXPECT_EQ(qvn::media::Code(info.resolution), c.resolution);
    EXPECT_EQ(info.width, c.width);
    EXPECT_EQ(info.height, c.height);
    EXPECT_EQ(info.aspect, c.aspect);
    EXPECT_EQ(info.progressive, c.progressive);
  }
  const int codecs[][2] = {{2, 6},  {3, 7},  {5, 9},  {13, 9}, {8, 14}, {9, 15}, {11, 17}, {12, 17},
                           {16, 18}, {14, 19}, {15, 20}, {17, 26}, {22, 5}, {29, 31}, {30, 23}, {33, 42}};
  for (const auto& c : codecs)
    EXPECT_EQ(ServerCodecToVideoDataType(qvn::media::ClipCodecOf(c[0]), false), qvn::media::VideoDataTypeOf(c[1])) << c[0];
}

TEST(OvxVideoFormat, GatewayAddress) {
  struct Case {
    std::string in, host;
    uint16_t port;
    bool wait;
  };
  const Case cases[] = {
      {"", "127.0.0.1", 6837, false},
      {"!192.168.1.10:6838", "192.168.1.10", 6838, false},
      {"!192.168.1.10", "192.168.1.10", 6837, true},
      {"127.0.0.1:7000!", "127.0.0.1", 7000, true},
      {"gw 10.1.2.3", "10.1.2.3", 6837, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    std::string host = c.in;
    uint16_t port = 0;
    bool wait = false;
    SplitGatewayAddress(host, port, wait);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(wait, c.wait);
  }
}

}  // namespace

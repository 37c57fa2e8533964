// MPEG-4 visual proxies: the first unit carries the decoder configuration,
// every unit's picture is ffmpeg's packet.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/P2ProxyVideoReader.h"

namespace ts = qvn::testsupport;

namespace {

TEST(P2ProxyVideoReader, ConfigurationThenPacketsOfAnMpeg4Proxy) {
  ASSERT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed";
  ts::TempDir dir;
  const std::string path = dir.File("proxy.mp4");
  auto made = ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=352x288:rate=25 -t 1 -c:v mpeg4 -brand mp42 '" +
                           path + "'");
  ASSERT_TRUE(made.Ok()) << made.err;
  // ffmpeg's stream copy: the pictures without the configuration.
  auto raw = ts::RunShell("ffmpeg -v error -i '" + path + "' -c copy -f m4v -");
  ASSERT_TRUE(raw.Ok());

  CP2ProxyVideoReader r("ignored");
  auto* f = new CLocalFileReader();
  ASSERT_EQ(f->OpenFile(path.c_str(), 0), 0);
  ASSERT_EQ(r.Open(f, 1), 0);
  const auto& cfg = r.DecoderConfig();
  ASSERT_FALSE(cfg.empty());
  EXPECT_EQ(std::string(cfg.begin(), cfg.begin() + 4), std::string("\0\0\1\xB0", 4));
  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(r.GetVideoInfo(&info));
  EXPECT_EQ(qvn::media::Code(info.resolution), 18);
  EXPECT_EQ(info.height, 288u);

  // Units are groups of pictures; together they are the configuration and
  // then every picture.
  std::vector<uint8_t> buf(1 << 20);
  std::string all;
  int units = 0;
  for (;;) {
    uint8_t* p = buf.data();
    uint32_t n = 0;
    const int32_t rc = r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr);
    if (rc == 100) break;
    ASSERT_EQ(rc, 0);
    all.append(reinterpret_cast<char*>(buf.data()), n);
    ++units;
  }
  EXPECT_EQ(units, 3);  // 25 pictures, a key picture every 12
  EXPECT_TRUE(all == std::string(cfg.begin(), cfg.end()) + raw.out);
}

}  // namespace

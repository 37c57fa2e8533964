// OP1a MXF made by ffmpeg with long-GOP pictures (I P B B P B B ...) and
// PCM: the index table drives the reads. ffmpeg writes no MPEG-4 video in
// MXF, so the pictures are MPEG-2; the reader does not look inside them.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/proxy/MPEG4Op1aReaders.h"
#include "vrkdatareader/proxy/tests/proxy_fixture.h"

namespace ts = qvn::testsupport;
using qvn::testsupport::Ffmpeg;

namespace {

std::vector<uint32_t> Sizes(const std::string& path, const char* stream) {
  EXPECT_TRUE(ts::HaveProgram("ffprobe")) << "ffprobe is needed";
  const auto r = ts::RunShell(std::string("ffprobe -v error -select_streams ") + stream +
                              " -show_entries packet=size -of csv=p=0 '" + path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<uint32_t> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(static_cast<uint32_t>(std::stoul(line)));
  return out;
}

struct Flag {
  bool key = false;
  double pts = 0;
};

std::vector<Flag> Flags(const std::string& path) {
  const auto r = ts::RunShell("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 '" +
                              path + "'");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<Flag> out;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto comma = line.find(',');
    out.push_back({line.find('K', comma) != std::string::npos, std::stod(line.substr(0, comma))});
  }
  return out;
}

TEST(MPEG4Op1aReaders, GroupsOfPicturesAndEditUnitsThroughTheIndex) {
  ts::TempDir dir;
  const std::string path = dir.File("op1a.mxf");
  Ffmpeg("-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=r=48000 -t 0.84 -c:v mpeg2video -g 7 -bf 2 "
         "-c:a pcm_s16le -ac 2 -f mxf '" + path + "'");
  const auto sizes = Sizes(path, "v:0");
  const std::string pictures = Ffmpeg("-i '" + path + "' -map 0:v -c copy -f data -");
  ASSERT_EQ(sizes.size(), 21u);
  int32_t rc = -9;
  auto v = proxytest::OpenReader<CMPEG4Op1aVideoReader>("op1a", path, &rc);
  ASSERT_EQ(rc, 0);
  const auto& table = v->FrameTable();
  ASSERT_EQ(table.size(), 21u);
  const uint32_t expected[7] = {1, 2, 4, 4, 2, 4, 4};  // I P B B P B B, stored order
  for (int i = 0; i < 7; ++i) EXPECT_EQ(table[i].flags & 7, expected[i]) << i;
  EXPECT_TRUE(table[0].flags & 8);
  EXPECT_EQ(table[1].display, 3u);  // the P picture shows after its two B pictures
  EXPECT_EQ(table[2].display, 1u);
  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(v->GetVideoInfo(&info));
  EXPECT_EQ(info.videoDataType, qvn::media::VideoDataType::kMp4Art);
  EXPECT_EQ(info.width, 352u);
  EXPECT_EQ(qvn::media::Code(info.resolution), 18);

  std::vector<uint8_t> buf(1 << 20);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  double t = -1;
  const uint32_t firstGroup = 35 + sizes[0] + sizes[1] + sizes[2] + sizes[3] + sizes[4] + sizes[5] + sizes[6];
  EXPECT_EQ(v->GetNextData(&p, firstGroup - 1, &n, &t), 101);
  EXPECT_EQ(n, firstGroup);
  EXPECT_EQ(v->CurrentEntry(), 0u);
  ASSERT_EQ(v->GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  ASSERT_EQ(n, firstGroup);
  EXPECT_EQ(std::memcmp(buf.data(), CMPEG4Op1aVideoReader::kHeader, 35), 0);
  size_t at = 0;
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(buf.data()) + 35, n - 35) == pictures.substr(0, n - 35));
  at = n - 35;
  EXPECT_DOUBLE_EQ(t, 0.0);
  EXPECT_EQ(v->CurrentEntry(), 7u);
  // The next groups start at ffmpeg's key pictures (open groups: I B B P ...).
  const auto flags = Flags(path);
  ASSERT_EQ(flags.size(), sizes.size());
  size_t next = 7;
  while (next < sizes.size()) {
    size_t end = next + 1;
    while (end < sizes.size() && !flags[end].key) ++end;
    size_t group = 0;
    for (size_t i = next; i < end; ++i) group += sizes[i];
    ASSERT_EQ(v->GetNextData(&p, uint32_t(buf.size()), &n, &t), 0) << next;
    ASSERT_EQ(n, group) << next;  // no header after the first
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(buf.data()), n) == pictures.substr(at, n));
    EXPECT_NEAR(t, flags[next].pts, 1e-9);
    at += n;
    next = end;
  }
  EXPECT_EQ(v->GetNextData(&p, uint32_t(buf.size()), &n, &t), 100);
  EXPECT_EQ(v->GetPrevData(&p, uint32_t(buf.size()), &n, &t), -1);
  int32_t reached = -1;
  ASSERT_EQ(v->GoToFieldOffset(2 * 10, &reached), 0);  // picture 10 lies in the second group
  EXPECT_EQ(v->CurrentEntry(), 7u);
  EXPECT_EQ(reached, 18);  // that I picture shows at frame 9

  auto a = proxytest::OpenReader<CMPEG4Op1aAudioReader>("op1a", path, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(a->Descriptors(), 1u);
  EXPECT_EQ(a->Channels(), 2u);
  EXPECT_EQ(a->QuantizationBits(), 16u);
  const std::string pcm = Ffmpeg("-i '" + path + "' -map 0:a -c copy -f s16le -");
  std::string all;
  for (;;) {
    p = buf.data();
    const int32_t r = a->GetNextData(&p, uint32_t(buf.size()), &n, &t);
    if (r == 100) break;
    ASSERT_EQ(r, 0);
    EXPECT_EQ(n, 7680u);
    all.append(reinterpret_cast<char*>(p), n);
  }
  EXPECT_TRUE(all == pcm);
  p = buf.data();
  ASSERT_EQ(a->GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == pcm.substr(20 * 7680));
  EXPECT_EQ(a->GetPrevData(&p, 7679, &n, &t), 101);
  EXPECT_EQ(n, 7680u);
  double sec = 0.3;
  ASSERT_EQ(a->GoToTimeOffset(&sec), 0);
  EXPECT_DOUBLE_EQ(sec, 0.36);  // back to the I picture of the second group, shown at frame 9
}

}  // namespace

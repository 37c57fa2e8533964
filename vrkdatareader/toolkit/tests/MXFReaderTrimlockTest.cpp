// The toolkit video reader over an ffmpeg long-GOP MPEG-2 file: stored
// units equal ffmpeg's packets, times in display order, seeks on GOP starts.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/toolkit/MXFReaderTrimlock.h"

namespace {

using qvn::testsupport::RunShell;

struct Packet {
  std::string md5;
  int64_t pts = 0;
};

std::vector<Packet> Packets(const std::string& path) {
  auto r = RunShell("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<Packet> out;
  size_t at = 0;
  while (at < r.out.size()) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? r.out.size() : end + 1;
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    size_t from = 0;
    for (int i = 0; i < 6; ++i) {
      const size_t to = line.find(',', from);
      std::string v = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
      f.push_back(v.substr(v.find_first_not_of(' ')));
      from = to + 1;
    }
    out.push_back({f[5], std::stoll(f[2])});
  }
  return out;
}

std::string Md5(const uint8_t* p, uint32_t n) {
  qvn::testsupport::TempDir d;
  d.WriteFile("b", std::string(reinterpret_cast<const char*>(p), n));
  return RunShell("md5sum '" + d.FileString("b") + "'").out.substr(0, 32);
}

TEST(MXFVideoReaderTrimlock, LongGopUnitsTimesAndSeeks) {
  qvn::testsupport::TempDir dir;
  const std::string path = dir.FileString("lg.mxf");
  auto r = RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=1920x1080:rate=25 -t 1 -c:v mpeg2video -pix_fmt "
                    "yuv422p -b:v 50M -g 12 -bf 2 -f mxf '" + path + "'");
  ASSERT_TRUE(r.Ok()) << r.err;
  const auto packets = Packets(path);
  ASSERT_EQ(packets.size(), 25u);

  CMXFVideoReaderTrimlock reader;
  EXPECT_EQ(reader.InitializePath(dir.FileString("clip.XML")), -1);
  ASSERT_EQ(reader.InitializePath(path), 0);
  ASSERT_EQ(reader.DurationUnits(), 25);
  uint8_t* data = nullptr;
  uint32_t size = 0;
  double time = 0;
  std::vector<double> times;
  for (size_t i = 0; i < packets.size(); ++i) {
    data = nullptr;
    ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0) << i;
    EXPECT_EQ(Md5(data, size), packets[i].md5) << i;
    // ffmpeg's presentation times start one frame late with B-frames.
    EXPECT_DOUBLE_EQ(time, static_cast<double>(packets[i].pts - packets[0].pts) / 25.0) << i;
    times.push_back(time);
  }
  data = nullptr;
  EXPECT_EQ(reader.GetNextData(&data, 0, &size, &time), 100);
  std::sort(times.begin(), times.end());
  for (size_t i = 0; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i], i / 25.0);

  // A frame in the second GOP: the reader lands on that GOP's I-frame.
  int32_t reached = -1;
  ASSERT_EQ(reader.GoToFieldOffset(2 * 16, &reached), 0);
  EXPECT_GT(reader.Position(), 0);
  EXPECT_LE(reader.Position(), 16);
  EXPECT_EQ(reached, static_cast<int32_t>(reader.Position() * 2));
  data = nullptr;
  ASSERT_EQ(reader.GetNextData(&data, 0, &size, &time), 0);
  EXPECT_EQ(Md5(data, size), packets[static_cast<size_t>(reader.Position() - 1)].md5);
  EXPECT_EQ(reader.GoToFieldOffset(50, nullptr), 100);
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  data = nullptr;
  ASSERT_EQ(reader.GetPrevData(&data, 0, &size, &time), 0);
  EXPECT_EQ(Md5(data, size), packets.back().md5);
  std::vector<uint8_t> small(10);
  uint8_t* s = small.data();
  EXPECT_EQ(reader.GetNextData(&s, 10, &size, &time), 101);
}

}  // namespace

// The Annex B stream of the H.264 reader decodes with ffmpeg to the frames of
// the MP4 it was read from.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTH264DataReader.h"

namespace ts = qvn::testsupport;

namespace {

std::vector<std::string> FrameHashes(const std::string& input) {
  const auto r = ts::RunShell("ffmpeg -v error " + input + " -map 0:v -f framemd5 -");
  EXPECT_TRUE(r.Ok()) << r.err;
  std::vector<std::string> out;
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') out.push_back(line.substr(line.rfind(',') + 1));
  return out;
}

TEST(QTH264DataReader, AnnexBStreamDecodesToTheMoviesFrames) {
  ASSERT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed";
  ts::TempDir dir;
  const std::string mp4 = dir.File("avc.mp4");
  auto made = ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -t 2 -c:v libx264 -g 12 "
                           "-bf 2 -pix_fmt yuv420p '" + mp4 + "'");
  ASSERT_TRUE(made.Ok()) << made.err;

  CQTH264DataReader r(1, "h264");
  auto* f = new CLocalFileReader();
  ASSERT_EQ(f->OpenFile(mp4.c_str(), 0), 0);
  ASSERT_EQ(r.Open(f, 1), 0);
  EXPECT_EQ(r.NalLengthSize(), 4u);
  EXPECT_TRUE(r.IsProgressive());
  VrkDataReader::VideoInfo info;
  ASSERT_TRUE(r.GetVideoInfo(&info));
  EXPECT_EQ(info.progressive, 1);

  // A destination too small for the parameter sets and the first unit:
  // 101, and the parameter sets still come first on the next try.
  uint8_t tiny[8];
  uint8_t* p = tiny;
  uint32_t size = 0;
  EXPECT_EQ(r.GetNextData(&p, sizeof tiny, &size, nullptr), 101);
  EXPECT_GT(size, sizeof tiny);
  ASSERT_EQ(r.GoToDataStart(), 0);

  std::string stream;
  std::vector<uint8_t> buf(1 << 20);
  int units = 0;
  for (;;) {
    p = buf.data();
    size = 0;
    const int32_t rc = r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &size, nullptr);
    if (rc == 100) break;
    ASSERT_EQ(rc, 0);
    if (units == 0) {
      ASSERT_GE(size, 5u);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 4), std::string("\0\0\0\1", 4));
      EXPECT_EQ(buf[4] & 0x1F, 7);  // the sequence parameter set leads
    }
    stream.append(reinterpret_cast<char*>(buf.data()), size);
    ++units;
  }
  EXPECT_EQ(units, 50);  // one access unit each
  dir.WriteFile("out.h264", stream);
  const auto want = FrameHashes("-i '" + mp4 + "'");
  const auto got = FrameHashes("-f h264 -i '" + dir.File("out.h264").string() + "'");
  ASSERT_EQ(want.size(), 50u);
  EXPECT_EQ(got, want);
}

// An MP4 whose avcC holds no readable SPS cannot say its scan mode: it is
// refused when opened, not at the first question about its pictures.
TEST(QTH264DataReader, MovieWithoutAReadableSpsIsRefusedWhenOpened) {
  ASSERT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed";
  ts::TempDir dir;
  const std::string mp4 = dir.File("avc.mp4");
  auto made = ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=32x32:rate=25 -t 0.2 -c:v libx264 '" + mp4 + "'");
  ASSERT_TRUE(made.Ok()) << made.err;
  const std::string good = ts::ReadFile(mp4);
  const size_t avcc = good.find("avcC");
  ASSERT_NE(avcc, std::string::npos);
  ASSERT_EQ(static_cast<uint8_t>(good[avcc + 9]), 0xE1);  // one SPS
  ASSERT_EQ(good[avcc + 12] & 0x1F, 7);
  struct Case {
    const char* what;
    size_t at;
    char value;
  };
  for (const Case& c : {Case{"no SPS", avcc + 9, '\xE0'}, Case{"not an SPS", avcc + 12, '\x68'}}) {
    std::string bad = good;
    bad[c.at] = c.value;
    dir.WriteFile("bad.mp4", bad);
    CQTH264DataReader r(1, "h264");
    auto* f = new CLocalFileReader();
    ASSERT_EQ(f->OpenFile(dir.File("bad.mp4").c_str(), 0), 0);
    EXPECT_EQ(r.Open(f, 1), 7) << c.what;
    VrkDataReader::VideoInfo info;
    uint32_t in = 0, out = 0;
    int32_t vs = 0;
    EXPECT_NO_THROW(r.GetVideoInfo(&info)) << c.what;
    EXPECT_NO_THROW(r.GetInOut(&in, &out, &vs)) << c.what;
  }
}

TEST(QTH264DataReader, NalUnitWalkChecksEveryLength) {
  uint8_t two[] = {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 1, 0x41, 0xAA, 0xBB};
  EXPECT_EQ(GetWholeNalUnitsSize(two, sizeof two, 4), 11u);  // a 2-byte tail is left out
  ConvertNalLengthPrefixesToStartCodes(two, sizeof two, 4);
  EXPECT_EQ(two[3], 1);
  EXPECT_EQ(two[9], 1);
  EXPECT_EQ(two[6], 0);
  EXPECT_EQ(two[8], 0);
  uint8_t past[] = {0, 0, 0, 9, 0x65, 0x88, 0};
  EXPECT_THROW(GetWholeNalUnitsSize(past, sizeof past, 4), std::runtime_error);
  uint8_t three[] = {0, 0, 2, 0x65, 0x88, 0, 0, 1, 0x41};
  ConvertNalLengthPrefixesToStartCodes(three, sizeof three, 3);
  EXPECT_EQ(three[2], 1);
  EXPECT_EQ(three[7], 1);
  uint8_t any[8] = {};
  EXPECT_THROW(ConvertNalLengthPrefixesToStartCodes(any, sizeof any, 2), std::runtime_error);
  // The second unit runs past the data.
  uint8_t second[] = {0, 0, 0, 2, 0x65, 0x88, 0, 0, 0, 7, 0x41, 0};
  EXPECT_THROW(ConvertNalLengthPrefixesToStartCodes(second, sizeof second, 4), std::runtime_error);
  EXPECT_EQ(second[3], 2);  // nothing rewritten
  EXPECT_EQ(MakeNalLengthPrefix(0x010203, 3)->GetDataSize(), 3u);
  EXPECT_EQ(MakeNalLengthPrefix(0x010203, 3)->GetInnerBuffer()[0], 1);
}

}  // namespace

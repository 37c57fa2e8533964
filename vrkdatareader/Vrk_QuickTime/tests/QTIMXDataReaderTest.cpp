// IMX in QuickTime: plain samples from ffmpeg as they are, KLV-wrapped ones
// without key and length, and wrappers that lie about their length.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "testsupport/testsupport.h"
#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"
#include "vrkdatareader/Vrk_QuickTime/tests/QTBuilder.h"

namespace ts = qvn::testsupport;
using namespace qtbuild;

namespace {

// With -g 1 every frame is coded on its own, so each sample opens with a sequence header, 00 00 01
// B3. 0.4 s at 25 fps gives the 10 units expected at the end.
TEST(QTIMXDataReader, FfmpegImxSamplesAreHandedOutWhole) {
  ASSERT_TRUE(ts::HaveProgram("ffmpeg")) << "ffmpeg is needed";
  ts::TempDir dir;
  const std::string path = dir.File("imx.mov");
  auto made = ts::RunShell("ffmpeg -v error -y -f lavfi -i testsrc=size=720x608:rate=25 -t 0.4 -c:v mpeg2video -g 1 "
                           "-pix_fmt yuv422p -vtag mx5p '" + path + "'");
  ASSERT_TRUE(made.Ok()) << made.err;
  const auto sizes = ts::RunShell("ffprobe -v error -select_streams 0 -show_entries packet=size -of csv=p=0 '" + path + "'");
  ASSERT_TRUE(sizes.Ok());
  CQTIMXDataReader r("imx");
  auto* f = new CLocalFileReader();
  ASSERT_EQ(f->OpenFile(path.c_str(), 0), 0);
  ASSERT_EQ(r.Open(f, 1), 0);
  EXPECT_EQ(r.GetVideoDataType(), qvn::media::VideoDataType::kImx50);
  std::istringstream in(sizes.out);
  std::string line;
  std::vector<uint8_t> buf(1 << 20);
  int units = 0;
  // ffprobe's list drives the loop: one read for each size it prints, and each unit must have
  // exactly the stored size, so nothing was stripped.
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    uint8_t* p = buf.data();
    uint32_t n = 0;
    ASSERT_EQ(r.GetNextData(&p, static_cast<uint32_t>(buf.size()), &n, nullptr), 0);
    EXPECT_EQ(n, std::stoul(line));
    EXPECT_EQ(buf[0], 0);  // an MPEG-2 start code, not a key
    EXPECT_EQ(buf[3], 0xB3);
    ++units;
  }
  EXPECT_EQ(units, 10);
}

// Builds 16 key bytes, then 0x83, the BER form for a length held in the next three bytes, high
// byte first: 5000 becomes 00 13 88. The announced length and the real number of value bytes are
// separate so that a sample can lie. The value counts up from 1, so a read that starts at the
// wrong byte shows.
Bytes KlvSample(uint32_t announced, uint32_t actual) {
  Bytes s = {0x06, 0x0E, 0x2B, 0x34, 1, 2, 1, 1, 0x0D, 1, 3, 1, 0x05, 1, 1, 0, 0x83};
  s.push_back(static_cast<uint8_t>(announced >> 16));
  s.push_back(static_cast<uint8_t>(announced >> 8));
  s.push_back(static_cast<uint8_t>(announced));
  for (uint32_t i = 0; i < actual; ++i) s.push_back(static_cast<uint8_t>(i + 1));
  return s;
}

Bytes OneSampleMovie(const Bytes& sample) {
  Bytes stbl;
  Append(stbl, VideoStsd("mx5p", 720, 608));
  Append(stbl, Table("stts", {1, 1}, 2));
  Append(stbl, Table("stsc", {1, 1, 1}, 3));
  Append(stbl, Table("stsz", {static_cast<uint32_t>(sample.size())}, 1, -1, {0}));
  // The mdat atom opens the file, so the sample starts right after its 8-byte header. Putting moov
  // first would make this offset wrong.
  Append(stbl, Table("stco", {8}, 1));
  Bytes file = Atom("mdat", sample);
  Append(file, Atom("moov", {Mvhd(0, 25, 1), Atom("trak", {Tkhd(0, 1, 1, 720, 608),
                                                           Atom("mdia", {Mdhd(0, 25, 1), Hdlr("vide"),
                                                                         Atom("minf", {Atom("stbl", stbl)})})})}));
  return file;
}

// Opens the movie with a fresh reader, so each call starts at the first sample, and returns the
// code of a single read unchanged.
int32_t ReadOne(const Bytes& movie, uint32_t capacity, Bytes* out, uint32_t* size) {
  CQTIMXDataReader r("imx");
  auto* f = new CMemoryFileReader(movie, "m.mov");
  f->OpenFile(nullptr, 0);
  EXPECT_EQ(r.Open(f, 1), 0);
  // Filled with 0xEE, so that a byte the reader never wrote can be told from the sample's first
  // value, 1.
  out->assign(capacity, 0xEE);
  uint8_t* p = out->data();
  return r.GetNextData(&p, capacity, size, nullptr);
}

TEST(QTIMXDataReader, KlvValueIsCheckedAgainstCapacityAndSample) {
  Bytes out;
  uint32_t size = 0;
  ASSERT_EQ(ReadOne(OneSampleMovie(KlvSample(100, 100)), 4096, &out, &size), 0);
  // Only the value counts: the stored sample has 120 bytes, 20 of them key and length.
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[99], 100);
  // The value does not fit: 101 with its size, nothing written.
  EXPECT_EQ(ReadOne(OneSampleMovie(KlvSample(100, 100)), 64, &out, &size), 101);
  EXPECT_EQ(size, 100u);
  EXPECT_EQ(out[0], 0xEE);
  // The length runs past the sample: refused, nothing written.
  EXPECT_EQ(ReadOne(OneSampleMovie(KlvSample(5000, 100)), 8192, &out, &size), -1);
  // The destination of 8192 bytes could hold the announced 5000, so the refusal must come from the
  // sample, which has only 100 value bytes, and not from the capacity.
  EXPECT_EQ(out[0], 0xEE);
}

}  // namespace

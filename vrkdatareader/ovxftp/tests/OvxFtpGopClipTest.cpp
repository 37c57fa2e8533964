// The FTP clip reader on long-GOP (XDCAM HD) server clips: ffmpeg's 1080i
// 4:2:2 MPEG-2 with B pictures and open GOPs, laid into 8 MB blocks as GOP
// records (one going on into the next block). Pictures come out in coded
// order as ffmpeg coded them, each timed at its display position (ffprobe's
// presentation time), forward, backward, from a GOP reached by position and
// while the clip grows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "sim/ovxftp/OvxFtpGopClipMaker.h"
#include "testsupport/media.h"
#include "vrkdatareader/ovxftp/OvxFTPCodecFrameReader.h"
#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;
using qvn::testsupport::TempDir;

constexpr int kFrames = 48;
constexpr uint32_t kFirst = 1000;

// A stream's pictures in coded order and the display position (frame) of each.
struct Stream {
  std::vector<std::string> pictures;
  std::vector<int> display;
};

Stream MakeStream(int frames) {
  static TempDir dir("qvn-gopclip-");
  {
    const std::string mxf = dir.FileString("clip" + std::to_string(frames) + ".mxf"),
                      es = dir.FileString("clip" + std::to_string(frames) + ".m2v");
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(frames) +
                             " " + qvn::testsupport::Mpeg2CbrVideo() +
                             "-pix_fmt yuv422p -b:v 50M -minrate 50M -maxrate 50M "
                             "-bufsize 17825792 -g 12 -bf 2 -flags +ildct+ilme -top 1 -f mxf '" + mxf + "'");
    qvn::testsupport::Ffmpeg("-i '" + mxf + "' -map 0:v -c copy -f mpeg2video '" + es + "'");
    Stream out;
    out.pictures = ovxftp::SplitMpeg2Pictures(qvn::testsupport::ReadFile(es));
    const auto probe = qvn::testsupport::RunCommand(
        {"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts", "-of", "csv=p=0", mxf});
    if (!probe.Ok()) throw std::runtime_error("ffprobe failed: " + probe.err);
    std::istringstream lines(probe.out);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) out.display.push_back(std::atoi(line.c_str()));
    const int origin = *std::min_element(out.display.begin(), out.display.end());
    for (int& d : out.display) d -= origin;
    return out;
  }
}

const Stream& TheStream() {
  static const Stream s = MakeStream(kFrames);
  return s;
}

struct GopClip {
  TempDir dir;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  std::unique_ptr<ovxtest::OvxSim> sim;
  std::string path;

  // VISIBLE: blocks recorded when the reader opens (0: all of them, the clip complete).
  explicit GopClip(size_t visible = 0, const Stream& stream = TheStream()) {
    ranges = ovxftp::WriteGopClipBlocks(dir.FileString("blocks"), ovxftp::GopClipLayout{kFirst}, stream.pictures);
    ovxftp::ClipTable table;
    table.videoFormat = 0x21;
    table.compression = 0;  // the server names no compression type for long GOPs
    table.in = kFirst;
    table.out = visible == 0 ? ranges.back().second : ranges[visible - 1].second;
    dir.WriteFile("side.xml", ovxftp::ClipTableText(table));
    std::string clip = "/Seq/000110A.CLP=" + dir.FileString("blocks");
    if (visible != 0) clip += ",visible=" + std::to_string(visible) + ",seq=5";
    sim = std::make_unique<ovxtest::OvxSim>(std::vector<std::string>{
        "--welcome", Welcome("8", "7.07"), "--block-clip", clip, "--put", "/Seq/000110A.XML=" + dir.FileString("side.xml"),
        "--seq", "5=" + std::to_string(table.in) + "," + std::to_string(table.out) + ",0,0," + (visible ? "1" : "0")});
    path = sim->Server() + "/Seq/000110A.CLP";
  }
};

std::string Read(COvxFTPDataReader& reader, bool forward, int32_t* result, double* time) {
  uint8_t* p = nullptr;
  uint32_t n = 0;
  *result = forward ? reader.GetNextData(&p, 0, &n, time) : reader.GetPrevData(&p, 0, &n, time);
  return *result == 0 ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

int FrameAt(double seconds) { return static_cast<int>(seconds / 0.04 + 0.5); }

TEST(OvxFtpGopClip, PicturesComeInCodedOrderAtTheirDisplayTimesBothWays) {
  const Stream& s = TheStream();
  ASSERT_EQ(s.pictures.size(), static_cast<size_t>(kFrames));
  ASSERT_EQ(s.display.size(), static_cast<size_t>(kFrames));
  // ffmpeg's display order differs from its coding order.
  ASSERT_FALSE(std::is_sorted(s.display.begin(), s.display.end()));
  GopClip clip;
  ASSERT_GE(clip.ranges.size(), 2u) << "the clip must fill more than one block";
  qvn::testsupport::ScopedRoot root;
  TestReader reader(clip.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  EXPECT_TRUE(reader.IsGopClip());
  EXPECT_EQ(reader.EssenceType(), qvn::media::MediaFile::kVrkMpegHd);
  EXPECT_EQ(reader.EssenceSubtype(), qvn::media::VideoDataType::kHdv);
  EXPECT_EQ(reader.FieldsPerFrame(), 2);

  int32_t r = 0;
  for (int k = 0; k < kFrames; ++k) {
    SCOPED_TRACE(k);
    double t = -1;
    const std::string picture = Read(reader, true, &r, &t);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(picture == s.pictures[k]) << "picture bytes differ (" << picture.size() << " / " << s.pictures[k].size() << ")";
    EXPECT_EQ(FrameAt(t), s.display[k]);
  }
  double t = 0;
  Read(reader, true, &r, &t);
  EXPECT_EQ(r, -2);
  EXPECT_TRUE(reader.IsEndOfData());

  // Backward from the end: the same pictures in reverse coded order, then the start.
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  for (int k = kFrames - 1; k >= 0; --k) {
    SCOPED_TRACE(k);
    const std::string picture = Read(reader, false, &r, &t);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(picture == s.pictures[k]);
    EXPECT_EQ(FrameAt(t), s.display[k]);
  }
  Read(reader, false, &r, &t);
  EXPECT_EQ(r, -3);
  // And forward again from there.
  EXPECT_TRUE(Read(reader, true, &r, &t) == s.pictures[0]);
}

// A position reached by offset lands on the first field of the GOP holding
// it; reading goes on from that GOP's I picture.
TEST(OvxFtpGopClip, AnOffsetLandsOnTheStartOfItsGop) {
  const Stream& s = TheStream();
  // Coded index of each GOP's I picture and its first field.
  std::vector<std::pair<int, int32_t>> gops;
  for (int k = 0, field = 0; k < kFrames; ++k, field += 2) {
    if ((static_cast<unsigned char>(s.pictures[k][s.pictures[k].find(std::string("\0\0\1\0", 4)) + 5]) >> 3 & 7) == 1)
      gops.emplace_back(k, field);
  }
  ASSERT_GE(gops.size(), 3u);
  GopClip clip;
  qvn::testsupport::ScopedRoot root;
  TestReader reader(clip.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  for (size_t g = 0; g < gops.size(); ++g) {
    const int32_t start = gops[g].second;
    const int32_t end = g + 1 < gops.size() ? gops[g + 1].second : 2 * kFrames;
    for (const int32_t asked : {start, start + 3, end - 2}) {
      SCOPED_TRACE(testing::Message() << "GOP " << g << " field " << asked);
      int32_t reached = -1;
      ASSERT_EQ(reader.GoToFieldOffset(asked, &reached), 0);
      EXPECT_EQ(reached, start);
      int32_t r = 0;
      double t = 0;
      EXPECT_TRUE(Read(reader, true, &r, &t) == s.pictures[gops[g].first]);
      EXPECT_EQ(FrameAt(t), s.display[gops[g].first]);
    }
  }
}

// The codec frame form hands out the same pictures.
TEST(OvxFtpGopClip, TheCodecFrameReaderPassesThePicturesOn) {
  GopClip clip;
  qvn::testsupport::ScopedRoot root;
  COvxFTPCodecFrameReader reader(clip.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  std::vector<uint8_t> buffer(4 << 20);
  for (int k = 0; k < 3; ++k) {
    uint8_t* p = buffer.data();
    uint32_t n = 0;
    ASSERT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &n, nullptr), 0);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(p), n) == TheStream().pictures[k]) << k;
  }
}

// Opened while its first block only is recorded: the reader waits at the
// recorded end, learns the new limits and ends with every picture.
TEST(OvxFtpGopClip, AGrowingClipIsReadWhileItGrowsToItsLastPicture) {
  const Stream& s = TheStream();
  GopClip clip(1);
  ASSERT_GE(clip.ranges.size(), 2u);
  qvn::testsupport::ScopedRoot root;
  TestReader reader(clip.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  EXPECT_TRUE(reader.RefreshesLimits());
  uint32_t in = 0, out = 0;
  ASSERT_EQ(reader.GetInOut(&in, &out, nullptr), 0);
  EXPECT_EQ(out, clip.ranges[0].second);
  // The pictures of the GOPs wholly recorded; the GOP going on into the
  // next block waits for it.
  std::set<int> shown;
  int k = 0;
  int32_t r = 0;
  double t = 0;
  for (; k < kFrames; ++k) {
    const std::string picture = Read(reader, true, &r, &t);
    if (r != 0) break;
    ASSERT_TRUE(picture == s.pictures[k]) << k;
    shown.insert(FrameAt(t));
  }
  EXPECT_EQ(r, -2);
  EXPECT_GT(k, 0);
  EXPECT_LT(k, kFrames);
  ovxtest::SimCommand(*clip.sim, "SITE SIMGROW 000110A.CLP " + std::to_string(clip.ranges.size() - 1));
  ovxtest::SimCommand(*clip.sim, "SITE SIMSTOP 000110A.CLP");
  ASSERT_EQ(reader.GetInOut(&in, &out, nullptr), 0);
  EXPECT_EQ(out, clip.ranges.back().second);
  for (; k < kFrames; ++k) {
    SCOPED_TRACE(k);
    const std::string picture = Read(reader, true, &r, &t);
    ASSERT_EQ(r, 0);
    ASSERT_TRUE(picture == s.pictures[k]);
    shown.insert(FrameAt(t));
  }
  Read(reader, true, &r, &t);
  EXPECT_EQ(r, -2);
  EXPECT_EQ(shown.size(), static_cast<size_t>(kFrames));
  EXPECT_EQ(*shown.rbegin(), kFrames - 1);
}

// A last GOP too long for its block goes on into a block of no field of its
// own, past the clip's OUT: read either way, the clip ends with its pictures.
TEST(OvxFtpGopClip, ALastGopGoingOnIntoABlockOfNoFieldIsReadWhole) {
  constexpr int kShort = 36;
  const Stream s = MakeStream(kShort);
  ASSERT_EQ(s.pictures.size(), static_cast<size_t>(kShort));
  GopClip clip(0, s);
  ASSERT_EQ(clip.ranges.size(), 2u);
  ASSERT_EQ(clip.ranges[1].first, clip.ranges[1].second) << "the second block holds no field";
  ASSERT_EQ(clip.ranges[1].first, kFirst + 2u * kShort);
  qvn::testsupport::ScopedRoot root;
  TestReader reader(clip.path);
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  int32_t r = 0;
  double t = 0;
  for (int k = 0; k < kShort; ++k) {
    SCOPED_TRACE(k);
    const std::string picture = Read(reader, true, &r, &t);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(picture == s.pictures[k]);
    EXPECT_EQ(FrameAt(t), s.display[k]);
  }
  Read(reader, true, &r, &t);
  EXPECT_EQ(r, -2);
  // Backward from the end: the last GOP's end is fetched again.
  ASSERT_EQ(reader.GoToDataEnd(), 0);
  for (int k = kShort - 1; k >= 0; --k) {
    SCOPED_TRACE(k);
    const std::string picture = Read(reader, false, &r, &t);
    ASSERT_EQ(r, 0);
    EXPECT_TRUE(picture == s.pictures[k]);
    EXPECT_EQ(FrameAt(t), s.display[k]);
  }
  Read(reader, false, &r, &t);
  EXPECT_EQ(r, -3);
}

struct BadGop {
  const char* name;
  size_t cut;         // bytes kept of the stream (0: all)
  size_t corruptAt;   // a byte set to 0xFF (0: none)
};

// A record that is not a GOP record is refused without reading past it.
TEST(OvxFtpGopClip, MalformedRecordsAreRefused) {
  const Stream& s = TheStream();
  // One GOP record as the writer lays it: 256 bytes of padding, the header slot, then the pictures.
  TempDir dir;
  std::vector<std::string> gop(s.pictures.begin(), s.pictures.begin() + 3);
  const auto ranges = ovxftp::WriteGopClipBlocks(dir.FileString("blocks"), ovxftp::GopClipLayout{}, gop);
  const std::string block = qvn::testsupport::ReadFile(dir.File("blocks/b0000.blk"));
  Bavd bavd;
  ASSERT_EQ(bavd.LoadFromBuffer(reinterpret_cast<const uint8_t*>(block.data()), 32768), 0);
  const BavdGopRecord* rec = bavd.GetGopRecord(0);
  ASSERT_NE(rec, nullptr);
  const std::string stream = block.substr(bavd.GetDataStart() + rec->m_dwPart1Offset, rec->m_dwPart1Size);
  std::vector<OvxGopPicture> pictures;
  ASSERT_TRUE(OvxSplitGopRecord(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), rec->m_dwHeaderPadding,
                                pictures));
  ASSERT_EQ(pictures.size(), 3u);
  const size_t header = rec->m_dwHeaderPadding;
  const BadGop cases[] = {
      {"cut inside the header", header + 100, 0},
      {"cut inside the last picture", stream.size() - 600, 0},
      {"no GOP map (its mark broken)", 0, header + 256 + 1},
      {"a picture without its KLV key", 0, pictures[1].offset - 20},
      {"a padding beyond the stream", 0, 0},
  };
  for (const BadGop& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = c.cut ? stream.substr(0, c.cut) : stream;
    if (c.corruptAt) bad[c.corruptAt] = static_cast<char>(bad[c.corruptAt] ^ 0x5A);
    const uint32_t padding = c.cut == 0 && c.corruptAt == 0 ? static_cast<uint32_t>(stream.size() + 1) : rec->m_dwHeaderPadding;
    EXPECT_FALSE(OvxSplitGopRecord(reinterpret_cast<const uint8_t*>(bad.data()), bad.size(), padding, pictures));
  }
  (void)ranges;
}

}  // namespace

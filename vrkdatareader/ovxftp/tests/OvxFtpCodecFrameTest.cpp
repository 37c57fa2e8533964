// The FTP clip reader's codec frame form on a DNxHD server clip: the two
// field units of each frame come back joined, as ffmpeg coded the frame,
// forward and backward; a buffer too small is told the size and loses no
// frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/ovxftp/OvxFtpClipMaker.h"
#include "testsupport/media.h"
#include "vrkdatareader/ovxftp/OvxFTPCodecFrameReader.h"
#include "vrkdatareader/ovxftp/tests/OvxClipFixture.h"

namespace {

using namespace ovxftptest;

constexpr int kCodecFrames = 3;

class CodecFrameReader : public COvxFTPCodecFrameReader {
 public:
  explicit CodecFrameReader(const std::string& url) : COvxFTPCodecFrameReader(url) {
    SetTimings(ftptest::FastTimings());
    OvxBlockReaderTimings b;
    b.retryPause = std::chrono::milliseconds(5);
    b.terminateWait = std::chrono::milliseconds(2000);
    SetBlockTimings(b);
  }
  ~CodecFrameReader() override { TerminatePreloading(); }
};

TEST(OvxFtpCodecFrame, DNxHDFieldUnitsComeBackAsTheCodedFrames) {
  qvn::testsupport::TempDir dir;
  const std::string raw = dir.FileString("i1242.dnxhd");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v " + std::to_string(kCodecFrames) +
                           " -vf setfield=tff -flags +ildct -c:v dnxhd -b:v 120M -pix_fmt yuv422p -f rawvideo '" +
                           raw + "'");
  const std::string all = qvn::testsupport::ReadFile(raw);
  ASSERT_EQ(all.size() % kCodecFrames, 0u);
  const size_t frameSize = all.size() / kCodecFrames;
  std::vector<std::string> frames, units;
  for (int n = 0; n < kCodecFrames; ++n) {
    frames.push_back(all.substr(n * frameSize, frameSize));
    units.push_back(frames.back().substr(0, frameSize / 2));
    units.push_back(frames.back().substr(frameSize / 2));
  }
  const auto ranges = ovxftp::WriteClipBlocks(dir.FileString("blocks"), ovxftp::ClipLayout{}, units);
  ovxftp::ClipTable table;
  table.in = ranges.front().first;
  table.out = ranges.back().second;
  dir.WriteFile("side.xml", ovxftp::ClipTableText(table));
  ovxtest::OvxSim sim({"--welcome", Welcome("2", "7.07"), "--block-clip", "/Seq/000110A.CLP=" + dir.FileString("blocks"),
                       "--put", "/Seq/000110A.XML=" + dir.FileString("side.xml"), "--seq",
                       "5=" + std::to_string(table.in) + "," + std::to_string(table.out) + ",0,0,0"});
  qvn::testsupport::ScopedRoot root;
  CodecFrameReader reader(sim.Server() + "/Seq/000110A.CLP");
  ASSERT_EQ(reader.Initialize(std::string()), 0);
  EXPECT_EQ(reader.EssenceType(), qvn::media::MediaFile::kVrkDnxhd);

  std::vector<uint8_t> buffer(frameSize + 4096);
  // Too small: the size needed, and the same frame next time.
  uint8_t* p = buffer.data();
  uint32_t n = 0;
  EXPECT_EQ(reader.GetNextData(&p, 1000, &n, nullptr), 101);
  EXPECT_GE(n, frameSize / 2);
  EXPECT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(frameSize - 1), &n, nullptr), 101);
  EXPECT_EQ(n, frameSize);
  for (int f = 0; f < kCodecFrames; ++f) {
    SCOPED_TRACE(f);
    p = buffer.data();
    double t = -1;
    ASSERT_EQ(reader.GetNextData(&p, static_cast<uint32_t>(buffer.size()), &n, &t), 0);
    ASSERT_EQ(n, frameSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), n), frames[f]);
    EXPECT_NEAR(t, f * 0.04, 1e-6);
  }
  // Backward from the end: the later field is read first, the frame comes whole.
  for (int f = kCodecFrames - 1; f >= 0; --f) {
    SCOPED_TRACE(f);
    uint8_t* q = nullptr;  // the reader's own buffer
    ASSERT_EQ(reader.GetPrevData(&q, 0, &n, nullptr), 0);
    ASSERT_EQ(n, frameSize);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(q), n), frames[f]);
  }
}

}  // namespace

// MPEG audio elements in MXF: an ffmpeg OP-Atom file whose clip-wrapped
// essence is replaced by ffmpeg's MPEG audio frames, one KLV element each
// (padded to the partition's KAG with fill items), the rest of the old
// item's bytes a fill item so that every partition offset stays valid, and
// no edit-unit byte count in the index.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "vrkdatareader/proxy/MXFMPAudioReader.h"
#include "vrkdatareader/proxy/tests/MxfMpegAudioBuilder.h"

namespace ts = qvn::testsupport;
using qvn::testsupport::Ffmpeg;

namespace {

using mxfmpegaudiotest::Built;

Built Build(const ts::TempDir& dir) { return mxfmpegaudiotest::BuildMxfMpegAudio(dir.File("atom.mxf")); }

TEST(MXFMPAudioReader, ElementsByNumberForwardBackwardAndByTime) {
  ts::TempDir dir;
  const Built b = Build(dir);
  ASSERT_GE(b.frames.size(), 5u);
  CMXFMPAudioReader r("mp");
  auto* f = new CMemoryFileReader(reinterpret_cast<const uint8_t*>(b.file.data()), b.file.size(), "mp.mxf");
  f->OpenFile(nullptr, 0);
  ASSERT_EQ(r.Open(f, 0), 0);
  EXPECT_EQ(r.EssenceStart(), b.essenceAt);
  EXPECT_EQ(r.ElementSize(), b.elementSize);
  std::vector<VrkDataReader::AudioFormat> formats;
  EXPECT_EQ(r.GetAudioFormats(formats), 2);
  EXPECT_EQ(formats.at(0).sampleRate, 48000);
  EXPECT_EQ(formats.at(0).channels, 2);
  EXPECT_EQ(formats.at(0).formatCode, 2);

  std::vector<uint8_t> buf(4096);
  uint8_t* p = buf.data();
  uint32_t n = 0;
  double t = -1;
  EXPECT_EQ(r.GetNextData(&p, 575, &n, &t), 101);
  EXPECT_EQ(n, 576u);
  for (size_t i = 0; i < b.frames.size(); ++i) {
    ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0) << i;
    EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[i]) << i;
    EXPECT_NEAR(t, 0.024 * i, 1e-12);
  }
  // The fill after the last element (larger than the buffer) ends the data.
  EXPECT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 100);
  // Backwards from the third element: the second, then the first, then the start.
  double at = 0.05;
  ASSERT_EQ(r.GoToTimeOffset(&at), 0);
  EXPECT_NEAR(at, 0.048, 1e-12);
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_NEAR(t, 0.048, 1e-12);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[2]);
  ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[2]);
  EXPECT_NEAR(t, 0.048, 1e-12);
  ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[1]);
  ASSERT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[0]);
  EXPECT_EQ(r.GetPrevData(&p, uint32_t(buf.size()), &n, &t), 100);
  uint8_t* none = nullptr;
  EXPECT_EQ(r.GetNextData(&none, 4096, &n, &t), 102);
  ASSERT_EQ(r.GoToFieldOffset(5, nullptr), 0);  // 0.1 s: element 4
  ASSERT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 0);
  EXPECT_TRUE(std::string(reinterpret_cast<char*>(p), n) == b.frames[4]);
  ASSERT_EQ(r.GoToDataEnd(), 0);
  EXPECT_EQ(r.GetNextData(&p, uint32_t(buf.size()), &n, &t), 100);
}

}  // namespace

/*
 * Runs the DV entry points on frames that ffmpeg encodes on the spot, first the info record for
 * three picture formats, then the refusals, then a full decompression. The availability switch is
 * shared by the whole process, so the test turns the family off for two calls and on again before
 * it opens a real decoder.
 */
#include "platform/codec/intra/IntraCodecs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codec/CodecLock.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::platform::codec;

// Record fields are little-endian words at byte offsets, put together byte by byte so that
// alignment does not matter.
uint32_t Word(const uint8_t* record, size_t at) {
  return uint32_t{record[at]} | (uint32_t{record[at + 1]} << 8) | (uint32_t{record[at + 2]} << 16) |
         (uint32_t{record[at + 3]} << 24);
}

std::string DvFrame(const std::string& size, const std::string& rate) {
  qvn::testsupport::TempDir dir("qvn-dvinfo-");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=" + size + ":rate=" + rate +
                           " -frames:v 1 -c:v dvvideo -pix_fmt yuv422p -f dv " + dir.FileString("f.dv"));
  return qvn::testsupport::ReadFile(dir.File("f.dv"));
}

TEST(IntraCodecsTest, DvInfoGivesGeometryAndScanType) {
  struct Case {
    const char* size;
    const char* rate;
    uint32_t width, height, scan;
  };
  const Case cases[] = {{"720x576", "25", 720, 576, 2}, {"1440x1080", "25", 1440, 1080, 3}, {"960x720", "50", 960, 720, 1}};
  for (const Case& c : cases) {
    const std::string frame = DvFrame(c.size, c.rate);
    // The 72 lands in the lowest byte and the rest is zero, so the first word reads as 72.
    // DvGetInfo wants that value on entry: the record below that says 64 is turned down with -1.
    uint8_t record[kDvInfoSize] = {72};
    ASSERT_EQ(DvGetInfo(reinterpret_cast<const uint8_t*>(frame.data()), frame.size(), record), 0) << c.size;
    EXPECT_EQ(Word(record, kDvInfoWidth), c.width);
    EXPECT_EQ(Word(record, kDvInfoHeight), c.height);
    EXPECT_EQ(Word(record, kDvInfoScanType), c.scan) << c.size;
    EXPECT_EQ(Word(record, 0), 72u);
    // The frame's real size counts: a cut frame is no frame.
    uint8_t cut[kDvInfoSize] = {72};
    EXPECT_EQ(DvGetInfo(reinterpret_cast<const uint8_t*>(frame.data()), 400, cut), -2);
  }
  const std::string frame = DvFrame("720x576", "25");
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
  uint8_t wrongSize[kDvInfoSize] = {64};
  EXPECT_EQ(DvGetInfo(bytes, frame.size(), wrongSize), -1);
  uint8_t record[kDvInfoSize] = {72};
  SetCodecAvailable(CodecFamily::Dv, false);
  // Both results are kept and checked after the family is back on, so the switch is restored
  // before an expectation is looked at.
  const int off = DvGetInfo(bytes, frame.size(), record);
  DvDecoder* none = DvNewDecoder();
  SetCodecAvailable(CodecFamily::Dv, true);
  EXPECT_EQ(off, -3);
  EXPECT_EQ(none, nullptr);

  DvDecoder* d = DvNewDecoder();
  ASSERT_NE(d, nullptr);
  std::vector<uint8_t> out(720 * 2 * 576);
  // DvDecompress reports success as 1 and refusal as 0, the reverse of DvGetInfo's 0 for success.
  // The last number is the layout code with its first letter in the low byte: 0x32595559 is the
  // bytes 59 55 59 32, "YUY2".
  EXPECT_EQ(DvDecompress(d, bytes, frame.size(), out.data(), 1440, 720, 576, 0, 0x32595559), 1);
  EXPECT_EQ(DvDecompress(d, bytes, frame.size(), out.data(), 1440, 720, 576, 0, 0x59565955), 0) << "UYVY";
  EXPECT_EQ(DvDecompress(d, bytes, frame.size(), out.data(), 1440, 720, 580, 0, 0x32595559), 0) << "too tall";
  EXPECT_EQ(DvDecompress(d, bytes, 1000, out.data(), 1440, 720, 576, 0, 0x32595559), 0) << "cut frame";
  DvDoneDecoder(d);
}

}  // namespace

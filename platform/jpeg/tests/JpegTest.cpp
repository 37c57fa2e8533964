/*
 * Reads JPEGs that ffmpeg makes from its test pattern through the reading half of the layer and
 * checks pixels, padding, tables and statuses. MakeJpeg hands over the image as a string, and a
 * record points into that string, so the string has to outlive the reads. A record goes through
 * JpegInit, JpegRead and JpegFree in that order. The first test changes single fields of one
 * record between reads, so its later checks start from what the earlier ones left.
 */
#include "platform/jpeg/Jpeg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codec/CodecLock.h"
#include "testsupport/media.h"
#include "testsupport/testsupport.h"

namespace {

using namespace qvn::platform::jpeg;

std::string MakeJpeg(const std::string& size, const std::string& pixFmt) {
  qvn::testsupport::TempDir dir("qvn-jpeg-");
  qvn::testsupport::Ffmpeg("-f lavfi -i testsrc2=size=" + size + " -frames:v 1 -pix_fmt " + pixFmt + " " +
                           dir.FileString("f.jpg"));
  return qvn::testsupport::ReadFile(dir.File("f.jpg"));
}

TEST(JpegTest, ReadsImagesIntoTheGivenGeometryAndKeepsTheirTables) {
  const std::string jpeg = MakeJpeg("64x32", "yuvj422p");
  JpegProperties p;
  ASSERT_EQ(JpegInit(&p), 0);
  EXPECT_FALSE(p.tables.quant[0].present);
  // A picture smaller than the image takes its top left part; padding is kept.
  std::vector<uint8_t> out((32 * 2 + 8) * 16 + 1, 0xAB);
  // The buffer is 16 rows of 64 picture bytes and 8 padding bytes, 1152 in all, plus one last byte
  // that shows a write past the end.
  p.input = reinterpret_cast<const uint8_t*>(jpeg.data());
  p.inputSize = jpeg.size();
  p.output = out.data();
  p.outputWidth = 32;
  p.outputHeight = 16;
  p.rowPadding = 8;
  ASSERT_EQ(JpegRead(&p, kJpegReadImage), 0);
  EXPECT_EQ(p.imageWidth, 64);
  EXPECT_EQ(p.imageHeight, 32);
  EXPECT_TRUE(p.tables.quant[0].present);
  EXPECT_TRUE(p.tables.ac[0].present);
  for (int row = 0; row < 16; ++row) {
    for (int i = 64; i < 72; ++i) ASSERT_EQ(out[row * 72 + i], 0xAB) << "padding of row " << row;
  }
  EXPECT_EQ(out.back(), 0xAB);
  EXPECT_NE(out[0], 0xAB);

  // Tables only: read into the table area.
  JpegProperties t;
  ASSERT_EQ(JpegInit(&t), 0);
  t.input = p.input;
  t.inputSize = p.inputSize;
  ASSERT_EQ(JpegRead(&t, kJpegReadTables), 0);
  EXPECT_TRUE(t.tables.quant[0].present);

  p.outputChannels = 3;
  EXPECT_EQ(JpegRead(&p, kJpegReadImage), -3);
  // Back to 2, so that the next refusal comes from the kind 4 and not from the channel count.
  p.outputChannels = 2;
  EXPECT_EQ(JpegRead(&p, 4), -3);
  const std::string junk(200, '\x42');
  p.input = reinterpret_cast<const uint8_t*>(junk.data());
  p.inputSize = junk.size();
  EXPECT_EQ(JpegRead(&p, kJpegReadImage), -2);
  p.input = nullptr;
  EXPECT_EQ(JpegRead(&p, kJpegReadImage), -1);
  JpegFree(&p);
  JpegFree(&t);
  EXPECT_EQ(JpegRead(&p, kJpegReadImage), -1);
}

TEST(JpegTest, OtherSamplingsComeOutAs422AndTheSwitchTurnsTheLayerOff) {
  for (const char* fmt : {"yuvj420p", "yuvj444p"}) {
    const std::string jpeg = MakeJpeg("32x16", fmt);
    JpegProperties p;
    ASSERT_EQ(JpegInit(&p), 0);
    // Packed 4:2:2 takes 2 bytes a pixel whatever the source's sampling: 32 x 16 x 2 = 1024.
    std::vector<uint8_t> out(32 * 16 * 2, 0);
    p.input = reinterpret_cast<const uint8_t*>(jpeg.data());
    p.inputSize = jpeg.size();
    p.output = out.data();
    p.outputWidth = 32;
    p.outputHeight = 16;
    ASSERT_EQ(JpegRead(&p, kJpegReadImage), 0) << fmt;
    // testsrc2's top left corner is not black.
    EXPECT_GT(out[0], 16) << fmt;
    JpegFree(&p);
  }
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::Jpeg, false);
  JpegProperties off;
  const int r = JpegInit(&off);
  // Back on before the check, so that a failure here leaves the layer working for other tests.
  qvn::platform::codec::SetCodecAvailable(qvn::platform::codec::CodecFamily::Jpeg, true);
  EXPECT_NE(r, 0);
}

}  // namespace

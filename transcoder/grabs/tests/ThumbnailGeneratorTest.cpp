/*
 * Tests how a packed 4:2:2 frame is resized, stretched to full range and saved as a JPEG, to a
 * file or into memory. ResizeSrcFrame comes first and its result is what gets saved. Expected
 * pictures come from TestPicture with ffmpeg scale filters and are compared by mean brightness or
 * PSNR, while synthetic black and white frames check the range exactly.
 */
#include "transcoder/grabs/ThumbnailGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "GrabsTestSupport.h"

namespace {

using namespace grabstest;

TEST(ThumbnailGeneratorTest, HdFrameBecomesA422JpegOfTheScaledSource) {
  const std::string hd = TestPicture(1920, 1080);
  CYUVFrame source;
  FillFrame(source, hd, 1920, 1080);
  CThumbnailGenerator g;
  CYUVFrame* scaled = g.ResizeSrcFrame(&source, 720, 480, 1);
  ASSERT_NE(scaled, nullptr);
  EXPECT_EQ(scaled->width, 720);
  EXPECT_EQ(scaled->height, 480);

  qvn::testsupport::TempDir dir("qvn-thumb-");
  ASSERT_TRUE(g.SaveThumbnailImage(scaled, dir.FileString("t.jpg")));
  const JpegFacts facts = InspectJpeg(qvn::testsupport::ReadFile(dir.File("t.jpg")));
  EXPECT_EQ(facts.width, 720);
  EXPECT_EQ(facts.height, 480);
  // The factors are 2x1 for luma and 1x1 for each chroma part, which is 4:2:2.
  EXPECT_EQ(facts.sampling, (std::vector<uint8_t>{0x21, 0x11, 0x11}));
  const std::string reference = TestPicture(1920, 1080, "yuyv422", "-vf scale=720:480");
  // Two scalers need not give the same pixels, so only the mean brightness is compared, with room
  // for a small difference.
  EXPECT_NEAR(facts.meanLuma, MeanLumaYuy2(reference), 2.0);

  // The same picture into memory is the same JPEG.
  std::vector<uint8_t> buffer(1 << 20);
  // Goes in as the capacity of the buffer and comes back as the length of the JPEG, so the
  // comparison below takes just the bytes written.
  uint32_t size = static_cast<uint32_t>(buffer.size());
  ASSERT_TRUE(g.SaveThumbnailImageToBuffer(scaled, buffer.data(), size));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), size), qvn::testsupport::ReadFile(dir.File("t.jpg")));
}

TEST(ThumbnailGeneratorTest, OwnSizeWithFullRangeCodeIsNotScaled) {
  const std::string pic = TestPicture(320, 240);
  CYUVFrame source;
  FillFrame(source, pic, 320, 240);
  CThumbnailGenerator g;
  // With code 8 and an unchanged size there is nothing to convert, so the bytes must come back as
  // they were.
  CYUVFrame* same = g.ResizeSrcFrame(&source, 320, 240, 8);
  ASSERT_NE(same, nullptr);
  ASSERT_EQ(same->TotalSize(), pic.size());
  EXPECT_EQ(std::memcmp(same->buffer, pic.data(), pic.size()), 0);
  // Another colour code at the own size goes through the resizer: a new
  // picture, stretched to full range.
  CYUVFrame* copied = g.ResizeSrcFrame(&source, 320, 240, 5);
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, same);
  const std::string full = TestPicture(320, 240, "yuyv422", "-vf scale=in_range=tv:out_range=pc");
  EXPECT_GT(Psnr(copied->buffer, reinterpret_cast<const uint8_t*>(full.data()), full.size()), 30.0);
}

// A JPEG holds full-range samples: studio black and white of any colour
// code become 0 and 255, at the source's size or scaled.
TEST(ThumbnailGeneratorTest, StudioPicturesAreStretchedToFullRange) {
  for (int code : {1, 5, 3}) {
    // 64 is the width of the source and 32 halves it, which covers both the unscaled and the
    // scaled case.
    for (uint32_t width : {64u, 32u}) {
      SCOPED_TRACE(::testing::Message() << "code " << code << " width " << width);
      // Each inner turn adds two pixels as Y, U, Y, V, so 32 turns fill a row of 64. Rows 0 to 7
      // hold studio black 16 and rows 8 to 15 studio white 235.
      std::string bytes;
      for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 32; ++x) bytes += {static_cast<char>(row < 8 ? 16 : 235), '\x80', static_cast<char>(row < 8 ? 16 : 235), '\x80'};
      CYUVFrame source;
      FillFrame(source, bytes, 64, 16);
      CThumbnailGenerator g;
      CYUVFrame* out = g.ResizeSrcFrame(&source, width, 16, code);
      ASSERT_NE(out, nullptr);
      const uint8_t* p = out->buffer;
      EXPECT_NEAR(p[0], 0, 1);                         // black, top row
      // Rows follow each other without padding at 2 bytes a pixel, so for width 32 the last row
      // starts at byte 960.
      EXPECT_NEAR(p[15 * width * 2], 255, 1);         // white, bottom row
      EXPECT_NEAR(p[1], 128, 1);                       // neutral chroma stays neutral
    }
  }
}

TEST(ThumbnailGeneratorTest, ResizerColourValueByCodeAndWidth) {
  // For code 3 the width decides: 1 at 1920 but 0 at 720. The row with code 0 tests 721, one pixel
  // above that width.
  struct Case {
    int code;
    uint32_t width;
    int value;
  } cases[] = {{5, 1920, 0}, {1, 720, 1}, {8, 1920, 2}, {3, 1920, 1}, {3, 720, 0}, {0, 721, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(CThumbnailGenerator::ResizerColorValue(c.code, c.width), c.value) << c.code << " " << c.width;
  }
}

TEST(ThumbnailGeneratorTest, FailuresAreFalseAndLoggedWithTheLayersText) {
  const std::string pic = TestPicture(320, 240);
  CYUVFrame source;
  FillFrame(source, pic, 320, 240);
  CThumbnailGenerator g;
  LogCapture log;
  // 64 bytes are too few even for the headers of a JPEG, so the save has to fail for lack of room.
  std::vector<uint8_t> small(64);
  uint32_t size = static_cast<uint32_t>(small.size());
  EXPECT_FALSE(g.SaveThumbnailImageToBuffer(&source, small.data(), size));
  EXPECT_EQ(log.Count("Error while saving JPEG file [Output buffer too small]!"), 1u);
  EXPECT_FALSE(g.SaveThumbnailImage(&source, "/nonexistent-folder/x.jpg"));
  EXPECT_EQ(log.Count("Error while saving JPEG file [Cannot write the JPEG file]!"), 1u);

  // Empty and null frames are turned down silently, unlike the two failures above, so the log must
  // not grow.
  const size_t before = log.Size();
  CYUVFrame empty;
  EXPECT_FALSE(g.SaveThumbnailImage(&empty, "/tmp/never-written.jpg"));
  EXPECT_FALSE(g.SaveThumbnailImage(nullptr, "/tmp/never-written.jpg"));
  EXPECT_EQ(log.Size(), before);
}

}  // namespace

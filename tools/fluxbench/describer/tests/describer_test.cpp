#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "testsupport/media.h"
#include "testsupport/testsupport.h"
#include "tools/fluxbench/describer/MediaDescription.h"

namespace {

using namespace qvn::fluxbench;

// The groups the transcoders choose their sources by.
TEST(FileTypeCodes, MediaFallInTheTranscodersGroups) {
  struct Case {
    int32_t mediaFileType;
    StillKind still;
    bool key;
    int32_t code;
  } cases[] = {
      {1, StillKind::kNone, false, 60},     // WAV
      {7, StillKind::kNone, false, 65},     // MPEG audio
      {37, StillKind::kNone, false, 110},   // server-clip link
      {44, StillKind::kNone, false, 110},
      {59, StillKind::kNone, false, 78},    // graphical QuickTime
      {16, StillKind::kNone, false, 1},     // raw DV: no group
      {0, StillKind::kNone, false, 0},
      {0, StillKind::kBmp, false, 71},
      {0, StillKind::kJpeg, false, 72},
      {0, StillKind::kTiff, false, 74},
      {0, StillKind::kTiff, true, 76},
      {0, StillKind::kTga, false, 75},
      {0, StillKind::kTga, true, 77},
      {0, StillKind::kPng, false, 170},
      {0, StillKind::kPng, true, 171},
      {0, StillKind::kMovie, false, 78},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FileTypeCode(c.mediaFileType, c.still, c.key), c.code) << c.mediaFileType << " " << int(c.still);
}

TEST(StillBytes, KindSizeAndKeyOfEachPicture) {
  qvn::testsupport::TempDir dir("qvn-stills-");
  struct Case {
    const char* name;
    const char* pixels;
    StillKind kind;
    bool key;
  } cases[] = {
      {"a.tga", "bgra", StillKind::kTga, true},  {"b.tga", "bgr24", StillKind::kTga, false},
      {"c.bmp", "bgr24", StillKind::kBmp, false}, {"d.jpg", "yuvj420p", StillKind::kJpeg, false},
      {"e.tif", "rgba", StillKind::kTiff, true},  {"f.png", "rgb24", StillKind::kPng, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.FileString(c.name);
    qvn::testsupport::Ffmpeg("-f lavfi -i testsrc=size=64x48 -frames:v 1 -pix_fmt " + std::string(c.pixels) + " \"" +
                             path + "\"");
    const std::string text = qvn::testsupport::ReadFile(path);
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    StillKind kind = StillKind::kNone;
    int32_t w = 0, h = 0;
    bool key = !c.key;
    ASSERT_TRUE(DescribeStillBytes(bytes, c.name, kind, w, h, key));
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(key, c.key);
    // Its first bytes alone are no picture.
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + 16);
    EXPECT_FALSE(DescribeStillBytes(cut, c.name, kind, w, h, key));
  }
}

TEST(Sequences, ANumberedNameAloneIsOnePicture) {
  qvn::testsupport::TempDir dir("qvn-seq-");
  qvn::testsupport::WriteFile(dir.FileString("shot_0007.png"), "x");
  qvn::testsupport::WriteFile(dir.FileString("shot_007.png"), "x");  // another length
  qvn::testsupport::WriteFile(dir.FileString("plain.png"), "x");
  EXPECT_EQ(SequenceFrom(dir.FileString("shot_0007.png")), std::vector<std::string>{dir.FileString("shot_0007.png")});
  EXPECT_EQ(SequenceFrom(dir.FileString("plain.png")), std::vector<std::string>{dir.FileString("plain.png")});
}

}  // namespace

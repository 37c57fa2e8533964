// The still decoders against pictures of known pixels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "plugins/sources/vsrc_bitmap/StillLoaders.h"
#include "plugins/sources/vsrc_bitmap/tests/StillFixtures.h"
#include "testsupport/testsupport.h"

using namespace qvn::stills;
namespace ts = qvn::testsupport;

namespace {

// The span points into the string's own storage, so the string must outlive its use; a temporary
// passed straight into a decoder call lives until that full statement ends.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Largest difference over blue, green, red (and alpha when asked).
int MaxDiff(const stillfx::Bgra& want, const StillPicture& got, bool alpha) {
  // The loops run over the wanted picture's size while the index uses the decoded width, so
  // callers must check the decoded size first; a smaller picture would be read past its end.
  int worst = 0;
  for (int y = 0; y < want.height; ++y)
    for (int x = 0; x < want.width; ++x)
      for (int c = 0; c < (alpha ? 4 : 3); ++c) {
        const int a = want.At(x, y)[c];
        const int b = got.bgra[(static_cast<size_t>(y) * got.width + x) * 4 + c];
        worst = std::max(worst, std::abs(a - b));
      }
  return worst;
}

TEST(StillLoaders, EveryFormatGivesBackThePicture) {
  ts::TempDir dir;
  const stillfx::Bgra picture = stillfx::Gradient(96, 64);
  struct Case {
    const char* name;
    StillType type;
    std::string bytes;
    bool alpha;
    int tolerance;
  };
  // The lambda returns a string, so a failed encode can only be recorded with EXPECT; ASSERT needs
  // a function returning void.
  auto encoded = [&](const std::string& kind) {
    const auto file = dir.File("p-" + kind);
    EXPECT_TRUE(stillfx::Encode(picture, kind, file)) << kind;
    return ts::ReadFile(file);
  };
  // Lossless formats must match exactly, with tolerance 0. JPEG is lossy and may differ by up to 6
  // per channel. Alpha is compared only where the case asks for it.
  const Case cases[] = {
      {"bmp24", kStillBmp, stillfx::Bmp(picture, 24), false, 0},
      {"bmp32", kStillBmp, stillfx::Bmp(picture, 32), true, 0},
      {"tga24 raw bottom-up", kStillTga, stillfx::Tga(picture, 24, false, false), false, 0},
      {"tga32 raw top-down", kStillTga, stillfx::Tga(picture, 32, false, true), true, 0},
      {"tga32 rle bottom-up", kStillTga, stillfx::Tga(picture, 32, true, false), true, 0},
      {"tga24 rle top-down", kStillTga, stillfx::Tga(picture, 24, true, true), false, 0},
      {"png rgba", kStillPng, encoded("png"), true, 0},
      {"png rgb", kStillPng, encoded("png24"), false, 0},
      {"tiff", kStillTiff, encoded("tiff"), false, 0},
      {"jpeg baseline", kStillJpeg, encoded("jpeg"), false, 6},
      {"jpeg progressive", kStillJpeg, encoded("progressive"), false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TGA data is not recognised by its first bytes, so the signature test must answer
    // kStillUnknown there and the type has to come from elsewhere.
    EXPECT_EQ(StillTypeBySignature(Bytes(c.bytes)), c.type == kStillTga ? kStillUnknown : c.type);
    StillPicture out;
    ASSERT_EQ(DecodeStill(c.type, Bytes(c.bytes), out), 0) << out.error;
    ASSERT_EQ(out.width, picture.width);
    ASSERT_EQ(out.height, picture.height);
    ASSERT_EQ(out.bgra.size(), picture.px.size());
    EXPECT_LE(MaxDiff(picture, out, c.alpha), c.tolerance);
  }
}

TEST(StillLoaders, TypeByNameIsASubstringTestBeforeTheSignature) {
  // ".tga" counts anywhere in the name, so it wins here although the name ends in ".png".
  EXPECT_EQ(StillTypeByName("/a/shot.tga.png"), kStillTga);
  EXPECT_EQ(StillTypeByName("/a/SHOT.TGA"), kStillTga);
  EXPECT_EQ(StillTypeByName("/a/f.yu2f"), kStillRawYu2f);
  // All lower case and all upper case are matched, mixed case is not.
  EXPECT_EQ(StillTypeByName("/a/f.Tga"), kStillUnknown);
  const uint8_t tiffBe[] = {'M', 'M', 0, 42};
  // "II" announces little-endian data, where 42 is stored as 42, 0. The bytes 0, 42 are the
  // big-endian order, so the pair contradicts itself.
  const uint8_t notTiff[] = {'I', 'I', 0, 42};
  EXPECT_EQ(StillTypeBySignature(tiffBe), kStillTiff);
  EXPECT_EQ(StillTypeBySignature(notTiff), kStillUnknown);
}

TEST(StillLoaders, RefusalsAndDamagedData) {
  ts::TempDir dir;
  const auto wide = dir.File("wide.png");
  ASSERT_TRUE(stillfx::Encode(stillfx::Flat(1921, 8, 1, 2, 3), "png24", wide));
  StillPicture out;
  // A width of 1921 is refused and 1920, below, is accepted, which pins the limit to the exact
  // pixel.
  EXPECT_EQ(DecodePng(Bytes(ts::ReadFile(wide)), out), -1);
  const auto edge = dir.File("edge.png");
  ASSERT_TRUE(stillfx::Encode(stillfx::Flat(1920, 8, 1, 2, 3), "png24", edge));
  EXPECT_EQ(DecodePng(Bytes(ts::ReadFile(edge)), out), 0) << out.error;

  std::string bmp16 = stillfx::Bmp(stillfx::Flat(4, 4, 0, 0, 0), 24);
  // Byte 28 is the low byte of the BMP header's bits per pixel, so the header now says 16 while
  // the rest stays as it was.
  bmp16[28] = 16;
  EXPECT_EQ(DecodeBmp(Bytes(bmp16), out), 2);
  std::string shortBmp = stillfx::Bmp(stillfx::Flat(8, 8, 0, 0, 0), 24);
  shortBmp.resize(shortBmp.size() - 10);
  EXPECT_EQ(DecodeBmp(Bytes(shortBmp), out), 3);

  std::string rawTga = stillfx::Tga(stillfx::Flat(8, 8, 0, 0, 0), 24, false, false);
  rawTga.resize(rawTga.size() - 1);
  EXPECT_EQ(DecodeTga(Bytes(rawTga), out), 2);
  std::string paletted = stillfx::Tga(stillfx::Flat(8, 8, 0, 0, 0), 24, false, false);
  // Byte 2 of a TGA header is the image type; 1 means colour-mapped.
  paletted[2] = 1;
  EXPECT_EQ(DecodeTga(Bytes(paletted), out), 1);
  // Ten bytes are less than the 18-byte TGA header, which has its own result, -2.
  EXPECT_EQ(DecodeTga(Bytes(std::string(10, '\0')), out), -2);

  std::string jpeg = "\xFF\xD8\xFF\xC0\x00\x11garbage";
  EXPECT_NE(DecodeJpeg(Bytes(jpeg), out), 0);
  // The explicit length keeps the zero bytes in the string. The header points to a directory at
  // offset 8, whose entry count is zero.
  EXPECT_EQ(DecodeTiff(Bytes(std::string("II*\0\x08\0\0\0\0\0", 10)), out), -1);
}

TEST(StillLoaders, RunLengthDataIsClippedToThePicture) {
  // One repeat packet of 128 pixels for a 4 x 2 picture, then stray bytes:
  // the run fills the picture and stops there.
  std::string tga = stillfx::Tga(stillfx::Flat(4, 2, 0, 0, 0), 24, true, true);
  // Only the 18-byte header is kept, so the packets appended next are the whole pixel data.
  tga.resize(18);
  // 0xFF is the repeat bit plus 127, a run of 128 pixels, while the picture needs only 8.
  tga += std::string("\xFF\x10\x20\x30", 4) + std::string(40, '\x7F');
  StillPicture out;
  ASSERT_EQ(DecodeTga(Bytes(tga), out), 0);
  ASSERT_EQ(out.bgra.size(), 4u * 2 * 4);
  for (size_t i = 0; i < out.bgra.size(); i += 4) EXPECT_EQ(out.bgra[i], 0x10);
  // A literal packet cut short by the end of the data keeps what was there.
  std::string cut = tga.substr(0, 18) + std::string("\x07\x01\x02\x03\x04\x05\x06\x07", 8);
  // 0x07 announces 8 literal pixels of 3 bytes, but 7 bytes follow: two whole pixels and one byte
  // over. The third pixel reads 0 although out held 0x10 there from the decode before, so old
  // pixels do not show through.
  ASSERT_EQ(DecodeTga(Bytes(cut), out), 0);
  EXPECT_EQ(out.bgra[0], 0x01);
  EXPECT_EQ(out.bgra[4], 0x04);
  EXPECT_EQ(out.bgra[8], 0x00);
  // Four bytes cannot hold a 2000 x 2000 run-length picture; 31250 full runs can.
  std::string big = tga.substr(0, 18);
  // Width and height are little-endian at bytes 12 and 14: 0xD0 and 0x07 make 0x07D0, which is
  // 2000.
  big[12] = big[14] = '\xD0';
  big[13] = big[15] = '\x07';
  EXPECT_EQ(DecodeTga(Bytes(big + std::string("\xFF\x10\x20\x30", 4)), out), 2);
  // 2000 x 2000 is 4,000,000 pixels, or 31250 runs of 128, each taking 4 bytes.
  ASSERT_EQ(DecodeTga(Bytes(big + std::string(31250 * 4, '\xFF')), out), 0);
  EXPECT_EQ(out.bgra.size(), 2000u * 2000 * 4);
}

TEST(StillLoaders, OddTgaWidthLosesItsLastColumn) {
  stillfx::Bgra p = stillfx::Gradient(5, 3);
  StillPicture out;
  const std::string tga = stillfx::Tga(p, 32, false, true);
  ASSERT_EQ(DecodeTga(Bytes(tga), out), 0);
  ASSERT_EQ(out.width, 4);
  // With 4 pixels per row, byte 16 starts the second row. It must equal the source's pixel (0, 1),
  // which shows that the fifth pixel was skipped and not carried into the next row.
  EXPECT_EQ(std::memcmp(&out.bgra[4 * 4], p.At(0, 1), 4), 0);
}

}  // namespace

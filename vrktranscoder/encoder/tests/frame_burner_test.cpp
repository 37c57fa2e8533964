/*
 * Draws text into YUY2 pictures with the frame burner and inspects the bytes afterwards. Prepare
 * or setFontHeight fixes the font, getStringBitmap renders a text into a box, and
 * burnStringOnFrame puts such a box at a pixel position. The tests cover the box limits, clipping,
 * very large fonts and the choice of font file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "imaging/frame/FourCC.h"
#include "platform/paths/paths.h"
#include "testsupport/testsupport.h"
#include "vrktranscoder/encoder/FrameBurner.h"
#include "vrktranscoder/encoder/tests/EncoderTestSupport.h"

using VrkEncoder::BurnPicture;
using VrkEncoder::CVrkFrameBurner;

namespace {

// A flat picture with luma 100 and chroma 90, values the box does not use as background, so a
// changed pixel can be told from an untouched one.
struct Yuy2 {
  std::uint32_t w, h;
  std::vector<std::uint8_t> bytes;
  // Extra bytes behind the picture, filled with 0xEE. A write past the last line lands in them and
  // is found by GuardIntact.
  static constexpr std::size_t kGuard = 4096;
  Yuy2(std::uint32_t width, std::uint32_t height) : w(width), h(height), bytes(width * height * 2 + kGuard, 0xEE) {
    for (std::size_t i = 0; i < std::size_t{w} * h * 2; i += 2) {
      bytes[i] = 100;
      bytes[i + 1] = 90;
    }
  }
  BurnPicture Picture() { return {bytes.data(), w, h, fourcc::YUY2, 2}; }
  std::uint8_t Y(std::uint32_t x, std::uint32_t y) const { return bytes[(std::size_t{y} * w + x) * 2]; }
  std::uint8_t C(std::uint32_t x, std::uint32_t y) const { return bytes[(std::size_t{y} * w + x) * 2 + 1]; }
  bool GuardIntact() const {
    for (std::size_t i = std::size_t{w} * h * 2; i < bytes.size(); ++i)
      if (bytes[i] != 0xEE) return false;
    return true;
  }
};

}  // namespace

TEST(FrameBurner, TextIsDrawnOnlyInsideItsBox) {
  CVrkFrameBurner burner;
  ASSERT_TRUE(burner.Prepare(40, ""));
  const std::string text = "10:00:00:00 ";
  // Rendered separately only to learn the box size; burning the same text with the same font must
  // cover exactly this area.
  const auto box = burner.getStringBitmap(text.c_str(), text.size());
  ASSERT_TRUE(box);
  ASSERT_GT(box->width, 100);
  ASSERT_GT(box->height, 30);
  Yuy2 pic(720, 576);
  ASSERT_TRUE(burner.burnStringOnFrame(text, pic.Picture(), 100, 200));
  int bright = 0;
  for (std::uint32_t y = 0; y < pic.h; ++y)
    for (std::uint32_t x = 0; x < pic.w; ++x) {
      const bool inside = x >= 100 && x < 100u + static_cast<std::uint32_t>(box->width) && y >= 200 &&
                          y < 200u + static_cast<std::uint32_t>(box->height);
      if (!inside) {
        ASSERT_EQ(pic.Y(x, y), 100) << x << "," << y;
        ASSERT_EQ(pic.C(x, y), 90) << x << "," << y;
      } else {
        // Chroma is neutral over the whole box, glyphs and background alike.
        ASSERT_EQ(pic.C(x, y), 128) << x << "," << y;
        bright += pic.Y(x, y) > 200;
      }
    }
  EXPECT_GT(bright, 100);            // the glyphs
  EXPECT_EQ(pic.Y(100, 200), 0);     // the box around them
}

TEST(FrameBurner, LargeFontsRenderUntilTheBottomLimit) {
  CVrkFrameBurner burner;
  ASSERT_TRUE(burner.Prepare(300, ""));
  const auto big = burner.getStringBitmap("00:00", 5);
  ASSERT_TRUE(big);
  EXPECT_GT(big->height, 200);

  // At 900 pixels a digit still fits, a descender passes row 1075 and ends the text.
  ASSERT_EQ(burner.setFontHeight(900), 0);
  const auto digit = burner.getStringBitmap("0", 1);
  const auto cut = burner.getStringBitmap("0g0", 3);
  ASSERT_TRUE(digit && cut);
  // Less than one and a half digits wide, so the cut text holds only its first digit.
  EXPECT_LT(cut->width, digit->width * 3 / 2);
  EXPECT_LT(cut->top + cut->height, 1080);

  EncoderLogCapture log;
  // The height itself is accepted. Only rendering fails, with an empty result, and burning then
  // returns false.
  ASSERT_EQ(burner.setFontHeight(1200), 0);
  EXPECT_FALSE(burner.getStringBitmap("0", 1));
  EXPECT_TRUE(log.Has("user-defined font size is probably too high"));
  Yuy2 pic(720, 576);
  EXPECT_FALSE(burner.burnStringOnFrame("0", pic.Picture(), 0, 0));
}

TEST(FrameBurner, BoxNearTheCornerIsClippedAtThePictureEdges) {
  CVrkFrameBurner burner;
  ASSERT_TRUE(burner.Prepare(40, ""));
  Yuy2 pic(720, 576);
  // 99 percent gives column 712 and row 570, so only 8 by 6 pixels of the box fit. Pixel 719,575
  // is covered and 711,569 lies just outside.
  ASSERT_TRUE(burner.burnStringOnFrame("10:00:00:00 ", pic.Picture(), 99 * 720 / 100, 99 * 576 / 100));
  EXPECT_TRUE(pic.GuardIntact());
  EXPECT_EQ(pic.C(719, 575), 128);
  EXPECT_EQ(pic.Y(711, 569), 100);
}

TEST(FrameBurner, MissingCustomFontFallsBackToTheDefault) {
  EncoderLogCapture log;
  CVrkFrameBurner burner;
  // A missing font file does not make Prepare fail; it logs the switch and goes on with the
  // default.
  ASSERT_TRUE(burner.Prepare(40, "/nonexistent/fonts/none.ttf"));
  EXPECT_TRUE(log.Has("Cannot use custom font, switching to default"));
  EXPECT_TRUE(burner.UsesDefaultFont());
  EXPECT_EQ(burner.FontPath(), CVrkFrameBurner::DefaultFontPath());
  EXPECT_TRUE(burner.getStringBitmap("1", 1));
}

TEST(FrameBurner, ConfiguredFontNamesAreWindowsPathsOfTheDataRoot) {
  // Set up first, because the mapped path depends on the data root in force.
  qvn::testsupport::ScopedRoot root;
  CVrkFrameBurner burner;
  burner.setFontName("C:\\Fonts\\house.ttf");
  EXPECT_FALSE(burner.UsesDefaultFont());
  EXPECT_EQ(burner.FontPath(), qvn::platform::MapWindowsPath("C:\\Fonts\\house.ttf").string());
}

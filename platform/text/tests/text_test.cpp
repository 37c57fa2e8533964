// The text layer: straight-alpha "over", clipping at the surface's edges,
// face matching.

#include <gtest/gtest.h>

#include <vector>

#include "platform/text/Text.h"

namespace {

using qvntext::BlendOver;

// The first two rows take BlendOver's early exits and the last two go through its weighted mix. In
// the white case blue comes to 127.5, which integer division cuts to 127.
TEST(TextBlend, StraightAlphaOver) {
  struct Case {
    const char* name;
    std::vector<int> dst, src, out;  // B, G, R, A
  } cases[] = {
      {"onto transparent takes the source", {9, 9, 9, 0}, {1, 2, 3, 77}, {1, 2, 3, 77}},
      {"a transparent source changes nothing", {9, 8, 7, 200}, {1, 2, 3, 0}, {9, 8, 7, 200}},
      {"half red over opaque white", {255, 255, 255, 255}, {0, 0, 255, 128}, {127, 127, 255, 255}},
      {"half blue over half red", {0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t p[4];
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(c.dst[static_cast<size_t>(i)]);
    // The table lists colours in memory order, B, G, R, while BlendOver takes r, g, b, so the
    // indexes run backwards.
    BlendOver(p, static_cast<uint8_t>(c.src[2]), static_cast<uint8_t>(c.src[1]), static_cast<uint8_t>(c.src[0]),
              static_cast<uint8_t>(c.src[3]));
    EXPECT_EQ(std::vector<int>(p, p + 4), c.out);
  }
}

// A surface inside guard bytes that must stay untouched.
TEST(TextDraw, ClipsAtTheSurfaceEdges) {
  const int w = 40, h = 30;
  // Each guard is 4096 bytes, about 25 rows of this 160-byte-wide surface, so a write that strays
  // by a few rows still lands in memory the test owns and can check.
  std::vector<uint8_t> mem(static_cast<size_t>(w) * h * 4 + 2 * 4096, 0xAB);
  uint8_t* pixels = mem.data() + 4096;
  std::fill(pixels, pixels + w * h * 4, 0);
  const qvntext::Surface s = qvntext::Surface::TopDown(pixels, w, h);
  qvntext::FillRect(s, -10, -10, 5, 5, {255, 0, 0, 255});
  qvntext::FillRect(s, 35, 25, 100, 100, {0, 255, 0, 255});
  // Byte offsets within a pixel are 2 for red, 3 for alpha and 1 for green. The pixel just outside
  // is tested by alpha, which stays 0 only if nothing was drawn there.
  EXPECT_EQ(pixels[(4 * w + 4) * 4 + 2], 255);   // (4, 4) red
  EXPECT_EQ(pixels[(4 * w + 5) * 4 + 3], 0);     // (5, 4) outside it
  EXPECT_EQ(pixels[(29 * w + 39) * 4 + 1], 255);  // (39, 29) green
  const auto match = qvntext::MatchFace({"DejaVu Sans", false, false});
  // Only ok is required, since a substitute face would exercise the clipping just as well.
  ASSERT_TRUE(match.ok);
  const auto font = qvntext::Font::Open(match, 64);
  ASSERT_TRUE(font);
  const auto glyphs = font->Shape(U"W");
  ASSERT_EQ(glyphs.size(), 1u);
  // At 64 pixels the letter is larger than the 40 x 30 surface, and these origins push it over the
  // edges. The two calls also cover both bitmap formats: antialiased body and monochrome stroke.
  for (double x : {-30.0, 20.0, 35.0}) {
    EXPECT_TRUE(font->Draw(s, glyphs[0].glyph, x, 50, {0, 0, 255, 255}, true));
    EXPECT_TRUE(font->Draw(s, glyphs[0].glyph, x, 10, {0, 0, 255, 255}, false, 3));
  }
  for (size_t i = 0; i < 4096; ++i) {
    ASSERT_EQ(mem[i], 0xAB);
    ASSERT_EQ(mem[mem.size() - 1 - i], 0xAB);
  }
}

// The extent a drawing reports holds every pixel it changed, in rows from
// the top, in top-down and bottom-up surfaces alike.
TEST(TextDraw, TouchedExtentHoldsEveryChangedPixel) {
  const int w = 120, h = 90;
  const auto match = qvntext::MatchFace({"DejaVu Sans", false, false});
  ASSERT_TRUE(match.ok);
  const auto font = qvntext::Font::Open(match, 48);
  ASSERT_TRUE(font);
  const auto glyphs = font->Shape(U"Wg");
  ASSERT_EQ(glyphs.size(), 2u);
  // The same drawing runs in both row orders. Reading back through Row keeps the expected
  // coordinates identical.
  for (const bool bottomUp : {false, true}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
    qvntext::Surface s = bottomUp ? qvntext::Surface::BottomUp(pixels.data(), w, h)
                                  : qvntext::Surface::TopDown(pixels.data(), w, h);
    qvntext::Extent touched;
    s.touched = &touched;
    // Wholly outside: nothing.
    qvntext::FillRect(s, 200, 10, 300, 20, {255, 0, 0, 255});
    // Clipping leaves x from 0 to -1 here, an inverted box that must not grow the extent.
    qvntext::FillRect(s, -20, -20, -1, 40, {255, 0, 0, 255});
    EXPECT_TRUE(touched.Empty());
    qvntext::FillRect(s, -4, 70, 15, 200, {0, 255, 0, 128});
    // The right and top edges of the request lie inside and survive, while -4 is clipped to 0 and
    // 200 to the height, 90.
    EXPECT_EQ(std::vector<int>({touched.x0, touched.y0, touched.x1, touched.y1}), std::vector<int>({0, 70, 15, 90}));
    EXPECT_TRUE(font->Draw(s, glyphs[0].glyph, 90, 30, {0, 0, 255, 255}, true));
    EXPECT_TRUE(font->Draw(s, glyphs[1].glyph, 60, 40, {0, 0, 255, 255}, false, 3));
    EXPECT_TRUE(font->Draw(s, glyphs[1].glyph, 20, 95, {0, 0, 255, 255}, true));
    ASSERT_FALSE(touched.Empty());
    int changed = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t* p = s.Row(y) + x * 4;
        // The picture starts as all zeros and the fills and glyphs have non-zero alpha, so a pixel
        // with any non-zero byte was written by a drawing call.
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) continue;
        ++changed;
        ASSERT_TRUE(x >= touched.x0 && x < touched.x1 && y >= touched.y0 && y < touched.y1) << x << "," << y;
      }
    }
    // The glyphs reach beyond the filled corner.
    EXPECT_GT(changed, 15 * 20);
    // The fill alone covers 15 x 20 = 300 pixels and starts at row 70. These bounds fail if the
    // glyphs drew nothing, in which case the loop above would prove little.
    EXPECT_LT(touched.y0, 30);
    EXPECT_GT(touched.x1, 100);
  }
}

// Needs DejaVu Sans installed with its bold and oblique faces, because the file names are checked.
TEST(TextFaces, MatchesInstalledFacesAndFlagsFallbacks) {
  const auto bold = qvntext::MatchFace({"DejaVu Sans", true, false});
  ASSERT_TRUE(bold.ok);
  EXPECT_FALSE(bold.fallback);
  EXPECT_EQ(bold.family, "DejaVu Sans");
  EXPECT_NE(bold.file.find("Bold"), std::string::npos);
  // The lower-case name must still count as the requested family. The italic request is met by a
  // face whose file says Oblique.
  const auto italic = qvntext::MatchFace({"dejavu sans", false, true});
  EXPECT_FALSE(italic.fallback);
  EXPECT_NE(italic.file.find("Oblique"), std::string::npos);
  // An unknown family still yields a usable face, so ok alone does not tell a caller that it got
  // what it asked for; fallback does.
  const auto missing = qvntext::MatchFace({"Qv Not A Face", false, false});
  ASSERT_TRUE(missing.ok);
  EXPECT_TRUE(missing.fallback);
  EXPECT_NE(missing.family, "Qv Not A Face");
}

}  // namespace

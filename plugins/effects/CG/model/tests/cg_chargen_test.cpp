// The text-layout engine: loading an area's elements, the layout's scales
// and stored positions, and its drawings against FreeType and HarfBuzz
// called directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/text/Text.h"
#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/CCharGen.h"
#include "plugins/effects/CG/model/tests/FreeTypeReference.h"
#include "plugins/effects/CG/model/tests/TitleFixture.h"
#include "plugins/effects/testing/FxTesting.h"

using cgtest::AreaFormat;
using cgtest::Char;
using cgtest::Reference;
using cgtest::Title;
using cgtest::Typo;

namespace {

// Area lengths at 576 lines: 25 units a pixel.
constexpr int U = 25;

// A loaded engine of one area.
struct Engine {
  // Declared before the engine and therefore destroyed after it, so the area given to Load lives
  // as long as the engine.
  CCGContainer container;
  CCharGen gen;
  int result = 0;
  explicit Engine(const Title& t) {
    const auto bytes = t.Bytes();
    const CGBUF buf{bytes.data(), static_cast<int>(bytes.size())};
    EXPECT_EQ(container.SetObjectData(&buf, 0), 1);
    // -100 marks a title without areas, so that it can't be mistaken for a result of Load.
    result = container.TextAreas().empty() ? -100 : gen.Load(container.TextAreas()[0], 1252);
  }
};

// Four bytes a pixel in the order blue, green, red, alpha, without padding between rows. A and Px
// don't check their coordinates.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> bgra;
  uint8_t A(int x, int y) const { return bgra[(static_cast<size_t>(y) * width + x) * 4 + 3]; }
  const uint8_t* Px(int x, int y) const { return &bgra[(static_cast<size_t>(y) * width + x) * 4]; }
  std::vector<uint8_t> Alpha() const {
    std::vector<uint8_t> a(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < a.size(); ++i) a[i] = bgra[i * 4 + 3];
    return a;
  }
};

// Draws one pass onto a cleared surface. Background 0 draws the text and 1 the area's box; edit 1
// adds the frame.
Picture Draw(CCharGen& gen, int width, int height, int background = 0, int edit = 0, bool bottomUp = false,
             int* result = nullptr) {
  Picture p{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
  CGBITMAPINFOHEADER h;
  h.biWidth = width;
  // A negative height means that the first row in memory is the top one, as in Windows bitmaps.
  h.biHeight = bottomUp ? height : -height;
  CGDC dc;
  TOYUVPARAMS params{&dc, &h, p.bgra.data(), width, height, background, edit};
  const int r = gen.DoToYUV(&params);
  // A caller that passes a result pointer judges the value itself; for the others anything but 1
  // is a test failure.
  if (result != nullptr) *result = r;
  else EXPECT_EQ(r, 1);
  return p;
}

Picture DrawTitle(const Title& t, int width, int height) {
  Engine e(t);
  EXPECT_EQ(e.result, 1);
  return Draw(e.gen, width, height);
}

// The default area starts 72 pixels from the left and the top at 576 lines, which is 72 * 25 =
// 1800 units, and is wide enough to keep short texts on one line.
Title OneLine(const std::string& text, CGTYPO typo = Typo(), CGTEXTAREAFORMAT area = AreaFormat(72 * U, 72 * U, 650 * U, 400 * U)) {
  Title t;
  t.Add(area).Add(typo).Text(text);
  return t;
}

// Pictures of different size are reported, and then only the part they share is compared, so
// nothing is read past the shorter one.
int MaxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  EXPECT_EQ(a.size(), b.size());
  int d = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

// Both corners are inside the box. The starting values are extreme, so the first inked pixel
// replaces all four, and x1 stays -1 when there is none.
struct Box {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool Empty() const { return x1 < 0; }
};
Box InkBox(const Picture& p) {
  Box b;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // Any coverage counts as ink, even a faint antialiased edge.
      if (p.A(x, y) == 0) continue;
      b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y), b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
    }
  }
  return b;
}

// The picture moved by (dx, dy), uncovered pixels 0.
std::vector<uint8_t> Shifted(const std::vector<uint8_t>& a, int width, int height, int dx, int dy) {
  std::vector<uint8_t> out(a.size(), 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int sx = x - dx, sy = y - dy;
      // Each target pixel fetches its source at (x - dx, y - dy). What would come from outside the
      // picture stays 0.
      if (sx >= 0 && sy >= 0 && sx < width && sy < height) out[static_cast<size_t>(y) * width + x] = a[static_cast<size_t>(sy) * width + sx];
    }
  }
  return out;
}

// The elements keep the order of the records: one run, then three characters. The line end 13 is
// kept as a character element and not turned into something else while loading.
TEST(CgCharGenLoad, ElementsFollowTheRecords) {
  CGTYPO typo = Typo();
  typo.Size = CGTYPOSIZE;
  typo.TextColor = 0x123456;
  Title t;
  t.Add(AreaFormat()).Add(typo).Add(Char('H')).Add(Char(13)).Add(Char('i'));
  Engine e(t);
  ASSERT_EQ(e.result, 1);
  const auto& elems = e.gen.Elements();
  ASSERT_EQ(elems.size(), 4u);
  EXPECT_EQ(elems[0]->m_nKind, 2);
  // The kind tells which class the element has, 2 for a run and 1 for a character, and the casts
  // in these tests depend on it.
  EXPECT_EQ(static_cast<const CEElemTYPO&>(*elems[0]).m_Typo.TextColor, 0x123456u);
  EXPECT_EQ(elems[1]->m_nKind, 1);
  EXPECT_EQ(static_cast<const CEElemCHA&>(*elems[2]).m_Char.Val, 13u);
  EXPECT_EQ(e.gen.Format().RcRight, AreaFormat().RcRight);
  EXPECT_EQ(e.gen.CodePage(), 1252);
}

// All the lists go to an engine that is already loaded, so a refusal can be seen to keep the
// earlier three elements: the run, the H and the g.
TEST(CgCharGenLoad, MalformedElementListsAreRefusedAndChangeNothing) {
  Engine good(OneLine("Hg"));
  ASSERT_EQ(good.result, 1);
  const std::vector<std::vector<unsigned char>> bad = {
      {99, 0, 0, 0, 0, 0, 0, 0},                // unknown size
      {136, 0, 0, 0, 1, 2},                     // run cut short
      {28, 0, 0},                               // size cut short
      {68, 0, 0, 0, 0, 0, 0, 0},                // a format record inside the list
  };
  for (const auto& contents : bad) {
    CGTEXTAREA area;
    area.Format = AreaFormat();
    area.stContents = CGBUF{contents.data(), static_cast<int>(contents.size())};
    fxtesting::CLogCapture log("vrkedit.videofx.cg");
    EXPECT_LT(good.gen.Load(&area, -1), 0);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"bad format"});
    EXPECT_EQ(good.gen.Elements().size(), 3u);
  }
}

TEST(CgCharGenPaint, ScalesAndStoredPositions) {
  // An engine with nothing loaded returns 0 and still sets both scales to 1, without needing a
  // context or a rectangle.
  CCharGen empty;
  double sx = 0, sy = 0;
  EXPECT_EQ(empty.DoPaint(nullptr, nullptr, &sx, &sy, 1, 1, 0), 0);
  EXPECT_EQ(sx, 1.0);
  EXPECT_EQ(sy, 1.0);

  Engine e(OneLine("Hg"));
  CGDC dc;
  CGRECT rc{0, 0, 1920, 1080};
  ASSERT_EQ(e.gen.DoPaint(&dc, &rc, &sx, &sy, 1, 1, 0), 1);
  // The scale is area units per point: 96 / 72 * 14400 / 576 = 33.33. It follows the area's
  // 576-line screen and not the 1080 lines of the rectangle.
  EXPECT_NEAR(sx, 96.0 / 72 * 14400 / 576, 1e-9);
  EXPECT_EQ(sx, sy);
  // Laid out in area units: the em of 36 points on 576 lines is 1200 units.
  Reference ref("DejaVu Sans", 1200);
  double width = 0;
  const auto glyphs = ref.Shape("Hg", 0, 0, &width);
  const auto& h = static_cast<const CEElemCHA&>(*e.gen.Elements()[1]).m_Char;
  const auto& g = static_cast<const CEElemCHA&>(*e.gen.Elements()[2]).m_Char;
  // Stored positions count from the area's own corner: X is 0 although the area starts 72 pixels
  // into the picture, and Y is the baseline, one ascender below the top. They are whole numbers,
  // hence the tolerance of 1.
  EXPECT_EQ(h.X, 0);
  EXPECT_NEAR(g.X, glyphs[1].x, 1);
  EXPECT_NEAR(h.Y, ref.Ascender(), 1);
  EXPECT_EQ(h.Y, g.Y);
  // The three widths of a character add up to its advance, which is where the next glyph starts.
  EXPECT_NEAR(h.ABCa + h.ABCb + h.ABCc, glyphs[1].x, 1);
  EXPECT_GT(h.ABCb, 0);

  // Displaying needs a surface; it draws the text at the client's height.
  EXPECT_EQ(e.gen.DoPaint(&dc, &rc, &sx, &sy, 1, 0, 1), -2);
  Picture shown{768, 576, std::vector<uint8_t>(768u * 576 * 4, 0)};
  const qvntext::Surface surface = qvntext::Surface::TopDown(shown.bgra.data(), 768, 576);
  dc.pSurface = &surface;
  const CGRECT client{0, 0, 768, 576};
  ASSERT_EQ(e.gen.DoPaint(&dc, &client, &sx, &sy, 1, 0, 1), 1);
  // Painting into the surface through DoPaint must give the same bytes as DoToYUV at that size.
  EXPECT_EQ(shown.bgra, Draw(e.gen, 768, 576).bgra);
}

// Every character's stored position and widths after a lay-out.
std::vector<std::vector<int>> Stored(const Title& t, int codePage = 1252) {
  const auto bytes = t.Bytes();
  CCGContainer container;
  const CGBUF buf{bytes.data(), static_cast<int>(bytes.size())};
  EXPECT_EQ(container.SetObjectData(&buf, 0), 1);
  // A new container and engine on every call, so a repeated result can't come from positions left
  // in the same engine.
  CCharGen gen;
  EXPECT_EQ(gen.Load(container.TextAreas()[0], codePage), 1);
  CGDC dc;
  const CGRECT rc{0, 0, 1920, 1080};
  double sx = 0, sy = 0;
  EXPECT_EQ(gen.DoPaint(&dc, &rc, &sx, &sy, 1, 1, 0), 1);
  std::vector<std::vector<int>> out;
  for (const auto& e : gen.Elements()) {
    if (e->m_nKind != 1) continue;
    const CGCHAR& c = static_cast<const CEElemCHA&>(*e).m_Char;
    // Runs carry no position, so the result has one row a character with its place and its three
    // widths.
    out.push_back({c.X, c.Y, c.ABCa, c.ABCb, c.ABCc});
  }
  return out;
}

// Each area differs from the first in one thing its layout is made of; laid
// out again in another order, each gets its own positions back.
TEST(CgCharGenPaint, StoredPositionsFollowEverythingTheLayoutIsMadeOf) {
  // The last byte is a different letter in each of the two code pages used below, which is what
  // makes the code page case differ.
  const std::string text = "Hg AV \xDF";
  CGTYPO bigger = Typo(), bold = Typo(), spaced = Typo(), centred = Typo();
  bigger.FtSize = 48;
  bold.Font.lfWeight = 700;
  spaced.Spacing = 2 * U;
  centred.Alignment = 3;
  // The narrow area is 160 - 72 = 88 pixels wide, too little for the whole text. The tall one
  // differs only in its screen height, which changes the em from 1200 to 36 * 96 / 72 * 14400 /
  // 1080 = 640 units.
  CGTEXTAREAFORMAT narrow = AreaFormat(72 * U, 72 * U, 160 * U, 400 * U), tall = AreaFormat(72 * U, 72 * U, 650 * U, 400 * U);
  tall.ScreenH = 1080;
  const struct {
    const char* name;
    Title title;
    int codePage;
  } cases[] = {
      {"first", OneLine(text), 1252},
      {"another character", OneLine("Hg AW \xDF"), 1252},
      {"another size", OneLine(text, bigger), 1252},
      {"bold", OneLine(text, bold), 1252},
      {"spacing", OneLine(text, spaced), 1252},
      {"centred", OneLine(text, centred), 1252},
      {"a narrower area wraps", OneLine(text, Typo(), narrow), 1252},
      {"another screen height", OneLine(text, Typo(), tall), 1252},
      {"another code page", OneLine(text), 1251},
  };
  std::vector<std::vector<std::vector<int>>> first;
  for (const auto& c : cases) {
    // First pass: each title is laid out once, and all but the first must differ from the first. A
    // case that came out equal would prove nothing in the second pass.
    first.push_back(Stored(c.title, c.codePage));
    if (first.size() > 1) {
      EXPECT_NE(first.back(), first.front()) << c.name;
    }
  }
  // Second pass, last case first. If a layout were reused for a title that differs in one of these
  // properties, the positions would no longer match the first pass.
  for (size_t i = std::size(cases); i-- > 0;) EXPECT_EQ(Stored(cases[i].title, cases[i].codePage), first[i]) << cases[i].name;
}

// Both refusals give -1: an engine with nothing loaded, and an area whose aspect ratio is 0.
TEST(CgCharGenDraw, RefusesAreasItCannotDraw) {
  CCharGen empty;
  int r = 0;
  Draw(empty, 64, 64, 0, 0, false, &r);
  EXPECT_EQ(r, -1);
  CGTEXTAREAFORMAT noRatio = AreaFormat();
  noRatio.AspectRatio = 0;
  Engine e(OneLine("A", Typo(), noRatio));
  Draw(e.gen, 64, 64, 0, 0, false, &r);
  EXPECT_EQ(r, -1);
}

TEST(CgCharGenDraw, AlphaMatchesFreeTypeAtHarfBuzzPositions) {
  Engine e(OneLine("Hg"));
  const Picture p = Draw(e.gen, 768, 576);
  // 36 points at 96 dpi are 48 pixels, and on a 576-line picture no further scaling applies.
  Reference ref("DejaVu Sans", 36 * 96.0 / 72);
  const auto expected = ref.Alpha(ref.Shape("Hg", 72, 72 + ref.Ascender()), 768, 576);
  // One level of difference is allowed for rounding in the blending.
  EXPECT_LE(MaxDiff(p.Alpha(), expected), 1);
  // Keeps the comparison from passing on two blank pictures.
  EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 200);
  // Fill colour 0x0000FF is red.
  const Box b = InkBox(p);
  bool red = false;
  for (int y = b.y0; y <= b.y1; ++y)
    for (int x = b.x0; x <= b.x1; ++x)
      if (p.A(x, y) == 255) red |= p.Px(x, y)[2] == 255 && p.Px(x, y)[0] == 0 && p.Px(x, y)[1] == 0;
  EXPECT_TRUE(red);

  // At 1080 lines the em scales with the picture: 36 x 96/72 x 1080/576.
  const Picture hd = Draw(e.gen, 1920, 1080);
  // The em becomes 90 pixels, and the area's corner moves to 1800 * 1080 / 14400 = 135.
  Reference big("DejaVu Sans", 36 * 96.0 / 72 * 1080 / 576);
  const double top = 72 * U * 1080.0 / 14400;
  EXPECT_LE(MaxDiff(hd.Alpha(), big.Alpha(big.Shape("Hg", top, top + big.Ascender()), 1920, 1080)), 1);
}

TEST(CgCharGenDraw, OpacityScalesTheCoverage) {
  CGTYPO half = Typo();
  half.TextOpacity = 50;
  Engine full(OneLine("Hg")), e(OneLine("Hg", half));
  const auto a = Draw(full.gen, 768, 576).Alpha();
  const auto b = Draw(e.gen, 768, 576).Alpha();
  int worst = 0;
  // 50 percent of 255 rounds to 128, so a fully covered pixel drops to 128 and the others in
  // proportion.
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(b[i] - static_cast<int>(std::lround(a[i] * 128 / 255.0))));
  EXPECT_LE(worst, 1);
}

TEST(CgCharGenDraw, OutlineAndShadowLandWhereSet) {
  const Picture plain = DrawTitle(OneLine("Hg"), 768, 576);
  const Box inner = InkBox(plain);

  CGTYPO edged = Typo();
  edged.EdgeSize = 3 * U;  // 3 pixels
  edged.EdgeColor = 0x00FF00;
  Engine outlined(OneLine("Hg", edged));
  const Picture o = Draw(outlined.gen, 768, 576);
  const Box outer = InkBox(o);
  // The outline grows outwards on all four sides by the edge size, 75 units or 3 pixels.
  EXPECT_NEAR(outer.x0, inner.x0 - 3, 1);
  EXPECT_NEAR(outer.x1, inner.x1 + 3, 1);
  EXPECT_NEAR(outer.y0, inner.y0 - 3, 1);
  EXPECT_NEAR(outer.y1, inner.y1 + 3, 1);
  // The fill stays red over the outline; the rim is green.
  int red = 0, green = 0;
  for (int y = 0; y < 576; ++y) {
    for (int x = 0; x < 768; ++x) {
      const uint8_t* px = o.Px(x, y);
      // Partly covered pixels mix the two colours, so only opaque ones are counted.
      if (px[3] != 255) continue;
      // Fully covered in the plain drawing means fill; not covered at all there means the pixel
      // belongs to the outline.
      if (plain.A(x, y) == 255) red += px[2] == 255 && px[1] == 0;
      if (plain.A(x, y) == 0) green += px[1] == 255 && px[2] == 0;
    }
  }
  EXPECT_GT(red, 100);
  EXPECT_GT(green, 100);

  CGTYPO shadowOnly = Typo();
  shadowOnly.ShadowType = 1;
  shadowOnly.ShadowXOffset = 6 * U;
  shadowOnly.ShadowYOffset = -4 * U;
  shadowOnly.ShadowColor = 0xFF0000;  // blue
  // With the text itself invisible, only the shadow is left to compare. The shadow therefore does
  // not depend on the text's opacity.
  shadowOnly.TextOpacity = 0;
  Engine shadowed(OneLine("Hg", shadowOnly));
  const Picture s = Draw(shadowed.gen, 768, 576);
  // The offsets are whole pixels, 6 to the right and 4 up, so the shadow must equal the moved text
  // exactly.
  EXPECT_EQ(MaxDiff(s.Alpha(), Shifted(plain.Alpha(), 768, 576, 6, -4)), 0);
  int blue = 0, other = 0;
  for (int y = 0; y < 576; ++y) {
    for (int x = 0; x < 768; ++x) {
      const uint8_t* px = s.Px(x, y);
      if (px[3] == 0) continue;
      (px[0] == 255 && px[1] == 0 && px[2] == 0 ? blue : other) += 1;
    }
  }
  EXPECT_GT(blue, 100);
  EXPECT_EQ(other, 0);
}

TEST(CgCharGenDraw, AlignmentAndWrapMoveLinesAsComputed) {
  Reference ref("DejaVu Sans", 48);
  double width = 0;
  ref.Shape("Hg", 0, 0, &width);
  const CGTEXTAREAFORMAT area = AreaFormat(72 * U, 72 * U, 472 * U, 500 * U);  // 400 pixels wide
  CGTYPO left = Typo(), right = Typo(), centre = Typo();
  left.LeftIndent = 10 * U;
  right.Alignment = 2;
  right.RightIndent = 20 * U;
  centre.Alignment = 3;
  const Box l = InkBox(DrawTitle(OneLine("Hg", left, area), 768, 576));
  const Box r = InkBox(DrawTitle(OneLine("Hg", right, area), 768, 576));
  const Box c = InkBox(DrawTitle(OneLine("Hg", centre, area), 768, 576));
  // Taking the 10-pixel indent off the left-aligned box gives the ink position of an unindented
  // line. Comparing with that cancels the gap between the pen and the first ink of the H.
  EXPECT_NEAR(r.x0 - (l.x0 - 10), 400 - 20 - width, 1);
  EXPECT_NEAR(c.x0 - (l.x0 - 10), (400 - width) / 2, 1);
  EXPECT_EQ(l.y0, r.y0);

  // Two words in an area one word wide: the second wraps a line height
  // plus the line spacing lower.
  CGTYPO spaced = Typo();
  spaced.LineSpacing = 4 * U;
  // The area holds one word plus 20 pixels, which is too little for a space and a second "Hg".
  const CGTEXTAREAFORMAT narrow = AreaFormat(72 * U, 72 * U, (72 + static_cast<int>(width) + 20) * U, 500 * U);
  const Picture one = DrawTitle(OneLine("Hg", spaced, narrow), 768, 576);
  const Picture two = DrawTitle(OneLine("Hg Hg", spaced, narrow), 768, 576);
  const int dy = static_cast<int>(std::lround(ref.Height())) + 4;
  std::vector<uint8_t> expected = one.Alpha();
  const auto lower = Shifted(one.Alpha(), 768, 576, 0, dy);
  // Lays the lower line under the first one the way the surface blends: a pixel with 128 over 255
  // becomes 128 + (255 * 127 + 127) / 255 = 255.
  for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<uint8_t>(expected[i] + (lower[i] * (255 - expected[i]) + 127) / 255);
  EXPECT_LE(MaxDiff(two.Alpha(), expected), 1);

  // A line end breaks the same way; a line below the area is not drawn.
  Title forced;
  forced.Add(narrow).Add(spaced).Text("Hg").Add(Char(13)).Text("Hg");
  EXPECT_LE(MaxDiff(DrawTitle(forced, 768, 576).Alpha(), expected), 1);
  // The area ends two pixels above the place where the second line would start, so only the first
  // line may appear.
  const CGTEXTAREAFORMAT shallow = AreaFormat(72 * U, 72 * U, 472 * U, (72 + dy - 2) * U);
  // The right edge comes from the narrow area, as the text has to wrap for there to be a second
  // line.
  EXPECT_LE(MaxDiff(DrawTitle(OneLine("Hg Hg", spaced, AreaFormat(shallow.RcLeft, shallow.RcTop, narrow.RcRight, shallow.RcBottom)), 768, 576).Alpha(), one.Alpha()), 1);
}

TEST(CgCharGenDraw, BackgroundBorderAndEditFrame) {
  CGTEXTAREAFORMAT area = AreaFormat(100 * U, 50 * U, 300 * U, 150 * U);
  area.UseBackground = 1;
  area.BackgroundColor = 0x336699;
  area.BackgroundOpacity = 100;
  area.BackgroundBorderColor = 0x00FF00;
  area.BackgroundBorderSize = 4 * U;
  area.BackgroundBorderOpacity = 50;
  Engine e(OneLine("Hg", Typo(), area));
  // The box pass alone. The area covers columns 100 to 299 and rows 50 to 149; its right and
  // bottom edges are outside.
  const Picture p = Draw(e.gen, 768, 576, 1);
  auto expect = [&](int x, int y, std::vector<int> bgra) {
    const uint8_t* px = p.Px(x, y);
    EXPECT_EQ(std::vector<int>(px, px + 4), bgra) << x << "," << y;
  };
  expect(200, 100, {0x33, 0x66, 0x99, 255});
  // The border lies inside the area and is 4 pixels wide, so (104, 54) is the first background
  // pixel and (103, 120) still border.
  expect(104, 54, {0x33, 0x66, 0x99, 255});
  // The border replaces the background and is not blended with it: pure green, with 50 percent as
  // alpha 128.
  expect(100, 50, {0, 255, 0, 128});
  expect(103, 120, {0, 255, 0, 128});
  expect(299, 149, {0, 255, 0, 128});
  expect(300, 100, {0, 0, 0, 0});
  expect(99, 100, {0, 0, 0, 0});

  const Picture edit = Draw(e.gen, 768, 576, 1, 1);
  EXPECT_EQ(std::vector<int>(edit.Px(100, 50), edit.Px(100, 50) + 4), (std::vector<int>{128, 128, 128, 255}));
  EXPECT_EQ(std::vector<int>(edit.Px(299, 100), edit.Px(299, 100) + 4), (std::vector<int>{128, 128, 128, 255}));
  // The edit frame is one pixel wide and drawn over the border, which shows again one pixel
  // further in.
  EXPECT_EQ(std::vector<int>(edit.Px(101, 51), edit.Px(101, 51) + 4), (std::vector<int>{0, 255, 0, 128}));
  // The text pass draws no box.
  EXPECT_EQ(Draw(e.gen, 768, 576, 0).A(104, 54), 0);
}

TEST(CgCharGenDraw, SurfacesOfBothShapesAndOrientations) {
  Engine e(OneLine("Hg"));
  const Picture narrow = Draw(e.gen, 768, 576);
  // Scale and position follow the height of the picture, so a wider surface of 576 lines has the
  // same first 768 columns.
  const Picture wide = Draw(e.gen, 1024, 576);
  for (int y = 0; y < 576; ++y) {
    ASSERT_TRUE(std::equal(narrow.Px(0, y), narrow.Px(0, y) + 768 * 4, wide.Px(0, y))) << y;
  }
  const Picture up = Draw(e.gen, 768, 576, 0, 0, true);
  for (int y = 0; y < 576; ++y) {
    // In a bottom-up surface the picture's row y is stored as row 575 - y, with the pixels in a
    // row unchanged.
    ASSERT_TRUE(std::equal(narrow.Px(0, y), narrow.Px(0, y) + 768 * 4, up.Px(0, 575 - y))) << y;
  }
}

TEST(CgCharGenDraw, AMissingFaceFallsBackAndSaysSoOnce) {
  const qvntext::FaceMatch m = qvntext::MatchFace({"No Such Face Qv", false, false});
  ASSERT_TRUE(m.ok);
  EXPECT_TRUE(m.fallback);
  // The capture starts before the first drawing and covers both, so the exact list below shows
  // that the second one stays silent.
  fxtesting::CLogCapture log("vrkedit.videofx.cg");
  Engine e(OneLine("Hg", Typo("No Such Face Qv")));
  const Picture first = Draw(e.gen, 768, 576);
  Draw(e.gen, 768, 576);
  EXPECT_EQ(log.Messages(), std::vector<std::string>{"face 'No Such Face Qv' is not installed, using '" + m.family + "'"});
  // Asking for the substitute by its own name must give the same pixels as falling back to it.
  Engine direct(OneLine("Hg", Typo(m.family.c_str())));
  EXPECT_EQ(MaxDiff(first.Alpha(), Draw(direct.gen, 768, 576).Alpha()), 0);
  EXPECT_FALSE(qvntext::MatchFace({"DejaVu Sans", true, false}).fallback);
}

TEST(CgCharGenDraw, MonochromeWithoutAntialiasing) {
  CGTYPO mono = Typo();
  mono.Font.lfQuality = 0;
  const auto a = DrawTitle(OneLine("Hg", mono), 768, 576).Alpha();
  // Without antialiasing a pixel is either covered or not. The count below keeps an empty picture
  // from passing.
  EXPECT_TRUE(std::all_of(a.begin(), a.end(), [](uint8_t v) { return v == 0 || v == 255; }));
  EXPECT_GT(std::count(a.begin(), a.end(), 255), 200);
}

}  // namespace

namespace {

TEST(CgCharGenDraw, RunPropertiesWeightSpacingUnderline) {
  const Picture plain = DrawTitle(OneLine("Hg"), 768, 576);
  // The sum of all alpha values, a measure of how heavy the text is.
  auto ink = [](const Picture& p) {
    long n = 0;
    for (size_t i = 3; i < p.bgra.size(); i += 4) n += p.bgra[i];
    return n;
  };
  // The weights either side of the step: 599 still draws exactly like 400, and 600 must give over
  // a tenth more ink.
  CGTYPO w599 = Typo(), w600 = Typo();
  w599.Font.lfWeight = 599;
  w600.Font.lfWeight = 600;
  EXPECT_EQ(DrawTitle(OneLine("Hg", w599), 768, 576).bgra, plain.bgra);
  EXPECT_GT(ink(DrawTitle(OneLine("Hg", w600), 768, 576)), ink(plain) * 11 / 10);

  // Spacing after every character: the g moves right by it, the H stays.
  Reference ref("DejaVu Sans", 48);
  CGTYPO spaced = Typo();
  spaced.Spacing = 10 * U;
  std::vector<Reference::Glyph> expected = ref.Shape("Hg", 72, 72 + ref.Ascender());
  ASSERT_EQ(expected.size(), 2u);
  // Two characters have one gap that can be seen. The spacing after the g moves nothing.
  expected[1].x += 10;
  EXPECT_LE(MaxDiff(DrawTitle(OneLine("Hg", spaced), 768, 576).Alpha(), ref.Alpha(expected, 768, 576)), 1);

  // The underline: a bar of the fill colour under the run's advance.
  CGTYPO under = Typo();
  under.Underlined = 1;
  const Picture u = DrawTitle(OneLine("Hg", under), 768, 576);
  double width = 0;
  ref.Shape("Hg", 0, 0, &width);
  int barRow = -1;
  // Looks below the baseline for the first row that is solid across the text. If there is none,
  // barRow stays -1 and the check after the loop fails.
  for (int y = static_cast<int>(72 + ref.Ascender()) + 1; y < 200 && barRow < 0; ++y) {
    bool full = true;
    // The ends are left out by about a pixel, because the text's width need not be a whole number
    // and the last column may be partly covered.
    for (int x = 73; x < 72 + static_cast<int>(width) - 1; ++x) full &= u.A(x, y) == 255 && u.Px(x, y)[2] == 255;
    if (full) barRow = y;
  }
  EXPECT_GT(barRow, 72 + ref.Ascender());
  EXPECT_LT(barRow, ref.Height() + 72);
}

}  // namespace

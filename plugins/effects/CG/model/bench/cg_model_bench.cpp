// The layout engine drawing a two-area title at 1920 x 1080 against
// FreeType rendering the same glyphs at the same places and copying them
// into the surface, with nothing else (counter "vs_reference"; the target
// is 3 or less).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "platform/text/Text.h"
#include "plugins/effects/CG/model/CCGContainer.h"
#include "plugins/effects/CG/model/CCharGen.h"
#include "plugins/effects/testing/FxBench.h"

namespace {

// Both sides of the comparison draw to this size, and GlyphsAlone scales its positions with
// kHeight too.
constexpr int kWidth = 1920, kHeight = 1080;

struct AreaText {
  int top;  // area units
  uint32_t points;
  const char* text;
};
// Heights map 14400 area units to the picture's lines, so the tops 9000 and 11000 land at 9000 *
// 1080 / 14400 = 675 and 825 pixels.
constexpr AreaText kAreas[] = {{9000, 48, "Breaking News Tonight"}, {11000, 32, "Live from the studio in Paris"}};

// Lays the records out in load order: one object format, then for each area its format, one
// typography run and one record a character.
std::vector<unsigned char> TitleBytes() {
  std::vector<unsigned char> out(CGOBJECTFORMATSIZE);
  CGOBJECTFORMAT f;
  f.Size = CGOBJECTFORMATSIZE;
  f.Version = CGCURRENTVERSION;
  f.ACP = 1252;
  f.AspectRatio = 3;
  cgrec::Write(f, out.data());
  for (const AreaText& a : kAreas) {
    CGTEXTAREAFORMAT af;
    af.Size = CGTEXTAREAFORMATSIZE;
    af.RcLeft = 1000;
    af.RcTop = a.top;
    af.RcRight = 24000;
    af.RcBottom = a.top + 2000;
    af.AspectRatio = 3;
    af.ScreenH = 576;
    CGTYPO t;
    t.Size = CGTYPOSIZE;
    t.Alignment = 1;
    t.FtSize = a.points;
    t.Font.lfWeight = 400;
    t.Font.lfQuality = CG_ANTIALIASED_QUALITY;
    std::strcpy(t.Font.lfFaceName, "DejaVu Sans");
    t.TextColor = 0xFFFFFF;
    t.TextOpacity = 100;
    size_t at = out.size();
    // The offset is taken before the buffer grows, and the write pointers only afterwards, because
    // resize may move the storage.
    out.resize(at + CGTEXTAREAFORMATSIZE + CGTYPOSIZE);
    cgrec::Write(af, out.data() + at);
    cgrec::Write(t, out.data() + at + CGTEXTAREAFORMATSIZE);
    for (const char* c = a.text; *c != '\0'; ++c) {
      CGCHAR ch;
      ch.Size = CGCHARSIZE;
      // Going through unsigned char keeps a byte above 127 from being sign-extended into a huge
      // value.
      ch.Val = static_cast<unsigned char>(*c);
      at = out.size();
      out.resize(at + CGCHARSIZE);
      cgrec::Write(ch, out.data() + at);
    }
  }
  return out;
}

// FreeType alone: faces open, glyphs shaped beforehand; per call each glyph
// is rendered and its coverage copied into the surface's alpha.
class GlyphsAlone {
 public:
  // All the shaping happens here, so Draw is left with loading, rendering and copying. Each area
  // opens its own face because the pixel size is a property of the face: one shared face would
  // keep just the last size set.
  GlyphsAlone() {
    FT_Init_FreeType(&m_Lib);
    const qvntext::FaceMatch m = qvntext::MatchFace({"DejaVu Sans", false, false});
    for (const AreaText& a : kAreas) {
      FT_Face face = nullptr;
      FT_New_Face(m_Lib, m.file.c_str(), m.index, &face);
      // Points are taken at 96 dpi on a 576-line screen, then scaled to the picture: 48 points are
      // 64 pixels there and 120 at 1080 lines.
      const double em = a.points * 96.0 / 72 * kHeight / 576;
      // FreeType takes sizes in 64ths of a point. At 72 dpi a point is a pixel, so an em of 120 is
      // passed as 7680.
      FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
      hb_font_t* hb = hb_ft_font_create_referenced(face);
      hb_buffer_t* buf = hb_buffer_create();
      hb_buffer_add_utf8(buf, a.text, -1, 0, -1);
      hb_buffer_guess_segment_properties(buf);
      hb_shape(hb, buf, nullptr, 0);
      unsigned n = 0;
      const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
      const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
      // The pen starts at the left edge TitleBytes gives its areas: 1000 units are 75 pixels.
      double pen = 1000.0 * kHeight / 14400;
      const double baseline = a.top * kHeight / 14400.0 + face->size->metrics.ascender / 64.0;
      for (unsigned i = 0; i < n; ++i) {
        // After shaping, the codepoint field holds a glyph index. The stored position is rounded,
        // while the pen keeps its fraction so that rounding errors don't add up along the line.
        m_Glyphs.push_back({face, info[i].codepoint, static_cast<int>(std::lround(pen)), static_cast<int>(std::lround(baseline))});
        pen += pos[i].x_advance / 64.0;
      }
      // The info and position arrays belong to the buffer, so it can go only after the loop has
      // read them.
      hb_buffer_destroy(buf);
      hb_font_destroy(hb);
      m_Faces.push_back(face);
    }
  }
  ~GlyphsAlone() {
    for (FT_Face f : m_Faces) FT_Done_Face(f);
    FT_Done_FreeType(m_Lib);
  }
  // Writes the coverage over the old alpha without blending, and leaves the colour bytes alone.
  // The vector must already hold kWidth * kHeight * 4 bytes.
  void Draw(std::vector<uint8_t>& bgra) const {
    for (const Glyph& g : m_Glyphs) {
      FT_Load_Glyph(g.face, g.id, FT_LOAD_DEFAULT);
      FT_Render_Glyph(g.face->glyph, FT_RENDER_MODE_NORMAL);
      const FT_Bitmap& bm = g.face->glyph->bitmap;
      // FreeType measures bitmap_top upwards from the baseline while picture rows count downwards,
      // hence the subtraction.
      const int x0 = g.x + g.face->glyph->bitmap_left, y0 = g.y - g.face->glyph->bitmap_top;
      for (int y = 0; y < static_cast<int>(bm.rows); ++y) {
        const int py = y0 + y;
        if (py < 0 || py >= kHeight) continue;
        for (int x = 0; x < static_cast<int>(bm.width); ++x) {
          const int px = x0 + x;
          if (px >= 0 && px < kWidth) bgra[(static_cast<size_t>(py) * kWidth + px) * 4 + 3] = bm.buffer[y * bm.pitch + x];
        }
      }
    }
  }

 private:
  // A glyph ready to draw: the face is borrowed from m_Faces, and x, y is the pen position on the
  // baseline in whole pixels.
  struct Glyph {
    FT_Face face;
    uint32_t id;
    int x, y;
  };
  FT_Library m_Lib = nullptr;
  std::vector<FT_Face> m_Faces;
  std::vector<Glyph> m_Glyphs;
};

void BM_TitleToSurface(benchmark::State& state) {
  const auto bytes = TitleBytes();
  CCGContainer container;
  const CGBUF buf{bytes.data(), static_cast<int>(bytes.size())};
  if (container.SetObjectData(&buf, 0) != 1) return state.SkipWithError("title does not load");
  // One engine an area, loaded before the timing starts, so that the measured part is the drawing
  // alone.
  std::vector<std::unique_ptr<CCharGen>> engines;
  for (const CGTEXTAREA* area : container.TextAreas()) {
    engines.push_back(std::make_unique<CCharGen>());
    engines.back()->Load(area, 1252);
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0);
  CGBITMAPINFOHEADER header;
  header.biWidth = kWidth;
  header.biHeight = kHeight;
  CGDC dc;
  GlyphsAlone alone;
  std::vector<uint8_t> reference(pixels.size(), 0);
  fxtesting::TimeAgainstReference(
      state,
      [&] {
        for (auto& e : engines) {
          TOYUVPARAMS p{&dc, &header, pixels.data(), kWidth, kHeight, 0, 0};
          benchmark::DoNotOptimize(e->DoToYUV(&p));
        }
      },
      [&] { alone.Draw(reference); });
}
BENCHMARK(BM_TitleToSurface)->Unit(benchmark::kMicrosecond);

}  // namespace

/*
 * Computes what a line of text should look like without the layout engine, so that tests can
 * compare positions and pixels with it. Shape turns a string into glyph indices with pen
 * positions, and Alpha renders such a list into a coverage picture. A test may move the glyphs
 * between the two calls, for example to model letter spacing. Both work on the one face and size
 * set in the constructor.
 */
#pragma once

// The reference of the layout engine's drawings: FreeType and HarfBuzz
// called directly on the face fontconfig gives.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include "platform/text/Text.h"

namespace cgtest {

// One face at an em of EM pixels.
class Reference {
 public:
  // Failures are reported with EXPECT because the ASSERT macros return from the function, which a
  // constructor does not allow.
  Reference(const char* family, double em) {
    const qvntext::FaceMatch m = qvntext::MatchFace({family, false, false});
    EXPECT_TRUE(m.ok);
    FT_Init_FreeType(&m_Lib);
    EXPECT_EQ(FT_New_Face(m_Lib, m.file.c_str(), m.index, &m_Face), 0);
    FT_Set_Char_Size(m_Face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64)), 72, 72);
    m_Hb = hb_ft_font_create_referenced(m_Face);
    // Hinted, whole-pixel advances, as the engine shapes.
    hb_ft_font_set_load_flags(m_Hb, FT_LOAD_DEFAULT);
  }
  // Released in reverse order of creation: the HarfBuzz font refers to the face, and the face
  // belongs to the library.
  ~Reference() {
    hb_font_destroy(m_Hb);
    FT_Done_Face(m_Face);
    FT_Done_FreeType(m_Lib);
  }
  double Ascender() const { return m_Face->size->metrics.ascender / 64.0; }
  double Height() const { return m_Face->size->metrics.height / 64.0; }

  struct Glyph {
    uint32_t id;
    double x, y;
  };
  // Positions are pixels with y downwards; HarfBuzz offsets point up, so y_offset is subtracted.
  // The optional width receives the sum of the advances, including the last glyph's, and is not
  // the extent of the ink.
  std::vector<Glyph> Shape(const std::string& text, double x, double baseline, double* width = nullptr) const {
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, text.c_str(), -1, 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(m_Hb, buf, nullptr, 0);
    unsigned n = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
    std::vector<Glyph> out;
    double pen = x;
    for (unsigned i = 0; i < n; ++i) {
      out.push_back({info[i].codepoint, pen + pos[i].x_offset / 64.0, baseline - pos[i].y_offset / 64.0});
      pen += pos[i].x_advance / 64.0;
    }
    hb_buffer_destroy(buf);
    if (width != nullptr) *width = pen - x;
    return out;
  }
  // Coverage of the glyphs composited "over", one byte a pixel.
  std::vector<uint8_t> Alpha(const std::vector<Glyph>& glyphs, int width, int height) const {
    std::vector<uint8_t> a(static_cast<size_t>(width) * height, 0);
    for (const Glyph& g : glyphs) {
      FT_Load_Glyph(m_Face, g.id, FT_LOAD_DEFAULT);
      FT_Render_Glyph(m_Face->glyph, FT_RENDER_MODE_NORMAL);
      const FT_Bitmap& bm = m_Face->glyph->bitmap;
      // Rounds halves upwards to a whole pixel, so 72.5 becomes 73.
      const int x0 = static_cast<int>(std::floor(g.x + 0.5)) + m_Face->glyph->bitmap_left;
      const int y0 = static_cast<int>(std::floor(g.y + 0.5)) - m_Face->glyph->bitmap_top;
      for (int y = 0; y < static_cast<int>(bm.rows); ++y) {
        for (int x = 0; x < static_cast<int>(bm.width); ++x) {
          const int px = x0 + x, py = y0 + y;
          if (px < 0 || py < 0 || px >= width || py >= height) continue;
          uint8_t& d = a[static_cast<size_t>(py) * width + px];
          const unsigned s = bm.buffer[y * bm.pitch + x];
          // Where glyphs overlap, the new coverage covers part of the old: 128 over 128 gives 128
          // + (128 * 127 + 127) / 255 = 192.
          d = static_cast<uint8_t>(s + (d * (255u - s) + 127) / 255);
        }
      }
    }
    return a;
  }

 private:
  FT_Library m_Lib = nullptr;
  FT_Face m_Face = nullptr;
  hb_font_t* m_Hb = nullptr;
};

}  // namespace cgtest

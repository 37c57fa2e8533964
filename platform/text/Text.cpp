/*
 * Turns a font request into blended pixels. MatchFace resolves the request to a file and face
 * index, Font::Open loads that face into FreeType and wraps it for HarfBuzz, Shape yields glyph
 * ids, and Draw rasterises one glyph that Composite blends into a Surface through BlendOver.
 * Composite and FillRect both clip to the surface first and report the clipped box to its touched
 * extent. Shape, Ink and Draw work on one shared FT_Face, whose current glyph is replaced by the
 * next load, so its values must be read before another glyph is loaded.
 */
#include "platform/text/Text.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb-ft.h>
#include <hb.h>

namespace qvntext {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Fontconfig answers with its closest face even when the family is not installed, so fallback
// starts out true and is cleared only if one of the face's names equals the request, ignoring
// case. When no pattern, match or file can be had, ok keeps its default, false.
FaceMatch MatchUncached(const FaceRequest& request) {
  FaceMatch out;
  FcPattern* pattern = FcPatternCreate();
  if (pattern == nullptr) return out;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, request.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitutions must come before FcFontMatch: the first applies the configuration's aliases
  // and rules, the second fills in the properties the request left open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return out;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
    out.file = reinterpret_cast<const char*>(file);
    int index = 0;
    if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
    out.ok = true;
    out.fallback = true;
    const std::string wanted = Lower(request.family);
    FcChar8* family = nullptr;
    // A face may carry several family names, for instance in several languages. The first is
    // reported, but a hit on any of them counts as the requested family.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
      const std::string name = reinterpret_cast<const char*>(family);
      if (i == 0) out.family = name;
      if (Lower(name) == wanted) out.fallback = false;
    }
  }
  // The file and family strings belong to this pattern, so they had to be copied into out before
  // it goes.
  FcPatternDestroy(match);
  return out;
}

// Halves go up on both sides of zero: 2.5 gives 3 and -2.5 gives -2. A bare cast would truncate
// towards zero and shift negative positions differently from positive ones.
int ToPixel(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// Composites an 8-bit or 1-bit coverage bitmap with its top-left at (x0, y0).
void Composite(const Surface& s, const FT_Bitmap& bm, int x0, int y0, Colour c) {
  const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
  // Any other pixel mode leaves both the surface and its touched extent as they were.
  if (!mono && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return;
  const int rows = static_cast<int>(bm.rows);
  const int cols = static_cast<int>(bm.width);
  // The ranges are in bitmap coordinates. With y0 = -3, 10 rows and a height of 30, rows 3 to 9
  // are drawn. A bitmap wholly outside gives an end at or before its begin, so the loops do not
  // run and Extent::Add ignores the box.
  const int yBegin = std::max(0, -y0), yEnd = std::min(rows, s.height - y0);
  const int xBegin = std::max(0, -x0), xEnd = std::min(cols, s.width - x0);
  if (s.touched != nullptr) s.touched->Add(x0 + xBegin, y0 + yBegin, x0 + xEnd, y0 + yEnd);
  for (int y = yBegin; y < yEnd; ++y) {
    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
    uint8_t* dst = s.Row(y0 + y) + static_cast<std::ptrdiff_t>(x0) * 4;
    for (int x = xBegin; x < xEnd; ++x) {
      // Monochrome rows pack eight pixels to a byte, leftmost in the top bit: x = 10 reads byte 1
      // shifted right by 5. The bit is widened to 0 or 255 so that both formats share the
      // arithmetic below.
      unsigned cover = mono ? ((src[x >> 3] >> (7 - (x & 7))) & 1u) * 255u : src[x];
      if (cover == 0) continue;
      const unsigned a = (cover * c.alpha + 127) / 255;
      BlendOver(dst + x * 4, c.r, c.g, c.b, static_cast<uint8_t>(a));
    }
  }
}

}  // namespace

// The first real box replaces the empty state instead of being merged with it. Otherwise the
// initial zeros would pull the corner to (0, 0), and a first box starting at (50, 10) would be
// reported far too large.
void Extent::Add(int ax0, int ay0, int ax1, int ay1) {
  if (ax1 <= ax0 || ay1 <= ay0) return;
  if (Empty()) {
    x0 = ax0, y0 = ay0, x1 = ax1, y1 = ay1;
    return;
  }
  x0 = std::min(x0, ax0);
  y0 = std::min(y0, ay0);
  x1 = std::max(x1, ax1);
  y1 = std::max(y1, ay1);
}

Surface Surface::TopDown(uint8_t* pixels, int width, int height) {
  return Surface{pixels, width, height, static_cast<std::ptrdiff_t>(width) * 4, nullptr};
}

Surface Surface::BottomUp(uint8_t* pixels, int width, int height) {
  const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(width) * 4;
  // The top row is the last one in memory. For 120 x 90 pixels, first lies 89 * 480 = 42720 bytes
  // in, and Row(89) comes back to pixels. With no rows there is no last one to point at.
  return Surface{height > 0 ? pixels + (height - 1) * row : pixels, width, height, -row, nullptr};
}

namespace {

// The match table; fontconfig's own caches go with it at exit.
struct Matcher {
  std::mutex lock;
  std::map<std::tuple<std::string, bool, bool>, FaceMatch> cache;
  // Runs during static destruction, so MatchFace must not be called from destructors that run
  // after this one.
  ~Matcher() {
    std::lock_guard<std::mutex> guard(lock);
    FcFini();
  }
};

}  // namespace

// The lock is held across the fontconfig query too, so concurrent callers wait and a key is looked
// up once. Failed matches are cached as well, and a font installed later is not noticed for a key
// already asked. The key keeps the family's case, so two spellings take two entries.
FaceMatch MatchFace(const FaceRequest& request) {
  static Matcher matcher;
  const auto key = std::make_tuple(request.family, request.bold, request.italic);
  std::lock_guard<std::mutex> guard(matcher.lock);
  auto it = matcher.cache.find(key);
  if (it == matcher.cache.end()) it = matcher.cache.emplace(key, MatchUncached(request)).first;
  return it->second;
}

void BlendOver(uint8_t* p, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  if (a == 0) return;
  // With nothing underneath, the source is stored unmixed. Past this point both alphas are above
  // zero, so the division by out is sound.
  if (a == 255 || p[3] == 0) {
    p[0] = b;
    p[1] = g;
    p[2] = r;
    p[3] = a;
    return;
  }
  // out = a + d (1 - a); colours weighted by their alphas, kept straight.
  const unsigned da = p[3];
  const unsigned keep = da * (255u - a);  // destination weight, scale 255^2
  const unsigned src = a * 255u;
  const unsigned out = src + keep;        // out alpha, scale 255^2
  // Blue at alpha 128 over red at alpha 128: src = 32640, keep = 128 * 127 = 16256, out = 48896.
  // Blue becomes 170, red 85 and alpha 192. Adding out / 2 rounds to nearest, and the largest
  // product, 255 * 65025, fits in 32 bits.
  auto mix = [&](uint8_t s, uint8_t d) {
    return static_cast<uint8_t>((s * src + d * keep + out / 2) / out);
  };
  p[0] = mix(b, p[0]);
  p[1] = mix(g, p[1]);
  p[2] = mix(r, p[2]);
  p[3] = static_cast<uint8_t>((out + 127) / 255);
}

void FillRect(const Surface& s, int x0, int y0, int x1, int y1, Colour c) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, s.width);
  y1 = std::min(y1, s.height);
  // A rectangle wholly outside is inverted by the clipping, which Add ignores and the loops skip.
  if (s.touched != nullptr) s.touched->Add(x0, y0, x1, y1);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = s.Row(y);
    for (int x = x0; x < x1; ++x) BlendOver(row + x * 4, c.r, c.g, c.b, c.alpha);
  }
}

struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  FT_Stroker stroker = nullptr;
  // The order matters: the HarfBuzz font holds a reference to the face, and the stroker and face
  // belong to the library, which must go last. The null checks let a half-built Impl from a failed
  // Open be released the same way.
  ~Impl() {
    if (hb != nullptr) hb_font_destroy(hb);
    if (stroker != nullptr) FT_Stroker_Done(stroker);
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }
};

Font::Font(std::unique_ptr<Impl> impl) : m_pImpl(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares that type.
Font::~Font() = default;

std::unique_ptr<Font> Font::Open(const FaceMatch& match, double emPixels) {
  // Written as a negation so that NaN is refused along with zero and negative sizes.
  if (!match.ok || !(emPixels > 0) || emPixels > 60000) return nullptr;
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->library) != 0) return nullptr;
  if (FT_New_Face(impl->library, match.file.c_str(), match.index, &impl->face) != 0) return nullptr;
  // FreeType takes sizes in 1/64 point, and at 72 dpi a point is a pixel: 48 pixels become 3072. A
  // tiny size that rounds to 0 is raised to 1.
  const auto size = static_cast<FT_F26Dot6>(std::lround(emPixels * 64));
  if (FT_Set_Char_Size(impl->face, 0, std::max<FT_F26Dot6>(size, 1), 72, 72) != 0) return nullptr;
  // HarfBuzz takes its scale from the face's current size, so the size has to be set before this
  // call.
  impl->hb = hb_ft_font_create_referenced(impl->face);
  if (impl->hb == nullptr) return nullptr;
  // Makes HarfBuzz measure advances with the same load flags that Ink uses, hinting included.
  hb_ft_font_set_load_flags(impl->hb, FT_LOAD_DEFAULT);
  if (FT_Stroker_New(impl->library, &impl->stroker) != 0) return nullptr;

  std::unique_ptr<Font> font(new Font(std::move(impl)));
  const FT_Face face = font->m_pImpl->face;
  const FT_Size_Metrics& m = face->size->metrics;
  font->m_Metrics.ascender = m.ascender / 64.0;
  font->m_Metrics.descender = -m.descender / 64.0;
  font->m_Metrics.height = m.height / 64.0;
  if (FT_IS_SCALABLE(face)) {
    // Underline values are in font units, which y_scale converts to 1/64 pixel. In a face of 2048
    // units at 64 pixels the scale is 2, so a thickness of 90 gives 180 / 64 = 2.8 pixels. Faces
    // that do not scale keep the defaults.
    font->m_Metrics.underlinePosition = -FT_MulFix(face->underline_position, m.y_scale) / 64.0;
    font->m_Metrics.underlineThickness = std::max(1.0, FT_MulFix(face->underline_thickness, m.y_scale) / 64.0);
  }
  return font;
}

namespace {

// HarfBuzz sets up its process-wide data (the default language, the Unicode
// functions, the shapers) on first use, lock-free; set up once here, every
// later use on any thread is ordered after it.
void SetUpShaperOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, "a", -1, 0, -1);
    hb_buffer_guess_segment_properties(buf);
    hb_shape(hb_font_get_empty(), buf, nullptr, 0);
    hb_buffer_destroy(buf);
  });
}

}  // namespace

std::vector<ShapedGlyph> Font::Shape(const std::u32string& text) const {
  std::vector<ShapedGlyph> out;
  if (text.empty()) return out;
  SetUpShaperOnce();
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()), static_cast<int>(text.size()), 0,
                      static_cast<int>(text.size()));
  // Script and direction are guessed once for the whole text, so it is shaped as a single run. A
  // right-to-left run comes back in visual order, with clusters descending.
  hb_buffer_guess_segment_properties(buf);
  hb_shape(m_pImpl->hb, buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  out.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, codepoint holds a glyph index of this face, no longer a character. The arrays
    // live inside buf, so they are copied out before it is destroyed.
    out.push_back(ShapedGlyph{info[i].codepoint, info[i].cluster, pos[i].x_advance / 64.0, pos[i].x_offset / 64.0,
                              pos[i].y_offset / 64.0});
  }
  hb_buffer_destroy(buf);
  return out;
}

GlyphInk Font::Ink(uint32_t glyph) const {
  GlyphInk ink;
  // A glyph that cannot be loaded reports zero for all three values.
  if (FT_Load_Glyph(m_pImpl->face, glyph, FT_LOAD_DEFAULT) != 0) return ink;
  const FT_Glyph_Metrics& m = m_pImpl->face->glyph->metrics;
  ink.left = m.horiBearingX / 64.0;
  ink.width = m.width / 64.0;
  ink.advance = m_pImpl->face->glyph->advance.x / 64.0;
  return ink;
}

bool Font::Draw(const Surface& s, uint32_t glyph, double x, double y, Colour c, bool antialias,
                double strokeRadius) const {
  const FT_Render_Mode mode = antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO;
  const FT_Int32 target = antialias ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO;
  const int ox = ToPixel(x), oy = ToPixel(y);
  FT_Face face = m_pImpl->face;
  if (strokeRadius <= 0) {
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | target) != 0) return false;
    if (FT_Render_Glyph(face->glyph, mode) != 0) return false;
    // bitmap_top counts upwards from the baseline while surface rows grow downwards, hence the
    // subtraction.
    Composite(s, face->glyph->bitmap, ox + face->glyph->bitmap_left, oy - face->glyph->bitmap_top, c);
    return true;
  }
  // Embedded bitmaps are refused because the stroker needs an outline to follow.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | target) != 0) return false;
  FT_Glyph g = nullptr;
  if (FT_Get_Glyph(face->glyph, &g) != 0) return false;
  // The radius is in 1/64 pixel, so 3 becomes 192. It extends to both sides of the contour, giving
  // a line about 6 pixels thick.
  FT_Stroker_Set(m_pImpl->stroker, static_cast<FT_Fixed>(std::lround(strokeRadius * 64)), FT_STROKER_LINECAP_ROUND,
                 FT_STROKER_LINEJOIN_ROUND, 0);
  // Each step replaces g with its result on success and leaves it alone on failure. Whichever step
  // stops the chain, g is still one valid glyph for FT_Done_Glyph to release.
  bool ok = g->format == FT_GLYPH_FORMAT_OUTLINE && FT_Glyph_Stroke(&g, m_pImpl->stroker, 1) == 0 &&
            FT_Glyph_To_Bitmap(&g, mode, nullptr, 1) == 0;
  if (ok) {
    const auto* bg = reinterpret_cast<FT_BitmapGlyph>(g);
    Composite(s, bg->bitmap, ox + bg->left, oy - bg->top, c);
  }
  FT_Done_Glyph(g);
  return ok;
}

}  // namespace qvntext

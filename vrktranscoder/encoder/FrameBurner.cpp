/*
 * Draws a line of text, such as a timecode, straight into a YUV picture. Prepare picks the size
 * and font and opens the face through initialize. burnStringOnFrame then has getStringBitmap
 * compose the text from the glyphs of GetGlyph and copies the resulting box over the picture,
 * while Line hides the pixel format by giving the sample addresses and steps of one picture line.
 * Cached glyphs belong to one face at one size, so changing either empties the cache.
 */
#include "vrktranscoder/encoder/FrameBurner.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "imaging/frame/FourCC.h"
#include "platform/paths/paths.h"
#include "vrktranscoder/encoder/EncoderLog.h"

namespace VrkEncoder {

struct CVrkFrameBurner::FreeType {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face goes first, because FT_Done_FreeType also destroys the faces of its library and the
  // face handle would then dangle.
  ~FreeType() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

// Constructor and destructor are defined here, where FreeType is a complete type that the owning
// pointer can delete.
CVrkFrameBurner::CVrkFrameBurner() = default;
CVrkFrameBurner::~CVrkFrameBurner() { Release(); }

void CVrkFrameBurner::Release() {
  m_cache.clear();
  m_ft.reset();
  m_bInitialized = false;
}

// Returns an empty path on failure. Fontconfig answers with its closest match, so the file may
// belong to another font than Arial.
std::string CVrkFrameBurner::DefaultFontPath() {
  std::string path;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return path;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Arial"));
  if (pattern) {
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("TrueType"));
    // Both substitution steps must run before FcFontMatch, which expects a completed pattern.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
      FcChar8* file = nullptr;
      // The string belongs to the match pattern, so it is copied before that pattern is destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return path;
}

bool CVrkFrameBurner::initialize() {
  Release();
  if (m_bUseDefaultFont) m_sFontPath = DefaultFontPath();
  // The handles stay in a local until every step has succeeded. An early return frees them and
  // leaves the burner uninitialized, since Release has already dropped the old font.
  auto ft = std::make_unique<FreeType>();
  if (FT_Init_FreeType(&ft->library) != 0) {
    ft->library = nullptr;
    LOG4CXX_ERROR(EncoderLog(), "Error during init. of freetype library");
    return false;
  }
  if (m_sFontPath.empty() || FT_New_Face(ft->library, m_sFontPath.c_str(), 0, &ft->face) != 0) {
    ft->face = nullptr;
    LOG4CXX_ERROR(EncoderLog(), "Error loading " << m_sFontPath);
    return false;
  }
  if (FT_Set_Pixel_Sizes(ft->face, static_cast<FT_UInt>(m_nFontWidth), static_cast<FT_UInt>(m_nFontHeight)) != 0) {
    LOG4CXX_ERROR(EncoderLog(), "Error setting the pixel size of the font");
    return false;
  }
  m_ft = std::move(ft);
  m_bInitialized = true;
  return true;
}

// Before initialization this only stores the size, which initialize applies later. With an open
// face it returns the FreeType error code, 0 on success.
int CVrkFrameBurner::setFontHeight(int pixels) {
  m_nFontHeight = pixels;
  if (!m_bInitialized) return 0;
  m_cache.clear();
  if (const FT_Error e =
          FT_Set_Pixel_Sizes(m_ft->face, static_cast<FT_UInt>(m_nFontWidth), static_cast<FT_UInt>(m_nFontHeight))) {
    LOG4CXX_ERROR(EncoderLog(), "Error setting the pixel size of the font");
    return e;
  }
  return 0;
}

void CVrkFrameBurner::setFontName(const std::string& path) {
  std::string mapped = path;
  try {
    mapped = qvn::platform::MapWindowsPath(path).string();
  } catch (const std::exception&) {
    // Left as written: loading it fails and the default font is used.
  }
  m_sFontPath = mapped.substr(0, 259);
  m_bUseDefaultFont = false;
  if (m_bInitialized) initialize();
}

bool CVrkFrameBurner::Prepare(int pixels, const std::string& fontName) {
  setFontHeight(pixels);
  if (!fontName.empty()) setFontName(fontName);
  if (initialize()) return true;
  LOG4CXX_WARN(EncoderLog(), "Cannot use custom font, switching to default");
  // Makes the second initialize replace the font path with the default one. The flag stays set
  // until setFontName is called again.
  m_bUseDefaultFont = true;
  if (initialize()) return true;
  LOG4CXX_ERROR(EncoderLog(), "Cannot initialize timecode burner");
  return false;
}

// The pointer refers to the cache entry and is valid until the cache is cleared. Each byte is
// looked up as one character code, so a multi-byte UTF-8 character comes out as several glyphs.
const CVrkFrameBurner::Glyph* CVrkFrameBurner::GetGlyph(unsigned char c) {
  if (auto it = m_cache.find(c); it != m_cache.end()) return &it->second;
  if (!m_bInitialized) return nullptr;
  FT_Face face = m_ft->face;
  if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) return nullptr;
  const FT_Bitmap& bm = face->glyph->bitmap;
  // A blank glyph such as a space has no rows and is accepted, because its advance is still
  // needed.
  if (bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows != 0) return nullptr;
  Glyph g;
  // Sizes are rounded up to even: a 7 by 9 bitmap becomes 8 by 10, and the extra column and row
  // stay 0.
  g.width = static_cast<int>(bm.width + (bm.width & 1));
  g.rows = static_cast<int>(bm.rows + (bm.rows & 1));
  g.pitch = g.width;
  g.bitmap.assign(static_cast<std::size_t>(g.pitch) * static_cast<std::size_t>(g.rows), 0);
  for (unsigned r = 0; r < bm.rows; ++r)
    std::memcpy(g.bitmap.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(g.pitch),
                bm.buffer + static_cast<std::ptrdiff_t>(r) * bm.pitch, bm.width);
  g.left = face->glyph->bitmap_left;
  g.top = face->glyph->bitmap_top;
  // FreeType gives the advance in 1/64 pixel, so 704 means 11 pixels.
  g.advance = static_cast<int>(face->glyph->advance.x / 64);
  return &m_cache.emplace(c, std::move(g)).first->second;
}

std::unique_ptr<CVrkFrameBurner::StringBitmap> CVrkFrameBurner::getStringBitmap(const char* text, std::size_t length) {
  auto bmp = std::make_unique<StringBitmap>();
  bmp->canvas.assign(static_cast<std::size_t>(kCanvasWidth) * kCanvasHeight, 0);
  constexpr int kOrigin = 3;
  // L is the baseline row. With L = 40, a glyph with top 30 and 30 rows gets top 10 and bottom 40
  // and fills canvas rows 13 to 42. The box then starts at row 10 and is 43 - 10 + 3 = 36 rows
  // high.
  const int L = std::max(m_nFontWidth, m_nFontHeight);
  int pen = 0, highest = L, lowest = 0;
  bool drawn = false;
  for (std::size_t i = 0; i < length; ++i) {
    const Glyph* g = GetGlyph(static_cast<unsigned char>(text[i]));
    if (!g) break;
    const int top = std::max(0, L - g->top);
    const int bottom = L + (g->rows - g->top);
    const int left = g->left + g->width < 0 ? pen : pen + g->left;
    // A glyph that does not fit ends the string there, and the part already drawn is still used.
    // Only when nothing was drawn is the result null.
    if (left < 0 || left + g->width > kCanvasWidth || kOrigin + bottom >= 1075) break;
    for (int r = 0; r < g->rows; ++r) {
      const int row = kOrigin + top + r;
      if (row < 0 || row >= kCanvasHeight) continue;
      std::uint8_t* dst = bmp->canvas.data() + static_cast<std::size_t>(row) * kCanvasWidth + left;
      const std::uint8_t* src = g->bitmap.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(g->pitch);
      // Taking the maximum keeps the neighbour's pixels where two glyph boxes overlap.
      for (int c = 0; c < g->width; ++c) dst[c] = std::max(dst[c], src[c]);
    }
    drawn = true;
    highest = std::min(highest, top);
    lowest = std::max(lowest, bottom + 3);
    // The last character counts with its visible extent instead of its advance, so the box ends at
    // its edge.
    pen += i + 1 == length ? g->left + g->width : g->advance;
    if (pen & 1) pen = pen + 1 > kCanvasWidth ? pen - 1 : pen + 1;
  }
  if (!drawn) {
    LOG4CXX_ERROR(EncoderLog(),
                  "Error during rendering of string bitmap: user-defined font size is probably too high");
    return nullptr;
  }
  // The box starts three rows above the highest glyph top (the drawing origin).
  bmp->top = highest;
  int height = lowest - highest + 3;
  if (height & 1) height = bmp->top + height + 1 > kCanvasHeight - 1 ? height - 1 : height + 1;
  bmp->height = std::min(height, kCanvasHeight - bmp->top);
  bmp->width = std::min(pen, kCanvasWidth);
  return bmp;
}

namespace {

// Where a pixel's luma and chroma bytes of one picture line live.
struct LineAccess {
  std::uint8_t* y = nullptr;
  std::uint8_t* u = nullptr;
  std::uint8_t* v = nullptr;
  int yStep = 1;  // bytes between two luma samples
  int cStep = 1;  // bytes between two chroma samples (one per two pixels)
};

bool Line(const BurnPicture& p, std::uint32_t line, LineAccess& a) {
  const std::uint32_t w = p.width, h = p.height;
  const std::uint32_t f = p.fourCC;
  std::uint8_t* base = p.data;
  std::uint32_t row = line, rows = h;
  const bool fieldStored = f == fourcc::YU2F || f == fourcc::YY2F;
  if (fieldStored) {
    const std::size_t half = std::size_t{w} * h * (p.chroma == 1 ? 12u : 16u) / 8 / 2;
    base += (line % 2) * half;
    row = line / 2;
    rows = h / 2;
  }
  if (f == fourcc::YUY2 || f == fourcc::YUYV || f == fourcc::YU2F) {
    // The bytes run Y U Y V for two pixels, so pixel 3 has its luma at offset 6 and the chroma of
    // its pair at 5 and 7.
    std::uint8_t* l = base + std::size_t{row} * w * 2;
    a = {l, l + 1, l + 3, 2, 4};
    return true;
  }
  if (f == fourcc::UYVY) {
    std::uint8_t* l = base + std::size_t{row} * w * 2;
    a = {l + 1, l, l + 2, 2, 4};
    return true;
  }
  const bool planar420 = p.chroma == 1 && (f == fourcc::I420 || f == fourcc::YV12 || f == fourcc::YYUV ||
                                           f == fourcc::YY2F);
  const bool planar422 = p.chroma == 2 && (f == fourcc::YV16 || f == fourcc::YYUV || f == fourcc::YY2F);
  if (!planar420 && !planar422) return false;
  // Plane sizes use rows, not the picture height, because a stored field has its own luma and
  // chroma planes within its half.
  const std::size_t lumaBytes = std::size_t{w} * rows;
  const std::size_t cw = w / 2, ch = planar420 ? rows / 2 : rows;
  // In 4:2:0 two rows share one chroma row: rows 4 and 5 both use row 2.
  const std::uint32_t crow = planar420 ? row / 2 : row;
  std::uint8_t* u = base + lumaBytes + std::size_t{crow} * cw;
  std::uint8_t* v = base + lumaBytes + cw * ch + std::size_t{crow} * cw;
  if (f == fourcc::YV12) std::swap(u, v);
  a = {base + std::size_t{row} * w, u, v, 1, 1};
  return true;
}

}  // namespace

bool CVrkFrameBurner::burnStringOnFrame(const char* text, std::size_t length, const BurnPicture& picture, int x,
                                        int y) {
  if (!text) {
    LOG4CXX_ERROR(EncoderLog(), "NULL input string");
    return false;
  }
  if (length == 0) {
    LOG4CXX_WARN(EncoderLog(), "strLength == 0");
    return true;
  }
  const auto bmp = getStringBitmap(text, length);
  if (!bmp) {
    LOG4CXX_ERROR(EncoderLog(), "Cannot render bitmap from string");
    return false;
  }
  LineAccess probe;
  if (!picture.data || !Line(picture, 0, probe)) {
    LOG4CXX_ERROR(EncoderLog(), "Error during burining of YUV overlay on input frame");
    return false;
  }
  // The box is clipped at the picture edges; chroma is written per pixel pair.
  const int x0 = std::max(0, x);
  const int x1 = std::min<int>(static_cast<int>(picture.width), x + bmp->width);
  for (int r = 0; r < bmp->height; ++r) {
    const int line = y + r;
    if (line < 0 || line >= static_cast<int>(picture.height)) continue;
    LineAccess a;
    Line(picture, static_cast<std::uint32_t>(line), a);
    const std::uint8_t* cov = bmp->Row(r);
    for (int px = x0; px < x1; ++px) {
      const int bx = px - x;
      // Coverage replaces the luma and is not blended, so the text stands on an opaque dark box.
      a.y[static_cast<std::ptrdiff_t>(px) * a.yStep] = bx >= 0 ? cov[bx] : 0;
      // Only even columns write chroma, with 128 as neutral. A box starting at an odd x leaves the
      // colour of its first pixel as it was.
      if ((px & 1) == 0) {
        a.u[static_cast<std::ptrdiff_t>(px / 2) * a.cStep] = 128;
        a.v[static_cast<std::ptrdiff_t>(px / 2) * a.cStep] = 128;
      }
    }
  }
  return true;
}

}  // namespace VrkEncoder

#pragma once

// The system's text drawing: faces matched by fontconfig (family, weight,
// slant), runs shaped by HarfBuzz, glyphs rasterised by FreeType (antialiased
// or monochrome, outlines through FreeType's stroker) and composited
// straight-alpha "over" into 32-bit surfaces of bytes B, G, R, A.
//
// A Font holds its own FreeType library and face: one thread at a time may
// use it. The face match table is process-wide and locked.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qvntext {

struct FaceRequest {
  std::string family;
  bool bold = false;
  bool italic = false;
};

// What fontconfig gave for a request.
struct FaceMatch {
  std::string family;  // the matched face's (first) family name
  std::string file;
  int index = 0;
  bool fallback = false;  // the requested family is not installed
  bool ok = false;        // false: no face at all
};

// Cached per request; safe from any thread.
FaceMatch MatchFace(const FaceRequest& request);

// Sizes in pixels, y growing downwards from the baseline for descender.
struct FontMetrics {
  double ascender = 0;   // above the baseline, > 0
  double descender = 0;  // below the baseline, > 0
  double height = 0;     // baseline-to-baseline distance
  double underlinePosition = 0;   // below the baseline, > 0
  double underlineThickness = 1;
};

struct ShapedGlyph {
  uint32_t glyph = 0;
  uint32_t cluster = 0;  // index of the first character it stands for
  double xAdvance = 0;
  double xOffset = 0;
  double yOffset = 0;  // y up, as HarfBuzz gives it
};

// Horizontal ink extent of a glyph, pixels from its origin.
struct GlyphInk {
  double left = 0;
  double width = 0;
  double advance = 0;
};

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
  uint8_t alpha = 255;  // opacity of what is drawn
};

// A rectangle [x0, x1) x [y0, y1) in a surface's coordinates (rows from the
// top); empty until something is added.
struct Extent {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  void Add(int ax0, int ay0, int ax1, int ay1);
};

// A view of 32-bit B, G, R, A pixels; a negative stride walks a bottom-up
// picture (first points at the top row either way). When `touched` is set,
// every drawing call grows it by the pixels it may have written, so that a
// caller can tell which part of the surface still holds what it held before.
struct Surface {
  uint8_t* first = nullptr;
  int width = 0;
  int height = 0;
  std::ptrdiff_t stride = 0;
  Extent* touched = nullptr;
  uint8_t* Row(int y) const { return first + static_cast<std::ptrdiff_t>(y) * stride; }
  static Surface TopDown(uint8_t* pixels, int width, int height);
  static Surface BottomUp(uint8_t* pixels, int width, int height);
};

// One pixel's straight-alpha "over" of colour c with coverage (0..255)
// already folded into c.alpha.
void BlendOver(uint8_t* bgra, uint8_t r, uint8_t g, uint8_t b, uint8_t a);
// The rectangle [x0, x1) x [y0, y1), clipped.
void FillRect(const Surface& s, int x0, int y0, int x1, int y1, Colour c);

class Font {
 public:
  // Opens the matched face at emPixels (> 0); null when it cannot be had.
  static std::unique_ptr<Font> Open(const FaceMatch& match, double emPixels);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  const FontMetrics& Metrics() const { return m_Metrics; }
  // Code points, one cluster per character.
  std::vector<ShapedGlyph> Shape(const std::u32string& text) const;
  GlyphInk Ink(uint32_t glyph) const;
  // Draws a glyph with its origin at (x, y) (rounded to whole pixels);
  // strokeRadius > 0 draws the glyph's outline of that radius instead of its
  // body. False when FreeType fails.
  bool Draw(const Surface& s, uint32_t glyph, double x, double y, Colour c, bool antialias,
            double strokeRadius = 0) const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_pImpl;
  FontMetrics m_Metrics;
};

}  // namespace qvntext

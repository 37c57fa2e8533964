#pragma once

// Renders a text with a TrueType font and lays it over a YUV picture: the text
// in the grey levels of its coverage on a box of luma 0 with neutral chroma.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace VrkEncoder {

// A picture to burn into (the layouts of the frame converter).
struct BurnPicture {
  std::uint8_t* data = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fourCC = 0;
  int chroma = 0;
};

class CVrkFrameBurner {
 public:
  static constexpr int kCanvasWidth = 1920;
  static constexpr int kCanvasHeight = 1080;

  struct StringBitmap {
    std::vector<std::uint8_t> canvas;  // kCanvasWidth x kCanvasHeight coverage
    int top = 0;                       // first row of the text box
    int width = 0;
    int height = 0;
    const std::uint8_t* Row(int r) const { return canvas.data() + static_cast<std::size_t>(top + r) * kCanvasWidth; }
  };

  CVrkFrameBurner();
  ~CVrkFrameBurner();
  CVrkFrameBurner(const CVrkFrameBurner&) = delete;
  CVrkFrameBurner& operator=(const CVrkFrameBurner&) = delete;

  // The default font (fontconfig's match for "Arial") unless a font was named.
  bool initialize();
  int setFontHeight(int pixels);
  // A font file; turns off the default font.
  void setFontName(const std::string& path);
  // Sets the height and the font (empty: the default) and initialises; a font
  // that cannot be loaded falls back once to the default font.
  bool Prepare(int pixels, const std::string& fontName);
  bool IsInitialized() const { return m_bInitialized; }
  bool UsesDefaultFont() const { return m_bUseDefaultFont; }
  const std::string& FontPath() const { return m_sFontPath; }

  std::unique_ptr<StringBitmap> getStringBitmap(const char* text, std::size_t length);
  bool burnStringOnFrame(const char* text, std::size_t length, const BurnPicture& picture, int x, int y);
  bool burnStringOnFrame(const std::string& text, const BurnPicture& picture, int x, int y) {
    return burnStringOnFrame(text.c_str(), text.size(), picture, x, y);
  }

  static std::string DefaultFontPath();

 private:
  struct Glyph {
    std::vector<std::uint8_t> bitmap;
    int width = 0, rows = 0, pitch = 0;  // even
    int left = 0, top = 0, advance = 0;
  };
  struct FreeType;
  const Glyph* GetGlyph(unsigned char c);
  void Release();

  int m_nFontWidth = 0;
  int m_nFontHeight = 100;
  std::unique_ptr<FreeType> m_ft;
  std::string m_sFontPath;
  std::map<unsigned char, Glyph> m_cache;
  bool m_bInitialized = false;
  bool m_bUseDefaultFont = true;
};

}  // namespace VrkEncoder

/*
 * Turns a buffer of typography and character records into positioned lines of text and paints them
 * on a 32-bit surface. Load fills the element list, and MakeLayout shapes, wraps and aligns it at
 * a given number of pixels per unit. Justify runs that layout at one pixel per unit and writes the
 * positions back into the character records, while DrawText makes a fresh layout at the output's
 * scale and does not read the stored positions. DoPaint and DoToYUV choose the scale and call
 * these steps. Fonts are cached per object, whereas byte tables and justified layouts are shared
 * by all objects in the process.
 */
#include "plugins/effects/CG/model/CCharGen.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "plugins/effects/CG/model/CGLog.h"
#include "plugins/effects/CG/model/CGMemo.h"
#include "toolbox/log/CodePage.h"

namespace {

constexpr const char* kSource = "CharGen";
// The height of the whole picture in area units. When drawing, pixels per unit is the output
// height over this: 1080 rows give 0.075.
constexpr double kUnitsPerHeight = 14400.0;
constexpr double kScreenDpi = 96.0;

bool EndsLine(uint32_t v) { return v == CG_SOFTCR || v == CG_FORCECR || v == CG_RET; }

// The lowest byte of the colour goes first. Opacity is a percentage, capped at 100 and rounded to
// 0..255: 50 gives (12750 + 50) / 100 = 128.
qvntext::Colour ColourOf(uint32_t bgr, uint32_t opacity) {
  const uint32_t pct = std::min<uint32_t>(opacity, 100);
  return qvntext::Colour{static_cast<uint8_t>(bgr & 0xFF), static_cast<uint8_t>((bgr >> 8) & 0xFF),
                         static_cast<uint8_t>((bgr >> 16) & 0xFF), static_cast<uint8_t>((pct * 255 + 50) / 100)};
}

// Rounds halves upwards for negative values too (2.5 to 3, -2.5 to -2), so shapes keep their
// rounding when they cross zero.
int Px(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// The face name of a run, up to its terminator within the field.
std::string FaceName(const CGTYPO& t) {
  // The length is bounded by the field, so a name that fills it without a terminator is not read
  // past its end.
  return std::string(t.Font.lfFaceName, strnlen(t.Font.lfFaceName, sizeof(t.Font.lfFaceName)));
}

// A run's properties before any typography element: the engine's default.
CGTYPO DefaultTypo() {
  // MakeLayout puts this at index 0 of its typographies, where it serves characters that come
  // before the first typography element.
  CGTYPO t;
  t.Size = CGTYPOSIZE;
  t.Alignment = 1;
  t.FtSize = 24;
  t.TextColor = 0xFFFFFF;
  t.TextOpacity = 100;
  t.Font.lfWeight = 400;
  t.Font.lfQuality = CG_ANTIALIASED_QUALITY;
  std::strcpy(t.Font.lfFaceName, "DejaVu Sans");
  return t;
}

}  // namespace

// The number given to CEElem is the element's kind, 2 for typography and 1 for a character. The
// static casts below rely on it alone.
CEElemTYPO::CEElemTYPO() : CEElem(2) { m_Typo.Size = CGTYPOSIZE; }
CEElemTYPO::CEElemTYPO(const CGTYPO* pTypo) : CEElem(2) {
  if (pTypo != nullptr) m_Typo = *pTypo;
  // Set after the copy, so the record carries the right size whatever the caller's struct held.
  // Load tells records apart by this field.
  m_Typo.Size = CGTYPOSIZE;
}
CEElemCHA::CEElemCHA() : CEElem(1) { m_Char.Size = CGCHARSIZE; }
CEElemCHA::CEElemCHA(unsigned int nVal) : CEElem(1) {
  m_Char.Size = CGCHARSIZE;
  m_Char.Val = nVal;
}

// One character as laid out: pixels from the surface's top left.
struct CCharGen::Placed {
  size_t nElem = 0;  // index into m_Elems
  size_t nTypo = 0;  // index of its run's properties in Layout::typos
  double x = 0;     // pen position
  // Sum of the advances of the character's glyphs plus the typography's spacing. A character whose
  // glyph was merged into an earlier one's keeps only the spacing.
  double advance = 0;
  std::vector<qvntext::ShapedGlyph> glyphs;  // offsets relative to the pen
  bool bSpace = false;
  bool bControl = false;
};

struct CCharGen::Line {
  // Half open: nEnd is one past the last character. A control character that ends the line belongs
  // to it.
  size_t nBegin = 0, nEnd = 0;  // range of Layout::chars
  double baseline = 0;
  double ascender = 0;
  // False when the line's top lies at or below the bottom of the area. Such a line is still laid
  // out and justified, but not drawn.
  bool bVisible = true;
};

struct CCharGen::Layout {
  std::vector<CGTYPO> typos;
  // Parallel to typos, so both must grow together. The fonts belong to m_Fonts.
  std::vector<const qvntext::Font*> fonts;  // per typo, may be null
  std::vector<Placed> chars;
  std::vector<Line> lines;
};

namespace {

std::array<char32_t, 256> MakeByteMap(uint32_t page) {
  std::array<char32_t, 256> map{};
  for (int b = 0; b < 256; ++b) {
    // Bytes below 128 stand for themselves in every page and skip the converter. A byte that
    // converts to nothing on its own becomes a question mark, so each byte has exactly one
    // character.
    const std::wstring w = b < 128 ? std::wstring(1, static_cast<wchar_t>(b))
                                   : MultiByteToWide(std::string(1, static_cast<char>(b)), page);
    map[static_cast<size_t>(b)] = w.empty() ? U'?' : static_cast<char32_t>(w[0]);
  }
  return map;
}

// The characters of a code page's bytes, worked out once per page (a
// converter opened per byte otherwise) and kept until the library unloads.
// The aliases of the ANSI and OEM pages (0 to 3) follow the current setting:
// those are worked out each time.
std::array<char32_t, 256> ByteMap(uint32_t page) {
  if (page <= 3) return MakeByteMap(page);
  static std::mutex lock;
  static std::map<uint32_t, std::unique_ptr<const std::array<char32_t, 256>>> maps;
  // Held while a table is built, so threads asking for the same page at once build it only once.
  // The table is returned by value, so callers need no lock afterwards.
  std::lock_guard<std::mutex> guard(lock);
  auto& slot = maps[page];
  if (!slot) slot = std::make_unique<const std::array<char32_t, 256>>(MakeByteMap(page));
  return *slot;
}

}  // namespace

// The negative page leaves m_nACP as just set and only fills the byte table, which MakeLayout
// needs.
CCharGen::CCharGen() : m_nACP(static_cast<int>(GetAnsiCodePage())) { CheckACP(-1); }

CCharGen::~CCharGen() { RemoveAllElems(); }

void CCharGen::RemoveAllElems() { m_Elems.clear(); }

int CCharGen::GetCharset(int nCodePage) {
  switch (nCodePage) {
    case 1250: return 238;
    case 1251: return 204;
    case 1252: return 0;
    case 1253: return 161;
    case 1254: return 162;
    case 1257: return 186;
    // Pages not listed give 1. The 0 for page 1252 is a real result, not a failure.
    default: return 1;
  }
}

// Takes a code page (0: the ANSI one) when iconv knows it; a negative one
// keeps the current page. The byte table follows the page.
void CCharGen::CheckACP(int nCodePage) {
  if (nCodePage >= 0) {
    const auto page = static_cast<uint32_t>(nCodePage == 0 ? GetAnsiCodePage() : static_cast<uint32_t>(nCodePage));
    if (!CodePageToCharset(page).empty()) {
      m_nACP = static_cast<int>(page);
    } else {
      cglog::Info(kSource, "CCharGen::CheckACP",
                  "unknown code page " + std::to_string(nCodePage) + ", using " + std::to_string(m_nACP));
    }
  }
  // Done even when the page has not changed, so that pages 0 to 3 pick up the current setting.
  const std::array<char32_t, 256> map = ByteMap(static_cast<uint32_t>(m_nACP));
  std::copy(map.begin(), map.end(), std::begin(m_aCharMap));
}

int CCharGen::Load(const CGTEXTAREA* pArea, int nCodePage) {
  static constexpr const char* op = "CCharGen::Load";
  if (pArea == nullptr) return cglog::Error(kSource, op, "no text area"), -1;
  if (nCodePage >= 0) CheckACP(nCodePage);
  const unsigned char* p = pArea->stContents.buf;
  const int64_t len = p != nullptr ? pArea->stContents.length : 0;
  // Records are collected here and swapped in only once the whole buffer has proved well formed,
  // so a bad buffer leaves the previous elements and format in place. A null buffer counts as
  // length 0 and loads an empty area.
  std::vector<std::unique_ptr<CEElem>> elems;
  for (int64_t off = 0; off < len;) {
    // Each record starts with its own size, which also tells its type. With fewer than four bytes
    // left the size becomes 0, which matches neither type and is refused below, as is a record
    // that runs past the end.
    const uint32_t size = off + 4 <= len ? cgrec::GetU32(p + off) : 0;
    if ((size != CGTYPOSIZE && size != CGCHARSIZE) || off + size > len) {
      cglog::Error(kSource, op, "bad format");
      return -1;
    }
    if (size == CGTYPOSIZE) {
      CGTYPO t;
      cgrec::Read(p + off, t);
      elems.push_back(std::make_unique<CEElemTYPO>(&t));
    } else {
      auto c = std::make_unique<CEElemCHA>();
      cgrec::Read(p + off, c->m_Char);
      elems.push_back(std::move(c));
    }
    off += size;
  }
  RemoveAllElems();
  m_Elems = std::move(elems);
  m_Format = pArea->Format;
  return 1;
}

const qvntext::Font* CCharGen::GetFont(const CGTYPO& typo, double pxPerUnit) {
  const uint32_t screenH = m_Format.ScreenH != 0 ? m_Format.ScreenH : 576;
  // Points become pixels at 96 dpi on a screen of ScreenH rows, then scale to the output. 24
  // points are 32 pixels; with ScreenH 576 and 1080 output rows (0.075 pixels per unit) the em is
  // 32 * 1080 / 576 = 60.
  const double em = typo.FtSize * kScreenDpi / 72.0 * pxPerUnit * kUnitsPerHeight / screenH;
  const qvntext::FaceRequest request{FaceName(typo), typo.Font.lfWeight >= 600, typo.Font.lfItalic != 0};
  const qvntext::FaceMatch match = qvntext::MatchFace(request);
  if (!match.ok) return nullptr;
  if (match.fallback) {
    // Shared by all objects, so a missing face is reported once per process and not at every
    // layout.
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    if (told.insert(request.family).second) {
      cglog::Info(kSource, "CCharGen::HandleFontForDisplay",
                  "face '" + request.family + "' is not installed, using '" + match.family + "'");
    }
  }
  // The size is keyed in 64ths of a pixel, because doubles that differ by rounding noise would
  // otherwise open the same font again.
  const auto key = std::make_tuple(match.file, match.index, static_cast<int64_t>(std::llround(em * 64)));
  auto it = m_Fonts.find(key);
  // The result is stored even when it is null, so a face that cannot be opened is not tried again
  // at each layout.
  if (it == m_Fonts.end()) it = m_Fonts.emplace(key, qvntext::Font::Open(match, em)).first;
  return it->second.get();
}

// Lines of the area at pxPerUnit pixels per unit: paragraphs end at the
// control characters, wrap at word ends to the area width less the
// indents; runs of one typography are shaped together.
bool CCharGen::MakeLayout(double pxPerUnit, Layout& out) {
  out = Layout();
  out.typos.push_back(DefaultTypo());
  out.fonts.push_back(GetFont(out.typos[0], pxPerUnit));
  size_t current = 0;
  for (size_t i = 0; i < m_Elems.size(); ++i) {
    if (m_Elems[i]->m_nKind == 2) {
      out.typos.push_back(static_cast<const CEElemTYPO&>(*m_Elems[i]).m_Typo);
      out.fonts.push_back(GetFont(out.typos.back(), pxPerUnit));
      // Characters refer to their typography by index, as the vector may move its contents while
      // it grows.
      current = out.typos.size() - 1;
      continue;
    }
    const uint32_t val = static_cast<const CEElemCHA&>(*m_Elems[i]).m_Char.Val;
    Placed pc;
    pc.nElem = i;
    pc.nTypo = current;
    // Control characters take no part in shaping: they get no glyphs and no advance, but keep a
    // place in the line so that Justify can give them a position.
    pc.bControl = EndsLine(val) || (val & 0xFF) < 32;
    pc.bSpace = (val & 0xFF) == 32;
    out.chars.push_back(std::move(pc));
  }

  // Shaping: each run of one typography between line ends.
  auto& chars = out.chars;
  for (size_t b = 0; b < chars.size();) {
    if (chars[b].bControl) {
      ++b;
      continue;
    }
    size_t e = b;
    std::u32string text;
    while (e < chars.size() && !chars[e].bControl && chars[e].nTypo == chars[b].nTypo) {
      const uint32_t val = static_cast<const CEElemCHA&>(*m_Elems[chars[e].nElem]).m_Char.Val;
      // One char32_t per character, so a glyph's cluster is directly the character's offset within
      // the run.
      text += m_aCharMap[val & 0xFF];
      ++e;
    }
    const qvntext::Font* font = out.fonts[chars[b].nTypo];
    const double spacing = out.typos[chars[b].nTypo].Spacing * pxPerUnit;
    if (font != nullptr) {
      for (const qvntext::ShapedGlyph& g : font->Shape(text)) {
        // A cluster beyond the run is held to its last character. The run has at least one, since
        // chars[b] is not a control character.
        Placed& owner = chars[b + std::min<size_t>(g.cluster, e - b - 1)];
        qvntext::ShapedGlyph rel = g;
        // Each further glyph of a character starts where the earlier ones ended. With advances 10
        // and 4 the second glyph is shifted by 10 and the character's advance becomes 14.
        rel.xOffset += owner.advance;
        owner.advance += g.xAdvance;
        owner.glyphs.push_back(rel);
      }
    }
    // Spacing is added once per character, however many glyphs it has, and also when there is no
    // font.
    for (size_t i = b; i < e; ++i) chars[i].advance += spacing;
    b = e;
  }

  const double left = m_Format.RcLeft * pxPerUnit, right = m_Format.RcRight * pxPerUnit;
  const double top = m_Format.RcTop * pxPerUnit, bottom = m_Format.RcBottom * pxPerUnit;
  double baseline = top;
  bool first = true;
  // Places the characters nBegin to nEnd as the next line. It moves the shared baseline, so lines
  // must be added from top to bottom.
  auto addLine = [&](size_t nBegin, size_t nEnd, size_t typo) {
    Line line{nBegin, nEnd};
    double ascender = 0, height = 0;
    auto take = [&](size_t t) {
      if (const qvntext::Font* f = out.fonts[t]) {
        ascender = std::max(ascender, f->Metrics().ascender);
        height = std::max(height, f->Metrics().height);
      }
    };
    // The paragraph's own typography counts first, which gives a line without characters a height.
    // After that the tallest font in the line decides.
    take(typo);
    for (size_t i = nBegin; i < nEnd; ++i) take(chars[i].nTypo);
    const CGTYPO& t = out.typos[typo];
    // Only the first line is placed by its ascender. For later lines the previous call has already
    // moved the baseline on.
    baseline = first ? top + ascender : baseline;
    first = false;
    line.baseline = baseline;
    line.ascender = ascender;
    line.bVisible = baseline - ascender < bottom;
    // Alignment of the text without its trailing spaces.
    size_t last = nEnd;
    while (last > nBegin && (chars[last - 1].bSpace || chars[last - 1].bControl)) --last;
    double width = 0;
    for (size_t i = nBegin; i < last; ++i) width += chars[i].advance;
    const double l = left + t.LeftIndent * pxPerUnit, r = right - t.RightIndent * pxPerUnit;
    // 2 aligns right, 3 centres, anything else aligns left. Between l = 100 and r = 500 a width of
    // 300 starts at 200, 150 or 100. Trailing spaces are left out of the width and so hang over
    // the edge.
    double x = t.Alignment == 2 ? r - width : t.Alignment == 3 ? l + (r - l - width) / 2 : l;
    for (size_t i = nBegin; i < nEnd; ++i) {
      chars[i].x = x;
      x += chars[i].advance;
    }
    out.lines.push_back(line);
    // The step down uses this line's height and the paragraph's line spacing, not those of the
    // line that follows.
    baseline += height + t.LineSpacing * pxPerUnit;
  };

  // Paragraphs: the characters up to a line end, which closes the
  // paragraph's last line; after a final line end an empty line follows.
  const size_t n = chars.size();
  auto isLineEnd = [&](size_t i) {
    return EndsLine(static_cast<const CEElemCHA&>(*m_Elems[chars[i].nElem]).m_Char.Val);
  };
  // Runs at least once, so an area without characters still gets one empty line. When the text
  // ends with a line end, the last round has b == n and adds the empty line after it.
  for (size_t b = 0;;) {
    size_t e = b;
    while (e < n && !isLineEnd(e)) ++e;
    // The first character's typography sets indents, alignment and line spacing for the whole
    // paragraph. An empty last paragraph takes that of the last character.
    const size_t typo = b < n ? chars[b].nTypo : (n > 0 ? chars[n - 1].nTypo : current);
    const CGTYPO& t = out.typos[typo];
    const double avail = (right - left) - (t.LeftIndent + t.RightIndent) * pxPerUnit;
    for (size_t ls = b;;) {
      double width = 0;
      size_t wrapAt = e;  // first character of the next line
      size_t space = SIZE_MAX;
      for (size_t j = ls; j < e; ++j) {
        // A space never causes a wrap itself; it may hang over the margin. The test for j > ls
        // keeps at least one character on each line, so the loop moves on even when the width is
        // too small for any.
        if (chars[j].bSpace) {
          space = j;
        } else if (j > ls && width + chars[j].advance > avail) {
          // Breaks at the last space, or inside the word when the line has none. With advances of
          // 10 and 35 available, "ab cd" overflows at "d" only if "c" fits; here "c" reaches 40,
          // so the break falls at index 2 and the next line starts at 3.
          wrapAt = space != SIZE_MAX ? space : j;
          break;
        }
        width += chars[j].advance;
      }
      if (wrapAt >= e) {
        // The line end itself is included, so it too is given a position.
        addLine(ls, e < n ? e + 1 : e, typo);
        break;
      }
      // The spaces at a wrap end the line they follow.
      while (wrapAt < e && chars[wrapAt].bSpace) ++wrapAt;
      if (wrapAt >= e) {
        addLine(ls, e < n ? e + 1 : e, typo);
        break;
      }
      addLine(ls, wrapAt, typo);
      ls = wrapAt;
    }
    if (e >= n) break;
    b = e + 1;
  }
  return true;
}

namespace {

// The positions Justify stores in a character record.
struct Justified {
  size_t nElem;
  int32_t X, Y, ABCa, ABCb, ABCc;
};

// Layouts made for storage, by what they are made of: the area's format,
// the code page and the elements (a character by its value alone).
cgmemo::CMemo<std::vector<Justified>>& JustifiedLayouts() {
  // One memo for all objects, so equal areas share their result.
  static cgmemo::CMemo<std::vector<Justified>> memo(32);
  return memo;
}

}  // namespace

// Each element adds a tag and a fixed number of bytes, so different sequences cannot give the same
// key. Stored character positions are left out: they are Justify's own output and would change the
// key after every run.
std::string CCharGen::LayoutKey() const {
  std::string key(CGTEXTAREAFORMATSIZE + 4, '\0');
  cgrec::Write(m_Format, reinterpret_cast<unsigned char*>(key.data()));
  const auto acp = static_cast<uint32_t>(m_nACP);
  std::memcpy(key.data() + CGTEXTAREAFORMATSIZE, &acp, 4);
  for (const std::unique_ptr<CEElem>& e : m_Elems) {
    if (e->m_nKind == 2) {
      unsigned char typo[CGTYPOSIZE];
      cgrec::Write(static_cast<const CEElemTYPO&>(*e).m_Typo, typo);
      key += 'T';
      key.append(reinterpret_cast<const char*>(typo), sizeof typo);
    } else {
      const uint32_t val = static_cast<const CEElemCHA&>(*e).m_Char.Val;
      key += 'C';
      key.append(reinterpret_cast<const char*>(&val), sizeof val);
    }
  }
  return key;
}

bool CCharGen::Justify() {
  std::string key = LayoutKey();
  const auto store = [&](const std::vector<Justified>& placed) {
    for (const Justified& j : placed) {
      CGCHAR& c = static_cast<CEElemCHA&>(*m_Elems[j.nElem]).m_Char;
      c.X = j.X;
      c.Y = j.Y;
      c.ABCa = j.ABCa;
      c.ABCb = j.ABCb;
      c.ABCc = j.ABCc;
    }
  };
  if (const std::optional<std::vector<Justified>> known = JustifiedLayouts().Find(key)) {
    // The element indexes fit because an equal key means the same elements in the same order.
    store(*known);
    return true;
  }
  Layout layout;
  // At one pixel per unit the positions come out in area units, independent of any output size.
  if (!MakeLayout(1.0, layout)) return false;
  std::vector<Justified> placed;
  const double left = m_Format.RcLeft, top = m_Format.RcTop;
  for (const Line& line : layout.lines) {
    for (size_t i = line.nBegin; i < line.nEnd; ++i) {
      const Placed& pc = layout.chars[i];
      CGCHAR& c = static_cast<CEElemCHA&>(*m_Elems[pc.nElem]).m_Char;
      // X is the pen position and Y the baseline, both measured from the area's top left.
      c.X = Px(pc.x - left);
      c.Y = Px(line.baseline - top);
      double inkLeft = 0, inkRight = 0;
      bool any = false;
      if (const qvntext::Font* f = layout.fonts[pc.nTypo]) {
        for (const qvntext::ShapedGlyph& g : pc.glyphs) {
          const qvntext::GlyphInk ink = f->Ink(g.glyph);
          // Glyphs without ink, such as a space, must not stretch the bounds. If none has ink, A
          // and B stay 0 and C holds the whole advance.
          if (ink.width <= 0) continue;
          const double l = g.xOffset + ink.left, r = l + ink.width;
          inkLeft = any ? std::min(inkLeft, l) : l;
          inkRight = any ? std::max(inkRight, r) : r;
          any = true;
        }
      }
      c.ABCa = any ? Px(inkLeft) : 0;
      c.ABCb = any ? Px(inkRight - inkLeft) : 0;
      // Taken as the remainder, so that A + B + C equals the rounded advance exactly. An advance
      // of 50.4 with ink from 3.3 to 45.2 gives 3, 42 and 5.
      c.ABCc = Px(pc.advance) - c.ABCa - c.ABCb;
      placed.push_back(Justified{pc.nElem, c.X, c.Y, c.ABCa, c.ABCb, c.ABCc});
    }
  }
  JustifiedLayouts().Put(std::move(key), std::move(placed));
  return true;
}

bool CCharGen::DrawText(const qvntext::Surface& s, double pxPerUnit) {
  Layout layout;
  if (!MakeLayout(pxPerUnit, layout)) return false;
  bool ok = true;
  for (const Line& line : layout.lines) {
    if (!line.bVisible) continue;
    for (size_t b = line.nBegin; b < line.nEnd;) {
      size_t e = b;
      while (e < line.nEnd && layout.chars[e].nTypo == layout.chars[b].nTypo) ++e;
      const CGTYPO& t = layout.typos[layout.chars[b].nTypo];
      const qvntext::Font* font = layout.fonts[layout.chars[b].nTypo];
      if (font == nullptr) {
        b = e;
        continue;
      }
      const bool aa = t.Font.lfQuality == CG_ANTIALIASED_QUALITY;
      const double edge = t.EdgeSize * pxPerUnit;
      // Draws the whole span once. Shadow, edge and fill each get their own pass, in that order,
      // so one letter's edge does not cover the fill of its neighbour in the span.
      auto pass = [&](double dx, double dy, qvntext::Colour c, double stroke) {
        for (size_t i = b; i < e; ++i) {
          const Placed& pc = layout.chars[i];
          for (const qvntext::ShapedGlyph& g : pc.glyphs) {
            // A failed glyph is remembered but does not stop the rest. yOffset counts upwards
            // while surface rows count downwards, hence the minus.
            ok &= font->Draw(s, g.glyph, pc.x + g.xOffset + dx, line.baseline - g.yOffset + dy, c, aa, stroke);
          }
        }
      };
      if (t.ShadowType != 0) {
        const qvntext::Colour c = ColourOf(t.ShadowColor, t.ShadowOpacity);
        const double dx = t.ShadowXOffset * pxPerUnit, dy = t.ShadowYOffset * pxPerUnit;
        if (edge > 0) pass(dx, dy, c, edge);
        pass(dx, dy, c, 0);
      }
      if (edge > 0) pass(0, 0, ColourOf(t.EdgeColor, t.EdgeOpacity), edge);
      const qvntext::Colour fill = ColourOf(t.TextColor, t.TextOpacity);
      pass(0, 0, fill, 0);
      if (t.Underlined != 0) {
        size_t last = e;
        while (last > b && (layout.chars[last - 1].bSpace || layout.chars[last - 1].bControl)) --last;
        if (last > b) {
          const qvntext::FontMetrics& m = font->Metrics();
          // The metric gives the middle of the stroke, measured down from the baseline: baseline
          // 100, position 6 and thickness 4 fill rows 104 to 108.
          const double y = line.baseline + m.underlinePosition - m.underlineThickness / 2;
          const double x1 = layout.chars[last - 1].x + layout.chars[last - 1].advance;
          qvntext::FillRect(s, Px(layout.chars[b].x), Px(y), Px(x1), Px(y + m.underlineThickness), fill);
        }
      }
      b = e;
    }
  }
  return ok;
}

void CCharGen::DrawBackground(const qvntext::Surface& s, double pxPerUnit) const {
  if (m_Format.UseBackground == 0) return;
  const int x0 = Px(m_Format.RcLeft * pxPerUnit), y0 = Px(m_Format.RcTop * pxPerUnit);
  const int x1 = Px(m_Format.RcRight * pxPerUnit), y1 = Px(m_Format.RcBottom * pxPerUnit);
  // At most half the shorter side, so opposite borders cannot overlap: an area of 100 by 40 limits
  // the border to 20.
  const int border = std::min(Px(m_Format.BackgroundBorderSize * pxPerUnit), std::max(0, std::min(x1 - x0, y1 - y0) / 2));
  const qvntext::Colour back = ColourOf(m_Format.BackgroundColor, m_Format.BackgroundOpacity);
  qvntext::FillRect(s, x0 + border, y0 + border, x1 - border, y1 - border, back);
  if (border <= 0) return;
  const qvntext::Colour edge = ColourOf(m_Format.BackgroundBorderColor, m_Format.BackgroundBorderOpacity);
  qvntext::FillRect(s, x0, y0, x1, y0 + border, edge);
  qvntext::FillRect(s, x0, y1 - border, x1, y1, edge);
  // The sides run only between the top and bottom strips, as corners painted twice would look
  // denser when the border is translucent.
  qvntext::FillRect(s, x0, y0 + border, x0 + border, y1 - border, edge);
  qvntext::FillRect(s, x1 - border, y0 + border, x1, y1 - border, edge);
}

void CCharGen::DrawEditFrame(const qvntext::Surface& s, double pxPerUnit) const {
  const int x0 = Px(m_Format.RcLeft * pxPerUnit), y0 = Px(m_Format.RcTop * pxPerUnit);
  const int x1 = Px(m_Format.RcRight * pxPerUnit), y1 = Px(m_Format.RcBottom * pxPerUnit);
  if (x1 <= x0 || y1 <= y0) return;
  // Fully opaque, so the corners may be painted twice without showing.
  const qvntext::Colour grey{128, 128, 128, 255};
  qvntext::FillRect(s, x0, y0, x1, y0 + 1, grey);
  qvntext::FillRect(s, x0, y1 - 1, x1, y1, grey);
  qvntext::FillRect(s, x0, y0, x0 + 1, y1, grey);
  qvntext::FillRect(s, x1 - 1, y0, x1, y1, grey);
}

// Returns 1 on success, 0 for an empty area, -1 when justifying fails and -2 when the target is
// unusable or drawing fails.
int CCharGen::DoPaint(CGDC* hDC, const CGRECT* pClient, double* pScaleX, double* pScaleY, int /*bWindowEnabled*/,
                      int bJustify, int bDisplay) {
  if (m_Elems.empty()) {
    if (pScaleX != nullptr) *pScaleX = 1.0;
    if (pScaleY != nullptr) *pScaleY = 1.0;
    return 0;
  }
  const int dpi = hDC != nullptr && hDC->nLogPixelsY > 0 ? hDC->nLogPixelsY : static_cast<int>(kScreenDpi);
  const uint32_t screenH = m_Format.ScreenH != 0 ? m_Format.ScreenH : 576;
  // Area units per point: at 96 dpi and ScreenH 576 this is 33.33, so 24 points are 800 units, the
  // em that GetFont works out for Justify.
  const double scale = dpi / 72.0 * kUnitsPerHeight / screenH;
  if (pScaleX != nullptr) *pScaleX = scale;
  if (pScaleY != nullptr) *pScaleY = scale;
  if (bJustify != 0 && !Justify()) return -1;
  if (bDisplay != 0) {
    if (hDC == nullptr || hDC->pSurface == nullptr || pClient == nullptr || pClient->bottom <= pClient->top) return -2;
    // The scale comes from the client's height alone, so its width does not stretch the text.
    const double pxPerUnit = (pClient->bottom - pClient->top) / kUnitsPerHeight;
    if (!DrawText(*hDC->pSurface, pxPerUnit)) return -2;
  }
  return 1;
}

int CCharGen::DoToYUV(const TOYUVPARAMS* pParams) {
  static constexpr const char* op = "CCharGen::DoToYUV";
  // Nothing is drawn or logged for an empty area or for an aspect ratio other than 2 or 3.
  if (m_Elems.empty() || (m_Format.AspectRatio != 2 && m_Format.AspectRatio != 3)) return -1;
  if (pParams == nullptr || pParams->pBmi == nullptr || pParams->pBits == nullptr || pParams->pBmi->biBitCount != 32 ||
      pParams->pBmi->biWidth <= 0 || pParams->pBmi->biHeight == 0) {
    cglog::Error(kSource, op, "bad drawing surface");
    return -2;
  }
  const int width = pParams->pBmi->biWidth;
  const int height = std::abs(pParams->pBmi->biHeight);
  // As usual for bitmaps, a positive height means the bottom row is stored first and a negative
  // one the top row.
  qvntext::Surface s = pParams->pBmi->biHeight > 0 ? qvntext::Surface::BottomUp(pParams->pBits, width, height)
                                                   : qvntext::Surface::TopDown(pParams->pBits, width, height);
  s.touched = pParams->pTouched;
  const double pxPerUnit = height / kUnitsPerHeight;
  // Background and text are drawn by separate calls: with bBackground set the text is left out.
  // The edit frame can go with either.
  if (pParams->bBackground != 0) {
    DrawBackground(s, pxPerUnit);
  } else if (!DrawText(s, pxPerUnit)) {
    cglog::Error(kSource, op, "drawing the text failed");
    return -3;
  }
  if (pParams->bEdit != 0) DrawEditFrame(s, pxPerUnit);
  return 1;
}

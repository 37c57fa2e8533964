/*
 * Converts text between UTF-16 and UTF-8 without ever failing: malformed input turns into U+FFFD
 * and the conversion goes on. Toward UTF-8, surrogate pairs are joined into one code point before
 * AppendUtf8 writes its bytes. Toward UTF-16, DecodeAt reports both a code point and the bytes it
 * used, and the caller advances by that count.
 */
#include "toolbox/text/Utf16.h"

#include <cstdint>

namespace VrkTbx::Text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The code point at text[i] and the bytes it takes; kReplacement for an
// invalid sequence, which takes its lead byte and the continuation bytes
// that follow it, up to the length the lead byte announces.
char32_t DecodeAt(std::string_view text, std::size_t i, std::size_t& nLength) {
  // Read as unsigned, since a signed char of 0x80 or more would turn negative and break the
  // comparisons.
  const auto c = static_cast<unsigned char>(text[i]);
  nLength = 1;
  if (c < 0x80) return c;
  std::size_t n;
  char32_t cp;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return kReplacement;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= text.size()) return kReplacement;
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return kReplacement;
    cp = (cp << 6) | (b & 0x3F);
    // Counts just the continuation bytes accepted so far, so a plain byte that cuts a sequence is
    // decoded on its own next. E2 82 7A gives U+FFFD with length 2, then 'z'.
    nLength = k + 1;
  }
  // Smallest code point that needs n bytes, indexed by n. C0 AF decodes to 0x2F, below 0x80, and
  // is refused as overlong.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kReplacement;
  return cp;
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      // D83C DFAC gives 0x10000 + 0xF000 + 0x3AC = 0x1F3AC.
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text, std::size_t nMaxUnits) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t n = 0;
    const char32_t cp = DecodeAt(text, i, n);
    i += n;
    if (cp >= 0x10000) {
      // A pair goes in whole or not at all, and the text ends here even if a later one-unit
      // character would still fit.
      if (out.size() + 2 > nMaxUnits) break;
      const char32_t v = cp - 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      if (out.size() + 1 > nMaxUnits) break;
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The view points into the caller's units and copies nothing, so they must outlive it.
std::u16string_view UnitsUpToNul(const char16_t* pUnits, std::size_t nMax) {
  if (pUnits == nullptr) return {};
  std::size_t n = 0;
  while (n < nMax && pUnits[n] != 0) ++n;
  return {pUnits, n};
}

}  // namespace VrkTbx::Text

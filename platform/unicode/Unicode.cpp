/*
 * Converts text between UTF-8, UTF-16, UTF-32 and wchar_t strings. ForEachPoint reads UTF-16 and
 * DecodeUtf8At reads one UTF-8 sequence at a time; the public conversions feed the code points
 * they yield to AppendUtf8 or AppendUtf16. The strict forms give up with nullopt at the first
 * malformed sequence, while the others carry on past it.
 */
#include "platform/unicode/Unicode.h"

namespace qvn::unicode {

namespace {

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
bool IsScalar(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Code points of UTF-16 units; lenient turns unpaired surrogates into
// U+FFFD, strict stops at the first.
template <class Sink>
bool ForEachPoint(std::u16string_view units, bool bStrict, Sink sink) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (IsHighSurrogate(c) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      // The sink has already received the points before this one, so a strict caller must discard
      // what it collected.
      if (bStrict) return false;
      c = kReplacement;
    }
    sink(c);
  }
  return true;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // The reverse of the joining above: U+1F600 leaves 0xF600, which splits into 0x3D and 0x200,
    // hence D83D DE00.
    const char32_t v = cp - 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

}  // namespace

// The caller must pass i below text.size(), as the first byte is read without a check.
Decoded DecodeUtf8At(std::string_view text, std::size_t i) {
  Decoded d;
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {c, 1, true};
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
    return d;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if (i + k >= text.size()) return d;
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return d;
    cp = (cp << 6) | (b & 0x3F);
    // Counts the bytes accepted so far, so a broken sequence is skipped only up to the offending
    // byte. In E2 82 41 the length is 2, and 41 is then decoded by itself.
    d.length = k + 1;
  }
  // Indexed by sequence length, the smallest value that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, and is refused as overlong; ED A0 80 gives the surrogate D800 and is refused by
  // IsScalar.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || !IsScalar(cp)) return d;
  return {cp, n, true};
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeUtf8At(text, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (!IsScalar(cp)) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // U+20AC has 2 in its top four bits, then 02 and 2C, which gives E2 82 AC.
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

std::string Utf16ToUtf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  ForEachPoint(units, false, [&](char32_t c) { AppendUtf8(out, c); });
  return out;
}

std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  if (!ForEachPoint(units, true, [&](char32_t c) { AppendUtf8(out, c); })) return std::nullopt;
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text, std::size_t nMaxUnits) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeUtf8At(text, i);
    i += d.length;
    const std::size_t nUnits = d.cp >= 0x10000 ? 2 : 1;
    // The limit counts UTF-16 units, and a surrogate pair is never split: with room for 3 units,
    // two characters of 2 units each yield only the first.
    if (out.size() + nUnits > nMaxUnits) break;
    AppendUtf16(out, d.cp);
  }
  return out;
}

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no UTF-8 sequence produces more units than it has bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Decoded d = DecodeUtf8At(text, i);
    if (!d.valid) return std::nullopt;
    i += d.length;
    AppendUtf16(out, d.cp);
  }
  return out;
}

std::string Utf32ToUtf8(std::u32string_view points) {
  std::string out;
  out.reserve(points.size());
  for (char32_t c : points) AppendUtf8(out, c);
  return out;
}

std::string WideToUtf8(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  // Where wchar_t has two bytes the text is UTF-16 and pairs must be joined. Otherwise each
  // element is taken as one code point, and a surrogate value becomes the replacement character.
  if constexpr (sizeof(wchar_t) == 2) {
    ForEachPoint({reinterpret_cast<const char16_t*>(text.data()), text.size()}, false,
                 [&](char32_t c) { AppendUtf8(out, c); });
  } else {
    for (wchar_t c : text) AppendUtf8(out, static_cast<char32_t>(c));
  }
  return out;
}

// At most nMax units are read, so the array needs no terminator if it is that long. The result is
// a view into the caller's memory and must not outlive it.
std::u16string_view UnitsUpToNul(const char16_t* pUnits, std::size_t nMax) {
  if (pUnits == nullptr) return {};
  std::size_t n = 0;
  while (n < nMax && pUnits[n] != 0) ++n;
  return {pUnits, n};
}

}  // namespace qvn::unicode

#pragma once

// UTF-8, UTF-16 and UTF-32 conversions, the one implementation every layer
// uses. The lenient forms turn what cannot be converted into U+FFFD, so a
// damaged name still reads as a name; the strict forms refuse it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qvn::unicode {

inline constexpr char32_t kReplacement = 0xFFFD;

// One code point of UTF-8 at text[i]. An invalid sequence (overlong forms,
// encoded surrogates, values past U+10FFFF, a cut sequence) is not valid and
// spans its lead byte and the continuation bytes that follow it, up to the
// length the lead byte announces.
struct Decoded {
  char32_t cp = kReplacement;
  std::size_t length = 1;
  bool valid = false;
};
Decoded DecodeUtf8At(std::string_view text, std::size_t i);

bool IsValidUtf8(std::string_view text);

// Appends one code point; one past U+10FFFF or a surrogate appends U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);
std::optional<std::string> Utf16ToUtf8Strict(std::u16string_view units);

// Each invalid sequence becomes one U+FFFD. At most nMaxUnits units; a
// surrogate pair is never split.
std::u16string Utf8ToUtf16(std::string_view text, std::size_t nMaxUnits = std::u16string::npos);
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view text);

// Code points past U+10FFFF and surrogates become U+FFFD.
std::string Utf32ToUtf8(std::u32string_view points);
std::string WideToUtf8(std::wstring_view text);

// The units of a zero-terminated text in a field of at most nMax units.
std::u16string_view UnitsUpToNul(const char16_t* pUnits, std::size_t nMax);

}  // namespace qvn::unicode

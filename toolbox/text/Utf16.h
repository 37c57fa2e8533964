#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Conversions between UTF-8 and UTF-16 that never fail: what cannot be
// converted becomes U+FFFD, so that a damaged name still reads as a name.
namespace VrkTbx::Text {

// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view units);

// Invalid bytes become U+FFFD, one per maximal invalid run a lead byte
// starts (overlong forms, encoded surrogates and values past U+10FFFF
// included). At most nMaxUnits units; a surrogate pair is never split.
std::u16string Utf8ToUtf16(std::string_view text, std::size_t nMaxUnits = std::u16string::npos);

// The units of a zero-terminated text in a field of at most nMax units.
std::u16string_view UnitsUpToNul(const char16_t* pUnits, std::size_t nMax);

}  // namespace VrkTbx::Text

/*
 * Runs tables of literal inputs and expected outputs through the conversions, so that a new case
 * is usually one more row. The UTF-8 and UTF-16 tables check the lenient and strict forms on the
 * same input, since both must agree on what is valid. Separate tests cover the unit limit, wide
 * text and zero-terminated fields.
 */
#include "platform/unicode/Unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qvn::unicode::IsValidUtf8;
using qvn::unicode::UnitsUpToNul;
using qvn::unicode::Utf16ToUtf8;
using qvn::unicode::Utf16ToUtf8Strict;
using qvn::unicode::Utf8ToUtf16;
using qvn::unicode::Utf8ToUtf16Strict;
using qvn::unicode::WideToUtf8;

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
  bool valid;
};

// Valid text converts both ways; each invalid form reads as U+FFFD, and the
// strict form refuses it.
TEST(Utf8ToUtf16, ConvertsValidTextAndReplacesEachInvalidRun) {
  // "a\x80" "b" is split because a hex escape takes in every hex digit after it, and b is one.
  const Utf8Case cases[] = {
      {"ascii", "Clip 01", u"Clip 01", true},
      {"two and three bytes", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", u"\u00E9t\u00E9 \u20AC", true},
      {"four bytes as a pair", "\xF0\x9F\x8E\xAC", u"\xD83C\xDFAC", true},
      {"lone continuation", "a\x80" "b", u"a\xFFFD" "b", false},
      {"bad lead byte", "\xFF\xFE", u"\xFFFD\xFFFD", false},
      {"truncated at the end", "a\xE2\x82", u"a\xFFFD", false},
      {"cut by a plain byte", "\xE2\x82z", u"\xFFFDz", false},
      {"overlong slash", "\xC0\xAF", u"\xFFFD", false},
      {"overlong three bytes", "\xE0\x80\xAF", u"\xFFFD", false},
      {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD", false},
      {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    EXPECT_EQ(IsValidUtf8(c.utf8), c.valid) << c.name;
    EXPECT_EQ(Utf8ToUtf16Strict(c.utf8).has_value(), c.valid) << c.name;
    // The strict result is dereferenced only here, as it is empty for invalid input.
    if (c.valid) {
      EXPECT_EQ(*Utf8ToUtf16Strict(c.utf8), c.utf16) << c.name;
    }
  }
}

TEST(Utf8ToUtf16, CutsAtTheUnitLimitWithoutSplittingAPair) {
  // Five units in full: a, b, the two of the pair, c.
  const std::string text = "ab\xF0\x9F\x8E\xAC" "c";
  EXPECT_EQ(Utf8ToUtf16(text, 2), u"ab");
  // One unit is left after "ab" but the pair needs two, so the result stays shorter than the
  // limit.
  EXPECT_EQ(Utf8ToUtf16(text, 3), u"ab");
  EXPECT_EQ(Utf8ToUtf16(text, 4), u"ab\xD83C\xDFAC");
  EXPECT_EQ(Utf8ToUtf16(text, 0), u"");
}

TEST(Utf16ToUtf8, JoinsPairsAndReplacesUnpairedSurrogates) {
  const struct {
    const char* name;
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {"pair", u"\xD83C\xDFAC", "\xF0\x9F\x8E\xAC"},
      {"high at the end", u"a\xD83C", "a\xEF\xBF\xBD"},
      {"high then plain", u"\xD83C" "b", "\xEF\xBF\xBD" "b"},
      {"lone low", u"\xDFAC", "\xEF\xBF\xBD"},
      {"two highs then low", u"\xD83C\xD83C\xDFAC", "\xEF\xBF\xBD\xF0\x9F\x8E\xAC"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.name;
    // EF BF BD is U+FFFD in UTF-8. No input holds a real U+FFFD, so finding it in the expected
    // text means that a surrogate was unpaired and the strict form must refuse.
    const bool paired = c.utf8.find("\xEF\xBF\xBD") == std::string::npos;
    EXPECT_EQ(Utf16ToUtf8Strict(c.utf16).has_value(), paired) << c.name;
    if (paired) {
      EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    }
  }
}

// wchar_t text (32-bit here) past the plane, a surrogate and past U+10FFFF.
TEST(WideToUtf8, EncodesEveryPlaneAndReplacesWhatIsNoCodePoint) {
  EXPECT_EQ(WideToUtf8(L"a\u00E9\U0001F3AC"), "a\xC3\xA9\xF0\x9F\x8E\xAC");
  if constexpr (sizeof(wchar_t) == 4) {
    // The closing 0 ends the text when the array becomes a view; the two values before it give one
    // U+FFFD each.
    const wchar_t bad[] = {static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000), 0};
    EXPECT_EQ(WideToUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD");
  }
}

TEST(UnitsUpToNul, StopsAtTheZeroOrTheFieldEnd) {
  const char16_t field[4] = {u'a', u'b', 0, u'z'};
  EXPECT_EQ(UnitsUpToNul(field, 4), u"ab");
  // No zero here, so only the limit ends the read.
  const char16_t full[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(UnitsUpToNul(full, 3), u"xyz");
  EXPECT_TRUE(UnitsUpToNul(nullptr, 8).empty());
}

}  // namespace

/*
 * Checks the conversions in both directions, the unit limit, and the reading of fixed-size fields
 * that may lack a terminator. The tables hold exact bytes and units, so they also fix how many
 * U+FFFD a broken sequence yields, not just that one appears.
 */
#include "toolbox/text/Utf16.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VrkTbx::Text::UnitsUpToNul;
using VrkTbx::Text::Utf16ToUtf8;
using VrkTbx::Text::Utf8ToUtf16;

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};

// Valid text converts both ways; each invalid form reads as U+FFFD.
TEST(Utf8ToUtf16, ConvertsValidTextAndReplacesEachInvalidRun) {
  // Some literals are split because a hex escape takes all the hex digits after it: "\x80b" would
  // be one escape. The embedded zero needs an explicit length, or the string would end at it.
  const Utf8Case cases[] = {
      {"ascii", "Clip 01", u"Clip 01"},
      {"two and three bytes", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC", u"\u00E9t\u00E9 \u20AC"},
      {"four bytes as a pair", "\xF0\x9F\x8E\xAC", u"\xD83C\xDFAC"},
      {"lone continuation", "a\x80" "b", u"a\xFFFD" "b"},
      {"bad lead byte", "\xFF\xFE", u"\xFFFD\xFFFD"},
      {"truncated at the end", "a\xE2\x82", u"a\xFFFD"},
      {"cut by a plain byte", "\xE2\x82z", u"\xFFFDz"},
      {"overlong slash", "\xC0\xAF", u"\xFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\xFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD"},
      {"embedded zero kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Utf8Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
  }
}

TEST(Utf8ToUtf16, CutsAtTheUnitLimitWithoutSplittingAPair) {
  // Five units in all: two letters, a pair and a letter. Limit 3 leaves room for half the pair, so
  // the result stays "ab", and 'c' is not moved up into the gap.
  const std::string text = "ab\xF0\x9F\x8E\xAC" "c";
  EXPECT_EQ(Utf8ToUtf16(text, 2), u"ab");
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
    // Rows with a replacement cannot go back: U+FFFD no longer tells which surrogate stood there.
    if (c.utf8.find("\xEF\xBF\xBD") == std::string::npos) {
      EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.name;
    }
  }
}

TEST(UnitsUpToNul, StopsAtTheZeroOrTheFieldEnd) {
  const char16_t field[4] = {u'a', u'b', 0, u'z'};
  EXPECT_EQ(UnitsUpToNul(field, 4), u"ab");
  // No zero in this field, so the count alone must stop the scan before it leaves the array.
  const char16_t full[3] = {u'x', u'y', u'z'};
  EXPECT_EQ(UnitsUpToNul(full, 3), u"xyz");
  EXPECT_TRUE(UnitsUpToNul(nullptr, 8).empty());
}

}  // namespace

/*
 * Checks matching at the start and end of a text without regard to case, including empty arguments
 * and ones longer than the text.
 */
#include "toolbox/text/NoCase.h"

#include <gtest/gtest.h>

namespace {

// Prefix and abbreviation read the same pair in opposite directions; an
// empty abbreviation names nothing.
TEST(NoCase, PrefixAndAbbreviation) {
  struct Case {
    const char* text;
    const char* other;
    bool startsWith;
    bool abbreviates;
  };
  // The row with an empty text expects false for abbreviation, although an empty string is a
  // prefix of "Audio".
  const Case cases[] = {
      {"qtref", "QT", true, false},   {"QT", "qtref", false, true},  {"Audio", "audio", true, true},
      {"", "Audio", false, false},    {"Audio", "", true, false},    {"Audx", "Audio", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VrkTbx::Text::StartsWithNoCase(c.text, c.other), c.startsWith) << c.text << " / " << c.other;
    EXPECT_EQ(VrkTbx::Text::AbbreviatesNoCase(c.text, c.other), c.abbreviates) << c.text << " / " << c.other;
  }
}

TEST(NoCase, EndsWith) {
  EXPECT_TRUE(VrkTbx::Text::EndsWithNoCase("C:\\edl\\mine.AAF", ".aaf"));
  EXPECT_TRUE(VrkTbx::Text::EndsWithNoCase("mine", ""));
  // The trailing backslash counts: the last four characters are "aaf\", not ".aaf".
  EXPECT_FALSE(VrkTbx::Text::EndsWithNoCase("mine.aaf\\", ".aaf"));
  // The suffix is longer than the text, so there is no place to compare it at.
  EXPECT_FALSE(VrkTbx::Text::EndsWithNoCase("af", ".aaf"));
}

}  // namespace

/*
 * Checks both forms of an exception's text, wide and ANSI, and the fallbacks for empty messages
 * and foreign exception types.
 */
#include "toolbox/text/WException.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The wide text survives, and what() gives the same text in the ANSI page.
TEST(WException, CarriesAWideTextAndItsAnsiForm) {
  try {
    throw VrkTbx::wexception(L"Caf\u00E9 not installed");
  } catch (const std::exception& e) {
    // Expects an ANSI page in which byte E9 is U+00E9, as in Windows-1252.
    EXPECT_STREQ(e.what(), "Caf\xE9 not installed");
    EXPECT_EQ(VrkTbx::GetExceptionWideText(e), L"Caf\u00E9 not installed");
  }
}

TEST(WException, EmptyOrNullMessageReadsUnknown) {
  EXPECT_STREQ(VrkTbx::wexception(L"").wwhat(), L"Unknown exception");
  EXPECT_STREQ(VrkTbx::wexception(static_cast<const wchar_t*>(nullptr)).wwhat(), L"Unknown exception");
  // The "Unknown exception" text belongs to wwhat() alone; what() stays empty.
  EXPECT_STREQ(VrkTbx::wexception().what(), "");
}

TEST(WException, OtherExceptionsGiveWhatReadInTheAnsiPage) {
  EXPECT_EQ(VrkTbx::GetExceptionWideText(std::runtime_error("Page Id empty")), L"Page Id empty");
  EXPECT_EQ(VrkTbx::GetExceptionWideText(std::runtime_error("\xE9t\xE9")), L"\u00E9t\u00E9");
}

}  // namespace

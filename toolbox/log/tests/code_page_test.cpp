/*
 * Checks conversions between byte code pages and wide text in two ways: against spelled-out
 * values, and by comparing direct functions such as Utf8ToWide and ToUtf8 with the general pair
 * MultiByteToWide and WideToMultiByte. Malformed input is expected to give an empty string. The
 * ANSI page is a setting shared by the whole process, so tests that change it put 1252 back before
 * they end.
 */
#include <gtest/gtest.h>

#include "toolbox/log/CodePage.h"

namespace {

TEST(CodePage, ConvertsBetweenPagesThroughWideText) {
  struct Case {
    std::string bytes;
    uint32_t page;
    std::wstring wide;
  };
  // Rows run in both directions, so only bytes that survive the round trip belong here. The page
  // decides the meaning: 0x80 is the euro sign in 1252, while UTF-8 needs E2 82 AC for it.
  const Case cases[] = {
      {"caf\xE9 \x80", 1252, L"caf\u00E9 \u20AC"},
      {"\xCF\xF0\xE8\xE2\xE5\xF2", 1251, L"\u041F\u0440\u0438\u0432\u0435\u0442"},
      {"\xA4\xFF", 28591, L"\u00A4\u00FF"},
      {"\xE2\x82\xAC\xF0\x9F\x8E\xAC", CP_UTF8, L"\u20AC\U0001F3AC"},
      {"\x81\x8D", 1252, L"\u0081\u008D"},  // bytes Windows-1252 leaves undefined
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(MultiByteToWide(c.bytes, c.page), c.wide);
    EXPECT_EQ(WideToMultiByte(c.wide, c.page), c.bytes);
  }
}

TEST(CodePage, Utf8IsCopiedAndInvalidInputGivesEmpty) {
  // C3 opens a two-byte sequence, but '(' is no continuation byte. A copy within the same page
  // keeps such text; a real conversion refuses all of it, the valid "ab" included.
  const std::string invalidUtf8 = "ab\xC3(";
  EXPECT_EQ(ToUtf8(invalidUtf8, CP_UTF8), invalidUtf8);
  EXPECT_EQ(ConvertCodePage(invalidUtf8, CP_UTF8, CP_UTF8), invalidUtf8);
  EXPECT_EQ(ConvertCodePage(invalidUtf8, CP_UTF8, 1252), "");
  EXPECT_EQ(Utf8ToWide(invalidUtf8), L"");
  EXPECT_EQ(ToUtf8("caf\xE9", 1252), "caf\xC3\xA9");
  EXPECT_EQ(ConvertCodePage("\xE9", 1252, 28591), "\xE9");
  EXPECT_EQ(MultiByteToWide("x", 4242), L"");  // unknown page
  // A lone surrogate has no UTF-8 form.
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
}

// ASCII takes a path of its own: it must give what the converter gives,
// and text that only starts or ends in ASCII must still be converted.
TEST(CodePage, Utf8AndWideTextAgreeWithTheConverter) {
  // Length 11 covers ten characters, the inner nul among them, plus the literal's own terminator,
  // so a nul is tested at the end too.
  const std::string texts[] = {"", "plain ascii 10:00:00:00", std::string("nul\0inside", 11), "\x7F",
                               "caf\xC3\xA9", "\xE2\x82\xAC end", "ab\xC3("};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const std::wstring wide = MultiByteToWide(text, CP_UTF8);
    EXPECT_EQ(Utf8ToWide(text), wide);
    // An empty result from non-empty text means the conversion failed, which leaves nothing to
    // convert back.
    if (!wide.empty() || text.empty()) {
      EXPECT_EQ(WideToUtf8(wide), WideToMultiByte(wide, CP_UTF8));
    }
  }
  // ASCII in a Windows code page: as the converter makes it.
  for (uint32_t page = 1250; page <= 1258; ++page) {
    for (const std::string& text : {std::string("plain ascii 10:00:00:00"), std::string("nul\0inside", 11),
                                   std::string("\x7F"), std::string("caf\xE9")}) {
      EXPECT_EQ(ToUtf8(text, page), WideToMultiByte(MultiByteToWide(text, page), CP_UTF8)) << page << " " << text;
    }
  }
  EXPECT_EQ(Utf8ToWide("caf\xC3\xA9"), L"caf\u00E9");
  EXPECT_EQ(WideToUtf8(L"caf\u00E9"), "caf\xC3\xA9");
  EXPECT_EQ(WideToUtf8(std::wstring(L"a\0b", 3)), std::string("a\0b", 3));
}

TEST(CodePage, AnsiPageIsASettingDefaulting1252) {
  EXPECT_EQ(GetAnsiCodePage(), 1252u);
  EXPECT_EQ(Utf8ToAnsi("\xC3\xA9"), "\xE9");
  EXPECT_TRUE(IsConvertibleToAnsi(L""));
  EXPECT_TRUE(IsConvertibleToAnsi(L"d\u00E9j\u00E0 \u20AC"));
  EXPECT_FALSE(IsConvertibleToAnsi(L"\u03A9mega"));
  EXPECT_EQ(WideToMultiByte(L"\u03A9x", CP_ACP), "?x");  // default character
  EXPECT_FALSE(IsUtf8ConvertibleToAnsi("\xCE\xA9"));
  SetAnsiCodePage(1251);
  EXPECT_EQ(Utf8ToAnsi("\xD0\x9F"), "\xCF");
  EXPECT_TRUE(IsUtf8ConvertibleToAnsi("\xD0\x9F"));
  // Left at 1251, the page would break the default check above in a repeated run.
  SetAnsiCodePage(1252);
}

// Plain ASCII answers without a converter: the same answer as the converter's.
TEST(CodePage, AsciiIsConvertibleToAnsiAsTheConverterSays) {
  for (const uint32_t page : {1250u, 1252u, 1258u, 932u, 437u}) {
    SetAnsiCodePage(page);
    for (const std::string& text : {std::string("C:/media/in.mxf"), std::string("\x7F~"), std::string("a\0b", 3),
                                    std::string("caf\xC3\xA9")}) {
      EXPECT_EQ(IsUtf8ConvertibleToAnsi(text), IsConvertibleToAnsi(Utf8ToWide(text))) << page << " " << text;
    }
  }
  SetAnsiCodePage(1252);
  EXPECT_TRUE(IsUtf8ConvertibleToAnsi("C:/media/in.mxf"));
}

TEST(CodePage, AsciiCheck) {
  EXPECT_TRUE(IsAsciiString("plain text ~\x7F"));
  EXPECT_FALSE(IsAsciiString(std::string("caf\xE9")));
  EXPECT_TRUE(IsAsciiString(static_cast<const char*>(nullptr)));
}

}  // namespace

#pragma once

#include <cstdint>
#include <string>

// Text conversions between Windows code pages. Text inside the program is
// UTF-8; "wide" text is wchar_t (UTF-32 here). A code page is a Windows
// code-page number; CP_ACP (0) is the ANSI code page, a process setting that
// defaults to Windows-1252. Every conversion goes through iconv and gives an
// empty result on any failure (an invalid byte sequence, an unknown page).

constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_OEMCP = 1;
constexpr uint32_t CP_UTF8 = 65001;

// The page that CP_ACP stands for (default 1252).
uint32_t GetAnsiCodePage();
void SetAnsiCodePage(uint32_t nCodePage);

// iconv name of a Windows code page ("WINDOWS-1252", "ISO-8859-1", "UTF-8"...),
// empty when the page is not known.
std::string CodePageToCharset(uint32_t nCodePage);

std::wstring MultiByteToWide(const std::string& sText, uint32_t nCodePage);
// Characters that the page cannot hold become '?', as Windows' default
// character; a wide text that is not valid Unicode gives an empty result.
std::string WideToMultiByte(const std::wstring& wsText, uint32_t nCodePage);

std::string ToUtf8(const std::string& sText, uint32_t nCodePage);
std::string ToUtf8(const char* pszText, uint32_t nCodePage);
std::string WideToUtf8(const std::wstring& wsText);
std::string WideToUtf8(const wchar_t* pwszText);
std::wstring ToWide(const std::string& sText, uint32_t nCodePage);
std::wstring ToWide(const char* pszText, uint32_t nCodePage);
std::wstring Utf8ToWide(const std::string& sText);
std::wstring Utf8ToWide(const char* pszText);
std::string WideToCodePage(const std::wstring& wsText, uint32_t nCodePage);
std::string WideToCodePage(const wchar_t* pwszText, uint32_t nCodePage);
std::string ConvertCodePage(const std::string& sText, uint32_t nFrom, uint32_t nTo);
std::string Utf8ToAnsi(const std::string& sText);

// True when the text survives a conversion to the ANSI code page without
// default characters (an empty text is convertible).
bool IsConvertibleToAnsi(const std::wstring& wsText);
bool IsUtf8ConvertibleToAnsi(const std::string& sText);
bool IsAsciiString(const std::string& sText);
bool IsAsciiString(const char* pszText);

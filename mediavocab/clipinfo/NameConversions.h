#pragma once

#include <string>

// Names and paths between the program's UTF-8 and what media files, server
// clips and FTP paths need (ANSI code page, ASCII, letters and digits,
// percent-encoding).
namespace qvn::clipinfo {

// Mode 0 ToAnsiName, 1 ToAsciiName, 2 unchanged, 3 ToAlphanumericName,
// 4 PercentEncode; others throw std::runtime_error("Not implemented"). Only
// mode 0 sets bChanged. The result never holds "/", "\", NUL or a control
// character and is never "." or ".." (each becomes "_").
std::string ConvertName(const std::string& sText, int nMode, bool bSubstitute, bool& bChanged);

// Without substitute: throws "Not implemented".
std::string ToAnsiName(const std::string& sUtf8, bool& bChanged, bool bSubstitute);
std::string ToAsciiName(const std::string& sUtf8, bool bSubstitute);
// The name a Windows ANSI file call gives a file, in UTF-8 as the file
// system holds it: the text itself, or with each word that the ANSI code
// page cannot hold become "UNICODE". Paths of files stay in this form; the
// code page's own bytes name no file here.
std::string ToAnsiPathName(const std::string& sUtf8);
inline std::string ToAsciiName(const std::string& sUtf8) { return ToAsciiName(sUtf8, true); }
// Each word (run between delimiters) that is not ANSI (in ASCII mode: not
// ASCII) becomes "UNICODE".
void ReplaceNonAnsiRuns(std::string& sText, bool bAsciiMode);
// With substitute: throws "Not implemented".
std::string ToAlphanumericName(const std::string& sUtf8, bool bSubstitute);
inline std::string ToAlphanumericName(const std::string& sUtf8) { return ToAlphanumericName(sUtf8, false); }
std::string PercentEncode(const std::string& sText);
// At most 64 characters (whole UTF-8 sequences).
std::string TruncateUtf8To64(const std::string& sUtf8);
std::string StripSideFileSuffix(const std::string& sName);
// Up to and including the last "\" or "/"; empty without one.
std::string PathGetFolder(const std::string& sPath);
std::string PathGetFileName(const std::string& sPath);
// Little-endian UTF-16 text from hexadecimal digits, up to its first NUL.
std::u16string HexToWideString(const std::string& sHex);

}  // namespace qvn::clipinfo

#pragma once

#include <string>
#include <vector>

namespace qvn::jobio {

class IClipInformation;

// File-name encoding modes.
enum FileNameEncoding : int {
  kEncodingLocal = 0,         // what the ANSI code page holds
  kEncodingAscii = 1,         // 7-bit ASCII
  kEncodingUnlimited = 2,     // internal callers
  kEncodingAlphanumeric = 3,  // ASCII letters and digits
  kEncodingPercent = 4,       // percent-encoded bytes
};

// Makes UTF-8 text fit for a file name in one of the modes above. Texts stay
// UTF-8 in every mode: the ANSI code page only decides, in mode 0, which
// words it cannot hold; those (and in mode 1 the words that are not ASCII)
// become "UNICODE" when bWordReplacement is on. A word is a run of
// characters without any of \ / : * ? " < > | _ - . space CR LF TAB.
// Throws std::runtime_error "Not implemented" for mode 0 without word
// replacement, mode 3 with it, and modes outside 0 to 4.
std::string EncodeFileNameText(const std::string& sText, int nMode, bool bWordReplacement);
// Every UTF-16 unit that is not an ASCII letter or digit becomes "_".
std::string ToAlphanumericText(const std::string& sText);
// The path with the words the ANSI code page cannot hold replaced by
// "UNICODE" (mode 0 with word replacement).
std::string Utf8ToAnsiPath(const std::string& sPath);
// A file-call path back in UTF-8: the form Utf8ToAnsiPath gives is UTF-8
// already and stays; bytes of the ANSI code page (a caller's text that is
// not UTF-8) are converted, so that a file is named as the request asked.
std::string AnsiPathToUtf8(const std::string& sPath);

// Up to (not including) the last "/" or "\"; empty when there is none.
std::string PathGetFolder(const std::string& sPath);
// After the last "/" or "\"; the whole text when there is none.
std::string PathGetFileName(const std::string& sPath);
// A name holding ".vrk.xml" loses its last 8 characters; any other loses
// everything from its last "." (a name without one stays whole).
std::string StripFileExtension(const std::string& sName);

// The clip name: the long clip name when there is one, else the current clip
// record's name (UTF-16 names converted), else empty.
std::string GetClipInfoName(const IClipInformation* pClipInfo);
// The name of the clip's video codec; "Unknown" for a codec without one.
std::string GetVideoCodecDescription(const IClipInformation* pClipInfo);
// "INVALID PATH" for the folder context 8, "Vrk-%NAME-%CNB%CAM" otherwise.
std::string GetDefaultDestinationNameMask(int nContext);

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD); stops at the first
// zero unit or after nMax units.
std::string Utf16ToUtf8(const char16_t* pText, size_t nMax);
// The characters of UTF-8 text, each as its bytes (an invalid byte is one
// character).
std::vector<std::string> SplitUtf8Characters(const std::string& sText);
// The text of an ANSI byte field of a clip record in UTF-8.
std::string AnsiFieldToUtf8(const char* pszText);

}  // namespace qvn::jobio

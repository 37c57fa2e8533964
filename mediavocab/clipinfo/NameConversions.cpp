/*
 * Turns UTF-8 names and paths into narrower forms: code page bytes, ASCII, letters and digits, or
 * percent-encoded text. ConvertName picks one conversion by mode and passes its result through
 * SafeName, so its result can serve as a single path component. The ANSI and ASCII conversions
 * share ReplaceNonAnsiRuns, which swaps out whole words instead of single characters. The path
 * helpers work on plain strings and do not touch the disk, and no state is kept between calls.
 */
#include "mediavocab/clipinfo/NameConversions.h"

#include <cstring>
#include <stdexcept>
#include <vector>

#include "mediavocab/clipinfo/VrkXmlParser.h"
#include "toolbox/log/CodePage.h"

namespace qvn::clipinfo {
namespace {

// strchr also matches the terminating NUL of its list, so without the first test a NUL byte would
// count as a delimiter.
bool IsDelimiter(char c) { return c != '\0' && std::strchr("\\/:*?\"<>|_-. \r\n\t", c) != nullptr; }

bool HasHighByte(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return true;
  }
  return false;
}

// Each bad byte is replaced one for one, so the length stays the same. Bytes from 0x80 up pass
// through, which leaves UTF-8 sequences whole.
std::string SafeName(std::string s) {
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || b < 0x20 || b == 0x7F) c = '_';
  }
  if (s == ".") return "_";
  if (s == "..") return "__";
  return s;
}

[[noreturn]] void NotImplemented() { throw std::runtime_error("Not implemented"); }

}  // namespace

// In ASCII mode "Goal_été.mxf" becomes "Goal_UNICODE.mxf". The delimiters are all ASCII, so a cut
// never falls inside a UTF-8 sequence.
void ReplaceNonAnsiRuns(std::string& s, bool bAsciiMode) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    if (IsDelimiter(s[i])) {
      out += s[i++];
      continue;
    }
    std::size_t j = i;
    while (j < s.size() && !IsDelimiter(s[j])) ++j;
    const std::string word = s.substr(i, j - i);
    const bool replace = bAsciiMode ? HasHighByte(word) : !IsUtf8ConvertibleToAnsi(word);
    out += replace ? "UNICODE" : word;
    i = j;
  }
  s = out;
}

std::string ToAnsiName(const std::string& sUtf8, bool& bChanged, bool bSubstitute) {
  if (!bSubstitute) NotImplemented();
  if (IsUtf8ConvertibleToAnsi(sUtf8)) {
    bChanged = false;
    return Utf8ToAnsi(sUtf8);
  }
  bChanged = true;
  std::string copy = sUtf8;
  ReplaceNonAnsiRuns(copy, false);
  return Utf8ToAnsi(copy);
}

std::string ToAnsiPathName(const std::string& sUtf8) {
  if (IsUtf8ConvertibleToAnsi(sUtf8)) return sUtf8;
  std::string copy = sUtf8;
  ReplaceNonAnsiRuns(copy, false);
  return copy;
}

std::string ToAsciiName(const std::string& sUtf8, bool bSubstitute) {
  if (IsAsciiString(sUtf8)) return sUtf8;
  if (bSubstitute) {
    std::string copy = sUtf8;
    ReplaceNonAnsiRuns(copy, true);
    return Utf8ToAnsi(copy);
  }
  // Working on wide characters gives one "_" for "é", where a pass over its two UTF-8 bytes would
  // give two.
  std::wstring w = Utf8ToWide(sUtf8);
  for (wchar_t& c : w) {
    if (static_cast<uint32_t>(c) > 127) c = L'_';
  }
  return WideToUtf8(w);
}

std::string ToAlphanumericName(const std::string& sUtf8, bool bSubstitute) {
  if (bSubstitute) NotImplemented();
  std::wstring w = Utf8ToWide(sUtf8);
  for (wchar_t& c : w) {
    const bool keep = (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
    if (!keep) c = L'_';
  }
  return WideToUtf8(w);
}

std::string PercentEncode(const std::string& s) {
  static const char* const kKeep =
      "/:?#[]@!$&'()*+,;=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~";
  static const char* const kHex = "0123456789abcdef";
  std::string out;
  for (char c : s) {
    const auto b = static_cast<unsigned char>(c);
    // The NUL test keeps strchr from matching its own terminator, so NUL is written as "%00". "%"
    // is not in the kept set either, so "%20" comes out as "%2520".
    if (b != 0 && std::strchr(kKeep, c) != nullptr) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    }
  }
  return out;
}

std::string ConvertName(const std::string& sText, int nMode, bool bSubstitute, bool& bChanged) {
  bChanged = false;
  switch (nMode) {
    case 0: return SafeName(ToAnsiName(sText, bChanged, bSubstitute));
    case 1: return SafeName(ToAsciiName(sText, bSubstitute));
    case 2: return SafeName(sText);
    case 3: return SafeName(ToAlphanumericName(sText, bSubstitute));
    // PercentEncode keeps "/", and SafeName then turns it into "_".
    case 4: return SafeName(PercentEncode(sText));
    default: NotImplemented();
  }
}

std::string TruncateUtf8To64(const std::string& s) {
  if (s.size() <= 64) return s;
  int chars = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // Only bytes that start a character are counted; 0x80 to 0xBF continue one. The cut falls just
    // before the 65th start.
    if (b < 0x80 || b >= 0xC0) {
      if (++chars == 65) return s.substr(0, i);
    }
  }
  return s;
}

std::string StripSideFileSuffix(const std::string& s) {
  if (s.find(".vrk.xml") != std::string::npos) return s.substr(0, s.size() - 8);
  const std::size_t dot = s.rfind('.');
  return dot == std::string::npos ? s : s.substr(0, dot);
}

std::string PathGetFolder(const std::string& s) {
  const std::size_t p = s.find_last_of("/\\");
  return p == std::string::npos ? std::string() : s.substr(0, p + 1);
}

std::string PathGetFileName(const std::string& s) {
  const std::size_t p = s.find_last_of("/\\");
  return p == std::string::npos ? s : s.substr(p + 1);
}

std::u16string HexToWideString(const std::string& sHex) {
  const std::size_t n = sHex.size() / 2;
  // The two spare zero bytes end the text and complete a last unit when n is odd. "41004200" gives
  // the bytes 41 00 42 00 and so "AB".
  std::vector<uint8_t> buf(n + 2, 0);
  CVrkXmlParser::HexToBytes(sHex, buf.data(), n);
  std::u16string out;
  for (std::size_t i = 0; i + 1 < buf.size(); i += 2) {
    const char16_t u = static_cast<char16_t>(buf[i] | (buf[i + 1] << 8));
    if (u == 0) break;
    out += u;
  }
  return out;
}

}  // namespace qvn::clipinfo

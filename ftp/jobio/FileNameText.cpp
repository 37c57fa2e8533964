/*
 * Makes UTF-8 text fit for file names, takes paths apart and fetches clip and codec names as
 * UTF-8. Text is walked either word by word or one code point at a time, and both walks go on past
 * bytes that are not valid UTF-8 instead of failing. Utf8ToAnsiPath and ToAlphanumericText are
 * thin layers over the mode switch in EncodeFileNameText, so a change to the mode they pass
 * changes them as well. No state is kept between calls.
 */
#include "ftp/jobio/FileNameText.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "ftp/jobio/JobRecords.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"
#include "toolbox/log/CodePage.h"
#include "platform/unicode/Unicode.h"
#include "toolbox/text/Utf16.h"

namespace qvn::jobio {
namespace {

constexpr char32_t kInvalid = 0xFFFFFFFF;

// One code point of UTF-8 at `i`; an invalid byte gives kInvalid with a
// length of 1.
char32_t DecodeAt(const std::string& s, size_t i, size_t& nLength) {
  const qvn::unicode::Decoded d = qvn::unicode::DecodeUtf8At(s, i);
  // A length of 1 for an invalid byte keeps the callers' loops moving; a length of 0 would hold
  // them at the same index for good.
  nLength = d.valid ? d.length : 1;
  return d.valid ? d.cp : kInvalid;
}

bool IsValidUtf8(const std::string& s) { return qvn::unicode::IsValidUtf8(s); }

bool IsWordSeparator(char c) {
  // strchr also finds the closing zero of its list, so a zero byte is ruled out first and counts
  // as part of a word.
  return c != '\0' && std::strchr("\\/:*?\"<>|_-. \r\n\t", c) != nullptr;
}

// Rebuilds the text with every word for which `replace` holds turned into
// "UNICODE"; separators (all ASCII) stay.
template <class Pred>
std::string ReplaceWords(const std::string& s, Pred replace) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    if (IsWordSeparator(s[i])) {
      out += s[i++];
      continue;
    }
    // UTF-8 bytes from 0x80 up are never separators, so no character is split between two words:
    // in ASCII mode "a_é1.mxf" gives "a_UNICODE.mxf".
    size_t j = i;
    while (j < s.size() && !IsWordSeparator(s[j])) ++j;
    std::string word = s.substr(i, j - i);
    out += replace(word) ? std::string("UNICODE") : word;
    i = j;
  }
  return out;
}

// Each UTF-16 unit of the text (an invalid byte counts as one) that `keep`
// refuses becomes "_".
template <class Keep>
std::string ReplaceUnits(const std::string& s, Keep keep) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = 0;
    const char32_t cp = DecodeAt(s, i, n);
    if (cp != kInvalid && keep(cp)) {
      out.append(s, i, n);
    } else {
      // A code point from 0x10000 up takes two UTF-16 units, hence two underscores: in the
      // alphanumeric mode "a", U+1F600, "b" gives "a__b", while "aéb" gives "a_b".
      out += (cp != kInvalid && cp >= 0x10000) ? "__" : "_";
    }
    i += n;
  }
  return out;
}

// Validity comes first, so a word with broken UTF-8 counts as one the code page cannot hold.
bool ConvertibleToAnsi(const std::string& s) { return IsValidUtf8(s) && IsUtf8ConvertibleToAnsi(s); }

bool IsAsciiAlnum(char32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string EncodeFileNameText(const std::string& sText, int nMode, bool bWordReplacement) {
  switch (nMode) {
    case kEncodingLocal:
      if (!bWordReplacement) throw std::runtime_error("Not implemented");
      if (ConvertibleToAnsi(sText)) return sText;
      return ReplaceWords(sText, [](const std::string& w) { return !ConvertibleToAnsi(w); });
    case kEncodingAscii:
      if (IsAsciiString(sText)) return sText;
      if (bWordReplacement) return ReplaceWords(sText, [](const std::string& w) { return !IsAsciiString(w); });
      return ReplaceUnits(sText, [](char32_t c) { return c < 0x80; });
    case kEncodingUnlimited:
      return sText;
    case kEncodingAlphanumeric:
      if (bWordReplacement) throw std::runtime_error("Not implemented");
      return ReplaceUnits(sText, IsAsciiAlnum);
    case kEncodingPercent: {
      // The percent sign is not among the kept characters, so it is escaped itself: "50% é" gives
      // "50%25%20%c3%a9", the last character as its two UTF-8 bytes.
      static const char* const kKept = "/:?#[]@!$&'()*+,;=-_.~";
      std::string out;
      for (unsigned char c : sText) {
        if (c != 0 && (IsAsciiAlnum(c) || std::strchr(kKept, c) != nullptr)) {
          out += static_cast<char>(c);
        } else {
          static const char* const kHex = "0123456789abcdef";
          out += '%';
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        }
      }
      return out;
    }
    default:
      throw std::runtime_error("Not implemented");
  }
}

std::string ToAlphanumericText(const std::string& sText) { return EncodeFileNameText(sText, kEncodingAlphanumeric, false); }

std::string Utf8ToAnsiPath(const std::string& sPath) { return EncodeFileNameText(sPath, kEncodingLocal, true); }

std::string AnsiPathToUtf8(const std::string& sPath) { return IsValidUtf8(sPath) ? sPath : ToUtf8(sPath, CP_ACP); }

std::string PathGetFolder(const std::string& sPath) {
  // The separator is dropped too: "D:\out\a.mxf" gives "D:\out", and "/a.mxf" gives an empty text,
  // the same as a bare name.
  const size_t n = sPath.find_last_of("/\\");
  return n == std::string::npos ? std::string() : sPath.substr(0, n);
}

std::string PathGetFileName(const std::string& sPath) {
  const size_t n = sPath.find_last_of("/\\");
  return n == std::string::npos ? sPath : sPath.substr(n + 1);
}

std::string StripFileExtension(const std::string& sName) {
  // The two-part extension goes as a whole: "clip.vrk.xml" gives "clip", where the last dot alone
  // would leave "clip.vrk".
  if (sName.find(".vrk.xml") != std::string::npos) return sName.substr(0, sName.size() - 8);
  const size_t n = sName.rfind('.');
  return n == std::string::npos ? sName : sName.substr(0, n);
}

std::string Utf16ToUtf8(const char16_t* pText, size_t nMax) {
  return VrkTbx::Text::Utf16ToUtf8(VrkTbx::Text::UnitsUpToNul(pText, nMax));
}

std::vector<std::string> SplitUtf8Characters(const std::string& sText) {
  std::vector<std::string> out;
  for (size_t i = 0; i < sText.size();) {
    size_t n = 0;
    DecodeAt(sText, i, n);
    out.push_back(sText.substr(i, n));
    i += n;
  }
  return out;
}

std::string AnsiFieldToUtf8(const char* pszText) {
  // The field must be non-null and end with a zero byte, as the string is read up to that byte.
  std::string s(pszText);
  // A record filled by this program already holds UTF-8; bytes of a server
  // record are in the ANSI code page.
  if (IsAsciiString(s) || IsValidUtf8(s)) return s;
  return ToUtf8(s, CP_ACP);
}

std::string GetClipInfoName(const IClipInformation* pClipInfo) {
  if (pClipInfo == nullptr) return {};
  std::string sLong = pClipInfo->GetLongClipName();
  if (!sLong.empty()) return sLong;
  const VrkMXFClipInfo* pClip = pClipInfo->GetInfo().GetClipInfo();
  if (pClip == nullptr) return {};
  // The flag tells which of the two name fields to read; the array size bounds the UTF-16 one when
  // it has no closing zero.
  if (pClip->m_bClipNameUtf16) return Utf16ToUtf8(pClip->m_wszClipName, std::size(pClip->m_wszClipName));
  return AnsiFieldToUtf8(pClip->m_szClipName);
}

std::string GetVideoCodecDescription(const IClipInformation* pClipInfo) {
  if (pClipInfo == nullptr) return "Unknown";
  const std::string s = pClipInfo->GetVideoCodecName();
  // rfind from position 0 is a prefix test, so a longer text that begins with "Unknown" is reduced
  // to that one word.
  if (s.empty() || s == "Undefined" || s.rfind("Unknown", 0) == 0) return "Unknown";
  return s;
}

std::string GetDefaultDestinationNameMask(int nContext) {
  return nContext == 8 ? "INVALID PATH" : "Vrk-%NAME-%CNB%CAM";
}

}  // namespace qvn::jobio

/*
 * Turns code-page bytes into wide text and wide text back into bytes, with iconv doing the work in
 * both directions. Symbolic page numbers are first resolved against one process-wide setting, then
 * mapped to a charset name. The conversion loop stops at the first character iconv refuses and
 * leaves the position there, so that each direction can mend that character and go on, or give up.
 * The UTF-8, ANSI and null-pointer variants build on these two directions, with shortcuts where no
 * conversion is needed.
 */
#include "toolbox/log/CodePage.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// Atomic because it is read and set without a lock; a change takes effect at the next Resolve.
std::atomic<uint32_t> g_nAnsiCodePage{1252};

// Windows-1252 leaves five bytes undefined; Windows maps them to the C1
// control of the same value, glibc refuses them. Keep the Windows mapping so
// that a round trip never loses them.
bool Is1252Hole(uint32_t c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }

// Surrogates and values above 0x10FFFF are not characters. The cast makes a negative wchar_t a
// huge value, so it is refused too.
bool IsUnicodeScalar(wchar_t wc) {
  auto c = static_cast<uint32_t>(wc);
  return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Owns one iconv descriptor. It is not copyable, as two owners would close the same descriptor
// twice.
class CIconv {
 public:
  CIconv(const std::string& sTo, const std::string& sFrom) : m_cd(iconv_open(sTo.c_str(), sFrom.c_str())) {}
  ~CIconv() {
    if (Ok()) iconv_close(m_cd);
  }
  CIconv(const CIconv&) = delete;
  CIconv& operator=(const CIconv&) = delete;
  // iconv_open reports failure as -1, not as null.
  bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

// Feeds the whole input through one converter; an illegal or incomplete input
// ends the conversion with false.
bool RunIconv(iconv_t cd, const char*& pIn, size_t& nIn, std::string& sOut) {
  char buf[4096];
  while (nIn > 0) {
    char* pOut = buf;
    size_t nOut = sizeof buf;
    size_t r = iconv(cd, const_cast<char**>(&pIn), &nIn, &pOut, &nOut);
    // Appended before the error check, since the text converted ahead of a refused character must
    // be kept when the caller resumes.
    sOut.append(buf, static_cast<size_t>(pOut - buf));
    // E2BIG only means that buf is full, so the loop goes round with an empty one.
    if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
  }
  // A call without input flushes the converter: a stateful charset such as UTF-7 may still owe
  // closing bytes.
  char* pOut = buf;
  size_t nOut = sizeof buf;
  if (iconv(cd, nullptr, nullptr, &pOut, &nOut) == static_cast<size_t>(-1)) return false;
  sOut.append(buf, static_cast<size_t>(pOut - buf));
  return true;
}

uint32_t Resolve(uint32_t nCodePage) {
  if (nCodePage == CP_ACP || nCodePage == 3 /* CP_THREAD_ACP */) return g_nAnsiCodePage.load();
  if (nCodePage == CP_OEMCP) return 437;
  return nCodePage;
}

// The flag is set only for a real replacement. With page 1252, "a" followed by U+4E00 stops at the
// second character, gets one '?' and gives "a?" with the flag true.
std::string WideToMultiByteImpl(const std::wstring& wsText, uint32_t nCodePage, bool* pbUsedDefault) {
  if (pbUsedDefault) *pbUsedDefault = false;
  if (wsText.empty()) return {};
  // Resolved once, so that the charset and the 1252 test below speak of the same page even if the
  // setting changes meanwhile.
  nCodePage = Resolve(nCodePage);
  std::string sCharset = CodePageToCharset(nCodePage);
  if (sCharset.empty()) return {};
  CIconv cv(sCharset, "WCHAR_T");
  if (!cv.Ok()) return {};
  std::string sOut;
  const char* pIn = reinterpret_cast<const char*>(wsText.data());
  size_t nIn = wsText.size() * sizeof(wchar_t);
  while (nIn > 0) {
    if (RunIconv(cv.Get(), pIn, nIn, sOut)) break;
    if (errno != EILSEQ || nIn < sizeof(wchar_t)) return {};
    wchar_t wc;
    std::memcpy(&wc, pIn, sizeof wc);
    // A lone surrogate such as 0xD800 is broken input, not a character the page lacks, so it fails
    // the whole text instead of becoming '?'.
    if (!IsUnicodeScalar(wc)) return {};
    if (nCodePage == 1252 && Is1252Hole(static_cast<uint32_t>(wc))) {
      sOut.push_back(static_cast<char>(wc));
    } else {
      sOut.push_back('?');
      if (pbUsedDefault) *pbUsedDefault = true;
    }
    pIn += sizeof(wchar_t);
    nIn -= sizeof(wchar_t);
  }
  return sOut;
}

}  // namespace

uint32_t GetAnsiCodePage() { return g_nAnsiCodePage.load(); }
void SetAnsiCodePage(uint32_t nCodePage) {
  // A stored CP_ACP would resolve to itself, and no charset has that number.
  if (nCodePage != CP_ACP && nCodePage != CP_OEMCP) g_nAnsiCodePage.store(nCodePage);
}

std::string CodePageToCharset(uint32_t nCodePage) {
  nCodePage = Resolve(nCodePage);
  switch (nCodePage) {
    case 65001: return "UTF-8";
    case 65000: return "UTF-7";
    // With the byte order in the name, iconv writes no byte order mark.
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 932: return "CP932";
    case 936: return "GBK";
    case 949: return "CP949";
    case 950: return "BIG5";
    case 54936: return "GB18030";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    default: break;
  }
  if (nCodePage >= 1250 && nCodePage <= 1258) return "WINDOWS-" + std::to_string(nCodePage);
  // Part 1 is page 28591, so 28605 gives ISO-8859-15. The excluded numbers would give parts 10,
  // 11, 12 and 14.
  if (nCodePage >= 28591 && nCodePage <= 28606 && nCodePage != 28600 && nCodePage != 28601 &&
      nCodePage != 28602 && nCodePage != 28604)
    return "ISO-8859-" + std::to_string(nCodePage - 28590);
  // The name is composed without asking iconv; if iconv does not know it, the converter fails to
  // open and the conversion gives an empty text.
  if (nCodePage == 437 || nCodePage == 737 || nCodePage == 775 || (nCodePage >= 850 && nCodePage <= 869) ||
      nCodePage == 874)
    return "CP" + std::to_string(nCodePage);
  return {};
}

// Unlike the other direction, an undecodable byte is not replaced: apart from the 1252 holes, it
// empties the whole result.
std::wstring MultiByteToWide(const std::string& sText, uint32_t nCodePage) {
  if (sText.empty()) return {};
  nCodePage = Resolve(nCodePage);
  std::string sCharset = CodePageToCharset(nCodePage);
  if (sCharset.empty()) return {};
  CIconv cv("WCHAR_T", sCharset);
  if (!cv.Ok()) return {};
  std::string sOut;
  const char* pIn = sText.data();
  size_t nIn = sText.size();
  while (nIn > 0) {
    if (RunIconv(cv.Get(), pIn, nIn, sOut)) break;
    if (errno == EILSEQ && nCodePage == 1252 && Is1252Hole(static_cast<unsigned char>(*pIn))) {
      // Through unsigned char, byte 0x81 becomes U+0081; a signed char would be extended to a
      // negative value.
      wchar_t wc = static_cast<unsigned char>(*pIn);
      sOut.append(reinterpret_cast<const char*>(&wc), sizeof wc);
      ++pIn;
      --nIn;
      continue;
    }
    return {};
  }
  // sOut holds the raw bytes of whole wchar_t values, hence the division and the byte copy.
  std::wstring ws(sOut.size() / sizeof(wchar_t), L'\0');
  std::memcpy(ws.data(), sOut.data(), ws.size() * sizeof(wchar_t));
  return ws;
}

std::string WideToMultiByte(const std::wstring& wsText, uint32_t nCodePage) {
  return WideToMultiByteImpl(wsText, nCodePage, nullptr);
}

std::string ToUtf8(const std::string& sText, uint32_t nCodePage) {
  const uint32_t nPage = Resolve(nCodePage);
  // UTF-8 input is returned unchecked, so invalid sequences pass through here.
  if (nPage == CP_UTF8) return sText;
  // The Windows code pages hold ASCII as it is: no converter is opened for it.
  if (nPage >= 1250 && nPage <= 1258 && IsAsciiString(sText)) return sText;
  // Other pages go the long way even for 7-bit bytes, which may mean something else there: in
  // UTF-7, "+AOk-" is the single letter U+00E9.
  return WideToMultiByte(MultiByteToWide(sText, nCodePage), CP_UTF8);
}
std::string ToUtf8(const char* pszText, uint32_t nCodePage) { return ToUtf8(std::string(pszText ? pszText : ""), nCodePage); }
// Plain ASCII is the same in every form: no converter is opened for it.
std::string WideToUtf8(const std::wstring& wsText) {
  // Where wchar_t is signed, a negative value would pass the second test alone and be cut to one
  // byte.
  if (std::all_of(wsText.begin(), wsText.end(), [](wchar_t c) { return c >= 0 && c < 0x80; }))
    return std::string(wsText.begin(), wsText.end());
  return WideToMultiByte(wsText, CP_UTF8);
}
std::string WideToUtf8(const wchar_t* pwszText) { return WideToUtf8(std::wstring(pwszText ? pwszText : L"")); }
std::wstring ToWide(const std::string& sText, uint32_t nCodePage) { return MultiByteToWide(sText, nCodePage); }
std::wstring ToWide(const char* pszText, uint32_t nCodePage) { return ToWide(std::string(pszText ? pszText : ""), nCodePage); }
std::wstring Utf8ToWide(const std::string& sText) {
  if (IsAsciiString(sText)) return std::wstring(sText.begin(), sText.end());
  return MultiByteToWide(sText, CP_UTF8);
}
std::wstring Utf8ToWide(const char* pszText) { return Utf8ToWide(std::string(pszText ? pszText : "")); }
std::string WideToCodePage(const std::wstring& wsText, uint32_t nCodePage) { return WideToMultiByte(wsText, nCodePage); }
std::string WideToCodePage(const wchar_t* pwszText, uint32_t nCodePage) {
  return WideToCodePage(std::wstring(pwszText ? pwszText : L""), nCodePage);
}

std::string ConvertCodePage(const std::string& sText, uint32_t nFrom, uint32_t nTo) {
  // Resolved numbers are compared, so CP_ACP and 1252 count as equal under the default setting.
  if (Resolve(nFrom) == Resolve(nTo)) return sText;
  return WideToMultiByte(MultiByteToWide(sText, nFrom), nTo);
}

std::string Utf8ToAnsi(const std::string& sText) { return ConvertCodePage(sText, CP_UTF8, CP_ACP); }

bool IsConvertibleToAnsi(const std::wstring& wsText) {
  // Must come first: below, an empty result means a failed conversion.
  if (wsText.empty()) return true;
  bool bUsedDefault = false;
  std::string s = WideToMultiByteImpl(wsText, CP_ACP, &bUsedDefault);
  // A '?' already in the text converts normally and leaves the flag false.
  return !s.empty() && !bUsedDefault;
}

bool IsUtf8ConvertibleToAnsi(const std::string& sText) {
  if (sText.empty()) return true;
  // The Windows code pages hold ASCII as it is: no converter is opened for it.
  const uint32_t nPage = Resolve(CP_ACP);
  if (nPage >= 1250 && nPage <= 1258 && IsAsciiString(sText)) return true;
  std::wstring ws = Utf8ToWide(sText);
  // The text is not empty here, so an empty ws means invalid UTF-8.
  return !ws.empty() && IsConvertibleToAnsi(ws);
}

bool IsAsciiString(const std::string& sText) {
  // Read as unsigned char, because a signed char never reaches 0x80.
  for (unsigned char c : sText)
    if (c >= 0x80) return false;
  return true;
}
bool IsAsciiString(const char* pszText) { return IsAsciiString(std::string(pszText ? pszText : "")); }

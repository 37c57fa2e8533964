#include "ftp/ovx/OvxDialect.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>

namespace VrkFtpClient::Ovx {

namespace {
// Leading decimal number of TEXT at POS (leading blanks skipped), 0 without digits.
unsigned long DecimalAt(const std::string& sText, size_t nPos) {
  if (nPos >= sText.size()) return 0;
  size_t i = nPos;
  while (i < sText.size() && (sText[i] == ' ' || sText[i] == '\t')) ++i;
  unsigned long n = 0;
  for (; i < sText.size() && std::isdigit(static_cast<unsigned char>(sText[i])); ++i) {
    n = n * 10 + static_cast<unsigned long>(sText[i] - '0');
    if (n > 0xFFFFFFFFul) return 0xFFFFFFFFul;
  }
  return n;
}
}  // namespace

int ReadTrivennaVersionFromWelcomMessage(const std::string& sText, bool* pbWarn) {
  if (pbWarn) *pbWarn = false;
  static const std::regex tag(R"(\(tv\) ([0-9]{2}))");
  std::smatch m;
  if (!std::regex_search(sText, m, tag) || !m[1].matched) return 11;
  int n = std::stoi(m[1].str());
  if (n == 11) return 11;
  if (n != 12 && pbWarn) *pbWarn = true;
  return 12;
}

bool ParseWelcomeBlockSizes(const std::string& sText, uint32_t& nLowRes, uint32_t& nMain, bool& bPair) {
  size_t at = sText.find("B: ");
  if (at == std::string::npos) return false;
  size_t p = at + 3;
  bPair = p + 1 < sText.size() && sText[p + 1] == '/';
  // Megabytes to bytes; sizes beyond 32 bits saturate instead of wrapping.
  auto bytes = [](unsigned long mb) { return mb >= 4096 ? 0xFFFFFFFFu : static_cast<uint32_t>(mb << 20); };
  if (bPair) {
    nLowRes = bytes(DecimalAt(sText, p));
    nMain = bytes(DecimalAt(sText, p + 2));
  } else {
    nLowRes = nMain = bytes(DecimalAt(sText, p));
  }
  return true;
}

uint32_t ParseHex32(const char* psz) {
  uint32_t n = 0;
  for (int i = 0; i < 8 && psz && std::isxdigit(static_cast<unsigned char>(psz[i])); ++i) {
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(psz[i])));
    n = (n << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return n;
}

void ProcessSiteInfoKey(const std::string& sKey, const std::string& sValue, SiteInfo& info) {
  size_t hex = sValue.find("0x");
  const char* pHex = hex == std::string::npos ? nullptr : sValue.c_str() + hex + 2;
  if (sKey == "VRKSN") {
    info.serial = pHex ? ParseHex32(pHex) : static_cast<uint32_t>(DecimalAt(sValue, 0));
  } else if (sKey == "GBENAME1" || sKey == "GBENAME2") {
    size_t first = sValue.find_first_not_of(" \t\r");
    size_t last = sValue.find_last_not_of(" \t\r");
    if (first == std::string::npos) return;
    // From two after the first non-blank to before the character ahead of the last non-blank.
    size_t begin = first + 2;
    size_t end = last >= 1 ? last - 1 : 0;
    if (end <= begin) return;
    (sKey == "GBENAME1" ? info.gbeName1 : info.gbeName2) = sValue.substr(begin, end - begin);
  } else if (sKey == "IP1" || sKey == "IP2") {
    if (!pHex) return;
    uint32_t v = ntohl(ParseHex32(pHex));
    (sKey == "IP1" ? info.ip1 : info.ip2) = v;
  } else if (sKey == "GBEVER" || sKey == "UCVER") {
    if (!pHex) return;
    (sKey == "GBEVER" ? info.gbeVersion : info.ucver) = ParseHex32(pHex);
  }
}

bool ParseSiteInfo(const std::string& sText, SiteInfo& info) {
  if (sText.rfind("200-[", 0) != 0) return false;
  std::istringstream lines(sText);
  std::string line;
  while (std::getline(lines, line, '\n')) {
    size_t open = line.find('[');
    if (open == std::string::npos) continue;
    size_t close = line.find(']', open + 1);
    if (close == std::string::npos || close == open + 1 || close + 1 >= line.size()) continue;
    std::string value = line.substr(close + 1);
    if (!value.empty() && value.back() == '\r') value.pop_back();
    if (value.empty()) continue;
    ProcessSiteInfoKey(line.substr(open + 1, close - open - 1), value, info);
  }
  return true;
}

bool ParseLastError(const std::string& sText, uint8_t* pOp, uint16_t* pSeq, uint32_t* pCode) {
  bool ok = true;
  if (pOp) {
    size_t at = sText.find("Op");
    if (at == std::string::npos || at + 3 > sText.size()) return false;
    *pOp = static_cast<uint8_t>(DecimalAt(sText, at + 3));
    ok = ok && *pOp != 0xFF;
  }
  if (pSeq) {
    size_t at = sText.find("Seq 0x");
    unsigned short v = 0;
    if (at == std::string::npos || std::sscanf(sText.c_str() + at + 6, "%hx", &v) != 1) return false;
    *pSeq = v;
    ok = ok && v != 0xFFFF;
  }
  if (pCode) {
    size_t at = sText.find("(0x");
    unsigned int v = 0;
    if (at == std::string::npos || std::sscanf(sText.c_str() + at + 3, "%x", &v) != 1) return false;
    *pCode = v;
    ok = ok && v != 0xFFFFFFFFu;
  }
  return ok;
}

}  // namespace VrkFtpClient::Ovx

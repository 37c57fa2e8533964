#pragma once

// Readers of the Ovx video servers' replies: the welcome line, SITE INFO and
// SITE LERR. Pure functions over reply text, so they can be fuzzed alone.

#include <cstdint>
#include <string>

namespace VrkFtpClient::Ovx {

// Version from the "(tv) NN" tag: 11 without a tag or for 11, 12 for any other
// number. WARN is set when the number is neither 11 nor 12.
int ReadTrivennaVersionFromWelcomMessage(const std::string& sText, bool* pbWarn = nullptr);

// The block sizes after "B: " (megabytes): "L/M" with a one-digit L gives both,
// anything else one size for all. False when the text has no "B: ".
bool ParseWelcomeBlockSizes(const std::string& sText, uint32_t& nLowRes, uint32_t& nMain, bool& bPair);

// At most eight hexadecimal digits; stops at the first other character.
uint32_t ParseHex32(const char* psz);

struct SiteInfo {
  uint32_t ip1 = 0, ip2 = 0;  // network byte order
  uint32_t serial = 0;
  std::string gbeName1, gbeName2;
  uint32_t gbeVersion = 0, ucver = 0;
};
// One "[KEY]value" pair into INFO; unknown keys are ignored.
void ProcessSiteInfoKey(const std::string& sKey, const std::string& sValue, SiteInfo& info);
// A whole SITE INFO reply; false when it does not begin with "200-[".
bool ParseSiteInfo(const std::string& sText, SiteInfo& info);

// SITE LERR text ("200 Op N Seq 0xSSSS (0xEEEEEEEE)"): reads the values asked
// for (null pointers are skipped); false when one of them is missing or unset
// (all bits set).
bool ParseLastError(const std::string& sText, uint8_t* pOp, uint16_t* pSeq, uint32_t* pCode);

}  // namespace VrkFtpClient::Ovx

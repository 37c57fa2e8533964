/*
 * Applies XML tags to the encoder's settings and derives the output channel count from them. Names
 * match without regard to case, and each tag writes only its own field. A value that cannot be
 * used leaves the field alone or becomes a fixed substitute.
 */
#include "plugins/encoders/enc_aac/AACConfigTags.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace VrkEncoder {

namespace {

// Leading decimal digits with an optional sign; none give 0.
long LeadingNumber(const std::string& v) {
  // strtol sets errno on overflow but does not clear it, so a stale ERANGE would turn a good
  // number into 0.
  errno = 0;
  const long n = std::strtol(v.c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : n;
}

}  // namespace

bool ParseAACTag(const CXMLEncoderConfig::XmlTag& tag, AACTagValues& d) {
  const char* n = tag.name.c_str();
  if (strcasecmp(n, "ARate") == 0) {
    std::istringstream in(tag.value);
    long long rate = 0;
    if (!(in >> rate)) return true;  // no number: the rate stays
    // Rates from 32 to 384 count as kbit/s: 192 gives 192000, while 31 and 400 are kept as
    // written.
    if (rate < 0) rate = 0;
    else if (rate >= 32 && rate <= 384) rate *= 1000;
    d.bitRate = static_cast<std::uint32_t>(std::min<long long>(rate, UINT32_MAX));
  } else if (strcasecmp(n, "AudioBits") == 0) {
    const long bits = LeadingNumber(tag.value);
    if (bits == 16 || bits == 24) d.bitsPerSample = static_cast<std::uint32_t>(bits);
  } else if (strcasecmp(n, "MaxAudiosOut") == 0) {
    d.maxAudiosOut = static_cast<int>(std::clamp<long>(LeadingNumber(tag.value), INT_MIN, INT_MAX));
  } else if (strcasecmp(n, "Stereo") == 0) {
    const long s = LeadingNumber(tag.value);
    // Text without digits reads as 0 and so selects mono; a number such as 5 leaves the choice to
    // MaxAudiosOut.
    d.stereo = s == 0 || s == 1 ? static_cast<int>(s) : -1;
  } else {
    return false;
  }
  return true;
}

int AACOutputChannels(const AACTagValues& d, int channels) {
  int out = std::min(channels, 2);
  if (d.stereo == -1) out = d.maxAudiosOut;
  else if (d.stereo == 0) out = 1;
  else if (d.stereo == 1) out = 2;
  return out;
}

}  // namespace VrkEncoder

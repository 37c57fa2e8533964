/*
 * Turns the text of configuration tags into an MPEG2TagValues and derives the encoder's working
 * values from it. ParseMPEG2Tag changes one field group per tag and leaves the rest, so defaults
 * survive for absent keys. The other functions are pure: they compute GOP length, filter strength,
 * buffer size, output paths, rate index, drop code and samples from their arguments alone.
 */
#include "plugins/encoders/enc_mpeg2/MPEG2ConfigTags.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "toolbox/text/NoCase.h"

namespace VrkEncoder {

namespace {

using VrkTbx::Text::StartsWithNoCase;

// The tag's name begins with the key.
bool TagIs(const std::string& name, const char* key) { return StartsWithNoCase(name, key); }

// Text without a number and a number beyond long both read as 0; errno is cleared first because
// strtol sets it only on failure.
long ReadLong(const std::string& v, int base) {
  errno = 0;
  const long r = std::strtol(v.c_str(), nullptr, base);
  return errno == ERANGE ? 0 : r;
}

// Clamping before the cast keeps a value that fits long but not int at the nearest int limit.
int ReadInt(const std::string& v, int base = 10) {
  return static_cast<int>(std::clamp<long>(ReadLong(v, base), INT32_MIN, INT32_MAX));
}

}  // namespace

bool ParseMPEG2Tag(const CXMLEncoderConfig::XmlTag& tag, MPEG2TagValues& t) {
  const std::string& n = tag.name;
  const std::string& v = tag.value;
  if (TagIs(n, "Half")) {
    if (!v.empty() && v[0] == '1') t.halfResolution = true;
  } else if (TagIs(n, "GopN")) {
    t.gopN = ReadInt(v);
  } else if (TagIs(n, "GopM")) {
    t.gopM = ReadInt(v);
  } else if (TagIs(n, "FType")) {
    // PS2 has to be tested before PS, which is also a prefix of it. Unknown text selects the
    // transport stream.
    t.streamType = StartsWithNoCase(v, "PS2") ? kMpeg2ProgramStream
                   : StartsWithNoCase(v, "PS") ? kMpegProgramStream
                   : StartsWithNoCase(v, "ES") ? kMpegElementaryStreams
                   : StartsWithNoCase(v, "DV") ? kMpegDvdStream
                                           : kMpegTransportStream;
  } else if (TagIs(n, "MuxRate")) {
    t.muxRate = ReadInt(v);
  } else if (TagIs(n, "VType")) {
    // MPEG-2 matches as a prefix, DVD only as the whole value; anything else means MPEG-1.
    t.videoType = StartsWithNoCase(v, "MPEG-2") ? kVTypeMpeg2 : strcasecmp(v.c_str(), "DVD") == 0 ? kVTypeDvd : kVTypeMpeg1;
  } else if (TagIs(n, "SingleChannel")) {
    t.singleChannel = ReadInt(v) != 0;
  } else if (TagIs(n, "VideoFilter")) {
    t.videoFilter = ReadInt(v);
  } else if (TagIs(n, "AutoGOP")) {
    // Clears the three AutoGOP bits first, so a repeated tag replaces the earlier choice and an
    // unlisted value leaves them off. Other feature bits stay. A FeaturesFlags tag overwrites the
    // whole word, so the order of the two tags matters.
    t.featuresFlags &= ~kAutoGopBits;
    switch (ReadInt(v)) {
      case 1: t.featuresFlags |= 0x10; break;
      case 2: t.featuresFlags |= 0x20; break;
      case 3: t.featuresFlags |= 0x800; break;
      default: break;
    }
  } else if (TagIs(n, "FeaturesFlags")) {
    const bool hex = StartsWithNoCase(v, "0x");
    t.featuresFlags = static_cast<unsigned>(std::strtoul(hex ? v.c_str() + 2 : v.c_str(), nullptr, hex ? 16 : 10));
  } else if (TagIs(n, "OnLinePerf")) {
    t.onLinePerf = ReadInt(v);
  } else if (TagIs(n, "VrkWriter")) {
    t.vrkWriter = ReadInt(v) != 0;
  } else if (TagIs(n, "VrkBufferSz")) {
    const bool hex = v.size() > 1 && (v[1] == 'x' || v[1] == 'X');
    const int size = ReadInt(v, hex ? 16 : 10);
    // Zero, negative or unreadable sizes keep the earlier value; at -1 the encoder derives a size
    // from the video rate.
    if (size > 0) t.bufferSize = size;
  } else if (TagIs(n, "AsyncWriter")) {
    t.asyncWriter = ReadInt(v) != 0 ? 1 : 0;
  } else {
    return false;
  }
  return true;
}

int RoundGopLength(int gopN, int gopM) {
  const int m = std::max(gopM, 1);
  const int n = std::max(gopN, 1);
  if (n % m == 0) return n;
  // For 16 and 3 the remainder is 1, giving 16 + 3 - 1 = 18. The sum is formed in long long
  // because it can pass INT_MAX.
  const long long up = static_cast<long long>(n) + m - n % m;
  // Past the int range the largest multiple that fits.
  return up <= INT_MAX ? static_cast<int>(up) : INT_MAX - INT_MAX % m;
}

// The strength falls as the rate rises: 10 below 1.1 Mbit/s, 5 at 1500000 (20 - 15), 1 just under
// 2 Mbit/s, then 0.
int Mpeg1VideoFilter(int videoRate) {
  if (videoRate < 1100000) return 10;
  if (videoRate < 2000000) return 20 - videoRate / 100000;
  return 0;
}

int DefaultOutputBufferSize(int videoRate) {
  // 6000000 bit/s is 750000 bytes, or 11 whole blocks of 64 KiB; one more block makes 786432. A
  // negative rate counts as 0 and gives the minimum.
  const long perSecond = std::max(videoRate, 0) / 8;
  return static_cast<int>(std::clamp<long>(perSecond / 65536 * 65536 + 65536, 65536, 2097152));
}

std::string DescriptionPath(const std::string& target) {
  // A path that already contains the extension is kept, so applying the function twice changes
  // nothing.
  if (target.find(".es.xml") != std::string::npos) return target;
  const std::size_t slash = target.find_last_of("/\\");
  const std::size_t dot = target.rfind('.');
  // Only a dot of the file name starts an extension.
  const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (ext ? target.substr(0, dot) : target) + ".es.xml";
}

std::string StreamFilePath(const std::string& description, const std::string& suffix) {
  // "/m/clip.es.xml" with ".m2v" becomes "/m/clip.m2v"; without the extension the suffix is simply
  // appended.
  const std::size_t at = description.rfind(".es.xml");
  return (at == std::string::npos ? description : description.substr(0, at)) + suffix;
}

std::string DescriptionBaseName(const std::string& description) {
  const std::size_t slash = description.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? description : description.substr(slash + 1);
  const std::size_t at = name.rfind(".es.xml");
  return at == std::string::npos ? name : name.substr(0, at);
}

int AudioRateIndex(long rate) {
  static constexpr long kRates[] = {32000,  48000,  56000,  64000,  80000,  96000, 112000,
                                    128000, 160000, 192000, 224000, 256000, 0,     384000};
  // The index is the table position plus one, so 192000 gives 10. The zero entry is a gap that a
  // rate of 0 must not match.
  for (int i = 0; i < 14; ++i)
    if (kRates[i] != 0 && kRates[i] == rate) return i + 1;
  return 0;
}

int DropCode(std::uint32_t word) {
  // Values up to 255 are a plain channel count. Above that the lowest of the four bits wins, so
  // 0x30000000 gives 4.
  if (word <= 255) return 0;
  if (word & (1u << 28)) return 4;
  if (word & (1u << 29)) return 3;
  if (word & (1u << 30)) return 2;
  if (word & (1u << 31)) return 1;
  return 0;
}

std::int16_t SampleToInt16(float sample) {
  // NaN has no integer value and would pass through the clamp, so it becomes silence.
  if (std::isnan(sample)) return 0;
  const double v = std::trunc(static_cast<double>(sample) * 32768.0);
  // Saturation happens in double, before the cast: 1.0 scales to 32768 and is stored as 32767,
  // while -1.0 fits exactly.
  return static_cast<std::int16_t>(std::clamp(v, -32768.0, 32767.0));
}

}  // namespace VrkEncoder

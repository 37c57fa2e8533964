#include "plugins/encoders/enc_vc1/VC1ConfigTags.h"

#include <cstdlib>

#include "plugins/encoders/enc_mpeg2/CodecEncoderParts.h"

namespace VrkEncoder {

bool ParseVC1Tag(const CXMLEncoderConfig::XmlTag& tag, VC1TagValues& t) {
  const std::string& n = tag.name;
  const std::string& v = tag.value;
  if (ParseWriterTag(tag, t.vrkWriter, t.bufferSize, t.asyncWriter)) {
    // the writer keys
  } else if (NameIs(n, "VPreset")) {
    if (NameIs(v, "VC1_BASELINE")) t.preset = 0;
    else if (NameIs(v, "VC1_MAIN")) t.preset = 2;
    else if (NameIs(v, "VC1_HIGH")) t.preset = 5;
  } else if (NameIs(n, "VProfile")) {
    if (NameIs(v, "VC1_PROFILE_MAIN")) t.profile = 1;
    else if (NameIs(v, "VC1_PROFILE_ADVANCED")) t.profile = 3;
  } else if (NameIs(n, "VLevel")) {
    t.level = std::atoi(v.c_str());
  } else if (NameIs(n, "APreset")) {
    // No audio presets are defined: the key is known and keeps the default.
  } else if (NameIs(n, "Stereo")) {
    t.stereo = std::atoi(v.c_str()) != 0 ? 1 : 0;
  } else if (NameIs(n, "VBR")) {
    if (!v.empty() && v[0] == '0') t.vbr = 0;
    else if (!v.empty() && v[0] == '1') t.vbr = 1;
  } else if (NameIs(n, "OnLinePerf")) {
    t.onLinePerf = std::atoi(v.c_str());
  } else if (NameIs(n, "RealTimeEncode")) {
    t.realTimeEncode = !v.empty() && v[0] == '1';
  } else if (NameIs(n, "AudioBits")) {
    t.audioBits = std::atoi(v.c_str());
  } else if (NameIs(n, "ExternalPath")) {
    t.externalPath = v;
  } else if (NameIs(n, "MetadataSrc")) {
    t.metadataSrc = v;
  } else if (NameIs(n, "AudioOnly")) {
    t.audioOnly = std::atoi(v.c_str()) != 0;
  } else {
    return false;
  }
  return true;
}

int RoundTo1024(int rate) {
  if (rate % 1024 == 0) return rate;
  return static_cast<int>((static_cast<long long>(rate) + 512) / 1024 * 1024);
}

Vc1Aspect Vc1PixelAspect(int width, int height, int aspectCode, std::uint32_t limit) {
  std::uint64_t x = static_cast<std::uint64_t>(height), y = static_cast<std::uint64_t>(width);
  if (aspectCode == 2) x *= 4, y *= 3;
  else if (aspectCode == 3) x *= 16, y *= 9;
  if (x == y) return {1, 1};
  while (x > limit || y > limit) x >>= 1, y >>= 1;
  return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)};
}

int WmaRateIndex(long rate, int defaultIndex) {
  const int index = NearestAudioRateIndex(rate, defaultIndex);
  return index == 0 ? 1 : index;
}

long WmaIndexRate(int index) { return index >= 0 && index < 31 ? kAudioRatesKbps[index] * 1000 : 0; }

}  // namespace VrkEncoder

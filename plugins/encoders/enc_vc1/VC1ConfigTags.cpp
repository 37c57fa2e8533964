#include "plugins/encoders/enc_vc1/VC1ConfigTags.h"

#include <cstdlib>
#include <strings.h>

#include "plugins/encoders/enc_mpeg2/CodecEncoderParts.h"

namespace VrkEncoder {

namespace {

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// WMA rates in kbit/s, entries 1 to 32 (index k stands for entry k + 1).
constexpr long kWmaRates[32] = {0,   6,   7,   8,   10,  12,  14,  16,  20,  24,  28,  32,  40,  48,  56,  64,
                                80,  96,  112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 640, 768, 896, 1024};

long Entry(int i) { return kWmaRates[i - 1]; }

}  // namespace

bool ParseVC1Tag(const CXMLEncoderConfig::XmlTag& tag, VC1TagValues& t) {
  const std::string& n = tag.name;
  const std::string& v = tag.value;
  if (ParseWriterTag(tag, t.vrkWriter, t.bufferSize, t.asyncWriter)) {
    // the writer keys
  } else if (Is(n, "VPreset")) {
    if (Is(v, "VC1_BASELINE")) t.preset = 0;
    else if (Is(v, "VC1_MAIN")) t.preset = 2;
    else if (Is(v, "VC1_HIGH")) t.preset = 5;
  } else if (Is(n, "VProfile")) {
    if (Is(v, "VC1_PROFILE_MAIN")) t.profile = 1;
    else if (Is(v, "VC1_PROFILE_ADVANCED")) t.profile = 3;
  } else if (Is(n, "VLevel")) {
    t.level = std::atoi(v.c_str());
  } else if (Is(n, "APreset")) {
    // No audio presets are defined: the key is known and keeps the default.
  } else if (Is(n, "Stereo")) {
    t.stereo = std::atoi(v.c_str()) != 0 ? 1 : 0;
  } else if (Is(n, "VBR")) {
    if (!v.empty() && v[0] == '0') t.vbr = 0;
    else if (!v.empty() && v[0] == '1') t.vbr = 1;
  } else if (Is(n, "OnLinePerf")) {
    t.onLinePerf = std::atoi(v.c_str());
  } else if (Is(n, "RealTimeEncode")) {
    t.realTimeEncode = !v.empty() && v[0] == '1';
  } else if (Is(n, "AudioBits")) {
    t.audioBits = std::atoi(v.c_str());
  } else if (Is(n, "ExternalPath")) {
    t.externalPath = v;
  } else if (Is(n, "MetadataSrc")) {
    t.metadataSrc = v;
  } else if (Is(n, "AudioOnly")) {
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
  int index = defaultIndex;
  if (rate > 0) {
    for (int i = 1; i < 32; ++i) {
      if (Entry(i) * 1000 <= rate && rate <= Entry(i + 1) * 1000) {
        index = rate >= (Entry(i) + (Entry(i + 1) - Entry(i)) / 2) * 1000 ? i : i - 1;
        break;
      }
    }
  }
  return index == 0 ? 1 : index;
}

long WmaIndexRate(int index) { return index >= 0 && index < 31 ? Entry(index + 1) * 1000 : 0; }

}  // namespace VrkEncoder

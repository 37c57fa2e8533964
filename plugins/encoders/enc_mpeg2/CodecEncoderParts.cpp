/*
 * Stateless helpers for encoder configuration and audio input: they turn a video system into a
 * frame rate, a writer tag into settings and planar float audio into 16-bit samples. Results go
 * back through the return value or the caller's references, so nothing is kept between calls.
 */
#include "plugins/encoders/enc_mpeg2/CodecEncoderParts.h"

#include <cstdlib>

#include "plugins/encoders/enc_mpeg2/MPEG2ConfigTags.h"
#include <strings.h>

namespace VrkEncoder {

// Rates stay exact fractions so that tick arithmetic needs no rounding: 27000000 * 1001 / 30000 is
// exactly 900900.
FrameRate FrameRateOfSystem(int system) {
  switch (system) {
    case 1: return {24000, 1001};
    case 2: return {24, 1};
    case 4:
    case 5: return {30000, 1001};
    case 6: return {50, 1};
    case 7:
    case 8: return {60000, 1001};
    default: return {25, 1};
  }
}

bool ParseWriterTag(const CXMLEncoderConfig::XmlTag& tag, bool& vrkWriter, int& bufferSize, int& asyncWriter) {
  const std::string& n = tag.name;
  const std::string& v = tag.value;
  if (strcasecmp(n.c_str(), "VrkWriter") == 0) {
    const long w = std::strtol(v.c_str(), nullptr, 10);
    // A number other than 0 or 1 leaves the setting as it was; text without digits reads as 0 and
    // switches it off.
    if (w == 0) vrkWriter = false;
    else if (w == 1) vrkWriter = true;
  } else if (strcasecmp(n.c_str(), "VrkBufferSz") == 0) {
    const bool hex = v.size() > 1 && (v[1] == 'x' || v[1] == 'X');
    const long size = std::strtol(v.c_str(), nullptr, hex ? 16 : 10);
    // A size of zero, below zero or beyond int keeps the caller's value.
    if (size > 0 && size <= 0x7FFFFFFF) bufferSize = static_cast<int>(size);
  } else if (strcasecmp(n.c_str(), "AsyncWriter") == 0) {
    asyncWriter = std::atoi(v.c_str()) != 0 ? 1 : 0;
  } else {
    return false;
  }
  return true;
}

void InterleaveInt16(float* const* channels, int have, int first, int count, int samples, std::vector<std::int16_t>& out) {
  const auto need = static_cast<std::size_t>(samples) * static_cast<std::size_t>(count);
  // The buffer never shrinks, so its size may exceed this call's data; callers must count samples
  // * count themselves.
  if (out.size() < need) out.resize(need);
  for (int c = 0; c < count; ++c) {
    const float* p = first + c < have && channels ? channels[first + c] : nullptr;
    for (int k = 0; k < samples; ++k)
      out[static_cast<std::size_t>(k * count + c)] = p ? SampleToInt16(p[k]) : std::int16_t{0};
  }
}

bool NameIs(const std::string& name, const char* want) { return strcasecmp(name.c_str(), want) == 0; }

int NearestAudioRateIndex(long rate, int fallback) {
  if (rate <= 0) return fallback;
  for (int i = 1; i < 32; ++i) {
    const long low = kAudioRatesKbps[i - 1];
    const long high = kAudioRatesKbps[i];
    // 200000 lies between 192 and 224 with the midpoint at 208000, so it yields index 21; 208000
    // itself yields 22.
    if (low * 1000 <= rate && rate <= high * 1000) return rate >= (low + (high - low) / 2) * 1000 ? i : i - 1;
  }
  return fallback;
}

}  // namespace VrkEncoder

/*
 * Reads the MP4 encoder's own configuration tags into MP4TagValues and answers small lookups for
 * presets, audio rates and pixel shape. The functions keep no state; a tag changes only the fields
 * it stands for, so earlier values remain where a tag is absent.
 */
#include "plugins/encoders/enc_mp4/MP4ConfigTags.h"

#include <cstdlib>

#include "plugins/encoders/enc_mpeg2/CodecEncoderParts.h"

namespace VrkEncoder {

int Mp4VideoPresetCode(const std::string& name) {
  static constexpr struct {
    const char* name;
    int code;
  } kPresets[] = {{"MPEG4_SP_L0", 0},   {"MPEG4_SP_L0b", 19},  {"MPEG4_SP_L1", 1},   {"MPEG4_SP_L2", 2},
                  {"MPEG4_SP_L3", 3},   {"MPEG4_SP_L4a", 20},  {"MPEG4_SP_L5", 21},  {"MPEG4_ASP_L0", 4},
                  {"MPEG4_ASP_L1", 5},  {"MPEG4_ASP_L2", 6},   {"MPEG4_ASP_L3", 7},  {"MPEG4_ASP_L4", 8},
                  {"MPEG4_ASP_L5", 9},  {"MPEG4_QCIF", 10},    {"MPEG4_CIF", 11},    {"MPEG4_halfD1", 12},
                  {"MPEG4_D1", 13},     {"MPEG4_720p", 14},    {"MPEG4_IPOD", 15},   {"MPEG4_IPOD_640x480", 17},
                  {"MPEG4_PSP", 16},    {"MPEG4_1080p", 18}};
  for (const auto& p : kPresets)
    if (NameIs(name, p.name)) return p.code;
  return -1;
}

bool ParseMP4Tag(const CXMLEncoderConfig::XmlTag& tag, MP4TagValues& t) {
  const std::string& n = tag.name;
  const std::string& v = tag.value;
  if (ParseWriterTag(tag, t.vrkWriter, t.bufferSize, t.asyncWriter)) {
    // the writer keys
  } else if (NameIs(n, "VType")) {
    // accepted and ignored
  } else if (NameIs(n, "FType")) {
    // Container and compatibility are set as a pair, so a later FType leaves nothing of an earlier
    // one. An unknown value changes neither.
    if (NameIs(v, "MP4")) t.container = 0, t.compatibility = 0;
    else if (NameIs(v, "MP4_COMP_QT")) t.container = 0, t.compatibility = 4;
    else if (NameIs(v, "MP4_COMP_FLASH")) t.container = 0, t.compatibility = 6;
    else if (NameIs(v, "3GP")) t.container = 1, t.compatibility = 0;
  } else if (NameIs(n, "MoovFirst")) {
    t.moovFirst = !v.empty() && v[0] == '1';
  } else if (NameIs(n, "VPreset")) {
    // An unknown preset gives -1 and keeps the code set before.
    if (const int code = Mp4VideoPresetCode(v); code >= 0) t.videoPreset = code;
  } else if (NameIs(n, "VBR")) {
    if (!v.empty() && v[0] == '0') t.vbr = 0;
    else if (!v.empty() && v[0] == '1') t.vbr = 1;
  } else if (NameIs(n, "OnLinePerf")) {
    t.onLinePerf = std::atoi(v.c_str());
  } else {
    // False means the name is unknown here; a known name with an unusable value still returns
    // true.
    return false;
  }
  return true;
}

int AacRateIndex(long rate, int presetIndex) {
  const int index = NearestAudioRateIndex(rate, presetIndex);
  // Index 0 is never passed on; 6 takes its place.
  return index == 0 ? 6 : index;
}

// The bounds guard the table read; an index outside 0..31 gives 0.
long AacIndexRate(int index) { return index >= 0 && index < 32 ? kAudioRatesKbps[index] * 1000 : 0; }

PixelAspect Mp4PixelAspect(int width, int videoSystem, bool wide) {
  if (width > 720) return {1, 1};
  // 704 pixels at 12:11 appear as wide as 768 square ones, and at 16:11 as wide as 1024.
  if (videoSystem == 3) return wide ? PixelAspect{16, 11} : PixelAspect{12, 11};
  return wide ? PixelAspect{40, 33} : PixelAspect{10, 11};
}

}  // namespace VrkEncoder

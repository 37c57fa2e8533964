/*
 * Turns the PCM encoder's tags into values: names are matched without regard to case, and a tag
 * that is not recognised leaves the values alone.
 */
#include "plugins/encoders/enc_pcm/PCMConfigTags.h"

#include <strings.h>

namespace VrkEncoder {

// Only the first letters count: "RawPCM16" and "RawPC" both give kPCMRaw, while "Raw" is too short
// and keeps the type passed in.
int ParsePCMOutputType(const std::string& value, int type) {
  struct Entry {
    const char* text;
    std::size_t compared;
    int code;
  };
  static constexpr Entry kTypes[] = {{"float", 5, kPCMFloat},    {"short", 5, kPCMShort}, {"wave", 4, kPCMWave},
                                     {"bwave", 5, kPCMBroadcastWave}, {"RawPCM", 5, kPCMRaw}, {"MXFOPAtomAvid", 5, kPCMOPAtom}};
  for (const Entry& e : kTypes)
    if (value.size() >= e.compared && strncasecmp(value.c_str(), e.text, e.compared) == 0) return e.code;
  return type;
}

bool ParsePCMTag(const CXMLEncoderConfig::XmlTag& tag, PCMTagValues& values) {
  const std::string& n = tag.name;
  if (strcasecmp(n.c_str(), "FType") == 0) {
    // An unknown type still counts as a handled tag.
    values.outputType = ParsePCMOutputType(tag.value, values.outputType);
  } else if (n.size() >= 11 && strncasecmp(n.c_str(), "ChannelsMap", 11) == 0) {
    values.channelsMap = tag.value;
  } else if (strcasecmp(n.c_str(), "AudioBits") == 0) {
    values.audioBits = tag.GetInt();
  } else {
    return false;
  }
  return true;
}

}  // namespace VrkEncoder

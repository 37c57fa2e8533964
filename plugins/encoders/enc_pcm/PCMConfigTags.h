#pragma once

// The PCM encoder's own configuration tags, apart from the encoder so that
// the configuration walk can be exercised alone.

#include <string>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

// Output types of "FType".
enum PCMOutputType : int {
  kPCMFloat = 0,
  kPCMShort = 1,
  kPCMWave = 2,
  kPCMBroadcastWave = 3,
  kPCMOPAtom = 10,
  kPCMRaw = 104,
};

struct PCMTagValues {
  int outputType = kPCMWave;
  std::string channelsMap;
  int audioBits = 24;  // kept across configurations without "AudioBits"
};

// The type an "FType" value names; TYPE unchanged for any other value.
int ParsePCMOutputType(const std::string& value, int type);
// Applies one of the PCM tags; false when the name is none of them.
bool ParsePCMTag(const CXMLEncoderConfig::XmlTag& tag, PCMTagValues& values);

}  // namespace VrkEncoder

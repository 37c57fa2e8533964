#pragma once

// The AAC encoder's own configuration tags, apart from the encoder so that
// the configuration walk can be exercised alone. None is reset by a new
// configuration.

#include <cstdint>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

struct AACTagValues {
  std::uint32_t bitRate = 128000;
  std::uint32_t bitsPerSample = 24;
  int maxAudiosOut = 2;
  int stereo = 1;  // 1 stereo, 0 mono, -1: MaxAudiosOut decides
};

// Applies one of the AAC tags; false when the name is none of them.
bool ParseAACTag(const CXMLEncoderConfig::XmlTag& tag, AACTagValues& values);
// Output channels for a first frame of CHANNELS channels.
int AACOutputChannels(const AACTagValues& values, int channels);

}  // namespace VrkEncoder

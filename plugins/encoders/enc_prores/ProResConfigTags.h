#pragma once

// The ProRes encoder's own configuration tags, apart from the encoder so that
// the configuration walk can be exercised alone.

#include <cstdint>
#include <string>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

// Target types of "FType".
enum ProResTarget : int { kProResQTRef = 0, kProResQT = 1, kProResVrkMxf = 2 };
// ProRes types of "VType".
enum ProResType : int { kProResProxy = 0, kProResLT = 1, kProRes422 = 2, kProResHQ = 3 };

struct ProResTagValues {
  int target = kProResVrkMxf;
  int type = kProRes422;
  int audioBits = 24;
  bool externalRef = false;
  bool blocks8MB = false;
  bool asyncWriter = false;
  bool asyncWriterSet = false;
  std::string externalPath;  // kept across configurations
};

// Applies one of the ProRes tags; false when the name is none of them.
bool ParseProResTag(const CXMLEncoderConfig::XmlTag& tag, ProResTagValues& values);
// The codec FourCC of a ProRes type ('apco', 'apcs', 'apcn', 'apch'); 0 for others.
std::uint32_t ProResFourCC(int type);
// True for a server clip: "ftp://" and a last extension of exactly ".CLP".
bool IsServerClipTarget(const std::string& target);
// Whole frames a second of a video system (unknown systems as 25).
int ProResFramesPerSecond(int videoSystem);

}  // namespace VrkEncoder

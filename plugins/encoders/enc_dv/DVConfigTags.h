#pragma once

// The configuration tags of the DV encoder, after the common ones.

#include <string>

#include "vrktranscoder/encoder/XMLEncoderConfig.h"

namespace VrkEncoder {

// File-type codes of FType.
enum DVFileType : int {
  kDVRaw = 0,
  kDVQuickTime = 1,
  kDVAvi = 2,
  kDVMxf = 3,
  kDVP2 = 4,
  kDVQuickTimeRef = 5,
  kDVVrk = 7,
  kDVOPAtom = 8,
  kDVMxfOP1a = 9,
  kDVXDCam = 10,
};

int ParseDVFileType(const std::string& value);
int ParseDVKind(const std::string& value);

struct DVTagValues {
  int kind = 0;
  int fileType = kDVRaw;
  int audioBits = 24;
  bool p2Output = true;
  std::string mxfSamplesPath;
  int grabOffset = -1;
  bool externalRef = false;
  std::string externalPath;
  bool asyncWriter = false;
};

// Applies one DV tag (names compared over the tag's own length); false when
// the name is none of them.
bool ParseDVTag(const CXMLEncoderConfig::XmlTag& tag, DVTagValues& values);

}  // namespace VrkEncoder

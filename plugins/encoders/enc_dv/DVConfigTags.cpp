/*
 * Turns the text of DV configuration tags into codes and settings for the encoder. ParseDVTag
 * matches a tag's name, converts its value, through the two value parsers for FType and VType, and
 * stores it in the DVTagValues it is given, leaving the other fields as they were.
 */
#include "plugins/encoders/enc_dv/DVConfigTags.h"

#include <strings.h>

#include "toolbox/text/NoCase.h"

namespace VrkEncoder {

using VrkTbx::Text::AbbreviatesNoCase;
using VrkTbx::Text::StartsWithNoCase;

// Longer prefixes are tested before shorter ones: "QTRef" also starts with "QT", and "MXFOP1a"
// with "MXF", so swapping them would hide the special types. Unknown or empty text gives kDVRaw.
int ParseDVFileType(const std::string& v) {
  if (StartsWithNoCase(v, "QTRef")) return kDVQuickTimeRef;
  if (StartsWithNoCase(v, "QT") || StartsWithNoCase(v, "MOV")) return kDVQuickTime;
  if (StartsWithNoCase(v, "AVI")) return kDVAvi;
  if (StartsWithNoCase(v, "P2")) return kDVP2;
  if (StartsWithNoCase(v, "Vrk")) return kDVVrk;
  if (StartsWithNoCase(v, "OPAtom") || StartsWithNoCase(v, "MXFOPAtomAvid")) return kDVOPAtom;
  if (StartsWithNoCase(v, "MXFOP1a")) return kDVMxfOP1a;
  if (StartsWithNoCase(v, "XDCam")) return kDVXDCam;
  if (StartsWithNoCase(v, "MXF")) return kDVMxf;
  return kDVRaw;
}

// Compares whole strings, so "DVCPro50" never matches "DVCPro"; any other text gives 0.
int ParseDVKind(const std::string& v) {
  if (strcasecmp(v.c_str(), "DVCProHD") == 0) return 3;
  if (strcasecmp(v.c_str(), "DVCPro50") == 0) return 2;
  if (strcasecmp(v.c_str(), "DVCPro") == 0 || strcasecmp(v.c_str(), "DVCPro25") == 0) return 1;
  return 0;
}

bool ParseDVTag(const CXMLEncoderConfig::XmlTag& tag, DVTagValues& d) {
  const std::string& n = tag.name;
  // The first match wins for a shortened name: "External" sets externalRef, not externalPath.
  if (AbbreviatesNoCase(n, "VType")) d.kind = ParseDVKind(tag.value);
  else if (AbbreviatesNoCase(n, "FType")) d.fileType = ParseDVFileType(tag.value);
  else if (AbbreviatesNoCase(n, "AudioBits")) d.audioBits = tag.GetInt();
  else if (AbbreviatesNoCase(n, "P2Output")) d.p2Output = tag.GetInt() == 1;
  else if (AbbreviatesNoCase(n, "MXFSamplesPath")) d.mxfSamplesPath = tag.value.substr(0, 259);
  else if (AbbreviatesNoCase(n, "GrabOffset")) d.grabOffset = tag.GetInt();
  else if (AbbreviatesNoCase(n, "ExternalRef")) d.externalRef = tag.GetFlag();
  else if (AbbreviatesNoCase(n, "ExternalPath")) d.externalPath = tag.value;
  else if (AbbreviatesNoCase(n, "AsyncWriter")) d.asyncWriter = tag.GetFlag();
  else return false;
  return true;
}

}  // namespace VrkEncoder

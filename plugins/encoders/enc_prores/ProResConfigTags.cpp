/*
 * Turns ProRes configuration tags into ProResTagValues and translates the resulting codes into a
 * codec FourCC, a target kind and a frame rate. ParseProResTag is called once per tag and changes
 * just the fields that tag concerns, so defaults or earlier tags supply the rest. The remaining
 * functions are pure lookups that keep no state.
 */
#include "plugins/encoders/enc_prores/ProResConfigTags.h"

#include <cstring>
#include <strings.h>

namespace VrkEncoder {

namespace {

// The tag name matches KEY when it begins with it, without regard to case.
bool Key(const std::string& name, const char* key) {
  const std::size_t n = std::strlen(key);
  return name.size() >= n && strncasecmp(name.c_str(), key, n) == 0;
}

bool Is(const std::string& v, const char* want) { return strcasecmp(v.c_str(), want) == 0; }

// Booleans are read as integers: "1" is on, a word reads as 0.
bool Flag(const CXMLEncoderConfig::XmlTag& tag) { return tag.GetInt() != 0; }

}  // namespace

// Values are compared whole. An unknown FType or VType value leaves the earlier setting in place
// and still returns true, because the result speaks for the tag's name alone.
bool ParseProResTag(const CXMLEncoderConfig::XmlTag& tag, ProResTagValues& d) {
  const std::string& n = tag.name;
  const std::string& v = tag.value;
  if (Key(n, "FType")) {
    if (Is(v, "QTRef")) d.target = kProResQTRef;
    else if (Is(v, "QT") || Is(v, "MOV")) d.target = kProResQT;
    else if (Is(v, "Vrk")) d.target = kProResVrkMxf;
    else if (Is(v, "Vrk8")) d.target = kProResVrkMxf, d.blocks8MB = true;
  } else if (Key(n, "VType")) {
    if (Is(v, "PRORES_422PROXY")) d.type = kProResProxy;
    else if (Is(v, "PRORES_422LT")) d.type = kProResLT;
    else if (Is(v, "PRORES_422")) d.type = kProRes422;
    else if (Is(v, "PRORES_422HQ")) d.type = kProResHQ;
  } else if (Key(n, "AsyncWriter")) {
    d.asyncWriter = Flag(tag);
    d.asyncWriterSet = true;
  } else if (Key(n, "AudioBits")) {
    d.audioBits = tag.GetInt();
  } else if (Key(n, "ExternalRef")) {
    d.externalRef = Flag(tag);
  } else if (Key(n, "ExternalPath")) {
    d.externalPath = v;
  } else if (Key(n, "BlockSize8MB")) {
    // Vrk8 sets this same flag, so when both tags occur the later one decides.
    d.blocks8MB = Flag(tag);
  } else {
    return false;
  }
  return true;
}

// The first letter lands in the top byte: "apcn" becomes 0x6170636E.
std::uint32_t ProResFourCC(int type) {
  const auto cc = [](const char* s) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 | static_cast<unsigned char>(s[3]);
  };
  switch (type) {
    case kProResProxy: return cc("apco");
    case kProResLT: return cc("apcs");
    case kProRes422: return cc("apcn");
    case kProResHQ: return cc("apch");
    default: return 0;
  }
}

bool IsServerClipTarget(const std::string& target) {
  if (target.rfind("ftp://", 0) != 0) return false;
  // Searching from the end means "a.v2.CLP" passes this test while "a.CLP.tmp" and "a.clp" do not.
  const std::size_t dot = target.rfind('.');
  return dot != std::string::npos && target.compare(dot, std::string::npos, ".CLP") == 0;
}

int ProResFramesPerSecond(int videoSystem) {
  switch (videoSystem) {
    case 1:
    case 2: return 24;
    case 4:
    case 5: return 30;
    case 6: return 50;
    case 7:
    case 8: return 60;
    default: return 25;
  }
}

}  // namespace VrkEncoder

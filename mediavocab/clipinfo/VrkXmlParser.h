#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolbox/xmlpp/xmlpp.h"

class VrkMXFInfoEx;

// Pieces of a clip metadata document read into a clip information record.
class CVrkXmlParser {
 public:
  // The media range and time-of-day offset, reconciled with media limits the
  // record already holds.
  static void ParseBoundaries(VrkMXFInfoEx& info, xmlpp::Document& doc);
  // Per-channel audio codecs: at most 16 channels are read.
  static void ParseAudioCodecs(xmlpp::Document& doc, VrkMXFInfoEx& info);
  // The clip element's values into the record's current clip.
  static void ParseClip(xmlpp::Node& clipNode, VrkMXFInfoEx& info);
  // Pairs of hexadecimal digits up to the first that is not one; bytes written.
  static int HexToBytes(const std::string& sHex, uint8_t* pOut, std::size_t nCapacity);
};

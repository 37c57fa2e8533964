#pragma once

#include <cstdint>
#include <string>

#include "toolbox/xmlpp/xmlpp.h"

class VrkMXFInfoEx;

// One record of an Ovx server's clip table ("DADEVIVAVOD").
struct CClip {
  bool bVersion = false;  // extended form: the root carries a "Version"
  uint32_t offsetTc = 0, in = 0, out = 0, shortIn = 0, shortOut = 0, refOffset = 0, audioMode = 0;
  uint16_t status = 0, essenceStatus = 0;
  uint8_t fillAndKeyType = 0;
  std::string fillAndKey;
  uint32_t essenceId = 0, videoFormat = 0, compressionType = 0, compressionRate = 0, compressionInfo = 0;
  uint8_t aspectRatio = 0;
  uint32_t videoChannels = 1, clipNumber = 0;
  uint8_t camera = 'A', cameraPref = 1;
  uint16_t quality = 0;
  int32_t seq = -1;
  uint16_t unicodeFlags = 0;
  std::string clipId, materialId, clipName, varId;
  uint32_t varIdSize = 0;
  std::string keywords[5];
  std::string clipNameSource, clipIdSource;
  uint32_t currentPrimaryTc = 0, sourcePrimaryTc = 0;
  std::string tcTodCurrent, tcTodSource, tcUsrCurrent, tcUsrSource;
};

class CClipParser {
 public:
  // Throws std::runtime_error("NOT a valid CClip !") without "//DADEVIVAVOD".
  static CClip Parse(xmlpp::Document& doc);
  // The range, points, timecodes, picture, codec, texts and audio of the
  // record into the clip information (its first clip made when missing).
  static void FillMxfInfo(const CClip& clip, VrkMXFInfoEx& info);
};

// The status words and identity of a clip table record into the clip
// information: growing state, link layout, encoding depth, ids and texts.
class CClipConverter {
 public:
  static void ConvertTv12CClipStatusInfo(VrkMXFInfoEx& info, const CClip& clip);
  static void ConvertLegacyCClipStatusInfo(VrkMXFInfoEx& info, const CClip& clip);
  static void ConvertCClipIdentity(VrkMXFInfoEx& info, const CClip& clip);
  // Status class of a STATUS word: 1 for bit 0x80 without 0x100, 2 for 0x100
  // without 0x80, else 0.
  static int32_t StatusClass(uint16_t nStatus);
};

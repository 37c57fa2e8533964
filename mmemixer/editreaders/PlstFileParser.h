#pragma once

#include <cstdint>
#include <string>

#include "mmemixer/editreaders/EditHandler.h"
#include "mmemixer/editreaders/EditParser.h"

// Reads a playlist text file ("VRK_PLAYLISTMIXER" and a version 1 to 13) and
// turns every item line into its handler call, in file order. A file that
// cannot be opened, has another header or no known version makes no call.
class CPlstFileParser : public IEditParser {
 public:
  explicit CPlstFileParser(IEditHandler* pHandler) : handler(pHandler) {}
  void Parse(const char* pszPath) override;

  IEditHandler* handler;
  // The video system the last SYSTEM line set (3 when none).
  int videoSystem = 3;
  // Output channels the channel-matrix clip effects use; -1 until a reader ran.
  int outputMask = -1;
};

// The bits of the output channels a channel-matrix configuration connects to;
// 0 for a text that is not XML.
uint32_t ParseChanMatrixConfig(const std::string& xml);

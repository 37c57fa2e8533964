#pragma once

// The element records the handlers hand out with each frame and each audio
// hand-out, as the block writers read them.

#include <cstdint>

struct BlockVideoInfo {
  int32_t nFormat = 0;      // video codec code of the file information
  int32_t nSize = 0;        // bytes of the element's compressed data
  int32_t nWidth = 0;
  int32_t nHeight = 0;
  int32_t nFieldCount = 0;  // 2, or 1 for 720-line progressive material
  int32_t nReserved = 0;
};

struct BlockAudioInfo {
  int32_t nChannelFormats[16] = {};
  int32_t nSize = 0;          // bytes of one field for all channel slots
  int32_t nChannelSlots = 0;  // 4, 8 or 16
  int32_t nReserved = 0;
};

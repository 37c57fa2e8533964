#pragma once

// The DNxHD (VC-3) decoding engine: frame facts from the big-endian VC-3
// frame header and frames or single fields decoded into 4:2:2 layouts.
// Frames and output buffers are 16-byte aligned; a frame holds the whole
// coded frame its compression ID names.

#include <cstdint>

struct DNxHDEngine;
using DNxHDEngineHandle = DNxHDEngine*;

// Eight 32-bit values.
struct DNxHDFrameInfo {
  uint32_t frameSize = 0;       // bytes of the coded frame
  uint32_t linesPerField = 0;   // active lines of one field (of the frame when progressive)
  uint32_t samplesPerLine = 0;  // picture width
  uint32_t bitDepth = 0;        // 8 or 10
  uint32_t interlaced = 0;      // 1 when the frame holds two fields
  uint32_t compressionId = 0;
  uint32_t frameLines = 0;      // lines of the whole picture
  uint32_t reserved = 0;
};

enum : int {
  kDNxHDOk = 0,
  kDNxHDUnknownFourCC = -14,
  kDNxHDUnknownCompressionId = -13,
  kDNxHDBadHeaderPrefix = -10,
  kDNxHDBadHeaderGeometry = -11,
  kDNxHDNullOrUnaligned = -200,
  kDNxHDAllocationFailed = -201,
  kDNxHDUndecodable = -202,
  kDNxHDBadDecodeType = -203,
  kDNxHDNoSse2 = -204,
};

// Bytes a VC-3 frame header takes.
inline constexpr uint32_t kDNxHDHeaderSize = 0x280;

DNxHDEngineHandle DNxHDEngine_Create();
// decodeType: 3 the whole frame, 1 the first field, 2 the second (half height).
// fourCC: 'YUY2', 'UYVY', 'YYUV', or the fields one after the other 'YU2F', 'YY2F'.
int DNxHDEngine_DecodeFrame(DNxHDEngineHandle engine, const uint8_t* frame, uint8_t* out, uint32_t fourCC,
                            int decodeType);
void DNxHDEngine_Free(DNxHDEngineHandle engine);
// Reads the kDNxHDHeaderSize header bytes of frame.
int DNxHDEngine_GetFrameInfo(DNxHDEngineHandle engine, const uint8_t* frame, DNxHDFrameInfo* info);

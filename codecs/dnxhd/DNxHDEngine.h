#pragma once

// The DNxHD (VC-3) decoding engine: frame facts from the VC-3 frame header
// and frames or single fields decoded into 8-bit 4:2:2 layouts, each coding
// unit's macroblock rows spread over the handle's worker threads. Frames and
// output buffers are 16-byte aligned.

#include <cstddef>
#include <cstdint>
#include <functional>

struct DNxHDEngine;
using DNxHDEngineHandle = DNxHDEngine*;

// Eight 32-bit values, in this order.
struct DNxHDFrameInfo {
  int32_t interlaceFlags = 0;  // header byte 5 & 3; bit 1: two coding units, one per field
  int32_t activeLines = 0;     // lines of one coding unit
  int32_t samplesPerLine = 0;
  int32_t bitDepthCode = 0;    // header byte 33 bits 7..5 (1 = 8 bits, 2 = 10 bits)
  int32_t flagByte34Bit2 = 0;
  int32_t compressionId = 0;
  int32_t flagByte44Bit7 = 0;
  int32_t codingUnitSize = 0;  // bytes of one coding unit
};

enum : int {
  kDNxHDOk = 0,
  kDNxHDUnknownCompressionId = -13,
  kDNxHDUnknownFourCC = -14,
  kDNxHDBadHeaderPrefix = -101,
  kDNxHDBadHeaderVersion = -102,
  kDNxHDBadHeaderGeometry = -106,
  kDNxHDTimedOut = -111,
  kDNxHDRowFailed = -112,
  kDNxHDNullOrUnaligned = -200,
  kDNxHDAllocationFailed = -201,
  kDNxHDBadDecodeType = -203,
  kDNxHDNoSse2 = -204,
};

// Bytes a VC-3 coding-unit header takes.
inline constexpr uint32_t kDNxHDHeaderSize = 0x280;

DNxHDEngineHandle DNxHDEngine_Create();
void DNxHDEngine_Free(DNxHDEngineHandle engine);
// Reads the kDNxHDHeaderSize header bytes of frame.
int DNxHDEngine_GetFrameInfo(DNxHDEngineHandle engine, const uint8_t* frame, DNxHDFrameInfo* info);
// decodeType (low 16 bits): 3 the whole frame, 1 the first field, 2 the second
// (field IDs only). fourCC: 'YUY2', 'UYVY', 'YU2F', 'YYUV', 'YY2F'.
// frameBytes and outputBytes are what the caller holds: -200 when the frame is
// shorter than the coding units the type reads or the output than the layout
// writes (DNxHDEngine_OutputBytes).
int DNxHDEngine_DecodeFrameSized(DNxHDEngineHandle engine, const uint8_t* frame, size_t frameBytes, uint8_t* output,
                                 size_t outputBytes, uint32_t fourCC, uint32_t decodeType);
// The same with the sizes the header implies.
int DNxHDEngine_DecodeFrame(DNxHDEngineHandle engine, const uint8_t* frame, uint8_t* output, uint32_t fourCC,
                            uint32_t decodeType);
// Bytes DNxHDEngine_DecodeFrameSized writes at most for a compression ID, layout and type; 0 when not decodable.
size_t DNxHDEngine_OutputBytes(uint32_t compressionId, uint32_t fourCC, uint32_t decodeType);
// Encodes one 8-bit planar 4:2:2 picture ('YYUV'; 'YY2F' for the field types 5
// and 6) into a VC-3 frame; type 2, 3, 5, 6, 8, 9 = ID 1237, 1238, 1242, 1243,
// 1251, 1252. frameBytes gets the frame's size. 0, or -113 when the frame stays
// over its bit target (it is complete all the same); -201 when no encoder can be made.
int DNxHDEngine_EncodeFrame(DNxHDEngineHandle engine, uint8_t* output, const uint8_t* input, uint32_t fourCC,
                            uint32_t type, uint32_t* frameBytes);
// Sets both parts of a handle to empty and returns it.
DNxHDEngineHandle DNxHDEngine_Clear(DNxHDEngineHandle engine);
// Destroys the parts like DNxHDEngine_Free and empties them; the handle stays usable.
void DNxHDEngine_DestroyParts(DNxHDEngineHandle engine);

// Processor facts the engine works from (kernel choice and worker count).
struct DNxHDProcessorFacts {
  bool affinityKnown = false;  // the process and system affinity masks could be read
  uint64_t systemMask = 0;
  uint32_t edx = 0, ecx = 0, ebx = 0;  // CPUID leaf 1
};
DNxHDProcessorFacts DNxHDReadProcessorFacts();

// Test seams, read when a frame decoder is made; null restores the defaults.
struct DNxHDEngineSeams {
  std::function<DNxHDProcessorFacts()> facts;  // empty: the real processor
  std::function<uint32_t()> doneWaitMs;        // wait for a coding unit's workers; empty: 10000 ms
  std::function<void(int worker, int row)> beforeRow;  // worker = worker count: the caller's thread
  std::function<void()> onWorkersStarted;      // each time the pool is (re)started
};
void DNxHDEngine_SetSeams(const DNxHDEngineSeams* seams);
// Worker count of a handle's frame decoder (0 before one exists).
int DNxHDEngine_WorkerCount(DNxHDEngineHandle engine);

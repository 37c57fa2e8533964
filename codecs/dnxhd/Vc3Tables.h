#pragma once

// The engine's compression table: geometry, sizes and the variable-length-code
// lookup words of the nine compression IDs, built once from the codebooks.

#include <cstdint>

namespace qvn::dnxhd {

struct DNxHDCompressionEntry {
  int32_t compressionId;
  int32_t kernelIndex;
  int32_t width, lines, bitDepth, codingUnitSize;
  int32_t progressive;
  uint8_t dcTable[128];     // low 4 bits code length, high 4 bits difference size
  uint16_t acTable[2048];   // levels 1..3 at 0, 256, 512; run words at 1024
  int32_t firstLevelMax, secondLevelMax, dcBits;
  uint8_t lumaWeights[64];  // raster order
  uint8_t chromaWeights[64];
  bool valid;               // the codebooks formed complete prefix codes
};

inline constexpr int kDNxHDEntryCount = 9;

// Entries in table order (index = kernelIndex).
const DNxHDCompressionEntry* DNxHDCompressionTable();
// The entry with that ID, or null.
const DNxHDCompressionEntry* DNxHDCompressionTable_Find(uint32_t compressionId);

// The variable-length codes an encoder writes for one compression ID: the same
// codes the decoder's lookup words resolve.
struct DNxHDCode {
  uint32_t code;
  uint8_t length;  // 0: no such code
};
struct DNxHDEncoderCodes {
  // [run follows ? 2 : 0 | extension ? 1 : 0][level index 1..64]; level[0][0] is the end of block.
  DNxHDCode level[4][65];
  DNxHDCode run[63];  // runs 1..62
  DNxHDCode dc[14];   // difference sizes
  int dcSizes;
};
// False for an unknown ID or codebooks that do not form complete prefix codes.
bool DNxHDBuildEncoderCodes(uint32_t compressionId, DNxHDEncoderCodes& out);

// Classic 8x8 zig-zag: scan position to raster index.
inline constexpr uint8_t kDNxHDZigzag[64] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

}  // namespace qvn::dnxhd

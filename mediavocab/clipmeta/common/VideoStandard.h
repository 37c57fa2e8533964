#pragma once

#include <cstdint>

// The video standard is numbered four ways in the maker's files:
//  - clip info (VrkMXFInfo) and the block writer's configuration:
//      1 SD 525, 2 SD 625, 3 HD 720, 4 HD 1080, 5 proxy, 6 UHD 2160;
//  - the BAVD descriptor header (and a decoded TBL2K table):
//      1 SD 525, 2 SD 625, 3 HD 720, 4 HD 1080, 5 UHD 2160, 0 none;
//  - the format word (bits 28-31) and the TBL2K table byte 8 (high nibble):
//      the clip-info number minus one (0 SD 525 ... 3 HD 1080, 5 UHD 2160).
// Every conversion between them goes through this header.
namespace mxfmeta {

enum InfoVideoStandard : int {
  INFO_STD_SD_525 = 1,
  INFO_STD_SD_625 = 2,
  INFO_STD_HD_720 = 3,
  INFO_STD_HD_1080 = 4,
  INFO_STD_PROXY = 5,
  INFO_STD_UHD_2160 = 6,
};

enum BlockVideoStandard : int {
  BLOCK_STD_NONE = 0,
  BLOCK_STD_SD_525 = 1,
  BLOCK_STD_SD_625 = 2,
  BLOCK_STD_HD_720 = 3,
  BLOCK_STD_HD_1080 = 4,
  BLOCK_STD_UHD_2160 = 5,
};

// Clip-info / writer numbering to the descriptor's; proxy and unknown give 0.
constexpr int BlockStandardFromInfo(int nInfo) {
  if (nInfo >= INFO_STD_SD_525 && nInfo <= INFO_STD_HD_1080) return nInfo;
  return nInfo == INFO_STD_UHD_2160 ? BLOCK_STD_UHD_2160 : BLOCK_STD_NONE;
}

// Descriptor numbering to clip info; unknown gives 0.
constexpr int InfoStandardFromBlock(int nBlock) {
  if (nBlock >= BLOCK_STD_SD_525 && nBlock <= BLOCK_STD_HD_1080) return nBlock;
  return nBlock == BLOCK_STD_UHD_2160 ? INFO_STD_UHD_2160 : 0;
}

// Clip-info numbering to the 4-bit format-word / TBL2K field (0 gives 0xF).
constexpr uint32_t FormatWordStandardFromInfo(int nInfo) { return static_cast<uint32_t>(nInfo - 1) & 0xF; }

// The 4-bit format-word field back to clip info (0xF gives 0).
constexpr int InfoStandardFromFormatWord(uint32_t nNibble) {
  return (nNibble & 0xF) == 0xF ? 0 : static_cast<int>(nNibble & 0xF) + 1;
}

constexpr uint32_t FormatWordStandardFromBlock(int nBlock) {
  return FormatWordStandardFromInfo(InfoStandardFromBlock(nBlock));
}

constexpr bool IsSdBlockStandard(int nBlock) { return nBlock == BLOCK_STD_SD_525 || nBlock == BLOCK_STD_SD_625; }
constexpr bool IsHdBlockStandard(int nBlock) { return nBlock == BLOCK_STD_HD_720 || nBlock == BLOCK_STD_HD_1080; }

}  // namespace mxfmeta

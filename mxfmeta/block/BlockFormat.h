#pragma once

#include <cstddef>
#include <cstdint>

class Bavd;

// Block type of a block in memory: 1 TBL2K 2 MB, 2 BAVD 2 MB, 3 BAVD 8 MB,
// 4 BAVD of declared size, 0 unknown. The block size (0 when unknown) goes
// through pdwBlockSize when it is not null. Never fails.
int IdentifyBlockFormat(const uint8_t* pBlock, uint32_t dwLength, uint32_t* pdwBlockSize);

// The 32-bit summary of a block's video and audio format: bits 28-31
// standard (format-word numbering), 24-27 video system, 23 video flag, 22
// progressive, 16-19 aspect ratio, 12-15 audio code, 8-11 codec code.
uint32_t FormatWordFromDescriptor(const Bavd& bavd);
// The same word from its parts; nInfoStandard in the clip-info numbering.
uint32_t MakeFormatWord(int nInfoStandard, int nVideoSystem, bool bVideoFlag, bool bProgressive, int nAspectRatio,
                        int nAudioFormat, int nVideoFormat);

// Grows *ppBuffer (heap, malloc family) to exactly dwWanted bytes when
// *pdwSize is smaller: 0, VRKMXFERR_INVALID_PARAMETER for a null pointer,
// VRKMXFERR_OUT_OF_MEMORY when the reallocation fails (buffer unchanged).
uint32_t VrkMXFGrowBuffer(uint8_t** ppBuffer, uint32_t* pdwSize, uint32_t dwWanted);

// Reverse the byte order of every whole 32-bit word; trailing bytes of a
// length that is not a multiple of 4 are left alone (not copied by the copy).
void SwapWords32(uint8_t* pData, size_t nLength);
void SwapWords32Copy(const uint8_t* pSrc, uint8_t* pDst, size_t nLength);

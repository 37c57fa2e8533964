/*
 * Tells the kind of a block held in memory, packs its video and audio format into one 32-bit word,
 * and offers small buffer and byte-order helpers. The functions keep no state between calls.
 * Recognition tries the table at the block end first and probes for a descriptor only when that
 * fails, while both ways of building the word end in MakeFormatWord.
 */
#include "mxfmeta/block/BlockFormat.h"

#include <cstdlib>

#include "mxfmeta/block/Bavd.h"
#include "mxfmeta/block/Tbl2kTable.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/clipmeta/common/VideoStandard.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"

using namespace mxfmeta;

int IdentifyBlockFormat(const uint8_t* pBlock, uint32_t dwLength, uint32_t* pdwBlockSize) {
  int type = 0;
  uint32_t size = 0;
  if (pBlock != nullptr && dwLength >= Bavd::kBlockSize2MB) {
    const uint8_t* t = pBlock + Bavd::kTbl2kOffset;
    // The unsigned difference counts the fields and stays right when the numbering wraps; an end
    // below the start turns into a huge value that the limit rejects. First 1000 and end 1020 give
    // 20, within the 41 allowed for kind 2.
    const uint32_t d = GetLE32(t + tbl2k::kEndField) - GetLE32(t + tbl2k::kFirstField);
    const uint32_t limit = tbl2k::EntryLimit(t[tbl2k::kVersion], t[tbl2k::kKind]);
    if (limit != 0 && d > 0 && d <= limit) {
      type = 1;
      size = Bavd::kBlockSize2MB;
    }
  }
  if (type == 0 && pBlock != nullptr && dwLength >= Bavd::kDefaultDataStart) {
    Bavd probe;
    // Only a BAVD descriptor counts here: a table block is recognised by
    // the table at its end, never by bytes at its start.
    if (probe.LoadFromBuffer(pBlock, dwLength) == 0 && probe.GetBootStrapVersion() != 0 &&
        dwLength >= probe.GetBlockSize()) {
      const int t = probe.GetBlockType();
      if (t >= 2 && t <= 4) {
        type = t;
        size = probe.GetBlockSize();
      }
    }
  }
  if (pdwBlockSize != nullptr) *pdwBlockSize = size;
  return type;
}

uint32_t MakeFormatWord(int nInfoStandard, int nVideoSystem, bool bVideoFlag, bool bProgressive, int nAspectRatio,
                        int nAudioFormat, int nVideoFormat) {
  // The codec code depends on the definition: video format 5 becomes code 4 in HD but 15 in SD.
  const bool hd = IsHdBlockStandard(BlockStandardFromInfo(nInfoStandard));
  return (FormatWordStandardFromInfo(nInfoStandard) << 28) | ((static_cast<uint32_t>(nVideoSystem) & 0xF) << 24) |
         (bVideoFlag ? 0x800000u : 0u) | (bProgressive ? 0x400000u : 0u) |
         ((static_cast<uint32_t>(nAspectRatio) & 0xF) << 16) |
         (uint32_t{tbl2k::AudioCodeFromAudioFormat(nAudioFormat)} << 12) |
         (uint32_t{tbl2k::CodecCodeFromVideoFormat(nVideoFormat, hd)} << 8);
}

uint32_t FormatWordFromDescriptor(const Bavd& b) {
  return MakeFormatWord(InfoStandardFromBlock(b.GetVideoStandard()), b.GetVideoSystem(), b.GetVideoFlag(),
                        b.GetProgressive(), b.GetAspectRatio(), b.GetAudioFormat(0), b.GetVideoFormat());
}

uint32_t VrkMXFGrowBuffer(uint8_t** ppBuffer, uint32_t* pdwSize, uint32_t dwWanted) {
  if (ppBuffer == nullptr || pdwSize == nullptr) return VRKMXFERR_INVALID_PARAMETER;
  // Past this test dwWanted is above 0, so realloc is not asked for zero bytes. A successful
  // reallocation may move the buffer, which ends older pointers into it.
  if (*pdwSize >= dwWanted && (*ppBuffer != nullptr || dwWanted == 0)) return 0;
  void* p = std::realloc(*ppBuffer, dwWanted);
  if (p == nullptr) return VRKMXFERR_OUT_OF_MEMORY;
  *ppBuffer = static_cast<uint8_t*>(p);
  *pdwSize = dwWanted;
  return 0;
}

void SwapWords32(uint8_t* p, size_t n) {
  // Each word is read whole before it is written, so swapping in place works. With n = 10, bytes 8
  // and 9 stay as they are.
  for (size_t i = 0; i + 4 <= n; i += 4) PutBE32(p + i, GetLE32(p + i));
}

void SwapWords32Copy(const uint8_t* s, uint8_t* d, size_t n) {
  for (size_t i = 0; i + 4 <= n; i += 4) PutBE32(d + i, GetLE32(s + i));
}

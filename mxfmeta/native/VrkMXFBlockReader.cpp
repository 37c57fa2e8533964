/*
 * Classifies a server block in memory and answers questions about it from either its table or its
 * decoded BAVD descriptor. SetBlockBuffer with index 0 must come first: it sets the type that the
 * getters branch on, and a failed identification or load leaves type 0 and the fallback values.
 * Table bytes are read in place, so the caller's buffer must outlive the queries, whereas
 * descriptor values come from the decoded object.
 */
#include "mxfmeta/native/VrkMXFBlockReader.h"

#include <new>

#include "mxfmeta/block/BlockFormat.h"
#include "mxfmeta/block/Tbl2kTable.h"
#include "mediavocab/clipmeta/common/ByteOrder.h"
#include "mediavocab/clipmeta/common/VideoStandard.h"
#include "mediavocab/clipmeta/common/VideoType.h"
#include "mediavocab/clipmeta/common/VrkMXFErrors.h"

using mxfmeta::GetLE32;

VrkMXFBlockReader::VrkMXFBlockReader() = default;
VrkMXFBlockReader::~VrkMXFBlockReader() = default;

const uint8_t* VrkMXFBlockReader::Table() const {
  // Set only for a table block, whose buffer holds at least the 2 MB.
  return m_nBlockType == 1 && m_pBuffer[0] != nullptr ? m_pBuffer[0] + (m_dwBlockSize - Bavd::kTbl2kSize) : nullptr;
}

uint32_t VrkMXFBlockReader::SetBlockBuffer(const uint8_t* pBuffer, uint32_t dwLength, int nIndex) {
  if (nIndex < 0 || nIndex > 1) return VRKMXFERR_INVALID_INDEX;
  m_pBuffer[nIndex] = pBuffer;
  if (nIndex == 1) return VRKMXFERR_SUCCESS;

  m_pBuffer[1] = nullptr;
  // Cleared before the probe, so a failure below leaves no values of the previous block behind.
  m_nBlockType = 0;
  m_dwBlockSize = 0;
  m_dwFirstField = 0;
  uint32_t dwSize = 0;
  const int nType = IdentifyBlockFormat(pBuffer, pBuffer != nullptr ? dwLength : 0, &dwSize);
  if (nType == 0)
    return Fail(VRKMXFERR_INVALID_DATA, "(VrkMXFBlockReader::SetBlockBuffer) Unable to identify block type");
  // The type is stored only after this length test, which lets Table() reach the end of the block
  // without a check of its own.
  if (dwLength < dwSize) return VRKMXFERR_INSUFFICIENT_BUFFER;

  if (nType == 1) {
    m_nBlockType = nType;
    m_dwBlockSize = dwSize;
    m_dwFirstField = GetLE32(Table() + mxfmeta::tbl2k::kFirstField);
    return VRKMXFERR_SUCCESS;
  }

  if (m_pBavd == nullptr) {
    m_pBavd.reset(new (std::nothrow) Bavd());
    if (m_pBavd == nullptr)
      return Fail(VRKMXFERR_OUT_OF_MEMORY, "(VrkMXFBlockReader::SetBlockBuffer) Failed to allocate BAVD object");
  } else {
    m_pBavd->Reset();
  }
  if (m_pBavd->LoadFromBuffer(pBuffer, dwSize) != 0)
    return Fail(VRKMXFERR_READ_BLOCK_INDEX, "(VrkMXFBlockReader::SetBlockBuffer) Bavd::LoadFromBuffer failed");
  // Set only after a successful load, because IsBavdType() opens m_pBavd to the getters by this
  // type.
  m_nBlockType = nType;
  m_dwBlockSize = dwSize;
  m_dwFirstField = m_pBavd->GetFirstField();
  return VRKMXFERR_SUCCESS;
}

int VrkMXFBlockReader::GetBlockMode() const {
  if (m_nBlockType == 1) return 1;
  return IsBavdType() ? m_pBavd->GetBlockMode() : 0;
}

uint16_t VrkMXFBlockReader::GetBootStrapVersion() const {
  if (m_nBlockType == 1) return 0;
  return IsBavdType() ? m_pBavd->GetBootStrapVersion() : 0xFFFF;
}

uint16_t VrkMXFBlockReader::GetHeaderVersion() const {
  if (m_nBlockType == 1) return 0;
  return IsBavdType() ? m_pBavd->GetHeaderVersion() : 0xFFFF;
}

uint16_t VrkMXFBlockReader::GetElemFieldVersion() const {
  if (m_nBlockType == 1) return 0;
  return IsBavdType() ? m_pBavd->GetElemFieldVersion() : 0xFFFF;
}

uint16_t VrkMXFBlockReader::GetElemRecordVersion() const {
  if (m_nBlockType == 1) return 0;
  return IsBavdType() ? m_pBavd->GetElemRecordVersion() : 0xFFFF;
}

void VrkMXFBlockReader::GetFieldRange(uint32_t* pdwFirst, uint32_t* pdwEnd) const {
  uint32_t dwFirst = 0, dwEnd = 0;
  if (const uint8_t* t = Table()) {
    dwFirst = GetLE32(t + mxfmeta::tbl2k::kFirstField);
    dwEnd = GetLE32(t + mxfmeta::tbl2k::kEndField);
  } else if (IsBavdType()) {
    dwFirst = m_pBavd->GetFirstField();
    // The end is exclusive: first field 1000 with 8 fields gives 1008.
    dwEnd = dwFirst + m_pBavd->GetFieldCount();
  }
  if (pdwFirst != nullptr) *pdwFirst = dwFirst;
  if (pdwEnd != nullptr) *pdwEnd = dwEnd;
}

int VrkMXFBlockReader::Get296LineFlag() const {
  if (const uint8_t* t = Table()) return t[mxfmeta::tbl2k::k296LineFlag];
  if (!IsBavdType() || m_pBavd->GetVideoStandard() != mxfmeta::BLOCK_STD_SD_625) return 0;
  const BavdPictureRecord* r = m_pBavd->GetPictureRecord(0);
  if (r == nullptr) return 0;
  // Double-audio formats are compared with twice the line count, so a height of 296 gives 1 for
  // the other formats and 0 for these.
  const uint32_t dwLines = IsDoubleAudioVideoType(m_pBavd->GetVideoFormat()) ? 592 : 296;
  return r->GetHeight() == dwLines ? 1 : 0;
}

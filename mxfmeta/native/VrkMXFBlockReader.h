#pragma once

#include <cstdint>
#include <memory>

#include "mxfmeta/block/Bavd.h"
#include "mediavocab/clipmeta/common/VrkMXFLog.h"

// Identifies one server block held in memory (a 2 MB table block or a BAVD
// block) and decodes its description. The buffers stay the caller's; the
// second one holds the next block for records that span two blocks.
class VrkMXFBlockReader : public VrkMXFLog {
 public:
  VrkMXFBlockReader();
  ~VrkMXFBlockReader() override;

  // Index 0 identifies and decodes the block (forgetting buffer 1); index 1
  // only stores the next block. 0 or a VRKMXFERR_ code.
  uint32_t SetBlockBuffer(const uint8_t* pBuffer, uint32_t dwLength, int nIndex);

  // 1 for a table block, the descriptor's block mode for BAVD blocks, else 0.
  int GetBlockMode() const;
  // 0 for a table block, the descriptor's version for BAVD blocks, else 0xFFFF.
  uint16_t GetBootStrapVersion() const;
  uint16_t GetHeaderVersion() const;
  uint16_t GetElemFieldVersion() const;
  uint16_t GetElemRecordVersion() const;
  // First field and the field after the block's last one (0 and 0 without a
  // block); null outputs are skipped.
  void GetFieldRange(uint32_t* pdwFirst, uint32_t* pdwEnd) const;
  // 1 when the block's SD 625 pictures have 296 lines per field.
  int Get296LineFlag() const;

  void SetFieldNumberCheck(bool b) { m_bFieldCheck = b; }
  bool GetFieldNumberCheck() const { return m_bFieldCheck; }
  int GetBlockType() const { return m_nBlockType; }
  uint32_t GetBlockSize() const { return m_dwBlockSize; }
  uint32_t GetFirstField() const { return m_dwFirstField; }
  // The decoded descriptor of a BAVD block, else null.
  const Bavd* GetDescriptor() const { return IsBavdType() ? m_pBavd.get() : nullptr; }
  const uint8_t* GetBlockBuffer(int nIndex) const { return nIndex == 0 || nIndex == 1 ? m_pBuffer[nIndex] : nullptr; }

 private:
  bool IsBavdType() const { return m_nBlockType >= 2 && m_nBlockType <= 4 && m_pBavd != nullptr; }
  const uint8_t* Table() const;

  bool m_bFieldCheck = true;
  int m_nBlockType = 0;
  uint32_t m_dwBlockSize = 0;
  uint32_t m_dwFirstField = 0;
  std::unique_ptr<Bavd> m_pBavd;
  const uint8_t* m_pBuffer[2] = {};
};

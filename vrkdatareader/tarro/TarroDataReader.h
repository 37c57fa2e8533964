#pragma once

// The base of the readers of archive files: server-native MXF files whose
// server blocks follow the header from byte 0x200000 on. Opens the file and
// its clip info, gives the clip's limits and finds the block that holds a
// field: from the footer's block index when there is one, otherwise from the
// blocks seen so far and by interpolation between them, following the end of
// a file that is still growing.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mxfmeta/archive/MXF_Tarro_FileReader.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo.h"
#include "vrkdatareader/base/VrkDataReader.h"
#include "vrkdatareader/tarro/TarroBlock.h"

class CTarroDataReader : public CVrkDataReader {
 public:
  static constexpr uint32_t kDataStart = 0x200000;

  CTarroDataReader(int32_t nDataKind, const std::string& sPath);
  ~CTarroDataReader() override;

  // nMode non-zero: the base's file reader (which names the file) is deleted.
  int32_t Initialize(int32_t nMode) override;
  int32_t Close() override;
  bool IsOpen() override { return m_bOpen; }
  int32_t Seek(uint64_t nOffset) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  int32_t GetFirstFieldIndex() override;

  // 0, 2 (beyond the indexed blocks), -1 or the file reader's seek error.
  int SetBlockIndex(int32_t nBlock);
  // True when a valid last block was found (files without index).
  bool ReadLastBlock();

  bool IsIndexed() const { return m_bIndexed; }
  int32_t CurrentBlock() const { return m_nCurrentBlock; }
  int32_t BlockCount() const { return m_nBlockCount; }
  const CMXF_Tarro_ClipInfo* ClipInfo() const { return m_pClipInfo.get(); }
  const std::map<int32_t, std::pair<uint32_t, uint32_t>>& KnownBlocks() const { return m_known; }
  // The clip's start as date-timecodes (TcDate form); all ones for none.
  uint64_t UserBitsDate() const { return m_tcUserBits; }
  uint64_t TimeOfDayDate() const { return m_tcTimeOfDay; }

 protected:
  // The descriptor bytes of a block into m_info: 0 or an error (4 for a short read).
  int ReadBlockInfo(int32_t nBlock, CMXF_Tarro_FileReader& reader);
  int Answer(int32_t nBlock, uint32_t target, int32_t* pnReached);
  void WorkOutDateTimecodes();
  void ApplyPrimaryTimecode();

  std::string m_sFileName;
  std::string m_sPath;
  std::unique_ptr<CMXF_Tarro_FileReader> m_pMxfReader;
  std::unique_ptr<CMXF_Tarro_ClipInfo> m_pClipInfo;
  bool m_bIndexed = false;
  int32_t m_nCurrentBlock = -1;
  int32_t m_nBlockCount = 0;
  uint64_t m_tcUserBits = ~uint64_t{0};
  uint64_t m_tcTimeOfDay = ~uint64_t{0};
  int32_t m_nTcOffset = 0;
  std::unique_ptr<TarroDataReader::COvxBlock> m_pBlock;
  std::map<int32_t, std::pair<uint32_t, uint32_t>> m_known;  // block -> first field, field count
  std::vector<uint8_t> m_info;
  bool m_bOpen = false;
  uint32_t m_nDataStart = kDataStart;
};

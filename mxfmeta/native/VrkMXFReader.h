#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mediavocab/clipmeta/common/VrkMXFLog.h"
#include "mxfmeta/native/VrkMXFBlockReader.h"
#include "toolbox/file/FileIoCommon.h"

class CMXF_Tarro_ClipInfo;
class CMXF_Tarro_FileReader;
class VrkMXFInfo;

// Reads a server-native MXF file: its header (and footer) metadata into an
// archive clip info, its essence blocks by index, and, for a file that is
// still being written (no footer yet), the field range it holds so far.
// Results are 0 or a VRKMXFERR_ code; nothing throws.
class VrkMXFReader : public VrkMXFLog {
 public:
  static constexpr uint64_t kEssenceStart = 0x200000;
  static constexpr uint32_t kTbl2kHeadSize = 24;
  static constexpr uint32_t kBavdHeadSize = 0x8000;
  // Pause between two looks at a growing file (WaitForFooter).
  using Wait = std::function<void(uint32_t dwMilliseconds)>;

  VrkMXFReader();
  ~VrkMXFReader() override;

  int SetLogFile(const char* pszPath, uint32_t dwMaxBytes) override;

  uint32_t Open(const char* pszPath);
  uint32_t GetInfo(VrkMXFInfo& info);
  // Reads the block at the current index into the block buffer.
  uint32_t ReadCurrentBlock();
  // Moves to block n, reads it and hands it to the block reader.
  uint32_t ReadBlock(uint32_t dwIndex);
  // 1 when both file boundaries are known afterwards, else 0.
  int UpdateStoredFileBoundaries();
  // Follows a growing file until its footer appears: up to dwMaxLooks looks,
  // the wait between two of them. 0 with the footer, VRKMXFERR_TIMEOUT after
  // the last look, VRKMXFERR_UNSUCCESSFUL when no file is open.
  uint32_t WaitForFooter(uint32_t dwMaxLooks, uint32_t dwPauseMs);
  uint32_t Close();

  // The pause of WaitForFooter (null: sleep).
  void SetWait(Wait wait) { m_wait = std::move(wait); }

  uint64_t GetBlockPos(uint32_t dwIndex) const { return kEssenceStart + uint64_t{dwIndex} * m_dwBlockSize; }
  static bool CheckTbl2kHeader(uint32_t dwFirst, uint32_t dwEnd) { return dwFirst < dwEnd && dwEnd - dwFirst < 102; }
  // Bootstrap and header of a descriptor: 1 with the block's first field
  // and the field after its last one, else 0 (logged).
  int GetBavdFieldBoundaries(const uint8_t* pBuffer, uint32_t dwLength, uint32_t* pdwFirst, uint32_t* pdwEnd);

  bool IsOpen() const { return m_pFileReader != nullptr; }
  bool IsFooterFound() const { return m_bFooterFound; }
  uint32_t GetBlockSize() const { return m_dwBlockSize; }
  // Output block format of the file's blocks (the writer's numbering).
  int GetFileBlockFormat() const { return m_nFileBlockFormat; }
  int Get296LineFlag() const { return m_n296LineFlag; }
  uint32_t GetFileFirstField() const { return m_dwFileFirstField; }
  uint32_t GetCurrentBlockIndex() const { return m_dwCurrentBlock; }
  void SetCurrentBlockIndex(uint32_t dwIndex) { m_dwCurrentBlock = dwIndex; }
  const uint8_t* GetBlockBuffer() const { return m_pBlock; }
  VrkMXFBlockReader* GetBlockReader() const { return m_pBlockReader.get(); }
  CMXF_Tarro_ClipInfo* GetClipInfo() const { return m_pClipInfo.get(); }
  // Growing files: the boundaries seen so far (known flags out).
  uint32_t GetFldIn(bool* pbKnown = nullptr) const;
  uint32_t GetFldOut(bool* pbKnown = nullptr) const;
  // Index of the last data block found in a growing file, -1 before one.
  int32_t GetLastDataBlockIndex() const { return m_nLastDataBlock; }

 private:
  // Positioned reads through the plain handle: 1 on success, else 0 (logged).
  int ReadTBL2K(uint64_t qwBlockPos, uint8_t* pHead);
  int ReadBAVD(uint64_t qwBlockPos, uint8_t* pHead);
  int ReadPlain(uint64_t qwPos, uint8_t* pOut, uint32_t dwSize);
  // Field range of the block at a position by the boundary kind chosen for
  // the file: 1 found, 0 not a data block, -1 a read failed.
  int BlockBoundaries(uint64_t qwPos, uint32_t* pdwFirst, uint32_t* pdwEnd, const char* pszWhat);
  void ChooseBoundaryKind();
  void Release();

  std::unique_ptr<CMXF_Tarro_FileReader> m_pFileReader;
  std::unique_ptr<CMXF_Tarro_ClipInfo> m_pClipInfo;
  VrkTbx::CAlignedBuffer m_block;
  uint8_t* m_pBlock = nullptr;
  std::unique_ptr<VrkMXFBlockReader> m_pBlockReader;
  std::string m_sPath;
  uint32_t m_dwBlockSize = 0;
  uint32_t m_dwFileFirstField = 0;
  uint32_t m_dwCurrentBlock = 0;
  int m_n296LineFlag = 0;
  int m_nFileBlockFormat = 0;
  bool m_bFooterFound = false;

  // Growing files.
  int m_hPlain = -1;
  uint64_t m_qwLastFileSize = 0;
  bool m_bFileSizeSeen = false;
  uint32_t m_dwFldIn = 0;
  bool m_bFldInKnown = false;
  uint32_t m_dwFldOut = 0;
  bool m_bFldOutKnown = false;
  uint32_t m_dwFirstBlockFirst = 0;
  uint32_t m_dwFirstBlockEnd = 0;
  int32_t m_nLastDataBlock = -1;
  // 0 not chosen yet, 1 table heads, 2 descriptors.
  int m_nBoundaryKind = 0;
  Wait m_wait;
};

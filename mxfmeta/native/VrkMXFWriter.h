#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mediavocab/clipmeta/common/VrkMXFLog.h"
#include "toolbox/file/FileIoCommon.h"

class CMXF_Tarro_ClipInfo;
class CMXF_Tarro_FileWriter;
class VrkMXFBlockWriter;
class VrkMXFInfo;

// Writes a complete server-native MXF file: the 2 MB header block, the
// essence blocks laid out by a block writer, and the footer with the
// big-block index. Results are 0 or a VRKMXFERR_ code; nothing throws.
class VrkMXFWriter : public VrkMXFLog {
 public:
  enum OpenMode { kCreate = 0, kUpdate = 1 };
  static constexpr uint64_t kEssenceStart = 0x200000;

  VrkMXFWriter();
  ~VrkMXFWriter() override;

  int SetLogFile(const char* pszPath, uint32_t dwMaxBytes) override;

  // Output block formats 1-5 (0 is 1). Update mode reopens a finished file
  // to rewrite its metadata; it keeps the file's blocks and their count.
  uint32_t Open(const char* pszPath, int nMode, int nOutputBlockFormat);
  // Fills the archive clip info and writes the header block.
  uint32_t SetInfo(const VrkMXFInfo& info);
  uint32_t SetFirstField(uint32_t dwField);
  // As VrkMXFBlockWriter::AddPicture; a full block is written first.
  uint32_t AddPicture(uint32_t nPictures, const uint32_t* pVideoInfo, const uint8_t* pVideoData, size_t nVideoData,
                      uint32_t nAudio, const uint32_t* pAudioInfo, const uint8_t* pAudioData, size_t nAudioData,
                      uint32_t nFieldData, const uint32_t* pFieldDataSizes, const uint8_t* pFieldData,
                      size_t nFieldDataBytes);
  uint32_t WriteCurrentBlock();
  // Last block, footer and final header; always releases everything.
  uint32_t Close();

  bool IsOpen() const { return m_pFileWriter != nullptr; }
  uint32_t GetBlockSize() const { return m_dwBlockSize; }
  uint32_t GetBlocksWritten() const { return m_dwBlocksWritten; }
  int GetOpenMode() const { return m_nMode; }
  CMXF_Tarro_ClipInfo* GetClipInfo() const { return m_pClipInfo.get(); }
  VrkMXFBlockWriter* GetBlockWriter() const { return m_pBlockWriter.get(); }

 private:
  uint32_t OpenUpdate(const char* pszPath);
  uint32_t FillClipInfo(const VrkMXFInfo& info);
  uint32_t StartBlock();
  void Release();

  std::unique_ptr<CMXF_Tarro_FileWriter> m_pFileWriter;
  std::unique_ptr<CMXF_Tarro_ClipInfo> m_pClipInfo;
  VrkTbx::CAlignedBuffer m_block;
  std::unique_ptr<VrkMXFBlockWriter> m_pBlockWriter;
  uint32_t m_dwBlockSize = 0;
  uint32_t m_dwBlocksWritten = 0;
  int m_nMode = kCreate;
  int m_nOutputBlockFormat = 0;
};

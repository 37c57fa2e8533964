#pragma once

#include <log4cxx/logger.h>

#include <cstdint>
#include <string>

#include "toolbox/file/FileIoCommon.h"
#include "toolbox/file/FileWriter.h"

class CMXF_Tarro_ClipInfo;
class CMXF_Tarro_ClipInfo_Louth;

// Writes the metadata parts of a server-native (archive) MXF file from an
// archive clip info: the 2 MB header block and the footer with its metadata
// set, thumbnails and big-block index. Passes positioned writes through to
// its file writer for the essence blocks in between.
//
// Header and footer are assembled in one 2 MB buffer; every item is checked
// against it, and a clip info whose metadata does not fit fails (SetHeaderData
// -1, the footer's ok 0) without writing past the buffer.
class CMXF_Tarro_FileWriter {
 public:
  static constexpr uint32_t kBufferSize = 0x200000;

  // A null logger means the module's logger; a null file writer the writer's
  // own. A writer handed in is neither closed nor freed.
  explicit CMXF_Tarro_FileWriter(log4cxx::LoggerPtr logger = nullptr, CFileWriter* pFileWriter = nullptr,
                                 const char* pszFileWriterName = nullptr);
  CMXF_Tarro_FileWriter(const CMXF_Tarro_FileWriter&) = delete;
  CMXF_Tarro_FileWriter& operator=(const CMXF_Tarro_FileWriter&) = delete;

  virtual ~CMXF_Tarro_FileWriter();
  virtual int Open(const char* pszPath);
  virtual int Close();

  // 0; -1 without a buffer or when the header set does not fit.
  int SetHeaderData(CMXF_Tarro_ClipInfo* pClipInfo, uint64_t qwMainDataSize, uint64_t qwFooterPos);
  // 0; 1 short write; -1 without a buffer.
  int WriteHeader();
  // Writes the footer at the current position and returns that position;
  // *pnOk is 1, or 0 when a step failed.
  uint64_t Set_And_Write_FooterData(CMXF_Tarro_ClipInfo* pClipInfo, bool bSetFileSize, int* pnOk);
  uint64_t Insert_FooterMetaData_Vrk_MetaData(CMXF_Tarro_ClipInfo* pClipInfo, uint32_t nOffset, uint32_t* pnEnd,
                                              bool bSetFileSize, int* pnOk);
  uint32_t Insert_FooterMetaData_Vrk_MetaData_Index(CMXF_Tarro_ClipInfo* pClipInfo, bool bSetFileSize, int* pnOk);

  int SetFilePos(uint64_t qwPos);
  int WriteData(const void* pData, uint32_t nSize, uint32_t* pnWritten);
  int SetMinMaxWr(uint32_t nMin, uint32_t nMax);
  int SetFileSize(uint64_t qwSize);
  bool IsOpen() const;
  uint64_t GetFilePos() const;

  const uint8_t* Buffer() const { return m_pBuffer; }

  // The item writers: {tag, length, value} at *pnPos, which with *pnTotal
  // advances by length + 4, the count returned; nothing (0) for tag 0, a
  // missing pointer or buffer, or an item that would not fit.
  uint32_t Insert_Item_Text(const char* pszLabel, const std::string& sValue, uint16_t nTag, uint32_t* pnPos,
                            uint32_t* pnTotal);
  uint32_t Insert_Item_U32(const char* pszLabel, uint32_t nValue, uint16_t nTag, uint32_t* pnPos, uint32_t* pnTotal);
  uint32_t Insert_Item_U16(const char* pszLabel, uint16_t nValue, uint16_t nTag, uint32_t* pnPos, uint32_t* pnTotal);
  uint32_t Insert_Item_U8(const char* pszLabel, uint8_t nValue, uint16_t nTag, uint32_t* pnPos, uint32_t* pnTotal);
  uint32_t Insert_Item_Bytes(const char* pszLabel, const uint8_t* pValue, uint32_t nLength, uint16_t nTag,
                             uint32_t* pnPos, uint32_t* pnTotal);

 private:
  void Log(const log4cxx::LevelPtr& level, const char* pszFunction, const char* pszFormat, ...)
      __attribute__((format(printf, 4, 5)));
  void Insert_PrimerPack(uint32_t nOffset, uint32_t* pnEnd);
  void Insert_PartitionPack(bool bFooter, uint64_t qwThis, uint64_t qwFooter, uint64_t qwHeaderBytes);
  int Insert_HeaderMetaData_Vrk_MetaData(CMXF_Tarro_ClipInfo* pClipInfo, uint32_t nOffset, uint32_t* pnEnd);
  uint32_t Insert_Vrk_MetaData_Items(CMXF_Tarro_ClipInfo* pClipInfo, uint32_t nOffset, bool bThumbnails);
  uint32_t Insert_Vrk_MetaData_Clip(const CMXF_Tarro_ClipInfo_Louth* pClip, uint32_t nOffset);
  uint32_t Insert_Pack(const char* pszLabel, const std::string* pTexts, int nCount, uint16_t nTag, uint32_t* pnPos,
                       uint32_t* pnTotal);
  // Room for nBytes at nPos within the current limit; records the failure.
  bool Fits(uint32_t nPos, uint64_t nBytes);

  log4cxx::LoggerPtr m_logger;
  VrkTbx::CAlignedBuffer m_buffer;
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_nLimit = kBufferSize;  // end of the part being built
  bool m_bOverflow = false;
  uint64_t m_qwFooterPos = 0;
  CFileWriter m_defaultWriter;
  CFileWriter* m_pFileWriter = nullptr;
  std::string m_sFileWriterName;
  // The file writer keeps its position to itself: this one follows every
  // move and write made through this object.
  uint64_t m_qwPos = 0;
};

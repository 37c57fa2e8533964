#pragma once

#include <log4cxx/logger.h>

#include <cstdint>
#include <string>

#include "toolbox/file/FileIoCommon.h"
#include "toolbox/file/FileReader.h"

class CMXF_Tarro_ClipInfo;
class CMXF_Tarro_ClipInfo_Louth;
namespace mxfmeta::tarro {
struct ClipItemDesc;
struct FileItemDesc;
}

// Reads the metadata of a server-native (archive) MXF file into an archive
// clip info: the header set (file, session and clip items) and, on request,
// the footer set (big-block index and thumbnail positions). Also passes
// positioned reads through to its file reader for the block readers.
//
// Results are small integers: 0 success, -1 a missing object, positive for
// the failed step (see GetHeaderData). Every size read from the file is
// checked against the 2 MB buffer before it is used.
class CMXF_Tarro_FileReader {
 public:
  static constexpr uint32_t kBufferSize = 0x200000;

  // A null logger means the module's logger; a null file reader the reader's
  // own (its log channel is pszChannel). A reader handed in is not owned.
  CMXF_Tarro_FileReader(const char* pszChannel, log4cxx::LoggerPtr logger = nullptr,
                        CFileReader* pFileReader = nullptr, const char* pszFileReaderName = nullptr);
  CMXF_Tarro_FileReader(const CMXF_Tarro_FileReader&) = delete;
  CMXF_Tarro_FileReader& operator=(const CMXF_Tarro_FileReader&) = delete;

  virtual int Open(const char* pszPath);
  virtual int Close();
  virtual ~CMXF_Tarro_FileReader();

  // 0; -1 no clip info or buffer; 1 short header read; 2 no header partition;
  // 3 no metadata set after the primer; 4 no valid signature; 5 no clip id.
  // pnFooterFound (may be null) is 1 when a footer partition was found.
  int GetHeaderData(CMXF_Tarro_ClipInfo* pClipInfo, bool bReadFooter, int* pnFooterFound, int nLogAllMetadata);
  // 0; -1 no clip info or buffer; 5 no footer position.
  int GetFooterData(CMXF_Tarro_ClipInfo* pClipInfo);
  // Either output may be null; both are left alone without a header partition.
  int GetFileInfo(uint64_t* pqwMainDataSize, uint64_t* pqwFooterPos);
  // The first nSize bytes of the file (at most the buffer) into the buffer.
  int Read_Header(uint32_t nSize);

  int SetFilePos(uint64_t qwPos);
  int ReadData(void* pBuffer, uint32_t nSize, uint32_t* pnRead);
  int SetMinMaxRd(uint32_t nMin, uint32_t nMax);
  bool IsOpen() const;
  uint64_t GetFilePos() const;

  // The bytes the last read left in the buffer (for tests and tools).
  const uint8_t* Buffer() const { return m_pBuffer; }
  uint32_t HeaderBytes() const { return m_nHeaderBytes; }

  int log_all_metadata = 0;
  int header_read_units = 2;  // 64 KB units read first from the header

  // Analysis steps: each takes the buffer offset of a key and gives the offset
  // after its triplet. They only read what the buffer holds.
  void Analyse_HeaderPartition(uint32_t nKeyOffset, uint32_t* pnEnd, CMXF_Tarro_ClipInfo* pClipInfo);
  void Analyse_FooterPartition(uint32_t nKeyOffset, uint32_t* pnEnd, CMXF_Tarro_ClipInfo* pClipInfo);
  void Analyse_KLV_Stuffing(uint32_t nKeyOffset, uint32_t* pnEnd);
  void Analyse_HeaderMetaData_PrimerPack(uint32_t nKeyOffset, uint32_t* pnEnd);
  // 0 when a valid signature was found, else -1.
  int Analyse_HeaderMetaData_Vrk_MetaData(uint32_t nKeyOffset, uint32_t* pnEnd, CMXF_Tarro_ClipInfo* pClipInfo,
                                          bool bFooter);
  void Analyse_Footer(CMXF_Tarro_ClipInfo* pClipInfo, int* pnFooterFound);

 private:
  struct WalkState;

  void Log(const log4cxx::LevelPtr& level, const char* pszFunction, const char* pszFormat, ...)
      __attribute__((format(printf, 4, 5)));
  bool LogOn(const log4cxx::LevelPtr& level) const;
  void AnalysePartition(uint32_t nKeyOffset, uint32_t* pnEnd, CMXF_Tarro_ClipInfo* pClipInfo, bool bFooter);
  // Refills the buffer with the 2 MB that start at the footer position.
  void ReadFooterWindow(const char* pszFunction);
  // A file-level item of the table (MXF_Tarro_Items.h).
  void HandleFileItem(const mxfmeta::tarro::FileItemDesc& d, const uint8_t* pValue, uint32_t nLength,
                      CMXF_Tarro_ClipInfo* ci);
  // A clip-record item the table reads; false when it was skipped.
  bool HandleClipItem(const mxfmeta::tarro::ClipItemDesc& d, const uint8_t* pValue, uint32_t nLength,
                      CMXF_Tarro_ClipInfo_Louth* c);
  void HandleHeaderItem(WalkState& s, uint16_t nTag, const uint8_t* pValue, uint32_t nLength,
                        CMXF_Tarro_ClipInfo* pClipInfo);
  void HandleFooterItem(WalkState& s, uint16_t nTag, const uint8_t* pValue, uint32_t nLength, uint32_t nValueOffset,
                        CMXF_Tarro_ClipInfo* pClipInfo);
  void HandleIndexItem(WalkState& s, const uint8_t* pValue, uint32_t nLength, uint32_t nItemOffset,
                       CMXF_Tarro_ClipInfo* pClipInfo);
  void PostProcess(CMXF_Tarro_ClipInfo* pClipInfo, int* pnResult);
  void ApplyKeywordDate(CMXF_Tarro_ClipInfo* pClipInfo, CMXF_Tarro_ClipInfo_Louth* pClip);
  // The read-ahead of the file reader may hold bytes of a file that grows;
  // a read past the end empties it.
  void DropReadAhead();

  log4cxx::LoggerPtr m_logger;
  std::string m_sChannel;
  VrkTbx::CAlignedBuffer m_buffer;
  uint8_t* m_pBuffer = nullptr;
  uint32_t m_nHeaderBytes = 0;
  uint64_t m_qwFooterPos = 0;
  CFileReader m_defaultReader;
  CFileReader* m_pFileReader = nullptr;
  std::string m_sFileReaderName;
  // The file reader keeps its position to itself: this one follows every
  // move and read made through this object.
  uint64_t m_qwPos = 0;
};

// Node number of the recording server from an 8-character material id; 0
// when the first character belongs to neither id alphabet.
uint32_t TarroSerialNumberFromMaterialId(const std::string& sId);

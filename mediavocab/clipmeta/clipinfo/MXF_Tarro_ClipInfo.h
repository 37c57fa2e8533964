#pragma once

#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_ClipInfo_Louth.h"
#include "mediavocab/clipmeta/clipinfo/MXF_Tarro_XmlMetaData.h"
#include "mediavocab/codec/MediaCodes.h"
#include "platform/mfc/CString.h"

#include <log4cxx/logger.h>

#include <cstdint>
#include <memory>
#include <string>

constexpr int NB_BIGBLOCKS_IN_CLIPINFO = 2048;
constexpr int NB_BLOCKS_IN_BIGBLOCK = 256;
constexpr uint32_t MAX_BLOCK_NUMBER = NB_BIGBLOCKS_IN_CLIPINFO * NB_BLOCKS_IN_BIGBLOCK - 1;  // 0x7FFFF

// One table of the big-block index: up to 256 consecutive blocks of the file.
class CMXF_Tarro_Index_BigBlock {
 public:
  CMXF_Tarro_Index_BigBlock();
  virtual ~CMXF_Tarro_Index_BigBlock() = default;

  int32_t base_number = 0;
  uint32_t field_in = 0xFFFFFFFFu;
  uint32_t field_out_excluded = 0xFFFFFFFFu;
  int32_t bigblock_last_block_in_use = -1;
  uint64_t filepos[NB_BLOCKS_IN_BIGBLOCK];
  // All bits set for an entry not yet filled, which ends every upward search.
  uint32_t first_field[NB_BLOCKS_IN_BIGBLOCK];
};

class CMXF_Tarro_ClipInfo;

// Reads an archive file into a clip info: the path is local, already mapped
// from its Windows form and known to be a regular file. The archive MXF
// reader's are TarroArchiveLoaders() (mxfmeta/archive); each clip info is
// given them by whoever makes it (the reader does so for what it reads).
struct CMXF_Tarro_ArchiveLoaders {
  void (*pfnLoadIndex)(CMXF_Tarro_ClipInfo& info, const std::string& sLocalPath, bool bHeader) = nullptr;
  void (*pfnLoadThumbnails)(CMXF_Tarro_ClipInfo& info, const std::string& sLocalPath) = nullptr;
};

// Everything an archive MXF file says about its content apart from the
// essence: the material, the session, one clip record per clip (the main
// record first), the thumbnails and the big-block index from fields to blocks
// and file positions. The index and the clip chain never throw.
class CMXF_Tarro_ClipInfo : public CMXF_Tarro_XmlMetaData {
 public:
  struct Thumbnail {
    int32_t field = 0;
    uint64_t filepos = 0;
    std::unique_ptr<uint8_t[]> pixels;  // width x height x 3 bytes
    int32_t width = 0;
    int32_t height = 0;
  };
  enum { eThumbShortIn = 0, eThumbShortRef = 1, eThumbShortOut = 2 };
  // Largest thumbnail side accepted from a file.
  static constexpr int32_t kMaxThumbnailSide = 4096;

  enum eFields {
    eOvx_Device_Src = 0,
    eOvx_Processing_Device,
    eOvx_Material_ID,
    eOvx_Video_Codec,
    eOvx_Video_Codec_str,
    eOvx_Video_Std,
    eOvx_Video_Std_str,
    eOvx_Video_System,
    eOvx_Video_System_str,
    eOvx_Video_Interlaced,
    eOvx_Video_Aspect_Ratio,  // 10
    eOvx_Video_Aspect_Ratio_str,
    eOvx_Audio_Codec,
    eOvx_Audio_Codec_str,
    eOvx_Nb_Audio_Monos,
    eOvx_Nb_Videos,
    eOvx_Video_Type,
    eOvx_Video_Bitrate,
    eOvx_Video_Encoding_Depth,
    eOvx_Creation_Time,
    eOvx_Creation_Time_str,  // 20
    eOvx_Creation_Time_str_VRK,
    eOvx_Creation_Time_GMT,
    eOvx_Creation_Time_GMT_str,
    eOvx_Creation_Time_GMT_str_VRK,
    eOvx_Creation_TimeZone,
    eTarro_Backup_Time,
    eTarro_Backup_Time_str,
    eTarro_Backup_Time_str_VRK,
    eOvx_TC_System,
    eOvx_TC_System_str,  // 30
    eOvx_Offset_TC,
    eOvx_IN,
    eOvx_IN_TC_str,
    eOvx_OUT,
    eOvx_OUT_TC_str,
    eOvx_Duration,
    eOvx_Duration_str,
    eSession_Time,
    eSession_Time_str,
    eSession_Time_str_VRK,  // 40
    eSession_Date,
    eSession_Name,
    eSession_Sport,
    eSession_Competition,
    eSession_Competition_Level,
    eSession_Location,
    eSession_Team_A,
    eSession_Team_B,
    eFile_Path_HiRes,
    eFile_Format_HiRes,  // 50
    eFile_Format_HiRes_str,
    eFile_Path_LoRes,
    eOvx_GrowingMode,
    eEnd  // 54
  };
  // The largest time the platform converts to a calendar date.
  static constexpr int64_t kMaxTime64 = 32535244799LL;

  CMXF_Tarro_ClipInfo();

  using CMXF_Tarro_XmlMetaData::AddExtraInformation;
  xmlpp::Element* WriteXmlNode(bool bWithExtraInformation, bool bWriteEmptyFields) override;
  void WriteXmlString(std::string& sOut, bool bFormatted, bool bWithExtraInformation) override;
  void GetStrValueField(int nField, std::string& sOut, bool bUtf8) const override;
  virtual void LoadXml(xmlpp::Element* pElement, bool bKeepExtraInformation, bool bMarkNotFound,
                       log4cxx::LoggerPtr logger);
  virtual void LoadXml(const std::string& sXml, bool bKeepExtraInformation, bool bMarkNotFound,
                       log4cxx::LoggerPtr logger);
  virtual int32_t GetIndexBase() const;
  virtual ~CMXF_Tarro_ClipInfo();
  virtual void DeleteClipRecord(CMXF_Tarro_ClipInfo_Louth* pRecord);
  virtual CMXF_Tarro_ClipInfo_Louth* NewClipRecord();

  static std::string GetXmlTagName(int nField);
  xmlpp::Document* WriteXmlDocument(bool bWithExtraInformation, bool bWriteEmptyFields, log4cxx::LoggerPtr logger);
  void CreateXmlFileRes(xmlpp::Element* pElement) const;
  void CreateXmlCommon(xmlpp::Element* pElement) const;
  void CreateXmlSession(xmlpp::Element* pElement) const;
  // Throws BadVrkMetaDataXmlException for another root.
  void LoadXmlDocument(xmlpp::Document* pDocument, bool bKeepExtraInformation, bool bMarkNotFound,
                       log4cxx::LoggerPtr logger);
  void LoadXmlFileRes(const xmlpp::Element* pElement);
  void LoadXmlCommon(const xmlpp::Element* pElement, const log4cxx::LoggerPtr& logger);
  void LoadXmlSession(const xmlpp::Element* pElement);

  // Clip records.
  CMXF_Tarro_ClipInfo_Louth* CreateClipInfo(const CString& sUmId, bool bSync);
  CMXF_Tarro_ClipInfo_Louth* FindClipInfo(const CString& sUmId) const;
  CMXF_Tarro_ClipInfo_Louth* GetMainClipInfo();
  CMXF_Tarro_ClipInfo_Louth* GetFirstClipInfo() const { return m_pMainClip; }
  int RemoveClipInfo(const CString& sUmId);
  void RemoveAllClipInfos();
  void SyncFromMainClip();
  void RenumberClips();
  uint32_t GetClipCount() const { return m_nClipCount; }

  // Big-block index.
  int Index_Add_Block(uint32_t nBlock, uint32_t nFirstField, uint32_t nEndField, uint64_t qwFilePos);
  int AppendBlock(uint32_t nFirstField, uint32_t nEndField, uint64_t qwFilePos);
  int GetIndexEntry(uint32_t nBlock, uint32_t* pnFirstField, uint64_t* pqwFilePos) const;
  uint64_t GetBlock_FilePos(uint32_t nBlock) const;
  int32_t GetIndexedBlockCount() const;
  int GetBlockFromField(uint32_t nField, int32_t* pnBlock, int32_t* pnEntryIndex, uint64_t* pqwFilePos);
  void ClearIndex();
  const CMXF_Tarro_Index_BigBlock* GetBigBlock(int i) const {
    return i >= 0 && i < NB_BIGBLOCKS_IN_CLIPINFO ? BigBlock[i].get() : nullptr;
  }

  void FreeThumbnails();
  // A pixel buffer of width x height x 3 bytes for thumbnail i, replacing
  // the old one; null (and no buffer) for sizes outside 1..kMaxThumbnailSide.
  uint8_t* AllocateThumbnail(int i, int32_t nWidth, int32_t nHeight);
  void ApplyDefaults();
  static int32_t CompressionTypeFromCodec(qvn::media::ClipCodec videoCodec, bool bProgressive);

  // The archive file behind this clip info (path empty: the high-resolution
  // file path, then the two spare paths). The path is mapped from its Windows
  // form and must name a regular file; the reading itself is done by this
  // clip info's loaders (SetArchiveLoaders). Failures are logged; the clip
  // info keeps what it had.
  void Load_Index(const std::string& sPath, bool bHeader);
  void Load_Thumbnails(const std::string& sPath, bool bHeader);
  void SetArchiveLoaders(const CMXF_Tarro_ArchiveLoaders& loaders) { m_archiveLoaders = loaders; }
  const CMXF_Tarro_ArchiveLoaders& GetArchiveLoaders() const { return m_archiveLoaders; }

  // Material (file level).
  CString Id_Material;
  int32_t IN = 0;
  int32_t OUT = 0;
  qvn::media::ClipCodec video_codec = qvn::media::ClipCodec::kUndefined;  // "Ovx_Video_Codec"
  int32_t encoding_depth = 0;  // 0 unknown, 1 eight bits, 2 ten bits
  int32_t video_rate = 0;
  qvn::media::MaterialAudioCodec audio_codec = qvn::media::MaterialAudioCodec::kPcm;
  uint32_t video_format = 0;  // the block descriptor's format word
  int32_t video_system = 3;
  int32_t tc_system = 0;
  int32_t table2k_version = 0;
  int32_t nb_audio_tracks = 0;
  int32_t audio_type = 0;
  int32_t nb_videos = 1;
  int32_t dual_link = 0;
  int32_t simultaneous_videos = 0;
  // -1: not read (ApplyDefaults).
  int32_t aspect_ratio = -1;
  int32_t afd = -1;
  int32_t compression_type = -1;
  int32_t compression_info = -1;
  int32_t stored_width = -1;
  int32_t stored_height = -1;
  int32_t quad_link_mode = -1;
  uint8_t audio_signal_types[32];  // 0xF0: not read
  int32_t indexed_block_count = 0;
  uint32_t block_size = 0x200000;
  int32_t block_type = 1;
  int32_t Qzl_creation_time_TimeZone = -5;
  int64_t Qzl_creation_time_GMT = 0;
  int64_t Qzl_creation_time = 0;

  // Session.
  int64_t session_date = 0;
  CString session_date_str;
  CString session_name{"session name"};
  CString session_sport{"session sport"};
  CString session_competition{"session competition"};
  CString session_competition_level{"session competition level"};
  CString session_location{"session location"};
  CString session_team_a{"session team A"};
  CString session_team_b{"session team B"};
  int32_t session_keyword_count = 0;
  CString session_keywords[4];
  int64_t tarro_backup_completion_time = 0;

  // Mirrors of the main clip record (SyncFromMainClip).
  CString Id_Louth;
  CString clip_name;
  CString server_name;
  uint16_t num_clip = 0xFFFF;
  char camera = 0;
  uint32_t camera_pref = 0;
  uint8_t user_nb = 0;
  uint32_t short_in = 0;
  uint32_t short_ref = 0;
  uint32_t short_out = 0;
  int32_t offset_tc = 0;
  uint16_t status = 0;
  uint16_t rating = 0;
  uint16_t status_tarro = 0;
  CString keywords[5];
  uint32_t session_number = 0;
  uint32_t unicode_flags = 0;
  uint32_t fill_and_key_type = 0;
  CString fill_and_key;
  CString clip_id_src;
  CString camera_label;
  uint8_t user_bits[8] = {};

  // Other file-level values.
  CString device_source;
  CString processing_device;
  int32_t file_field_in = 0;
  int32_t file_field_out = 0;  // exclusive

  // Big-block index.
  std::unique_ptr<CMXF_Tarro_Index_BigBlock> BigBlock[NB_BIGBLOCKS_IN_CLIPINFO];
  int32_t appended_block_count = 0;

  uint64_t footer_position = 0;

  // Files.
  CString hires_file_path;  // the last "File_Path_HiRes" loaded from XML
  CString File_Path_HiRes;
  CString File_Path_LoRes;
  CString spare_file_path[2];  // Load_Index fallbacks; nothing fills them
  int32_t file_format_hires = -1;
  int32_t file_growing = 0;
  int32_t growing_mode = 0;
  CString extra_information;
  int32_t revision = 0;

  Thumbnail thumbnails[3];

 private:
  // Resolves, maps and checks the archive path; empty on failure (logged).
  std::string LocalArchivePath(const std::string& sPath, const char* pszOperation, bool bErrorWhenEmpty) const;
  void UnlinkAndDelete(CMXF_Tarro_ClipInfo_Louth* pPrev, CMXF_Tarro_ClipInfo_Louth* pRecord);
  bool NotFound(int32_t* pnBlock, int32_t* pnEntryIndex, uint64_t* pqwFilePos) const;

  CMXF_Tarro_ClipInfo_Louth* m_pMainClip = nullptr;
  CMXF_Tarro_ClipInfo_Louth* m_pFirstClip = nullptr;
  CMXF_Tarro_ClipInfo_Louth* m_pLastClip = nullptr;
  uint32_t m_nClipCount = 0;
  CMXF_Tarro_ArchiveLoaders m_archiveLoaders;
};

#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "mediavocab/clipinfo/MetadataFileOpener.h"
#include "mediavocab/codec/MediaCodes.h"
#include "mediavocab/clipmeta/info/VrkMXFInfo.h"

namespace xmlpp {
class Document;
}

namespace xmlpp {
class Document;
}

// The clip information of a destination or of a job's source: the
// server-native file information extended with what the clip metadata XML
// and the writers need. The base record's m_nIn and m_nOut are the recorded
// range (first and last field of the media); the media limits bound what may
// be read of it. Copies are deep (clip records included).
class VrkMXFInfoEx : public VrkMXFInfo {
 public:
  static constexpr uint32_t kNoField = 0xFFFFFFFFu;
  // Target type of an Ovx server reached by FTP.
  static constexpr int32_t kTargetOvxFtp = 100;

  // A null name gives "Undefined Processing Device".
  explicit VrkMXFInfoEx(const char* pszProcessingDevice = nullptr);
  VrkMXFInfoEx(const VrkMXFInfoEx& other) = default;
  VrkMXFInfoEx& operator=(const VrkMXFInfoEx& other) = default;
  ~VrkMXFInfoEx() override;

  const std::string& GetProcessingDevice() const;
  std::string GetOtherClipInfosXml() const { return m_szOtherClipInfosXml; }
  // "//AssetGUID" of the free block; empty when the block is empty, does not
  // parse or has none.
  std::string GetAssetGUID() const;
  std::string GetLongClipNameFromOtherInfos() const;

  // Stores the target (a null name as empty); for an Ovx FTP target the
  // current clip's number and camera come from its file name.
  void SetTargetName(const char* pszName, int32_t nTargetType);
  void SetTarget(const std::string& sPath, int32_t nTargetType) { SetTargetName(sPath.c_str(), nTargetType); }

  // Moves every position of the record and of its current clip so that the
  // first recorded field is at least 1000; the timecodes stay the same.
  void EnsureMinimumIn();
  // Recorded end = recorded start + written-position count; the last valid
  // position and the current clip's short OUT follow. An open end (-1) of a
  // growing record stays open.
  void UpdateWrittenRange();

  // Clip metadata documents ("Vrk_Metadatas") read into a record. Clip id
  // type -1 takes the first clip, 0 the clip of that UmID, 1 of that VarID.
  // The side file next to the media, then the metadata location.
  static bool LoadFromVrkMetadatasFile(const std::string& sMetadataPath, const std::string& sMediaPath,
                                       VrkMXFInfoEx& info, int nClipIdType, const std::string& sClipId,
                                       const qvn::clipinfo::SideFileReadOptions& options = {});
  // One file: on disk (three attempts) or, for "ftp:" paths, through the
  // options' opener (at most 16 MiB).
  static bool LoadVrkMetadatasFromFile(const std::string& sPath, VrkMXFInfoEx& info, int nClipIdType,
                                       const std::string& sClipId,
                                       const qvn::clipinfo::SideFileReadOptions& options = {});
  static bool LoadFromVrkMetadatasXMLString(int nClipIdType, const std::string& sClipId, const std::string& sXml,
                                            VrkMXFInfoEx& info);
  static bool LoadFromVrkMetadatasXMLDoc(xmlpp::Document& doc, VrkMXFInfoEx& info, int nClipIdType,
                                         const std::string& sClipId);
  // Merges the free block of a job request (m_szOtherClipInfos) into the
  // record's own block, then empties it.
  static void ProcessOther_Clip_Infos(VrkMXFInfoEx& info);
  static bool FileIsReadable(const std::string& sPath);

  // A server clip table record ("DADEVIVAVOD") into the record, then the
  // request's free block merged; false (logged) for anything else.
  static bool LoadFromCClip(VrkMXFInfoEx& info, xmlpp::Document& doc);
  static bool LoadFromCClipXmlString(const std::string& sXml, VrkMXFInfoEx& info);

  // The side file ("<media>.vrk.xml", or in/at the metadata location) of a
  // destination. A folder location of an Ovx FTP target gets a GUID name;
  // such a target without a location gets none (false).
  static bool FillDestMetadataPath(const std::string& sTargetName, std::string& sMetadataPath, bool bOvxFtp);
  static bool PrepareSaveXmlMetadata(VrkMXFInfoEx& info);
  static bool AddGeneralInfoTags(const VrkMXFInfoEx& info, xmlpp::Document& doc);
  static bool AddFile_HiRes_Tags(VrkMXFInfoEx& info, xmlpp::Document& doc);
  // "Revision" plus one and a comment, then written (25 attempts) through a
  // temporary file renamed over the path.
  static bool SaveXmlMetadata(xmlpp::Document& doc, const std::string& sGenerator, const std::string& sPath);
  // A new side file from the record, written under the side-file lock.
  static bool GenerateXmlMetadata(VrkMXFInfoEx& info);
  // The side file's OUT point, durations and growing state updated under the
  // lock; rebuilt only when it is absent.
  static bool FinaliseXmlMetadata(VrkMXFInfoEx& info);

  // Fills the record and its clips from clip metadata XML: a "Vrk_Metadatas"
  // document through the loader above (first clip), the native MXF form
  // ("VRK_Metadatas") through the MXF clip information.
  // False, with the record unchanged, when the text does not parse or is not
  // such a document (logged on "quorvane.core").
  bool LoadFromVrkMetadatasXMLString(const std::string& sXml);

  // The server's clip table ("DADEVIVAVOD") of the record for the clip file
  // name (its first six characters give the clip number, the seventh the
  // camera): IN and OUT written, OFFSETTC from the original short-IN LTC
  // when the clip has one; servers of version 12 get the extended form with
  // the frame size.
  std::string BuildServerClipXml(uint32_t nWidth, uint32_t nLines, bool bVersion12,
                                 const std::string& sClipFileName) const;
  // The same for the clip path with the flags: bit 0 writes IN and OUT, bit 4
  // the extended form (no frame size), bit 16 OFFSETTC from the original
  // short-IN LTC.
  std::string GetClipTableXmlString(const std::string& sClipPath, uint32_t nFlags) const;
  // The same as a document (include "toolbox/xmlpp/xmlpp.h" to use it).
  std::unique_ptr<xmlpp::Document> BuildClipTableXml(const std::string& sClipPath, uint32_t nFlags) const;

  // Video layout: 0 one stream per picture; 1, 2 and 3 two streams; 4 four.
  // Any other value throws std::invalid_argument (streams per picture 1).
  void SetVideoLayout(int32_t nLayout);
  int32_t GetVideoLayout() const { return m_nVideoLayout; }
  int GetStreamsPerPicture() const { return m_byVideosPerClip == 0 ? 1 : m_byVideosPerClip; }
  int GetVideoCount() const { return m_byNumberOfVideos / GetStreamsPerPicture(); }

  // Field-system limits moved onto frame boundaries when the new system is
  // a frame system; then the system is stored.
  void SetVideoSystem(int32_t nSystem);
  // A growing media's length (m_ulGrowingDuration) applied to the limits.
  void ApplyGrowingDuration();
  // Multi-stream clips: field numbers stretched by streams / streams per
  // picture around the IN; one video left.
  void ExpandMultiStreamLimits();
  // Mono channel count; the four-channel group count and audio layout code
  // follow. Without force, a record that has audio codecs keeps its groups.
  void SetAudioChannels(int32_t nChannels, bool bForce);

  // A new GUID, 36 upper-case hexadecimal characters; empty when none.
  static std::string MakeUuidString();

  // The free block's long clip name, else the current clip's name (UTF-8).
  std::string GetLongClipName() const;
  // Writes "LongClipName" into the free block; nothing when it does not parse.
  void SetLongClipName(const std::string& sName);
  // The current clip's name (ANSI when all ASCII, else UTF-16) and the long
  // clip name.
  void SetClipNameAndLongName(const std::string& sUtf8Name);
  // "TCInDate" (DD-MON-YYYY) of the free block; all zero when none.
  std::tm GetTCInDate() const;

  // The record's clip metadata document as formatted text; its backup time
  // read from the clock given (seconds since 1970 UTC), the system clock
  // when it is empty.
  static std::string GetMetadataXmlString(const VrkMXFInfoEx& info, const std::string& sDevice, int nItemMode,
                                          const std::function<int64_t()>& clock = {});

  // Reports of the writers applied to a clip information; true when they
  // changed it. Null gives false.
  static bool SetStringProperty(const char* pszValue, VrkMXFInfoEx* pInfo, int nProperty);
  static bool SetIntProperty(int nProperty, VrkMXFInfoEx* pInfo, int32_t nValue);

  // The display name of the record's codec ("Unknown" when it has none).
  std::string GetCodecDisplayName() const;

  // The first field of the GOP the written media starts with; the recorded
  // start when it was never set.
  uint32_t GetGopStartField() const;

  // Fields added to the base record, in their order.
  uint32_t m_dwFlags = 0;
  int32_t m_nSerialNumber = -1;
  std::string m_szName;
  std::string m_szOtherClipInfosXml;
  std::string m_szProcessingDevice;
  std::string m_szDefaultProcessingDevice;
  std::string m_szOtherClipInfos;
  int64_t m_creationTime = -1;
  int32_t m_nFieldOffset = 0;
  int32_t m_nAudioChannels = 0;
  std::string m_szMetadataOutputPath;
  int32_t m_nFileGrowing = -1;
  int32_t m_nClipSeq = -1;
  int32_t m_nFileFormatHiRes = 0;
  std::string m_szTargetName;
  int32_t m_nTargetType = 0;
  uint32_t m_ulGrowingDuration = 0;
  int32_t m_nVideoLayout = 0;

  // What the base record of this tree does not hold.
  uint32_t m_ulMediaLimitIn = kNoField;
  uint32_t m_ulMediaLimitOut = kNoField;
  qvn::media::OvxVideoCodec m_nVideoCodec = qvn::media::OvxVideoCodec::kNotSet;  // codec type of the record
  uint32_t m_ulGopStartField = kNoField;
  uint32_t m_ulWrittenPositions = 0;  // fields written so far
  uint8_t m_bySuperMotionCount = 1;   // super-slow-motion elements: phases of all views together
  int32_t m_nStatusClass = 0;         // server status class: 1 quad-link or progressive pair, 2 4K interleaved

 private:
  friend class CVrkXmlParser;
  std::unique_ptr<xmlpp::Document> WriteClipTable(uint32_t nWidth, uint32_t nLines, bool bVersion12,
                                                  const std::string& sClipFileName, uint32_t nFlags) const;
  std::string WriteClipTableText(uint32_t nWidth, uint32_t nLines, bool bVersion12, const std::string& sClipFileName,
                                 uint32_t nFlags) const;
  void DeriveClipNumberFromTargetName();
};

#pragma once

#include <cstdint>
#include <string>

#include "mxfmeta/info/VrkMXFInfo.h"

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
  void EnsureStartPosition();
  // Recorded end = recorded start + written-position count; the last valid
  // position and the current clip's short OUT follow. An open end (-1) of a
  // growing record stays open.
  void UpdateWrittenRange();

  // Fills the record and its clips from clip metadata XML ("VRK_Metadatas").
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
  int32_t m_nVideoCodec = 0;  // codec type of the record (1 M-JPEG ... 6 ProRes, 31 XDCAM HD ...)
  uint32_t m_ulGopStartField = kNoField;
  uint32_t m_ulWrittenPositions = 0;  // fields written so far
  uint8_t m_bySuperMotionCount = 1;   // super-slow-motion elements: phases of all views together
  // The clip metadata XML a format writer keeps beside its files (the second
  // text of its ConfigWriter).
  std::string m_szClipMetadataXml;
  const std::string& GetClipMetadataXml() const { return m_szClipMetadataXml; }

 private:
  void DeriveClipNumberFromTargetName();
};

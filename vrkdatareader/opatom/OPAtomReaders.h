/*
 * Declares a family of readers that step through one essence element by edit unit. The data reader
 * holds the moves, the unit size and the known end; the video and audio readers add their own
 * descriptor handling and their own conversion from fields and seconds to a position. An audio
 * reader may own further audio readers, one per file of a clip, and then answers one read with the
 * samples of all of them.
 */
#pragma once

// Readers of MXF OP-Atom files: one essence per file, clip-wrapped in one
// KLV element, every edit unit the same size. Files whose header gives no
// duration are followed by their size.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vrkdatareader/mxf/MXFClipReader.h"

class COPAtomDataReader : public CMXFClipReader {
 public:
  COPAtomDataReader(int32_t nDataKind, std::string sName);

  int32_t Initialize(int32_t nMode) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t SkipNextData() override;
  int32_t SkipPrevData() override;
  int32_t GoToDataEnd() override;

  virtual uint32_t GetEditUnitSize() { return m_nEditUnitSize; }

  bool FollowsFileSize() const { return m_bFollowsFileSize; }
  // Zero covers two cases, no header parsed yet and a header that names no footer, and does not
  // tell them apart.
  uint64_t FooterOffset() const { return m_pHeader ? m_pHeader->footerPartition : 0; }

 protected:
  bool CheckDataAvailable(uint64_t nOffset);
  Vrk_Mxf::CMXFPartition* CurrentPartition() const;
  // Aligns the known end to whole edit units of the file's present size.
  void MeasureFileSize(bool bRaiseFooter);

  double m_dUnitScale = 1.0;
  bool m_bFollowsFileSize = false;
};

class COPAtomVideoReader : public COPAtomDataReader {
 public:
  explicit COPAtomVideoReader(std::string sName = "COPAtomVideoReader");

  int32_t Initialize(int32_t nMode) override;
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  // The seconds go in and come out: the reader writes back the time it reached, as 0.22 for a
  // requested 0.21 when a field lasts 0.02 s.
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  int OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  double GetTimeAtOffset(uint64_t nOffset) override;

  const std::vector<uint8_t>& Descriptor() const { return m_descriptor; }

 private:
  std::vector<uint8_t> m_descriptor;
};

class COPAtomAudioReader : public COPAtomDataReader {
 public:
  static constexpr int kMaxMembers = 16;

  // With the default media type, a file name that leads to no members makes Open fail; a
  // kOpAtomAudio file opens as a clip of itself with one channel.
  COPAtomAudioReader(MediaFileType nMediaFileType = MediaFileType::kOpAtom, bool bMemberFile = false,
                     std::string sName = "COPAtomAudioReader");
  ~COPAtomAudioReader() override;

  int32_t Initialize(int32_t nMode) override;
  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  void SetParameters(std::shared_ptr<zok::IGenericParameters> params) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  int OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  uint32_t GetEditUnitSize() override;
  double GetTimeAtOffset(uint64_t nOffset) override;

  int32_t MemberCount() const { return static_cast<int32_t>(m_members.size()); }
  int32_t ChannelCount() const { return m_nChannelCount; }
  uint32_t QuantisationBits() const { return m_nQuantisationBits; }
  // The index is used unchecked, so whoever moves it must keep it from 0 to m_nCadenceLength - 1;
  // entries past that length may be zero.
  uint32_t CurrentCadence() const { return m_cadence[static_cast<size_t>(m_nCadenceIndex)]; }
  double DurationSeconds() const { return m_dDurationSeconds; }

 private:
  MediaFileType m_nMediaFileType;
  bool m_bMemberFile;
  COPAtomAudioReader* m_pParent = nullptr;
  std::vector<std::unique_ptr<COPAtomAudioReader>> m_members;
  int32_t m_nChannelCount = 1;
  uint32_t m_nQuantisationBits = 0;
  // Samples per channel for successive reads, used in turn. 960 samples at 48 kHz last 0.02 s, one
  // field at 50 per second; NTSC needs 801, 801, 801, 801, 800, since 4004 samples over five
  // fields average 800.8.
  std::array<uint32_t, 5> m_cadence{960, 0, 0, 0, 0};
  int32_t m_nCadenceLength = 1;
  int32_t m_nCadenceIndex = 0;
  int32_t m_nFieldsPerVideoUnit = 2;
  double m_dDurationSeconds = 0;
};

#pragma once

// MPEG-4 video and its audio in OP1a MXF, located through the index table:
// the video reader hands out a group of pictures a unit (a fixed MPEG-4
// header in front of the first), the audio reader the sound elements of one
// edit unit.

#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/mxf/MXFDataReader.h"

class CMPEG4Op1aReaderBase : public CMXFDataReader {
 public:
  struct FrameEntry {
    uint64_t offset = 0;
    uint32_t display = 0;
    uint32_t flags = 0;  // 1 I, 2 P, 4 B, +8 random access
  };

  CMPEG4Op1aReaderBase(int32_t nDataKind, std::string sName);

  int32_t Initialize(int32_t nMode) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  // Entry N (halved with two fields a frame); with BACKTOI, back to the
  // nearest I picture. REACHED: its display field less the origin.
  virtual int32_t GoToEntry(int64_t n, int64_t* pnReached, bool bBackToI);

  const std::vector<FrameEntry>& FrameTable() const { return m_frames; }
  uint32_t CurrentEntry() const { return m_nEntry; }

 protected:
  double EntryTime(uint32_t nEntry) const;
  int64_t EntryArgument(uint32_t nEntry) const { return m_nFieldsPerFrame == 2 ? int64_t(nEntry) * 2 : nEntry; }
  // Reads the KLV header at the read position: false unless it is an SMPTE key with a sound length.
  bool ReadElementHeader(uint64_t* pnLength);

  std::vector<FrameEntry> m_frames;
  uint32_t m_nEntry = 0;
  uint32_t m_nOrigin = 0;
};

class CMPEG4Op1aVideoReader : public CMPEG4Op1aReaderBase {
 public:
  static constexpr uint32_t kHeaderSize = 35;
  static const uint8_t kHeader[kHeaderSize];

  explicit CMPEG4Op1aVideoReader(std::string sName) : CMPEG4Op1aReaderBase(1, std::move(sName)) {}

  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t**, uint32_t, uint32_t*, double*) override { return -1; }
  int32_t SkipNextData() override { return -1; }
  int32_t SkipPrevData() override { return -1; }
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t Initialize(int32_t nMode) override;
  int OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) override;

  bool HeaderPending() const { return m_bHeaderPending; }

 private:
  bool m_bHeaderPending = false;
  uint8_t m_nAspect = 0;
  uint32_t m_nHeight = 0, m_nWidth = 0;
  bool m_bProgressive = false;
};

class CMPEG4Op1aAudioReader : public CMPEG4Op1aReaderBase {
 public:
  explicit CMPEG4Op1aAudioReader(std::string sName) : CMPEG4Op1aReaderBase(3, std::move(sName)) {}

  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t SkipNextData() override { return -1; }
  int32_t SkipPrevData() override { return -1; }
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t Initialize(int32_t nMode) override;
  int OnSoundDescriptor(const uint8_t* pValue, uint64_t nLength) override;

  uint32_t Descriptors() const { return m_nDescriptors; }
  uint32_t Channels() const { return m_nChannels; }
  uint32_t QuantizationBits() const { return m_nBits; }

 private:
  int32_t ReadUnit(uint32_t nEntry, uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize);

  uint32_t m_nDescriptors = 0;
  uint32_t m_nBits = 0;
  uint32_t m_nChannels = 0;
};

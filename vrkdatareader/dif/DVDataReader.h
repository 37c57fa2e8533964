#pragma once

// Raw DV DIF streams (DV, DVCPRO 25 and 50, DVCPRO HD 1080i and 720p): whole
// frames for video, the 16-bit samples of the DIF audio blocks for audio.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vrkdatareader/dif/FrameStreamReader.h"

class CDVDataReader : public CFrameStreamReader {
 public:
  static constexpr uint32_t kZeroBasedTimecode = 0x100;

  CDVDataReader(int32_t nDataKind, std::string sName);

  QVN_FRAME_STREAM_POSITIONING_CALLS;

  int32_t VideoSystem() const { return m_nVideoSystem; }
  int32_t BitRate() const { return m_nBitRate; }
  uint32_t FrameSize() const { return m_nFrameSize; }
  uint64_t FrameCount() const { return m_nFrameCount; }
  uint32_t StartField() const { return m_nStartField; }
  double Rate() const { return m_dRate; }
  double FrameRate() const { return m_dFrameRate; }
  uint32_t AspectCode() const { return m_nAspect; }

 protected:
  bool Interlaced() const { return m_nVideoSystem < 6; }
  // The frame count again from the file size, for a file still written.
  void RefreshFrameCount();
  uint64_t FrameIndexAt(uint64_t nPos) const { return m_nFrameSize ? nPos / m_nFrameSize : 0; }

  int32_t m_nVideoSystem = 0;
  int32_t m_nBitRate = 0;
  uint32_t m_nFrameSize = 0;
  uint64_t m_nFileSize = 0;
  uint64_t m_nFrameCount = 0;
  uint32_t m_nStartField = 0;
  double m_dRate = 50.0;
  double m_dFrameRate = 25.0;
  uint32_t m_nAspect = 0;
};

class CDVVideoReader : public CDVDataReader {
 public:
  explicit CDVVideoReader(std::string sName);

  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
};

class CDVAudioReader : public CDVDataReader {
 public:
  static constexpr uint32_t kMaxChannels = 8;
  static constexpr uint32_t kMaxSamples = 2048;

  explicit CDVAudioReader(std::string sName);

  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  void SetParameters(std::shared_ptr<zok::IGenericParameters> params) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t Initialize(int32_t nMode) override;

  uint32_t Channels() const { return m_nChannels; }
  // Samples of the frame at P (its AAUX source pack); WARN is logged for a
  // 525-line frame marked 24 when LOG is set.
  uint32_t SamplesInFrame(const uint8_t* p, bool bLog) const;
  // Offset in 16-bit words of sample J of channel K from the frame start.
  uint32_t SampleOffset(uint32_t k, uint32_t j) const { return m_table[k][j]; }

 private:
  int32_t Extract(const uint8_t* pFrame, uint32_t nSamples, uint8_t* pDest) const;

  uint32_t m_nChannels = 0;
  uint32_t m_nA = 6, m_nB = 18, m_nC = 54;
  std::vector<std::array<uint32_t, kMaxSamples>> m_table;
};

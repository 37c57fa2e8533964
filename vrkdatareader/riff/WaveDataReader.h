#pragma once

// PCM samples of a WAV (or RF64) file as a stream of whole sample frames.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/base/VrkDataReader.h"

class CWaveDataReader : public CVrkDataReader {
 public:
  // The most channels a reader of these files delivers (one interleaved
  // track): a file of more is refused, not read as that many over data
  // interleaved for all of them.
  static constexpr uint16_t kMaxChannels = 16;

  explicit CWaveDataReader(std::string sName);

  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  int32_t Initialize(int32_t nMode) override;

  uint16_t FormatTag() const { return m_nFormatTag; }
  uint16_t Channels() const { return m_nChannels; }
  uint32_t SampleRate() const { return m_nSampleRate; }
  uint16_t BitsPerSample() const { return m_nBitsPerSample; }
  uint64_t DataStart() const { return m_nDataStart; }
  uint64_t SampleCount() const { return m_nSampleCount; }
  uint64_t DataEnd() const { return m_nDataEnd; }
  uint32_t FrameSize() const { return m_nFrameSize; }

 private:
  uint32_t UnitSize(uint32_t nCapacity) const;
  // Data bytes the header declares, clamped to what the file holds; a size
  // of 0 (or all ones outside RF64) is a file still being written.
  uint64_t DataExtent(uint64_t nDeclared, int64_t nFileSize) const;
  // A file being recorded grows while open: when its size has changed, the
  // header's data size is read again and the sample count follows.
  void RefreshExtent();

  uint16_t m_nFormatTag = 0xFFFF;
  uint16_t m_nChannels = 0;
  uint32_t m_nSampleRate = 0;
  uint32_t m_nByteRate = 0;
  uint16_t m_nBlockAlign = 0;
  uint16_t m_nBitsPerSample = 0;
  uint16_t m_nExtensionSize = 0;
  uint16_t m_nValidBits = 0;
  uint32_t m_nChannelMask = 0;
  std::array<uint8_t, 16> m_subFormat{};
  uint64_t m_nDataStart = 0;
  uint64_t m_nSampleCount = 0;
  uint64_t m_nDataEnd = 0;
  uint32_t m_nFrameSize = 0;
  uint64_t m_nSizeField = 0;  // where the data size is stored (4 bytes, 8 in ds64)
  bool m_bRf64 = false;
  int64_t m_nKnownFileSize = -1;
};

#pragma once

// Readers that add a small step to the QuickTime reader: the video of XDCAM
// EX MP4 files (one picture a unit, positioned on sync samples) and the AAC
// audio of P2 proxy MP4 files.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/Vrk_QuickTime/QTDataReader.h"

class CXDCamEXVideoReader : public CQTDataReader {
 public:
  explicit CXDCamEXVideoReader(std::string = "") : CQTDataReader(1, "") {}

  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t Initialize(int32_t nMode) override;
  bool SetActiveTrack(const std::shared_ptr<CQTMediaTrack>& track) override;

  bool Positioned() const { return m_bPositioned; }

 private:
  void SyncTable(bool bOn);

  bool m_bPositioned = false;
  bool m_bTrackHasSyncTable = false;
};

class CP2ProxyAudioReader : public CQTDataReader {
 public:
  static constexpr uint32_t kAdifHeaderSize = 17;

  explicit CP2ProxyAudioReader(std::string sName) : CQTDataReader(3, std::move(sName)) {}

  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t Initialize(int32_t nMode) override;

  // The ADIF header made from the AAC description (kept; no unit carries it).
  const std::array<uint8_t, 128>& AdifHeader() const { return m_adif; }
  uint32_t AdifHeaderLength() const { return m_nAdifLength; }

  // The maxBitrate of the decoder configuration in an "esds" box (from its
  // size field); false when the box holds none.
  static bool EsdsMaxBitrate(const uint8_t* pBox, uint32_t nSize, uint32_t* pnMaxBitrate);

 private:
  std::array<uint8_t, 128> m_adif{};
  uint32_t m_nAdifLength = 0;
};

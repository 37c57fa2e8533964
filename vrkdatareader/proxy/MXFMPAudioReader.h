#pragma once

// MPEG audio elements in MXF: one KLV element a unit, 1152 samples (24 ms)
// each, located by multiplying the element number by the element size.

#include <cstdint>
#include <string>
#include <vector>

#include "vrkdatareader/mxf/MXFDataReader.h"

class CMXFMPAudioReader : public CMXFDataReader {
 public:
  static constexpr double kElementSeconds = 0.024;

  explicit CMXFMPAudioReader(std::string sName);

  int32_t GetAudioChannels(int32_t* pChannels, int32_t nCapacity) override;
  int32_t GetAudioFormats(std::vector<VrkDataReader::AudioFormat>& formats) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GetPictureFormat(int32_t* pRate, int32_t* pUnitSize, uint8_t* pAspect) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  int32_t Initialize(int32_t nMode) override;

  uint32_t ElementSize() const { return m_nEditUnitByteCount; }

 private:
  double TimeAt(uint64_t nPos) const;
  // Reads the element at the read position into DEST (101 with the value
  // length when it does not fit; the position then stays).
  int32_t ReadElement(uint8_t* pDest, uint32_t nCapacity, uint32_t* pnSize);
  uint64_t PartitionEnd() const;
};

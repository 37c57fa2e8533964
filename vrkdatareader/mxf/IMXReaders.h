#pragma once

// Readers of MXF files whose essence is frame-wrapped in constant-size edit
// units (D-10 and OP1a with a constant edit-unit byte count). Edit unit n
// lies at essence start + n x edit-unit byte count.

#include <cstdint>
#include <vector>

#include "vrkdatareader/mxf/MXFDataReader.h"

class CIMXDataReader : public CMXFDataReader {
 public:
  // Initialize result when the edit-unit byte count cannot be found.
  static constexpr int32_t kNoEditUnitSize = 123;

  CIMXDataReader(int32_t nDataKind, std::string sName);

  int32_t Initialize(int32_t nMode) override;
  int32_t GetInOut(uint32_t* pIn, uint32_t* pOut, int32_t* pVideoSystem) override;
  int32_t GoToTimeOffset(double* pSeconds) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;
  bool UsesKeyedIndex() override { return true; }

  uint64_t EditUnitsFromSize();
  bool IsGrowing() const { return m_bGrowing; }

 protected:
  // Time in seconds of the unit at file offset OFFSET.
  double UnitTime(uint64_t nOffset) const;
  // Refreshes duration and end offset of a growing file: false when the
  // file has not grown beyond the known end.
  bool RefreshGrowing();

  bool m_bGrowing = false;
};

class CIMXVideoReader : public CIMXDataReader {
 public:
  explicit CIMXVideoReader(std::string sName = {});

  int32_t Initialize(int32_t nMode) override;
  int OnPictureDescriptor(const uint8_t* pValue, uint64_t nLength) override;
  bool GetVideoInfo(VrkDataReader::VideoInfo* pInfo) override;
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t SkipNextData() override;
  int32_t SkipPrevData() override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;

  uint32_t PictureElementOffset() const { return m_nPictureOffset; }

 private:
  int32_t EnsureEditUnit();
  int32_t StepBack();
  int32_t Deliver(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);

  uint32_t m_nPictureOffset = 0;
  std::vector<uint8_t> m_descriptor;
  VrkDataReader::VideoInfo m_info;
};

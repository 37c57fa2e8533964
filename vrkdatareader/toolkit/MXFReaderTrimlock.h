#pragma once

// Video reader of long-GOP MPEG-2 MXF files through the MXF toolkit
// stand-in: units as stored, with their display-order times; seeks land on
// the start of the GOP that holds the asked frame.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/mxftk/mxftk.h"
#include "vrkdatareader/base/VrkDataReader.h"

class CMXFVideoReaderTrimlock : public CVrkDataReader {
 public:
  explicit CMXFVideoReaderTrimlock(std::string sName = "CMXFVideoReaderTrimlock");

  // Opens PATH through the toolkit: 0, or -1 (a ".xml" path, no file, no
  // picture units).
  int32_t InitializePath(const std::string& sPath);
  int32_t Initialize(int32_t nMode) override;
  bool IsOpen() override { return m_file != nullptr; }
  int32_t GetNextData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t GetPrevData(uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime) override;
  int32_t SkipNextData() override;
  int32_t SkipPrevData() override;
  int32_t GoToFieldOffset(int32_t nField, int32_t* pnReached) override;
  int32_t GoToDataStart() override;
  int32_t GoToDataEnd() override;

  int64_t Position() const { return m_nPosition; }
  int64_t DurationUnits() const { return m_file ? m_file->EditUnitCount() : 0; }

 private:
  int32_t ReadUnit(int64_t nUnit, uint8_t** ppData, uint32_t nCapacity, uint32_t* pnSize, double* pTime);

  std::shared_ptr<qvn::platform::mxftk::IMxfToolkit> m_toolkit;
  std::unique_ptr<qvn::platform::mxftk::IMxfFile> m_file;
  std::vector<uint8_t> m_unit;
  int64_t m_nPosition = 0;
  double m_dEditRate = 25.0;
};

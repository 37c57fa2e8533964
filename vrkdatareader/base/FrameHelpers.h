#pragma once

#include "vrkdatareader/base/VrkDataReader.h"

// The essence-frame helpers of the codec vocabulary (DVCPRO frame sizes and
// DIF block order, AVC-Intra modes and frame headers), the readers' default.
class CFormatFrameHelpers : public VrkDataReader::IVrkFrameHelpers {
 public:
  int ClassifyAvcIntraFrame(const std::uint8_t* pFrame, std::uint32_t nSize) override;
  std::uint32_t AnalyseDVCProFrameSize(const std::uint8_t* field, std::uint32_t size, int videoSystem,
                                       int aspect) override;
  bool ReorderDIFBlocks(const std::uint8_t* field, std::uint32_t size, int videoSystem, int aspect, std::uint8_t* frame,
                        std::uint32_t frameSize) override;
  bool BuildAvcIntraFrameHeader(int formatIndex, const std::uint8_t* field, std::uint32_t size,
                                std::vector<std::uint8_t>& frame, int options) override;
};

#pragma once

#include "vrkdatareader/base/VrkDataReader.h"

// The essence-frame helpers the readers reach through SetFrameHelpers.
class CFormatFrameHelpers : public VrkDataReader::IVrkFrameHelpers {
 public:
  int ClassifyAvcIntraFrame(const std::uint8_t* pFrame, std::uint32_t nSize) override;
};

// Installs CFormatFrameHelpers for the readers; the program calls it at start-up.
void InstallFormatFrameHelpers();

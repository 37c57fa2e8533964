#pragma once

#include <cstdint>

#include "vrkdatareader/targets/VideoTarget.h"

// Frame information of a decoded MPEG picture (also filled by the H.264
// decoder), read back from decoded targets.
class CM2VFrameInfo : public CVideoFrameInfos {
 public:
  CM2VFrameInfo() = default;
  ~CM2VFrameInfo() override = default;
  void Reset() override;
  CVideoFrameInfos* Clone() const override;
  // The MPEG fields are copied only from another CM2VFrameInfo.
  int CopyFrom(const CVideoFrameInfos& other) override;

  uint8_t pictureCodingType = 0;  // 1 I, 2 P, 3 B
  uint8_t codingStructure = 3;
  int16_t temporalReference = 0;
  int32_t headerPositionA = -1;  // positions at the last sequence or GOP header
  int32_t headerPositionB = -1;
  uint32_t gopHours = 0;
  uint32_t gopMinutes = 0;
  uint32_t gopSeconds = 0;
  uint32_t gopPictures = 0;
  double headerTime = 0.0;
  int16_t headerTemporalReference = 0;
  uint32_t gopHeaderSeen = 0;
  uint32_t sequenceHeaderSeen = 0;
  uint32_t closedGop = 0;
  double extraValue = 0.0;
  // 0 after a closed GOP, the picture's own after an open one, -1 without a
  // sequence header.
  int16_t gopFirstTemporalReference = 0;
  int32_t displayedPositionA = 0;
  int32_t displayedPositionB = 0;
  int16_t displayedTemporalReference = 0;
  double displayedTime = 0.0;
  uint32_t streamVersion = 0;  // 1 MPEG-1, 2 MPEG-2, 3 H.264
  // The picture's own positions, as its owner numbered it.
  int32_t positionA = -1;
  int32_t positionB = -1;
};

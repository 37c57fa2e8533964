#pragma once

#include "formathandlers/decoders/H264Decoder.h"

// AVC-Intra frames: one picture per frame, split into fields on request.
class CAVCIntraDecoder : public CH264Decoder {
 public:
  CAVCIntraDecoder() = default;
  ~CAVCIntraDecoder() override = default;

  int Decode(const uint8_t* frame, uint32_t size, CTimeCode timeCode) override;
  // Always splits: without a second target the first gets the field the
  // order flag names, as planar 'YYUV' of half height. -1 no decoder target,
  // -2 no decoded picture, -3 no first target, -5 field buffers missing.
  int UnpackFields(CVideoTarget* first, CVideoTarget* second, bool topFirst) override;
};

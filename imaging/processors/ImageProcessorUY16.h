#pragma once

#include "imaging/processors/ImageProcessorImp.h"

// 'UY16': packed 4:2:2 in UYVY order with two bytes per sample. The only
// operation is the conversion into planar 8-bit 'YYUV' (the first byte of each
// sample); every other slot is a silent stub.
class CImageProcessorUY16 : public IImageProcessorImp {
 public:
  void ConvertToRGB32(const CYUVFrame*, uint8_t*, int, int, int) override {}
  void ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch, int fieldWord) override;
  int ConvertFromRGB_packed(const uint8_t*, int, int, int, CYUVFrame*, IVideoFrameInfosView*, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t, int) override {
    return -1;
  }
  int Shrink_pow2(const CYUVFrame*, CYUVFrame*, uint8_t, uint8_t, int) override { return -1; }
  int Stretch_int(const CYUVFrame*, CYUVFrame*, uint8_t, uint8_t) override { return -1; }
  int ApplyYUVBitmapOverlay(const CYUVFrame*, CYUVFrame*, const CYUVFrame*, int, int) override { return -1; }
  int ApplyKey(CYUVFrame*, const CYUVFrame*, const IAlphaKeyPlane*, uint8_t) override { return -1; }
  void UpperField(const CYUVFrame*, CYUVFrame*, int) override {}
  void LowerField(const CYUVFrame*, CYUVFrame*, int) override {}
  void FillWithYUVColor(CYUVFrame*, uint8_t, uint8_t, uint8_t) override {}
};

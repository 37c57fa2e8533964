#pragma once

#include "imaging/processors/ImageProcessorYYUV.h"

// The planar processor with 8-pixel steps for the packed and RGB conversions
// and the SIMD key blend (whose arithmetic differs from the plain one: alpha
// is halved and the step shifted by 7).
class CImageProcessorYYUV_mmx : public CImageProcessorYYUV {
 public:
  using CImageProcessorYYUV::CImageProcessorYYUV;

  void YUV422_planar_to_RGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode,
                              int fieldCode) override;
  void YUV420_planar_to_RGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode,
                              int fieldCode) override;
  void YUV422_planar_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV422_planar_to_YU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV420_planar_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV422_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV420_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV422_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV420_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void BlendLumaLines(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) override;
  void BlendChromaLines(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV, const uint8_t* key, int n,
                        uint8_t alpha) override;
};

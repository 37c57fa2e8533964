#pragma once

#include "imaging/processors/ImageProcessorYYUV_mmx.h"

// 16-pixel steps for the YUYV, YVYU and field-separated packed targets; the
// rest as the MMX class.
class CImageProcessorYYUV_sse2 : public CImageProcessorYYUV_mmx {
 public:
  using CImageProcessorYYUV_mmx::CImageProcessorYYUV_mmx;

  void YUV422_planar_to_YU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV422_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV420_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV422_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV420_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
};

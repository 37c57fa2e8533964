#pragma once

#include "imaging/processors/ImageProcessorYYUV_mmx.h"

// 16-pixel steps for the YUYV, YVYU and field-separated packed targets, the
// key blend in 16- or 32-sample steps (AVX2 where the processor has it); the
// rest as the MMX class.
class CImageProcessorYYUV_sse2 : public CImageProcessorYYUV_mmx {
 public:
  using CImageProcessorYYUV_mmx::CImageProcessorYYUV_mmx;

  void YUV422_planar_to_YU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV422_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV420_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV422_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YUV420_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void BlendLumaLines(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) override;
  void BlendChromaLines(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV, const uint8_t* key, int n,
                        uint8_t alpha) override;
};

#pragma once

#include <cstdint>

#include "imaging/processors/ImageProcessorImp.h"
#include "imaging/processors/PackedLines.h"

// 'YU2F': an interlaced 4:2:2 picture as its two fields one after the other,
// each a dense run of packed lines in YUY2 byte order (field 2 at W x H).
class CImageProcessorYU2F : public CImageProcessorStubs {
 public:
  CImageProcessorYU2F() : CImageProcessorStubs("ImageProcessorYU2F", "CImageProcessorYU2F") {}
  void ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode, int matrixCode) override;
  void ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch, int fieldWord) override;
  int Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY, int fieldCode) override;
  int ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x, int y) override;
  void FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) override;

  virtual void YU2F_to_YY2F(const CYUVFrame* src, uint8_t* dst, int fieldWord);
  virtual void YU2F_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord);
  // Also serves 'YY2F' frames: the whole picture, or one field's half.
  virtual void CopyFieldHalves(const CYUVFrame* src, uint8_t* dst, int fieldWord);

 protected:
  static void ToYY2F(const CYUVFrame* src, uint8_t* dst, int fieldWord, UnpackLineFn line);
  static void ToPlanar(const CYUVFrame* src, uint8_t* dst, int fieldWord, UnpackLineFn line);
};

class CImageProcessorYU2F_mmx : public CImageProcessorYU2F {
 public:
  ~CImageProcessorYU2F_mmx() override = default;
  void YU2F_to_YY2F(const CYUVFrame* src, uint8_t* dst, int fieldWord) override;
  void YU2F_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord) override;
};

// The copy of whole field halves shared with the field-separated planar layout.
void CopyFieldHalvesOf(const CYUVFrame* src, uint8_t* dst, int fieldWord);

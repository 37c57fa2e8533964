/*
 * Declares the converter for field-separated planar pictures as a chain of three classes, where
 * each later one replaces part of what the one before it does. The base class overrides the
 * general entry points of CImageProcessorStubs and adds one virtual packer for each of three
 * packed byte orders. Because the packers are virtual, a call through a base pointer reaches the
 * version that belongs to the object created. The protected static helpers hold the walk over the
 * two fields and take the work on a single line as a function argument.
 */
#pragma once

#include <cstdint>

#include "imaging/processors/ImageProcessorImp.h"
#include "imaging/processors/ImageProcessorYYUV.h"
#include "imaging/processors/PackedLines.h"

// 'YY2F': an interlaced picture as two planar pictures, one per field, one
// after the other (field 1 = lines 0, 2, ...; each field Y, U, V), in 4:2:0 or
// 4:2:2. The decoders that deliver their fields separately produce it.
class CImageProcessorYY2F : public CImageProcessorStubs {
 public:
  CImageProcessorYY2F() : CImageProcessorStubs("ImageProcessorYY2F", "CImageProcessorYY2F") {}
  void ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode, int matrixCode) override;
  void ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch, int fieldWord) override;
  int ConvertFromRGB_packed(const uint8_t* rgb, int bitsPerPixel, int width, int height, CYUVFrame* dst,
                            IVideoFrameInfosView* infos, uint32_t key0, uint32_t key1, uint32_t key2, uint32_t key3,
                            uint32_t key4, int matrixCode) override;
  int Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY, int fieldCode) override;
  int Stretch_int(const CYUVFrame* src, CYUVFrame* dst, uint8_t factorX, uint8_t factorY) override;
  int ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x, int y) override;
  void FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) override;

  virtual void YY2F_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YY2F_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YY2F_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);

 protected:
  // The caller supplies the routine that converts one line. Being protected, the walk can be
  // reused by a derived class with a different line routine, so a change here affects whoever
  // passes one in.
  static void FieldsToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode, int matrixCode,
                            RgbLineFn line);
  static void FieldsToPacked(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord, PackLineFn line);

 private:
  // Takes no pitch, unlike the packers, so target lines can't be padded through this call.
  void Reinterleave(const CYUVFrame* src, uint8_t* dst, int fieldWord);
};

// RGB with the fourth byte written 0, and 8-pixel packing.
class CImageProcessorYY2F_mmx : public CImageProcessorYY2F {
 public:
  ~CImageProcessorYY2F_mmx() override = default;
  void ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode, int matrixCode) override;
  void YY2F_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YY2F_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YY2F_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
};

// Replaces the YUYV and YVYU packers; RGB output and UYVY packing stay those inherited from the
// mmx class.
class CImageProcessorYY2F_sse2 : public CImageProcessorYY2F_mmx {
 public:
  ~CImageProcessorYY2F_sse2() override = default;
  void YY2F_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
  void YY2F_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) override;
};

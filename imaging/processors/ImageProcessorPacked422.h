#pragma once

#include <cstdint>

#include "imaging/processors/ImageProcessorImp.h"
#include "imaging/processors/PackedLines.h"

// What 'YUY2' and 'UYVY' frames share: packed 4:2:2 with 8-bit samples, lines
// of 2 x width bytes. O is the byte order of the frame's groups.
template <PackOrder O>
class TImageProcessorPacked422 : public CImageProcessorStubs {
 public:
  TImageProcessorPacked422()
      : CImageProcessorStubs(Source(), O == PackOrder::UYVY ? "CImageProcessorUYVY" : "CImageProcessorYUY2") {}
  void ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode, int matrixCode) override;
  void ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch, int fieldWord) override;
  int Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY, int fieldCode) override;
  int ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x, int y) override;
  int ApplyKey(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key, uint8_t alpha) override;
  void UpperField(const CYUVFrame* src, CYUVFrame* dst, int lines) override;
  void LowerField(const CYUVFrame* src, CYUVFrame* dst, int lines) override;
  void FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) override;

 protected:
  // The unpack to planar 4:2:2 and the key blend of the concrete class.
  virtual void ToPlanar422(const CYUVFrame* src, uint8_t* dst, int fieldWord) = 0;
  virtual void BlendBytes(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) = 0;

  // Field walks shared by the plain and MMX unpacks.
  static void UnpackToPlanar(const CYUVFrame* src, uint8_t* dst, int fieldWord, UnpackLineFn line);
  static void ToFieldSeparatedPacked(const CYUVFrame* src, uint8_t* dst, int fieldWord);
  static void BlendPlainBytes(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha);

  static const char* Source();
  static const char* Function(const char* op);
};

class CImageProcessorYUY2 : public TImageProcessorPacked422<PackOrder::YUYV> {
 public:
  virtual void YUYV_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord);
  virtual void YUYV_to_YU2F(const CYUVFrame* src, uint8_t* dst, int fieldWord);
  virtual void BlendPacked(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha);

 protected:
  void ToPlanar422(const CYUVFrame* src, uint8_t* dst, int fieldWord) override { YUYV_to_YUV422_planar(src, dst, fieldWord); }
  void BlendBytes(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) override {
    BlendPacked(frame, fill, key, n, alpha);
  }
};

// The unpack 8 pixels per step and the SIMD key blend (alpha halved, step
// shifted by 7).
class CImageProcessorYUY2_mmx : public CImageProcessorYUY2 {
 public:
  ~CImageProcessorYUY2_mmx() override = default;
  void YUYV_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord) override;
  void BlendPacked(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) override;
};

class CImageProcessorUYVY : public TImageProcessorPacked422<PackOrder::UYVY> {
 public:
  virtual void UYVY_to_YUV422_planar(const CYUVFrame* src, uint8_t* dst, int fieldWord);

 protected:
  void ToPlanar422(const CYUVFrame* src, uint8_t* dst, int fieldWord) override { UYVY_to_YUV422_planar(src, dst, fieldWord); }
  void BlendBytes(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha) override {
    BlendPlainBytes(frame, fill, key, n, alpha);
  }
};

// Groups of 4 bytes with their two key bytes: the first pixel's weight for
// Y0, U and V, the second's for Y1.
void BlendPackedGroups_mmx(PackOrder order, uint8_t* frame, const uint8_t* fill, const uint8_t* key, int n,
                           uint8_t alpha);

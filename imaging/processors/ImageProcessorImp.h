#pragma once

#include <cstdint>

#include "imaging/frame/AlphaKeyPlane.h"
#include "imaging/frame/VideoTargetView.h"
#include "imaging/frame/YUVFrame.h"

// One implementation per layout family and processor capability, chosen by
// CImageProcessorBuilder. An operation that has no meaning for a layout keeps
// a stub (each layout says which). Implementations never see null frames from
// the facade except where an operation checks for them itself.
class IImageProcessorImp {
 public:
  virtual ~IImageProcessorImp() = default;
  // 4 bytes per pixel (blue, green, red, fourth); topDown 0 writes bottom-up.
  virtual void ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode, int matrixCode) = 0;
  // Writes src in the layout dstFourCC into a caller buffer sized as
  // PrepareTargetAndConvert sizes its target.
  virtual void ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch, int fieldWord) = 0;
  virtual int ConvertFromRGB_packed(const uint8_t* rgb, int bitsPerPixel, int width, int height, CYUVFrame* dst,
                                    IVideoFrameInfosView* infos, uint32_t key0, uint32_t key1, uint32_t key2,
                                    uint32_t key3, uint32_t key4, int matrixCode) = 0;
  virtual int Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY, int fieldCode) = 0;
  virtual int Stretch_int(const CYUVFrame* src, CYUVFrame* dst, uint8_t factorX, uint8_t factorY) = 0;
  virtual int ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x, int y) = 0;
  virtual int ApplyKey(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key, uint8_t alpha) = 0;
  virtual void UpperField(const CYUVFrame* src, CYUVFrame* dst, int lines) = 0;
  virtual void LowerField(const CYUVFrame* src, CYUVFrame* dst, int lines) = 0;
  virtual void FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) = 0;
};

// The stubs of the operations a layout does not support: each fails with
// "Not implemented yet" logged under the layout's source and class names, but
// ApplyKey, which fails silently.
class CImageProcessorStubs : public IImageProcessorImp {
 public:
  int ConvertFromRGB_packed(const uint8_t* rgb, int bitsPerPixel, int width, int height, CYUVFrame* dst,
                            IVideoFrameInfosView* infos, uint32_t key0, uint32_t key1, uint32_t key2, uint32_t key3,
                            uint32_t key4, int matrixCode) override;
  int Stretch_int(const CYUVFrame* src, CYUVFrame* dst, uint8_t factorX, uint8_t factorY) override;
  int ApplyKey(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key, uint8_t alpha) override;
  void UpperField(const CYUVFrame* src, CYUVFrame* dst, int lines) override;
  void LowerField(const CYUVFrame* src, CYUVFrame* dst, int lines) override;

 protected:
  // Both names are literals: source without extension, class without "::".
  CImageProcessorStubs(const char* source, const char* className) : source_(source), class_(className) {}

 private:
  void LogNotImplemented(const char* op) const;

  const char* source_;
  const char* class_;
};

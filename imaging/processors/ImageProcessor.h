#pragma once

#include <cstdint>
#include <memory>

#include "imaging/frame/AlphaKeyPlane.h"
#include "imaging/frame/VideoTargetView.h"
#include "imaging/frame/YUVFrame.h"
#include "imaging/processors/ImageProcessorImp.h"

// Which processor capabilities the builder sees. System asks the processor;
// the others force the plain, MMX or SSE2 implementations for the whole
// process (tests and benchmarks compare them).
enum class EImageProcessorCaps { System, Plain, MMX, SSE2 };
void ImageProcessorOverrideCaps(EImageProcessorCaps caps);
bool ImageProcessorHasMMX();
bool ImageProcessorHasSSE2();

// Keeps the implementation for the layout of the last frame read, and builds
// another only when a frame of another layout arrives ('I420' counts as
// 'YYUV' and 'YUYV' as 'YUY2').
class CImageProcessorBuilder {
 public:
  CImageProcessorBuilder() = default;
  ~CImageProcessorBuilder();
  CImageProcessorBuilder(const CImageProcessorBuilder&) = delete;
  CImageProcessorBuilder& operator=(const CImageProcessorBuilder&) = delete;

  // The implementation for fourCC (null for an unknown layout). threads only
  // matters to the planar processors: below 0 no worker pool, 0 or more the
  // shared key-application pool.
  IImageProcessorImp* BuildImageProcessor(uint32_t fourCC, int threads);
  uint32_t GetFourCC() const { return m_nFourCC; }
  void Reset();

 private:
  IImageProcessorImp* m_pImp = nullptr;
  uint32_t m_nFourCC = 0;
};

// The single entry point for frame operations. No exception leaves it: every
// operation answers its failure value (and logs) instead.
class CImageProcessor {
 public:
  CImageProcessor();
  virtual ~CImageProcessor();
  CImageProcessor(const CImageProcessor&) = delete;
  CImageProcessor& operator=(const CImageProcessor&) = delete;

  int Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shift, int fieldCode);
  int Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY, int fieldCode);
  int Stretch_int(const CYUVFrame* src, CYUVFrame* dst, uint8_t factorX, uint8_t factorY);
  void ConvertToRGB32(const CYUVFrame* frame, uint8_t* dst, int topDown, int fieldCode, int matrixCode);
  void ConvertToYUV(const CYUVFrame* frame, uint8_t* dst, uint32_t dstFourCC, int pitch, int fieldWord);
  void PrepareTargetAndConvert(const CYUVFrame* src, CYUVFrame* dst, uint32_t dstFourCC, int fieldWord);
  int ConvertFromRGB_packed(const uint8_t* rgb, int bitsPerPixel, int width, int height, CYUVFrame* dst,
                            IVideoFrameInfosView* infos, uint32_t dstFourCC, uint32_t key0, uint32_t key1,
                            uint32_t key2, uint32_t key3, uint32_t key4, int matrixCode);
  void UnpackFields(const CYUVFrame* src, CYUVFrame* first, CYUVFrame* second, bool firstIsUpper);
  void UnpackFields(IVideoTargetView* src, IVideoTargetView* first, IVideoTargetView* second, bool firstIsUpper);
  void PackFields(const CYUVFrame* first, const CYUVFrame* second, CYUVFrame* dst, uint32_t dstFourCC,
                  bool firstIsUpper);
  void PackFields(IVideoTargetView* first, IVideoTargetView* second, IVideoTargetView* dst, uint32_t dstFourCC,
                  bool firstIsUpper);
  int ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x, int y);
  int ApplyKey(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key, uint8_t alpha, int threads);
  void UpperField(const CYUVFrame* src, CYUVFrame* dst, int lines);
  void LowerField(const CYUVFrame* src, CYUVFrame* dst, int lines);
  void UpperField(IVideoTargetView* src, IVideoTargetView* dst, int lines);
  void LowerField(IVideoTargetView* src, IVideoTargetView* dst, int lines);
  void FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v);
  void FillWithRGBColor(CYUVFrame* frame, uint8_t r, uint8_t g, uint8_t b, int matrixCode);

  // The builder, for tests that watch when implementations are rebuilt.
  CImageProcessorBuilder* GetBuilder() { return m_pBuilder.get(); }

 private:
  IImageProcessorImp* Impl(const CYUVFrame* frame, int threads = -1);
  void CopyTargetInfo(IVideoTargetView* src, IVideoTargetView* dst);
  std::unique_ptr<CImageProcessorBuilder> m_pBuilder;
};

/*
 * Converts, copies, scales, overlays and keys planar YUV frames behind the IImageProcessorImp
 * interface. The virtual routines each handle one pair of source and target layouts, while the
 * static protected walks take a line kernel as a function pointer. A derived class can therefore
 * change how a line is computed by handing the same walk another kernel. Key applications can be
 * cut into line ranges: a CApplyKeyThreadContext carries the arguments of ApplyKeyLines to a pool
 * worker.
 */
#pragma once

#include <cstdint>

#include "imaging/processors/ColorTables.h"
#include "imaging/processors/ImageProcessorImp.h"
#include "imaging/processors/PackedLines.h"
#include "toolbox/threads/MultiThreads.h"
#include "toolbox/threads/Runnable.h"

using RgbLineFn = void (*)(const YuvToRgbTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                          uint8_t* out, int width);
// Plain and SIMD lines of planar samples to 4-byte pixels (fourth byte 0).
void PlanarLineToRGB32_c(const YuvToRgbTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out,
                         int width);
// Works on pixel pairs: u[i] and v[i] serve y[2i] and y[2i + 1], so a width of 720 reads 360
// samples of each chroma line and writes 2880 bytes.
void PlanarLineToRGB32_mmx(const YuvToRgbTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           uint8_t* out, int width);

// Planar frames ('YYUV', also requested as 'I420'): Y plane, U plane, V plane,
// 4:2:2 or 4:2:0 (4:4:4 only for copy, shrink, stretch, shifts and fills).
// The per-layout routines are virtual so that the SIMD classes replace them.
class CImageProcessorYYUV : public IImageProcessorImp {
 public:
  // One worker's slice of a key application.
  class CApplyKeyThreadContext : public VrkTbx::Thread::IRunnable {
   public:
    // Takes no arguments, so the fields below must be set before a worker gets the context.
    void Run() override;

    // Shared by the workers and keyed in place, so slices must not overlap: a line in two slices
    // would be blended twice.
    CYUVFrame* pFrame = nullptr;
    const CYUVFrame* pFill = nullptr;
    const IAlphaKeyPlane* pKey = nullptr;
    // The SIMD blends use alpha >> 1, so there 254 and 255 give the same picture, and 0 and 1
    // leave it unchanged.
    uint8_t alpha = 0;
    int nFirstLine = 0;
    int nLineCount = 0;
    // ApplyKeyLines is not static, so a worker needs an object; its class decides which virtual
    // blends apply.
    CImageProcessorYYUV* pProcessor = nullptr;
    // Run returns void, so a slice can report its outcome only through the context.
    int nResult = 0;
  };
  using KeyPool = VrkTbx::Thread::TMultiThreadsWithContext<CApplyKeyThreadContext>;

  // threads < 0: no worker pool; 0 or more: attached to the shared key pool.
  explicit CImageProcessorYYUV(int threads);
  ~CImageProcessorYYUV() override;

  void ConvertToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int fieldCode, int matrixCode) override;
  void ConvertToYUV(const CYUVFrame* src, uint8_t* dst, uint32_t dstFourCC, int pitch, int fieldWord) override;
  int ConvertFromRGB_packed(const uint8_t* rgb, int bitsPerPixel, int width, int height, CYUVFrame* dst,
                            IVideoFrameInfosView* infos, uint32_t key0, uint32_t key1, uint32_t key2, uint32_t key3,
                            uint32_t key4, int matrixCode) override;
  int Shrink_pow2(const CYUVFrame* src, CYUVFrame* dst, uint8_t shiftX, uint8_t shiftY, int fieldCode) override;
  int Stretch_int(const CYUVFrame* src, CYUVFrame* dst, uint8_t factorX, uint8_t factorY) override;
  int ApplyYUVBitmapOverlay(const CYUVFrame* src, CYUVFrame* dst, const CYUVFrame* overlay, int x, int y) override;
  int ApplyKey(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key, uint8_t alpha) override;
  void UpperField(const CYUVFrame* src, CYUVFrame* dst, int lines) override;
  void LowerField(const CYUVFrame* src, CYUVFrame* dst, int lines) override;
  void FillWithYUVColor(CYUVFrame* frame, uint8_t y, uint8_t u, uint8_t v) override;

  // matrixCode comes before fieldCode here, the reverse of ConvertToRGB32. Both are int, so a
  // swapped call still compiles.
  virtual void YUV422_planar_to_RGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode, int fieldCode);
  virtual void YUV420_planar_to_RGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode, int fieldCode);
  virtual void YUV422_planar_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YUV422_planar_to_YU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YUV420_planar_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YUV422_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YUV420_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YUV422_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YUV420_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord);
  virtual void YUV420_planar_to_YV12(const CYUVFrame* src, uint8_t* dst);
  virtual void BlendLumaLines(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n, uint8_t alpha);
  // V is reached as u + distV and fillU + fillDistV, which lets one call key both planes with the
  // same weights. Sample i uses key[2i], because the key has one byte per luma sample.
  virtual void BlendChromaLines(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV, const uint8_t* key,
                                int n, uint8_t alpha);

  // The line worker of a key application: lines [first, first + count).
  int ApplyKeyLines(CYUVFrame* frame, const CYUVFrame* fill, const IAlphaKeyPlane* key, uint8_t alpha, int first,
                    int count);
  // Null when the processor has no pool, so check before use.
  KeyPool* GetKeyPool() const { return m_pKeyPool; }

 protected:
  // The field walks of the packed targets, with the line kernel of the class.
  static void Planar422ToPacked(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord, PackLineFn line);
  static void Planar420ToPacked(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord, PackLineFn line,
                                const char* refusal);
  static void Planar422ToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode, int fieldCode,
                               RgbLineFn line);
  // Takes the same kernels as the 4:2:2 walk: a kernel sees one line per plane, so pairing chroma
  // lines with luma lines is left to the walk.
  static void Planar420ToRGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode, int fieldCode,
                               RgbLineFn line);
  static void Planar422ToYU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord, PackLineFn line);

 private:
  void PlanarCopy(const CYUVFrame* src, uint8_t* dst, int fieldWord);
  void FieldSeparatedCopy(const CYUVFrame* src, uint8_t* dst, int fieldWord);

  KeyPool* m_pKeyPool = nullptr;
};

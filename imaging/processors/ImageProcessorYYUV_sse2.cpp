/*
 * Replaces the YUYV, YVYU and key blend kernels of the MMX class with wider ones and keeps the
 * base class walks. UYVY and RGB32 are not overridden here, so they still run the inherited
 * kernels. The blends pass through BestKeyBlendKernel, which picks the instruction set at run
 * time.
 */
#include "imaging/processors/ImageProcessorYYUV_sse2.h"

#include "imaging/processors/KeyBlendWide.h"

void CImageProcessorYYUV_sse2::YUV422_planar_to_YU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  // The kernel must keep the YUYV order of the MMX override; only the step width may change.
  Planar422ToYU2F(src, dst, pitch, fieldWord, &PackLine_sse2<PackOrder::YUYV>);
}
void CImageProcessorYYUV_sse2::YUV422_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToPacked(src, dst, pitch, fieldWord, &PackLine_sse2<PackOrder::YUYV>);
}
void CImageProcessorYYUV_sse2::YUV420_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar420ToPacked(src, dst, pitch, fieldWord, &PackLine_sse2<PackOrder::YUYV>,
                    "Unsuported YUV420_planar_to_YUYV Frame to Top/Bottom field");
}
void CImageProcessorYYUV_sse2::YUV422_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToPacked(src, dst, pitch, fieldWord, &PackLine_sse2<PackOrder::YVYU>);
}
void CImageProcessorYYUV_sse2::YUV420_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar420ToPacked(src, dst, pitch, fieldWord, &PackLine_sse2<PackOrder::YVYU>,
                    "Unsuported YUV420_planar_to_YVYU Frame to Top/Bottom field");
}
void CImageProcessorYYUV_sse2::BlendLumaLines(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n,
                                              uint8_t alpha) {
  // Asking for the kernel on every call is cheap, as the processor is queried only the first time.
  BlendLumaWide(BestKeyBlendKernel(), dst, fill, key, n, alpha);
}
void CImageProcessorYYUV_sse2::BlendChromaLines(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV,
                                                const uint8_t* key, int n, uint8_t alpha) {
  BlendChromaWide(BestKeyBlendKernel(), u, distV, fillU, fillDistV, key, n, alpha);
}

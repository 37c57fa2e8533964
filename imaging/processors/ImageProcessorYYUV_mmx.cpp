/*
 * Supplies SIMD line kernels to the frame walks of the base class. Each conversion override only
 * forwards its arguments with a kernel chosen by byte order, so field and pitch handling stay in
 * the base. The two blend overrides forward to the SIMD key blend in the same way. The RGB kernel
 * here uses SSE2 intrinsics, whatever its suffix says, so the processor must have SSE2.
 */
#include "imaging/processors/ImageProcessorYYUV_mmx.h"

#include <emmintrin.h>

#include <cstring>

// Each pixel: the three table entries added as four 16-bit lanes with signed
// saturation, packed to bytes with unsigned saturation (the fourth lane is 0).
void PlanarLineToRGB32_mmx(const YuvToRgbTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                           uint8_t* out, int width) {
  // One chroma sample per turn, two pixels out; width counts pixels and should be even, since only
  // whole pairs are written.
  for (int i = 0; i < width / 2; ++i) {
    // The load takes 8 bytes, so a table entry must hold four 16-bit values; no alignment is
    // needed.
    const __m128i cu = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.U[u[i]].v));
    const __m128i cv = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.V[v[i]].v));
    // Summed once and used for both pixels of the pair.
    const __m128i chroma = _mm_adds_epi16(cu, cv);
    const __m128i l0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.L[y[2 * i]].v));
    const __m128i l1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.L[y[2 * i + 1]].v));
    // Pixel 2i goes in the low half and 2i + 1 in the high half, which is their order in memory.
    const __m128i pair = _mm_unpacklo_epi64(_mm_adds_epi16(l0, chroma), _mm_adds_epi16(l1, chroma));
    // Negative sums become 0 and sums above 255 become 255, so the tables may overshoot. The pack
    // yields the 8 bytes twice and only the low copy is stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 8 * i), _mm_packus_epi16(pair, pair));
  }
}

void CImageProcessorYYUV_mmx::YUV422_planar_to_RGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode,
                                                     int fieldCode) {
  Planar422ToRGB32(src, dst, topDown, matrixCode, fieldCode, &PlanarLineToRGB32_mmx);
}
void CImageProcessorYYUV_mmx::YUV420_planar_to_RGB32(const CYUVFrame* src, uint8_t* dst, int topDown, int matrixCode,
                                                     int fieldCode) {
  Planar420ToRGB32(src, dst, topDown, matrixCode, fieldCode, &PlanarLineToRGB32_mmx);
}
void CImageProcessorYYUV_mmx::YUV422_planar_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::UYVY>);
}
void CImageProcessorYYUV_mmx::YUV422_planar_to_YU2F(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  // The lines are plain YUYV; what sets this target apart from YUV422_planar_to_YUYV is the walk,
  // not the kernel.
  Planar422ToYU2F(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::YUYV>);
}
void CImageProcessorYYUV_mmx::YUV420_planar_to_UYVY(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  // Unlike the 4:2:2 walk, this one also takes a message, which names the conversion, so each
  // override passes its own.
  Planar420ToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::UYVY>,
                    "Unsuported YUV420_planar_to_UYVY Frame to Top/Bottom field");
}
void CImageProcessorYYUV_mmx::YUV422_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::YUYV>);
}
void CImageProcessorYYUV_mmx::YUV420_planar_to_YUYV(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar420ToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::YUYV>,
                    "Unsuported YUV420_planar_to_YUYV Frame to Top/Bottom field");
}
void CImageProcessorYYUV_mmx::YUV422_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar422ToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::YVYU>);
}
void CImageProcessorYYUV_mmx::YUV420_planar_to_YVYU(const CYUVFrame* src, uint8_t* dst, int pitch, int fieldWord) {
  Planar420ToPacked(src, dst, pitch, fieldWord, &PackLine_mmx<PackOrder::YVYU>,
                    "Unsuported YUV420_planar_to_YVYU Frame to Top/Bottom field");
}
void CImageProcessorYYUV_mmx::BlendLumaLines(uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n,
                                             uint8_t alpha) {
  // Halves alpha, so its bytes can differ from those of BlendLuma_c for the same input.
  BlendLuma_mmx(dst, fill, key, n, alpha);
}
void CImageProcessorYYUV_mmx::BlendChromaLines(uint8_t* u, long distV, const uint8_t* fillU, long fillDistV,
                                               const uint8_t* key, int n, uint8_t alpha) {
  BlendChroma_mmx(u, distV, fillU, fillDistV, key, n, alpha);
}

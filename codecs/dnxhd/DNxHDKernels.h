#pragma once

// Stateless kernels of the decoder: dequantiser, inverse DCT and pixel
// packers. A macroblock is 8 blocks of 64 int16 (Y0 Y1 Cb0 Cr0 Y2 Y3 Cb1 Cr1).

#include <cstdint>

// On the SIMD kernels of a fixed shape: none of their branches depends on the
// pixels, so the fuzzers' comparison callbacks there (every alignment check of
// a vector load traces one) guide nothing and took most of a decode. A
// coefficient the fast inverse DCT hands to the exact one still shows as
// coverage of that one.
#if defined(__clang__)
#define QVN_DNXHD_NO_FUZZ_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define QVN_DNXHD_NO_FUZZ_COVERAGE
#endif

namespace qvn::dnxhd {

// Dequantises one macroblock in place; AC coefficients come in sign-magnitude.
void DNxHDDequantise(int16_t* macroblock, int qscale, const uint8_t* lumaWeights, const uint8_t* chromaWeights,
                     int bitDepth);

// The integer inverse DCT of one 8x8 block, in place; output in -512..511.
void DNxHDIdct(int16_t* block);

// Output sample of a reconstructed value.
inline uint8_t DNxHDSample(int v, int bitDepth) {
  const int s = bitDepth == 8 ? v + 128 : (v + 514) >> 2;
  return static_cast<uint8_t>(s < 0 ? 0 : (s > 255 ? 255 : s));
}

// 16 lines of one macroblock, line L at dst + L * linePitch; uyvy picks the byte order.
void DNxHDPackMacroblock(const int16_t* mb, uint8_t* dst, int linePitch, int bitDepth, bool uyvy);

// Planar: lines [0, lines) of a row of mbCount macroblocks; Cr plane crOffset after Cb.
void DNxHDPackPlanarRow(const int16_t* row, int mbCount, uint8_t* luma, uint8_t* chroma, int width, int crOffset,
                        int lines, int bitDepth);

}  // namespace qvn::dnxhd

namespace qvn::dnxhd {
// The same dequantiser on 8-lane 16-bit vectors (rows of zeros skipped); identical results.
void DNxHDDequantiseSse2(int16_t* macroblock, int qscale, const uint8_t* lumaWeights, const uint8_t* chromaWeights,
                         int bitDepth);
void DNxHDDequantiseSsse3(int16_t* macroblock, int qscale, const uint8_t* lumaWeights, const uint8_t* chromaWeights,
                          int bitDepth);
using DNxHDDequantiseFn = void (*)(int16_t*, int, const uint8_t*, const uint8_t*, int);

// The inverse DCT and the packers on 128-bit vectors; the same output as the forms above.
void DNxHDIdctSse2(int16_t* block);
void DNxHDPackMacroblockSse2(const int16_t* mb, uint8_t* dst, int linePitch, int bitDepth, bool uyvy);
void DNxHDPackPlanarRowSse2(const int16_t* row, int mbCount, uint8_t* luma, uint8_t* chroma, int width, int crOffset,
                            int lines, int bitDepth);
// The inverse DCT with its column pass on 256-bit vectors; the same output.
// Only where DNxHDHasAvx2().
void DNxHDIdctAvx2(int16_t* block);
bool DNxHDHasAvx2();
using DNxHDIdctFn = void (*)(int16_t*);
using DNxHDPackMacroblockFn = void (*)(const int16_t*, uint8_t*, int, int, bool);
using DNxHDPackPlanarRowFn = void (*)(const int16_t*, int, uint8_t*, uint8_t*, int, int, int, int);
}  // namespace qvn::dnxhd

namespace qvn::dnxhd {
// Forward 8x8 DCT in place (raster order), scaled so that a constant block v gives DC 8v.
void DNxHDForwardDCT(int16_t* block);
// The same on 128-bit vectors (block 16-byte aligned); identical results.
void DNxHDForwardDCTSse2(int16_t* block);
// The same result transposed, into out (16-byte aligned; may be the block itself):
// out[8 * u + v] = the coefficient of vertical frequency v and horizontal frequency u.
void DNxHDForwardDCTSse2Transposed(const int16_t* block, int16_t* out);
}  // namespace qvn::dnxhd

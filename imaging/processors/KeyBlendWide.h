#pragma once

#include <cstdint>

// Wide kernels of the SIMD key blend (the formula of BlendLuma_mmx and
// BlendChroma_mmx: k = ((alpha >> 1) * key) >> 8, d = sat(d + (((f - d) * k)
// >> 7))): 16 samples a step with SSE2, 32 with AVX2. Runs whose key is all
// 0 are left as they are, without reading the fill.
enum class KeyBlendKernel { kSse2, kAvx2 };

// AVX2 where the processor has it, else SSE2.
KeyBlendKernel BestKeyBlendKernel();

void BlendLumaWide(KeyBlendKernel kernel, uint8_t* dst, const uint8_t* fill, const uint8_t* key, int n,
                   uint8_t alpha);
// u[i] and v[i] (v = u + distV) keyed by key[2i].
void BlendChromaWide(KeyBlendKernel kernel, uint8_t* u, long distV, const uint8_t* fillU, long fillDistV,
                     const uint8_t* key, int n, uint8_t alpha);

#pragma once

// The inverse transform of ProRes 10-bit blocks with libavcodec's arithmetic
// (its simple IDCT with the extra row shift): coefficients times the scaled
// matrix, rows, a bias of 8192 on the first row, columns; samples clipped to
// 4..1019 and narrowed to 8 bits as min(255, (v + 2) >> 2).

#include <cstddef>
#include <cstdint>

namespace qvn::codecs::prores {

// One 8x8 block (natural order) into 8 rows of 8 bytes `stride` apart.
void IdctPut8Plain(const int16_t* block, const int16_t* qmat, uint8_t* dst, ptrdiff_t stride);
void IdctPut8Sse2(const int16_t* block, const int16_t* qmat, uint8_t* dst, ptrdiff_t stride);

}  // namespace qvn::codecs::prores

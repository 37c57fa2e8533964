#pragma once

// Internal to the intra-frame codecs: one line of a decoder's 4:2:2 planes
// into our 8-bit layouts. 10-bit samples become 8-bit ones as
// min(255, (v + 2) >> 2), whatever the high bits hold.

#include <cstdint>

namespace qvn::platform::codec::intra {

enum class PackedOrder { YUY2, UYVY };

// `width` samples (even) of Y and width / 2 of U and V as packed 4:2:2 bytes.
void PackRow8(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width, PackedOrder order);
void PackRow10(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* out, int width, PackedOrder order);
// `count` 10-bit samples as 8-bit ones.
void NarrowRow10(const uint16_t* src, uint8_t* out, int count);

// The same rows sample by sample, without vector instructions: what the
// vector forms must match, and what runs where they are not available.
void PackRow8Plain(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* out, int width, PackedOrder order);
void PackRow10Plain(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* out, int width,
                    PackedOrder order);
void NarrowRow10Plain(const uint16_t* src, uint8_t* out, int count);

// True when the rows above run on vector instructions on this processor.
bool PackRowsVectorised();

}  // namespace qvn::platform::codec::intra

#pragma once

#include <cstdint>

// What a user writes for the key blend of the vector processors: one tight
// loop over the bytes, weight (alpha/2 * key) >> 8, step shifted by 7 and
// clamped, built at -O3 so the compiler vectorises it. Packed 'YUY2' bytes
// take the key of their pixel (Y1 the second's); planar 4:2:2 chroma the key
// at the even luma position.
void PlainKeyPacked(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int pixels, uint8_t alpha);
void PlainKeyPlanar(uint8_t* frame, const uint8_t* fill, const uint8_t* key, int width, int height, uint8_t alpha);

#pragma once

#include <cstddef>

// Copies n bytes: 64-byte blocks written with non-temporal stores, a store
// fence, then the remaining bytes one by one. Same bytes as memcpy; the
// regions must not overlap. Returns dst.
void* StreamCopy(void* dst, const void* src, size_t n);

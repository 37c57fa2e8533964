#pragma once

#include <cstddef>
#include <cstdint>

// Copies n bytes: 64-byte blocks written with non-temporal stores, a store
// fence, then the remaining bytes one by one. Same bytes as memcpy; the
// regions must not overlap. Returns dst.
void* StreamCopy(void* dst, const void* src, size_t n);

// Sets n bytes to value: up to the first 16-byte boundary one by one, then
// 64-byte blocks written with non-temporal stores, a store fence, then the
// remaining bytes. Same bytes as memset, for large buffers that are read
// long after (they do not pass through the caches). Returns dst.
void* StreamFill(void* dst, uint8_t value, size_t n);

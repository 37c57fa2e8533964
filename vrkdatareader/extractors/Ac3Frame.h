#pragma once

#include <cstddef>
#include <cstdint>

// Bytes of the AC-3 sync frame whose header is at P (N bytes there), 0 when P
// holds no valid header.
size_t Ac3FrameLength(const uint8_t* p, size_t n);

#pragma once

#include <cstdint>

#include "imaging/frame/YUVFrame.h"

// What a user writes for the transitions when writing for speed, built at
// -O3 as PlainKeyLoop is.

// a = (a (128 - factor) + b factor) >> 7 over every byte: one integer loop
// the compiler vectorises.
void PlainCrossFade(CYUVFrame& a, const CYUVFrame& b, int factor);

// A left-to-right wipe to b with a line of colour (y, cb, cr) over the luma
// columns [ls, le): per row, one copy of b's part and one fill of the line
// ('YYUV' 4:2:2 planes, or 'YUY2' rows with the line's bytes set in a loop).
void PlainWipe(CYUVFrame& a, const CYUVFrame& b, int ls, int le, uint8_t y, uint8_t cb, uint8_t cr);

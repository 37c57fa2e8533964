#pragma once

// Pictures the effects make for themselves and copy into their targets.

#include <cstdint>

#include "vrkdatareader/targets/VideoTarget.h"

namespace fxframe {

// 'YYUV' or 'YUY2', the layouts the mixing effects take.
bool IsMixFormat(uint32_t fourCC);

// Sizes target's picture like `like` (width, height, chroma format, FourCC)
// and fills it with the colour reference (red lowest byte) converted with
// BT.601 at studio range. Throws "<owner>::Prepare - cannot allocate the
// colour picture" when the picture cannot be had.
void MakeColourPicture(CVideoTarget& target, const CYUVFrame& like, uint32_t colour, const char* owner);

// True when the picture has the geometry and layout of `like`.
bool SameLayout(const CYUVFrame& picture, const CYUVFrame& like);

// The picture bytes of src into dst (dst keeps its other attributes); a
// geometry that differs is taken from src.
void CopyPicture(CYUVFrame& dst, const CYUVFrame& src);

// The video resolution code of a frame height: 240 → 17, 288 → 18, 480 → 1,
// 576 → 2, 720 → 3, 1080 → 4, 2160 → 5; any other height 0.
int VideoResolutionFromHeight(int frameHeight);

}  // namespace fxframe

#pragma once

// The scaling of key-mix pictures and keys, shared by the two key-mix
// libraries: a copy of the source in a scratch buffer is scaled into the
// target, reallocated to width x height (its own chroma format and layout),
// with the bilinear filter on the processors.

#include "imaging/frame/VideoDatas.h"
#include "imaging/frame/YUVFrame.h"

class CResizer;

namespace keymix {

// wholeFrame: the source is a whole frame; fieldRate: the video system is
// field-rate (the target then becomes a whole frame). The resizer's result.
long ResizePicture(CYUVFrame& scratch, const CYUVFrame& source, CYUVFrame& target, unsigned int width,
                   unsigned int height, bool fieldRate, CResizer& resizer, bool wholeFrame);
long ResizeKey(VrkEdit::CVideoAlphaKeyDatas& scratch, const VrkEdit::CVideoAlphaKeyDatas& source,
               VrkEdit::CVideoAlphaKeyDatas& target, unsigned int width, unsigned int height, bool fieldRate,
               CResizer& resizer, bool wholeFrame);

}  // namespace keymix

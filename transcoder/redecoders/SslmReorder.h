#pragma once

// Super-slow-motion field reordering: a group of N interlaced frames (one per
// phase) is rebuilt from its 2N fields, listed as the first fields of frames
// 0 to N-1 then their second fields; picture j gets fields 2j and 2j+1.

#include <cstdint>
#include <functional>

#include "transcoder/redecoders/VideoDecoderExUtils.h"

namespace VideoDecoderExUtils {

using SslmReorderFunction = std::function<void(FrameMap& source, FrameMap& target)>;

void ReorderSslm2x(FrameMap& source, FrameMap& target);
void ReorderSslm3x(FrameMap& source, FrameMap& target);
void ReorderSslm4x(FrameMap& source, FrameMap& target);
void ReorderSslm6x(FrameMap& source, FrameMap& target);
void ReorderSslm10x(FrameMap& source, FrameMap& target);

// Throws std::runtime_error("No sslm reordering function for this sslm rate")
// for a rate other than 2, 3, 4, 6 and 10.
SslmReorderFunction SelectSslmReorderFunction(uint32_t rate);

// Clones into target every picture of source below key limit that target lacks.
void CopyMissingFrames(FrameMap& target, const FrameMap& source, IVideoTargetAllocator& allocator,
                       uint32_t limit = UINT32_MAX);

// Reorders the pictures of source under keys 0 to rate-1 through target,
// then swaps those entries of the two maps: source holds the reordered
// pictures, target the decoded ones for reuse. A rate below 2: nothing
// happens. A key missing below the rate throws std::runtime_error and leaves
// both maps unchanged.
void ReorderSslmFields(FrameMap& source, FrameMap& target, IVideoTargetAllocator& allocator, uint32_t rate);
// The same with the rate given by the number of entries of source.
void ReorderSslmFields(FrameMap& source, FrameMap& target, IVideoTargetAllocator& allocator);

}  // namespace VideoDecoderExUtils

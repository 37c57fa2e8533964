#pragma once

#include <memory>

#include "vrkdatareader/targets/VideoTarget.h"
#include "zok/core/media/video_sample.h"

namespace zok {

// The target's picture as a framework sample, without copying: the buffer
// addresses the picture memory, valid until the target is filled again or
// freed. RawVideoParameters give the frame's FourCC, size, scan (progressive
// or interlaced), picture structure and the target's video system; the
// channel info is channel 0 of one video track shared by all such samples,
// the time limits zero. A target without a picture
// gives a sample with an empty buffer.
std::shared_ptr<IVideoSample> ConvertVideoTargetToSample(const CVideoTarget& target);

}  // namespace zok

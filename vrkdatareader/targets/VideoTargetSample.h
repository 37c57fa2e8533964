#pragma once

#include <cstdint>
#include <memory>

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"
#include "zok/core/media/video_sample.h"

namespace zok {

// The target's picture as a framework sample, without copying: the buffer
// addresses the picture memory, valid until the target is filled again or
// freed. RawVideoParameters give the frame's FourCC, size, aspect ratio,
// chroma layout, scan (progressive or interlaced), picture structure and the
// video system of the target's timecode; the channel info is channel 0 of one
// track "Mixer video (uncompressed)" shared by all such samples; the time
// limits hold the timecode (one frame long, in fields or pictures of its
// system), zero for an invalid one. A target without a picture gives a sample
// with an empty buffer.
std::shared_ptr<IVideoSample> ConvertVideoTargetToSample(const CVideoTarget& target);

// Fills TARGET from SAMPLE: geometry, scan, field identity, aspect ratio,
// chroma layout, video system, colour space and FourCC from the raw video
// parameters, the timecode from TimeCodeOfSample, and the picture bytes
// copied into the target's own memory (the picture owns its buffer). False,
// with the target left as it was, when the parameters are not raw video or
// the buffer is smaller than the picture.
bool VideoSampleToTarget(const IVideoSample& sample, CVideoTarget& target);

// The timecode of a sample from its time limits, the video system of its
// parameters and their super-motion factor.
CTimeCode TimeCodeOfSample(const IVideoSample& sample);

// A time stamp in a time base of one field (or picture) divided by FACTOR
// gives that field with the phase as hundredths; any other base goes through
// seconds, without hundredths. A negative stamp counts as 0.
CTimeCode TimeCodeFromTimeStamp(int64_t stamp, uint32_t numerator, uint32_t denominator, VrkTbx::VideoSystem system,
                                uint32_t factor);

}  // namespace zok

#pragma once

// What the re-decoding decoders share: the decoded-frame map, the cloning of
// decoded pictures and the selection of a container's samples.

#include <cstdint>
#include <map>
#include <memory>

#include "toolbox/timecode/TimeCode.h"
#include "vrkdatareader/targets/VideoTarget.h"
#include "zok/core/media/sample_container.h"

namespace VideoDecoderExUtils {

// Decoded pictures by super-slow-motion phase (0 without super slow motion).
using FrameMap = std::map<uint32_t, std::unique_ptr<CVideoTarget>>;

class IVideoTargetAllocator {
 public:
  virtual ~IVideoTargetAllocator() = default;
  virtual std::unique_ptr<CVideoTarget> Clone(const CVideoTarget& target) = 0;
};

// A new target over new frame information, a copy of the given one
// (timecodes, geometry, pixels, frame information).
class BasicVideoTargetAllocator : public IVideoTargetAllocator {
 public:
  std::unique_ptr<CVideoTarget> Clone(const CVideoTarget& target) override;
};

// A new empty target over new frame information.
std::unique_ptr<CVideoTarget> NewTarget();

// The target under key, made when absent.
CVideoTarget& TargetOf(FrameMap& map, uint32_t key);

// True when the map's keys are exactly 0 to size - 1.
bool HasDenseKeys(const FrameMap& map);

// A filter that matches the video samples of one codec variant only.
std::shared_ptr<const zok::IVideoParameters> VariantFilter(int32_t variant);

// The container's video samples of the variant, in track order.
zok::ISampleContainer::VideoSamples SamplesOfVariant(const zok::ISampleContainer& container, int32_t variant);

// The timecode of a video sample from its time span and parameters.
CTimeCode TimeCodeOf(const std::shared_ptr<const zok::IVideoSample>& sample);

// True when the picture has memory and a size.
bool HasPicture(const CVideoTarget& target);

}  // namespace VideoDecoderExUtils
